#include <gtest/gtest.h>

#include "terminal.h"

namespace {

using e2e::Terminal;

constexpr char kLegendStart[] = "Wpm 15.0";

// The program in an empty folder, without keying device or sidetone, ready for typing.
struct Running {
    std::string folder = e2e::scratchFolder();
    Terminal t{{e2e::program("vorn40e")},
               {{"VORN_COM2", folder + "/no-such-serial-device"}, {"VORN_SIDETONE", "off"}},
               folder};
    Running() {
        EXPECT_TRUE(t.waitForRow(25, kLegendStart)) << t.screenText();
        t.settle();
    }
    ~Running() {
        if (t.running()) {
            EXPECT_EQ(t.leave(), 0) << t.screenText();
        }
    }
    bool rowHas(int r, const std::string& s) { return t.row(r).find(s) != std::string::npos; }
};

TEST(Keys, EachKeyReachesItsCommand) {
    Running p;
    Terminal& t = p.t;
    struct Step {
        const char* key;
        int row; // the row whose text tells, 0: anywhere on the screen
        const char* shows;
        bool present;
    };
    const Step steps[] = {
        {"Up", 1, "Freq 1000", true},
        {"Down", 1, "Freq 800", true},
        {"PgUp", 1, "Freq 20000", true},
        {"End", 1, "Freq 800", true},
        {"Right", 25, "Wpm 16.0", true},
        {"Right", 25, "Wpm 17.0", true},
        {"Left", 25, "Wpm 16.0", true},
        {"Home", 25, "Wpm 15.0", true},
        {"Ins", 0, "No Snd", true},
        {"Ins", 0, "No Snd", false},
        {"Del", 0, "  RX  ", true},
        {"Del", 0, "  RX  ", false},
        {"M-l", 1, "LOCKED KEY - Alt/L", true},
        {"M-l", 1, "LOCKED KEY - Alt/L", false},
    };
    for (const Step& s : steps) {
        t.key(s.key);
        auto shown = [&] {
            return s.row ? p.rowHas(s.row, s.shows)
                         : t.screenText().find(s.shows) != std::string::npos;
        };
        EXPECT_TRUE(t.waitUntil([&] { return shown() == s.present; }))
            << s.key << " -> " << s.shows << "\n"
            << t.screenText();
    }
}

TEST(Keys, ControlKeysAreKeysNotSignals) {
    Running p;
    Terminal& t = p.t;
    int row = t.cursorRow();
    t.key("C-b");
    EXPECT_TRUE(t.waitForRow(row, "Bk")) << t.screenText();
    t.key("BSpace");
    EXPECT_TRUE(t.waitFor(" Rub")) << t.screenText();

    // In raw mode these are ordinary keys: the program neither stops nor dies nor freezes.
    for (const char* k : {"C-c", "C-z", "C-s", "C-q"})
        t.key(k);
    t.type("\x1c"); // Ctrl+\ .
    t.settle();
    EXPECT_TRUE(t.running());
    t.text("ok");
    EXPECT_TRUE(t.waitFor("OK")) << t.screenText();
}

TEST(Keys, FunctionKeysAndAltFunctionKeysLeaveNoStrayCharacters) {
    Running p;
    Terminal& t = p.t;
    t.text("a");
    ASSERT_TRUE(t.waitFor("A"));
    t.settle();
    std::string before = t.screenText();
    int row = t.cursorRow();
    int col = t.cursorCol();
    // Without a configuration file the standard texts are empty: none of these keys may
    // leave a trace, and a sequence taken apart would show as letters at the cursor.
    for (int n = 1; n <= 12; ++n) {
        const std::string number = std::to_string(n);
        t.key(std::string("F") += number);
        t.key(std::string("S-F") += number);
        if (n <= 10) t.key(std::string("M-F") += number);
    }
    t.settle(300);
    EXPECT_EQ(t.screenText(), before);
    EXPECT_EQ(t.cursorRow(), row);
    EXPECT_EQ(t.cursorCol(), col);
}

TEST(Keys, HelpPageAndTheExitQuestion) {
    Running p;
    Terminal& t = p.t;
    t.key("M-h");
    ASSERT_TRUE(t.waitFor("This help menu")) << t.screenText();
    EXPECT_NE(t.screenText().find("┌"), std::string::npos); // the frame's code-page glyphs
    EXPECT_FALSE(t.cursorVisible());
    t.text("x");
    ASSERT_TRUE(t.waitUntil([&] {
        return t.screenText().find("This help menu") == std::string::npos;
    })) << t.screenText();
    EXPECT_TRUE(t.waitForRow(1, "Welcome to VORN")) << t.screenText();
    EXPECT_TRUE(t.cursorVisible());

    t.key("Esc");
    ASSERT_TRUE(t.waitFor("Do you want to leave VORN ?  < Y / N > N")) << t.screenText();
    t.text("n");
    t.key("Enter");
    ASSERT_TRUE(t.waitUntil([&] {
        return t.screenText().find("Do you want to leave") == std::string::npos;
    })) << t.screenText();
    t.text("e");
    EXPECT_TRUE(t.waitFor("E")) << t.screenText();
    EXPECT_TRUE(t.running());
}

// Keys typed while a text is being keyed wait their turn with the times they were typed:
// an Esc and, a moment later, a "y" stay two keys and do not become Alt+Y.
TEST(Keys, EscTypedAheadWhileKeyingStaysEsc) {
    Running p;
    Terminal& t = p.t;
    t.type("paris paris");
    t.key("Esc");
    t.text("y");
    ASSERT_TRUE(t.waitFor("Do you want to leave VORN ?  < Y / N > y", 20000)) << t.screenText();
    t.key("Enter");
    t.settle(100);
    t.text("x");
    EXPECT_EQ(t.waitExit(), 0);
}

TEST(Keys, UnicodeTextIsTypedInTheCodePage) {
    Running p;
    Terminal& t = p.t;
    int row = t.cursorRow();
    t.text("åäö€x"); // the euro sign has no place in code page 437
    EXPECT_TRUE(t.waitForRow(row, "ÅÄÖX")) << t.screenText();
}

} // namespace
