#include <gtest/gtest.h>

#include "terminal.h"
#include "terminal_checks.h"

namespace {

using e2e::Terminal;

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

bool blank(const std::string& s) {
    return trimmed(s).empty();
}

// No keying device and no sidetone: the program reports them and runs on.
std::map<std::string, std::string> withoutHardware(const std::string& folder) {
    return {{"VORN_COM2", folder + "/no-such-serial-device"}, {"VORN_SIDETONE", "off"}};
}

const char kLegend[] =
    "Wpm 15.0 (chr:s/min  75.0) < Left Home Right > Del RX/TX  Alt/F File  Esc  STOP";

TEST(Startup, EmptyFolderShowsTheWorkingScreen) {
    std::string folder = e2e::scratchFolder();
    Terminal t({e2e::program("vorn40e")}, withoutHardware(folder), folder);
    ASSERT_TRUE(t.waitForRow(25, kLegend)) << t.screenText();
    t.settle();

    const std::string title = "Welcome to VORN Vers. 4.0 by QX6ZRV";
    const std::string outcome = "Configuration file was not available in this directory.";
    EXPECT_EQ(t.row(1).substr(0, title.size()), title);
    EXPECT_EQ(trimmed(t.row(2)), outcome);
    EXPECT_EQ(trimmed(t.row(25)), kLegend);
    for (int c = 1; c <= static_cast<int>(title.size()); ++c)
        EXPECT_EQ(t.fg(1, c), 3) << c;
    for (int c = 1; c <= static_cast<int>(outcome.size()); ++c)
        EXPECT_EQ(t.fg(2, c), 7) << c;

    // Typing starts on the first free row after whatever start-up had to report.
    int typingRow = t.cursorRow();
    EXPECT_EQ(t.cursorCol(), 1);
    EXPECT_GE(typingRow, 3);
    for (int r = 3; r < typingRow; ++r)
        EXPECT_FALSE(blank(t.row(r))) << r;
    for (int r = typingRow; r <= 24; ++r)
        EXPECT_TRUE(blank(t.row(r))) << r;
    EXPECT_TRUE(t.cursorVisible());

    t.text("cq de");
    EXPECT_TRUE(t.waitForRow(typingRow, "CQ DE")) << t.screenText();

    EXPECT_EQ(t.leave(), 0);
    expectTerminalGivenBack(t);
    EXPECT_NE(t.screenText().find("CQ DE"), std::string::npos) << t.screenText();
}

// The accent colour 14 (yellow) marks a pitch off its normal; an 8-colour terminal draws
// the bright half bold.
TEST(Startup, ColoursInThePcOrderOnEveryKindOfTerminal) {
    for (const char* term : {"xterm-256color", "xterm"}) {
        std::string folder = e2e::scratchFolder();
        auto env = withoutHardware(folder);
        env["TERM"] = term;
        Terminal t({e2e::program("vorn40e")}, env, folder);
        ASSERT_TRUE(t.waitForRow(25, kLegend)) << term;
        EXPECT_EQ(t.fg(1, 1), 3) << term;
        EXPECT_EQ(t.fg(1, 76), 7) << term;
        t.key("Up");
        ASSERT_TRUE(t.waitFor("Freq 1000")) << term;
        t.settle();
        EXPECT_EQ(t.fg(1, 76), 14) << term << "\n" << t.row(1);
        EXPECT_EQ(t.leave(), 0) << term;
    }
}

TEST(Startup, SmallTerminalShowsANoticeUntilItIsLargeEnough) {
    std::string folder = e2e::scratchFolder();
    Terminal t({e2e::program("vorn40e")}, withoutHardware(folder), folder, 20, 60);
    ASSERT_TRUE(t.waitFor("VORN needs a terminal of at least 80 x 25")) << t.screenText();
    EXPECT_EQ(t.screenText().find("Welcome"), std::string::npos);

    t.resize(25, 80);
    ASSERT_TRUE(t.waitForRow(25, kLegend)) << t.screenText();
    EXPECT_TRUE(t.waitForRow(1, "Welcome to VORN Vers. 4.0 by QX6ZRV"));

    t.resize(24, 100);
    ASSERT_TRUE(t.waitFor("VORN needs a terminal")) << t.screenText();
    t.text("k"); // typed while the notice shows, it is kept and shown afterwards
    t.resize(30, 100);
    ASSERT_TRUE(t.waitForRow(25, kLegend)) << t.screenText();
    EXPECT_TRUE(t.waitFor("K")) << t.screenText();
    EXPECT_TRUE(blank(t.row(26).substr(0, 80)));
    EXPECT_EQ(t.leave(), 0);
}

TEST(Startup, HelpAndVersionAnswerAndExit) {
    struct Ask {
        const char* program;
        const char* argument;
        std::vector<std::string> answers;
    };
    const Ask asks[] = {
        {"vorn40e",
         "--help",
         {"VORN_COM1", "VORN_SIDETONE", "VORN_DRIVE_", "VORN40E.CFG"}},
        {"vorn34s", "--help", {"VORN34SV.CFG"}},
        {"vorn40e", "--version", {"4.0 English"}},
        {"vorn34e", "--version", {"3.4 English"}},
    };
    for (const Ask& a : asks) {
        Terminal t({e2e::program(a.program), a.argument});
        EXPECT_EQ(t.waitExit(), 0) << a.program << " " << a.argument;
        for (const std::string& s : a.answers)
            EXPECT_NE(t.screenText().find(s), std::string::npos) << a.argument << ": " << s;
    }
}

TEST(Startup, EveryWayOutGivesTheTerminalBack) {
    struct Way {
        const char* what;
        int signal; // 0: the terminal is closed
        int status;
    };
    const Way ways[] = {
        {"SIGTERM", SIGTERM, 0},
        {"SIGHUP", SIGHUP, 0},
        {"SIGINT sent by kill", SIGINT, 0},
        {"terminal closed", 0, 0},
        {"SIGSEGV", SIGSEGV, 128 + SIGSEGV},
        {"SIGABRT", SIGABRT, 128 + SIGABRT},
    };
    for (const Way& w : ways) {
        std::string folder = e2e::scratchFolder();
        Terminal t({e2e::program("vorn40e")}, withoutHardware(folder), folder);
        ASSERT_TRUE(t.waitForRow(25, kLegend)) << w.what;
        termios modes{};
        ASSERT_TRUE(t.ttyModes(modes));
        EXPECT_FALSE(modes.c_lflag & (ECHO | ICANON | ISIG)) << w.what;
        if (w.signal) {
            t.signal(w.signal);
        } else {
            t.closeTerminal();
        }
        EXPECT_EQ(t.waitExit(), w.status) << w.what;
        if (!w.signal) continue;
        ASSERT_TRUE(t.ttyModes(modes));
        EXPECT_TRUE(modes.c_lflag & ECHO) << w.what;
        EXPECT_TRUE(modes.c_lflag & ICANON) << w.what;
        EXPECT_TRUE(t.cursorVisible()) << w.what;
    }
}

} // namespace
