// The three programs side by side: each shows its own start-up screen, help page, exit
// dialogue and farewell, reads its own configuration file and writes its own log ending.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cw_trace.h"
#include "station.h"
#include "terminal.h"

namespace {

using e2e::Terminal;

struct HelpRow {
    int row; // on the screen
    const char* key;
    const char* meaning;
};

struct Edition {
    const char* name;
    const char* program;
    const char* configFile;
    const char* title;
    const char* logOn;
    int logColumn;
    const char* missing;  // row 2 without a configuration file
    const char* captured; // row 2 with one
    const char* legend;   // row 25 at 15 wpm
    bool helpPage;        // 4.0: a page of its own that waits for a key
    std::vector<HelpRow> help;
    const char* leaveQuestion;
    int leaveColumn;
    const char* yes;
    const char* saveQuestion;
    int saveColumn;
    const char* saved;
    const char* lengthLine; // with {} for the file name and the figure
    const char* farewell;   // row 8 from column 47 after saving; row 25 from column 46 without
    bool waitsForKey;       // 4.0: "Press any key " before it ends
    const char* logEnd;
};

const Edition kEditions[] = {
    {"Vorn40e",
     "vorn40e",
     "VORN40E.CFG",
     "Welcome to VORN Vers. 4.0 by QX6ZRV",
     "Log is ON",
     39,
     "Configuration file was not available in this directory.",
     "Program data successfully captured from CFG default file. Print your CW !",
     "Wpm 15.0 (chr:s/min  75.0) < Left Home Right > Del RX/TX  Alt/F File  Esc  STOP",
     true,
     {{3, "Alt/H", "This help menu"},
      {11, "Del key", "Receive - No sound"},
      {12, "Function keys", "Check standardtexts"},
      {22, "ALT/X (also Esc)", "Exit program"}},
     "Do you want to leave VORN ?  < Y / N > N",
     40,
     "y",
     "Do you want to save log file?     < Y / N > Y",
     45,
     "Log saved",
     "Length of {} is  {}  bytes",
     "73's from QX6ZRV",
     true,
     "\r\n\r\n"},
    {"Vorn34e",
     "vorn34e",
     "VORN34E.CFG",
     "Welcome to VORN Vers. 3.4 E by QX6ZRV",
     "Log is ON",
     39,
     "Configuration file was not available in this directory.",
     "Program data successfully captured from CFG default file. Print your CW !",
     "Wpm 15.0 (chr:s/min  75.0) < Left Home Right > Del RX/TX  Alt/F File  Esc  STOP",
     false,
     {{3, "Alt/H", "This help menu"},
      {10, "Del key - Ins key", "Receive - No sound"},
      {14, "FREE SPACE", "FREE SPACE"},
      {22, "ALT/X (also Esc)", "Exit program"}},
     "Do you want to leave VORN ?  < Y / N > N",
     40,
     "Y",
     "Do you want to save log file?     < Y / N > Y",
     45,
     "Log saved",
     "Length of {} is  {}  bytes",
     "73's from QX6ZRV",
     false,
     "\x1a\r\n"},
    {"Vorn34s",
     "vorn34s",
     "VORN34SV.CFG",
     "Välkommen  till VORN Vers. 3.4 av QX6ZRV",
     "Logg PÅ",
     42,
     "Konfigurationsfilen saknades i detta bibliotek.",
     "Data till programmet har hämtats från .CFG defaultfil.          Skriv din CW !",
     "Wpm 15   (Tkn/min    75 ) < V-pil Home H-pil > Del  RX/TX  Alt/F File  Esc STOPP",
     false,
     {{3, "Alt/H", "Denna hjälpmeny"},
      {11, "Delete", "Inget ljud - Mottagning"},
      {13, "Shift/Funktionstang.", "Sända standardtexter"},
      {22, "ALT/X (också Esc)", "Exit program"}},
     "Vill du avsluta VORN ?    < J / N >  N",
     38,
     "j",
     "Vill du spara loggfilen?  < J / N >  J",
     38,
     "Logg sparad",
     "Längden av {} är  {}  byte",
     "73 från QX6ZRV",
     false,
     "\x1a\r\n"},
};

void PrintTo(const Edition& e, std::ostream* os) {
    *os << e.name;
}

// Columns of a row as UTF-8 text, counted in cells.
std::string cells(Terminal& t, int row, int col, size_t count) {
    std::string text = t.row(row);
    size_t at = 0;
    for (int c = 1; c < col && at < text.size(); ++c)
        do
            ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
    size_t end = at;
    for (size_t n = 0; n < count && end < text.size(); ++n)
        do
            ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
    return text.substr(at, end - at);
}

size_t cellCount(const std::string& utf8) {
    size_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

bool showsAt(Terminal& t, int row, int col, const std::string& text) {
    return cells(t, row, col, cellCount(text)) == text;
}

// The row that shows the text from the column on, 0 when none does.
int rowShowing(Terminal& t, int col, const std::string& text) {
    for (int r = 1; r <= 25; ++r)
        if (showsAt(t, r, col, text)) return r;
    return 0;
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string logFileName() {
    char name[16];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(name, sizeof name, "%y%m%d.LOG", &tm);
    return name;
}

std::string replaced(std::string pattern, const std::string& a, const std::string& b) {
    pattern.replace(pattern.find("{}"), 2, a);
    pattern.replace(pattern.find("{}"), 2, b);
    return pattern;
}

// An edition's program in a folder of its own, keying the recording stand-in; with the
// shipped example configuration when asked.
struct EditionRun : e2e::Station {
    const Edition& e;

    EditionRun(const Edition& edition, bool configured) : e(edition) {
        if (configured)
            std::filesystem::copy_file(std::string(VORN_SOURCE_DIR) + "/examples/" + e.configFile,
                                       folder + "/" + e.configFile);
        EXPECT_TRUE(start(e.program, e.legend, 25)) << t->screenText();
    }

    // Esc and an answer to the leave question.
    void answerLeave(const std::string& answer) {
        t->key("Esc");
        ASSERT_TRUE(t->waitForRow(24, e.leaveQuestion)) << t->screenText();
        EXPECT_EQ(t->cursorCol(), e.leaveColumn);
        t->text(answer);
        t->key("Enter");
    }

    // The end: 4.0 waits for one more key after "Press any key ", 3.4 ends at once.
    void expectEnd() {
        if (e.waitsForKey) {
            ASSERT_TRUE(t->waitFor("Press any key ")) << t->screenText();
            t->settle(300);
            EXPECT_TRUE(t->running()) << "4.0 ends only after a key";
            t->key("F1");
        }
        EXPECT_EQ(t->waitExit(), 0) << t->screenText();
        if (!e.waitsForKey) {
            EXPECT_EQ(t->screenText().find("Press any key"), std::string::npos);
        }
    }
};

class EditionScreens : public ::testing::TestWithParam<Edition> {};

TEST_P(EditionScreens, WithoutConfigurationStartsPlainAndLeavesWithoutSaveQuestion) {
    const Edition& e = GetParam();
    EditionRun r(e, false);
    Terminal& t = *r.t;
    EXPECT_EQ(trimmed(cells(t, 1, 1, 69)), e.title);
    EXPECT_TRUE(showsAt(t, 1, 70, "Freq 800 "));
    EXPECT_EQ(trimmed(t.row(2)), e.missing);
    EXPECT_EQ(trimmed(t.row(25)), e.legend);
    // Under the program's words: where the file was looked for and the example to copy from
    // the clone the program was built in; typing begins below them.
    EXPECT_EQ(t.row(3).find(std::string("Looked for ") + e.configFile + " in "), 0u) << t.row(3);
    const std::string example = std::string(VORN_SOURCE_DIR) + "/examples/" + e.configFile;
    EXPECT_NE(t.screenText().find(example), std::string::npos) << t.screenText();
    EXPECT_TRUE(std::filesystem::is_regular_file(example)) << example;
    EXPECT_EQ(t.screenText().find("idetone"), std::string::npos) << "off by choice: no notice";
    EXPECT_EQ(t.cursorCol(), 1);

    r.answerLeave(e.yes);
    t.settle(300);
    EXPECT_EQ(t.screenText().find(e.saveQuestion), std::string::npos) << t.screenText();
    EXPECT_EQ(t.screenText().find(e.farewell), std::string::npos) << "the log was off";
    r.expectEnd();
}

TEST_P(EditionScreens, StartUpHelpAndTheSavedLog) {
    const Edition& e = GetParam();
    EditionRun r(e, true);
    Terminal& t = *r.t;
    EXPECT_EQ(trimmed(cells(t, 1, 1, e.logColumn - 1)), e.title);
    EXPECT_TRUE(showsAt(t, 1, e.logColumn, e.logOn)) << t.row(1);
    EXPECT_TRUE(showsAt(t, 1, 70, "Freq 800 ")) << t.row(1);
    for (int c = 1; c <= 9; ++c)
        EXPECT_EQ(t.fg(1, c), 3) << c;
    EXPECT_EQ(trimmed(t.row(2)), e.captured);
    EXPECT_EQ(t.fg(2, 1), 7);
    EXPECT_EQ(trimmed(t.row(25)), e.legend);
    // Typing begins on row 3: the sidetone chosen off needs no notice.
    EXPECT_EQ(t.cursorRow(), 3);
    EXPECT_EQ(t.cursorCol(), 1);
    t.text("e");
    ASSERT_TRUE(t.waitForRow(3, "E"));
    t.waitUntil([&] { return r.markCount() == 1; });

    const std::string working = t.screenText();
    const int row = t.cursorRow(), col = t.cursorCol();
    t.key("M-h");
    const int bottom = e.helpPage ? 24 : 23;
    ASSERT_TRUE(t.waitUntil([&] { return showsAt(t, bottom, 65, "\u2518"); })) << t.screenText();
    t.settle(100);
    for (const HelpRow& h : e.help) {
        EXPECT_TRUE(showsAt(t, h.row, 13, h.key)) << h.key << "\n" << t.screenText();
        EXPECT_TRUE(showsAt(t, h.row, 38, h.meaning)) << h.meaning << "\n" << t.row(h.row);
    }
    // Every row inside the frame, between its sides, in the colours of the rows by turns.
    for (int r = 3; r < bottom; ++r) {
        EXPECT_TRUE(showsAt(t, r, 11, "\u2502")) << t.row(r);
        EXPECT_TRUE(showsAt(t, r, 65, "\u2502")) << t.row(r);
        EXPECT_TRUE(showsAt(t, r, 12, " ")) << t.row(r);
        for (int c = 13; c <= 64; ++c) {
            if (!showsAt(t, r, c, " ")) {
                EXPECT_EQ(t.fg(r, c), r % 2 ? 3 : 9) << r << "," << c;
            }
        }
    }
    EXPECT_TRUE(showsAt(t, 2, 11, "\u250c")) << t.row(2);
    EXPECT_TRUE(showsAt(t, 2, 65, "\u2510")) << t.row(2);
    EXPECT_TRUE(showsAt(t, bottom, 11, "\u2514")) << t.row(bottom);
    EXPECT_TRUE(showsAt(t, bottom, 65, "\u2518")) << t.row(bottom);
    EXPECT_EQ(trimmed(t.row(25)), e.legend);
    if (e.helpPage) {
        EXPECT_TRUE(showsAt(t, 1, 1, "Press any key to leave Help Menue... "));
        EXPECT_EQ(t.fg(1, 1), 14);
        EXPECT_EQ(trimmed(cells(t, 23, 12, 53)), ""); // the 21st row is empty
        EXPECT_FALSE(t.cursorVisible());
        t.settle(300);
        EXPECT_TRUE(t.running());
        t.text("a"); // leaves the help, and is not sent
        // The cursor may come to its place in a later write than the text.
        ASSERT_TRUE(t.waitUntil([&] {
            return t.screenText() == working && t.cursorRow() == row && t.cursorCol() == col;
        })) << t.screenText();
        EXPECT_EQ(t.cursorRow(), row);
        EXPECT_EQ(t.cursorCol(), col);
        EXPECT_TRUE(t.cursorVisible());
        t.settle(300);
        EXPECT_EQ(r.markCount(), 1u);
    } else {
        // Drawn over the working screen; typing goes on below it at once.
        EXPECT_EQ(trimmed(cells(t, 1, 1, e.logColumn - 1)), e.title);
        EXPECT_TRUE(t.waitUntil([&] { return t.cursorRow() == 24 && t.cursorCol() == 1; }));
        t.text("t");
        EXPECT_TRUE(t.waitForRow(24, "T")) << t.screenText();
        EXPECT_TRUE(t.waitUntil([&] { return r.markCount() == 2; }));
    }

    // Declining to leave changes nothing; then leave and save.
    r.answerLeave("n");
    EXPECT_TRUE(t.waitUntil([&] { return t.row(24).find(e.leaveQuestion) == std::string::npos; }));
    t.settle(200);
    EXPECT_TRUE(t.running());
    r.answerLeave(e.yes);
    ASSERT_TRUE(t.waitForRow(24, e.saveQuestion)) << t.screenText();
    EXPECT_EQ(t.cursorCol(), e.saveColumn);
    t.key("Enter");
    // 4.0 still shows its screen while it waits for the last key; 3.4 has ended, and its
    // last screen stays in the terminal, moved up a row when the shell's line follows.
    if (e.waitsForKey) {
        ASSERT_TRUE(t.waitFor("Press any key ")) << t.screenText();
        t.settle(100);
    } else {
        EXPECT_EQ(t.waitExit(), 0);
    }
    const int saved = rowShowing(t, 1, e.saved);
    ASSERT_GT(saved, 0) << t.screenText();
    if (e.waitsForKey) {
        EXPECT_EQ(saved, 7);
        EXPECT_EQ(t.fg(saved + 1, 48), 4);
    }
    std::ifstream in(r.folder + "/" + logFileName(), std::ios::binary);
    const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(showsAt(t, saved + 1, 47, std::string(" ") + e.farewell)) << t.screenText();
    EXPECT_EQ(trimmed(t.row(saved + 2)),
              replaced(e.lengthLine, logFileName(), std::to_string(log.size())));
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log.substr(0, 13), "Log opened " + logFileName().substr(0, 2));
    EXPECT_EQ(log.substr(log.size() - std::string(e.logEnd).size()), e.logEnd);
    r.expectEnd();
}

TEST_P(EditionScreens, DecliningToSaveTheLogSaysFarewellOnTheBottomRow) {
    const Edition& e = GetParam();
    EditionRun r(e, true);
    Terminal& t = *r.t;
    r.answerLeave(std::string(e.yes) == "j" ? "y" : "J"); // both letters leave, in any case
    ASSERT_TRUE(t.waitForRow(24, e.saveQuestion)) << t.screenText();
    t.text("n");
    t.key("Enter");
    if (e.waitsForKey) {
        ASSERT_TRUE(t.waitFor("Press any key ")) << t.screenText();
        t.settle(100);
        EXPECT_TRUE(showsAt(t, 25, 46, e.farewell)) << t.screenText();
        EXPECT_EQ(t.fg(25, 47), 4);
    } else {
        EXPECT_EQ(t.waitExit(), 0);
    }
    const int farewell = rowShowing(t, 46, e.farewell);
    ASSERT_GT(farewell, 0) << t.screenText();
    EXPECT_EQ(trimmed(cells(t, farewell, 1, 45)), "");
    EXPECT_EQ(t.screenText().find(e.saved), std::string::npos);
    r.expectEnd();
    EXPECT_FALSE(std::filesystem::exists(r.folder + "/" + logFileName()));
}

INSTANTIATE_TEST_SUITE_P(Editions, EditionScreens, ::testing::ValuesIn(kEditions),
                         [](const ::testing::TestParamInfo<Edition>& info) {
                             return info.param.name;
                         });

} // namespace
