// Operating the 4.0 program as a person would: a short QSO with the speed, pitch, RX/TX and
// locked-key keys, the standard texts and the dated log file, file sending and the beacon.
// Keying is read back from the recording serial stand-in.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "cw_trace.h"
#include "station.h"
#include "terminal.h"

namespace {

using cwtrace::Edge;
using cwtrace::Mark;
using e2e::Terminal;

// The items of a configuration file that these tests vary; the rest are the usual ones.
struct Settings {
    int wpm = 40;
    int beaconWpm = 0;
    int logWidth = 0;
    int logIndent = 0;
    int utcOffset = 0;
    std::map<int, std::string> texts; // function key number -> standard text
    std::string fileMask = "*.TXT";
    std::string logDir = "./";
    std::string separator = "_";
};

std::string configFile(const Settings& s) {
    std::ostringstream c;
    c << "# weights\n1\n3\n1\n3\n7\n";
    c << "800   # pitch\n" << s.wpm << "   # speed\n" << s.beaconWpm << "   # beacon speed\n";
    c << "14\n7\n" << s.logWidth << "\n" << s.logIndent << "\n" << s.utcOffset << "\n";
    for (const char* p :
         {"LSLSLL", "SLSSLS",     "none",   "SSSLSSL", "none", "SLSSS", "SLLLLS", "LSLLS",
          "LSLLSL", "SLLSSLSSLS", "LLLSSS", "LSLSLS",  "none", "LSSSL", "none",   "SSLLSS",
          "SLLSLS", "SSLL",       "SLSL",   "SLLSL",   "SLSL", "LLLS"})
        c << p << "\n";
    for (int f = 1; f <= 12; ++f) {
        auto it = s.texts.find(f);
        c << (it == s.texts.end() ? "unused " + std::to_string(f) : it->second) << "   # F" << f
          << "\n";
    }
    c << s.fileMask << "\n" << s.logDir << "\nCOM2\nTXD\n" << s.separator << "\n";
    return c.str();
}

// The program with its configuration in a folder of its own (or the one of an earlier run),
// keying the stand-in, ready for typing.
struct Station : e2e::Station {
    explicit Station(const Settings& s, std::string inFolder = e2e::scratchFolder(),
                     const std::map<std::string, std::string>& moreEnv = {})
        : e2e::Station(configFile(s), "COM2", std::move(inFolder), moreEnv) {
        EXPECT_TRUE(start("vorn40e", "Print your CW !")) << t->screenText();
    }
};

std::vector<Mark> slice(const std::vector<Mark>& m, size_t from, size_t to = SIZE_MAX) {
    return {m.begin() + std::min(from, m.size()), m.begin() + std::min(to, m.size())};
}

size_t marksIn(const std::string& text) {
    size_t n = 0;
    for (char c : text)
        n += cwtrace::signOf(c).size();
    return n;
}

// What a text keys at the weights 1, 3, 1, 3, 7: each mark and the silence after it, in
// dit units. A blank adds a word space to the character gap, a character without a pattern
// (a line end from a file) one more character gap.
struct Element {
    double on, offAfter;
};

std::vector<Element> elementsOf(const std::string& text) {
    std::vector<Element> out;
    for (char c : text) {
        const std::string sign = cwtrace::signOf(c);
        if (sign.empty()) {
            if (!out.empty()) out.back().offAfter += c == ' ' ? 7 : 3;
            continue;
        }
        for (char e : sign)
            out.push_back({e == '.' ? 1.0 : 3.0, 1.0});
        out.back().offAfter = 3;
    }
    return out;
}

// One dit unit as the program times it: whole milliseconds on a clock of 1193 counts each.
double unitMs(int wpm) {
    return std::nearbyint(1150.0 / wpm) * 1193.0 / 1193.182;
}

// The marks are the text's elements at the speed: every mark, and every silence between
// two of them, as long as the weights make it. Each is that element beyond doubt, even
// when the machine wakes one edge late; taken together they are the speed's to a
// fraction of a millisecond (one speed step changes a 40 wpm dit by a millisecond).
void expectKeyed(const std::vector<Mark>& marks, const std::string& text, int wpm) {
    std::vector<Element> want = elementsOf(text);
    ASSERT_EQ(marks.size(), want.size()) << text;
    const double unit = unitMs(wpm);
    // A sanitized program wakes an edge late now and then by some milliseconds more; the
    // speed taken over all the marks below holds it as tightly.
    const double each = e2e::kProgramsSanitized ? unit / 2 : unit / 4;
    std::vector<double> markErrors, gapErrors;
    for (size_t i = 0; i < want.size(); ++i) {
        double on = (marks[i].up - marks[i].down) / 1e6;
        EXPECT_NEAR(on, want[i].on * unit, each) << text << ": mark " << i;
        markErrors.push_back((on - want[i].on * unit) / want[i].on);
        if (i + 1 == want.size()) break;
        double off = (marks[i + 1].down - marks[i].up) / 1e6;
        EXPECT_NEAR(off, want[i].offAfter * unit, each) << text << ": gap after mark " << i;
        gapErrors.push_back((off - want[i].offAfter * unit) / want[i].offAfter);
    }
    EXPECT_NEAR(cwtrace::medianOf(markErrors), 0, 0.3) << text << ": marks, per dit unit";
    EXPECT_NEAR(cwtrace::medianOf(gapErrors), 0, 0.5) << text << ": gaps, per dit unit";
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Text typed into the working screen shows at the typing row.
bool echoed(Station& s, int row, const std::string& text, int timeoutMs = 15000) {
    return s.t->waitUntil([&] { return s.rowHas(row, text); }, timeoutMs);
}

TEST(OperatingQso, TypedTextIsKeyedAtTheSpeedTheSpeedKeysSet) {
    Station s(Settings{});
    Terminal& t = *s.t;
    int row = t.cursorRow();

    t.text("cq de k");
    ASSERT_TRUE(echoed(s, row, "CQ DE K")) << t.screenText();
    for (int c = 1; c <= 7; ++c)
        EXPECT_EQ(t.fg(row, c), 14) << c;
    std::vector<Mark> m = s.waitForMarks(marksIn("CQDEK"));
    expectKeyed(m, "CQ DE K", 40);
    EXPECT_EQ(cwtrace::decode(m, 40), "CQ DE K");

    struct Step {
        std::vector<const char*> keys;
        const char* field; // row 25 from column 1
        int colour;
        int wpm;
    };
    const Step steps[] = {
        {{"Right", "Right", "Right", "Right"}, "Wpm 44.0 (chr:s/min 220.0)", 14, 44},
        {{"Home"}, "Wpm 40.0 (chr:s/min 200.0)", 7, 40},
        {{"Left", "Left", "Left", "Left", "Left"}, "Wpm 35.0 (chr:s/min 175.0)", 14, 35},
        {{"Home"}, "Wpm 40.0 (chr:s/min 200.0)", 7, 40},
    };
    for (const Step& step : steps) {
        for (const char* k : step.keys)
            t.key(k);
        ASSERT_TRUE(t.waitForRow(25, step.field)) << step.field << "\n" << t.row(25);
        EXPECT_EQ(t.fg(25, 5), step.colour) << step.field;
        EXPECT_EQ(t.fg(25, 22), step.colour) << step.field;
        size_t before = s.marks().size();
        t.text(" test");
        std::vector<Mark> now = slice(s.waitForMarks(before + marksIn("TEST")), before);
        expectKeyed(now, "TEST", step.wpm);
    }
    EXPECT_TRUE(s.rowHas(row, "CQ DE K TEST TEST TEST TEST")) << t.row(row);
    EXPECT_EQ(t.leave(), 0);
}

TEST(OperatingQso, PitchKeysMoveTheFreqFieldAndMarkItOffItsNormal) {
    Station s(Settings{});
    Terminal& t = *s.t;
    int row = t.cursorRow(), col = t.cursorCol();
    struct Step {
        const char* key;
        const char* field; // row 1 from column 70
        int colour;
    };
    const Step steps[] = {
        {"Up", "Freq 1000 ", 14}, {"Up", "Freq 1200 ", 14},   {"Down", "Freq 1000 ", 14},
        {"PgDn", "Freq 20 ", 14}, {"Up", "Freq 40 ", 14},     {"Down", "Freq 20 ", 14},
        {"End", "Freq 800 ", 7},  {"PgUp", "Freq 20000", 14}, {"Up", "Freq 20000", 14},
        {"End", "Freq 800 ", 7},
    };
    for (const Step& step : steps) {
        t.key(step.key);
        ASSERT_TRUE(t.waitUntil([&] {
            std::string field = t.row(1).substr(69);
            return field.compare(0, std::strlen(step.field), step.field) == 0 &&
                   field.find_first_not_of(' ', std::strlen(step.field)) == std::string::npos;
        })) << step.key
            << " -> " << step.field << "\n"
            << t.row(1);
        t.settle(50);
        EXPECT_EQ(t.fg(1, 70), step.colour) << step.key << " -> " << step.field;
        EXPECT_EQ(t.cursorRow(), row);
        EXPECT_EQ(t.cursorCol(), col);
    }
    EXPECT_TRUE(s.marks().empty()); // a pitch key keys nothing
    EXPECT_EQ(t.leave(), 0);
}

TEST(OperatingQso, NothingIsKeyedInRxAndDelBringsBackTheTxModeThatWasLeft) {
    Station s(Settings{});
    Terminal& t = *s.t;
    auto field = [&](const char* shown, int colour) {
        bool ok = t.waitUntil([&] { return t.row(25).substr(51, 6) == shown; });
        return ok && t.fg(25, 53) == colour;
    };

    t.key("Ins");
    EXPECT_TRUE(field("No Snd", 14)) << t.row(25);
    t.key("Del");
    EXPECT_TRUE(field("  RX  ", 14)) << t.row(25);
    ASSERT_TRUE(t.waitFor("Rx\u25ba")) << t.screenText();
    EXPECT_TRUE(t.waitFor(std::string(30, '-')));
    int row = t.cursorRow();
    t.text("qrz de k");
    ASSERT_TRUE(echoed(s, row, "Rx\u25ba QRZ DE K")) << t.screenText();
    for (int c = 5; c <= 12; ++c)
        EXPECT_EQ(t.fg(row, c), 7) << c; // RX echoes in the normal colour
    t.key("Ins");                        // no sound switch in RX
    t.settle(300);
    EXPECT_TRUE(field("  RX  ", 14)) << t.row(25);
    EXPECT_TRUE(s.marks().empty());
    EXPECT_FALSE(s.lineDown());

    t.key("Del");
    EXPECT_TRUE(field("No Snd", 14)) << t.row(25);
    ASSERT_TRUE(t.waitFor("Tx\u25ba")) << t.screenText();
    row = t.cursorRow();
    t.text("e");
    ASSERT_TRUE(echoed(s, row, "Tx\u25ba E"));
    EXPECT_EQ(t.fg(row, 5), 14);
    expectKeyed(s.waitForMarks(1), "E", 40);
    t.key("Ins");
    EXPECT_TRUE(field("RX/TX ", 7)) << t.row(25);
    EXPECT_EQ(t.leave(), 0);
}

TEST(OperatingQso, LockedKeyHoldsTheLineDownUntilItIsReleased) {
    Station s(Settings{});
    Terminal& t = *s.t;
    const std::string lockField = "LOCKED KEY - Alt/L";
    auto fieldShown = [&](bool shown) {
        return t.waitUntil([&] { return (t.row(1).substr(49, 18) == lockField) == shown; });
    };
    t.text("v");
    s.waitForMarks(4);
    int row = t.cursorRow(), col = t.cursorCol();

    // Alt/L twice: down for as long as the operator holds it, then up.
    t.key("M-l");
    ASSERT_TRUE(fieldShown(true)) << t.row(1);
    EXPECT_TRUE(t.waitUntil([&] { return s.lineDown(); }));
    EXPECT_EQ(t.cursorRow(), row);
    EXPECT_EQ(t.cursorCol(), col);
    t.settle(600);
    EXPECT_TRUE(s.lineDown());
    t.key("M-l");
    ASSERT_TRUE(fieldShown(false)) << t.row(1);
    EXPECT_TRUE(t.waitUntil([&] { return !s.lineDown(); }));
    std::vector<Mark> m = s.marks();
    ASSERT_EQ(m.size(), 5u);
    EXPECT_GE((m[4].up - m[4].down) / 1e6, 600.0);
    EXPECT_TRUE(t.row(1).substr(49, 18).find_first_not_of(' ') == std::string::npos);

    // The next element keyed releases the lock first, then goes out as usual.
    t.key("M-l");
    ASSERT_TRUE(fieldShown(true));
    EXPECT_TRUE(t.waitUntil([&] { return s.lineDown(); }));
    t.text("e");
    ASSERT_TRUE(fieldShown(false)) << t.row(1);
    m = s.waitForMarks(7);
    ASSERT_EQ(m.size(), 7u);
    EXPECT_LT(m[6].down - m[5].up, 5000000); // released right before the dit
    expectKeyed(slice(m, 6), "E", 40);
    EXPECT_TRUE(s.rowHas(row, "VE")) << t.row(row);

    // In RX the locked key stays down whatever is typed, and Alt/L still lets it go.
    t.key("Del");
    ASSERT_TRUE(t.waitFor("Rx\u25ba"));
    t.key("M-l");
    ASSERT_TRUE(fieldShown(true));
    t.text("abc");
    ASSERT_TRUE(t.waitFor("Rx\u25ba ABC"));
    t.settle(300);
    EXPECT_TRUE(s.lineDown());
    EXPECT_EQ(s.marks().size(), 7u);
    t.key("M-l");
    ASSERT_TRUE(fieldShown(false));
    EXPECT_TRUE(t.waitUntil([&] { return !s.lineDown(); }));
    EXPECT_EQ(s.marks().size(), 8u);
    EXPECT_EQ(t.leave(), 0);
}

// Local date and hour as the program reads them.
std::tm localNow() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

std::string logFileName() {
    char name[16];
    std::tm tm = localNow();
    std::strftime(name, sizeof name, "%y%m%d.LOG", &tm);
    return name;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> linesOf(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(bytes.substr(at, end - at));
    if (at < bytes.size()) lines.push_back(bytes.substr(at) + "<no line end>");
    return lines;
}

// A log line with "{D}" for the date (yy-mm-dd) and "{T}" for a time mark whose hour is
// the local hour moved by the configured offset.
bool logLineMatches(const std::string& line, const std::string& pattern, int offset) {
    std::string re;
    for (char c : pattern) {
        if (std::string("\\^$.|?*+()[]").find(c) != std::string::npos) re += '\\';
        re += c;
    }
    re = std::regex_replace(re, std::regex(R"(\{D\})"), R"((\d\d-\d\d-\d\d))");
    re = std::regex_replace(re, std::regex(R"(\{T\})"), R"((-?\d+):\d\d:\d\d)");
    std::smatch m;
    if (!std::regex_match(line, m, std::regex(re))) return false;
    std::tm tm = localNow();
    char date[16];
    std::strftime(date, sizeof date, "%y-%m-%d", &tm);
    for (size_t i = 1; i < m.size(); ++i) {
        std::string part = m[i];
        if (part.size() == 8 && part[2] == '-') {
            if (part != date) return false;
        } else {
            int hour = std::stoi(part) - offset;
            if (hour != tm.tm_hour && hour != (tm.tm_hour + 23) % 24) return false;
        }
    }
    return true;
}

void expectLog(const std::vector<std::string>& lines, size_t from,
               const std::vector<std::string>& patterns, int indent, int offset) {
    ASSERT_GE(lines.size(), from + patterns.size());
    for (size_t i = 0; i < patterns.size(); ++i) {
        const std::string& line = lines[from + i];
        std::string pattern = std::string(indent, ' ') + patterns[i];
        EXPECT_TRUE(logLineMatches(line, pattern, offset))
            << "line " << from + i << ": \"" << line << "\"\nwanted \"" << pattern << "\"";
    }
}

// Esc, Y, the save question answered with Enter: the log is saved and reported; then the
// last key. Returns the length the program reported.
long leaveSavingTheLog(Station& s) {
    Terminal& t = *s.t;
    t.key("Esc");
    EXPECT_TRUE(t.waitForRow(24, "Do you want to leave VORN ?  < Y / N > N"));
    t.text("y");
    t.key("Enter");
    EXPECT_TRUE(t.waitForRow(24, "Do you want to save log file?     < Y / N > Y"))
        << t.screenText();
    EXPECT_EQ(t.cursorCol(), 45);
    t.key("Enter");
    EXPECT_TRUE(t.waitForRow(10, "Press any key")) << t.screenText();
    EXPECT_TRUE(t.waitForRow(7, "Log saved")) << t.screenText();
    EXPECT_EQ(t.row(8).substr(46, 17), " 73's from QX6ZRV");
    EXPECT_EQ(t.fg(8, 48), 4);
    std::smatch m;
    std::string reported = t.row(9);
    EXPECT_TRUE(std::regex_search(
        reported, m, std::regex("^Length of " + logFileName() + R"( is  (\d+)  bytes *$)")))
        << reported;
    t.text("q");
    EXPECT_EQ(t.waitExit(), 0);
    return m.size() > 1 ? std::stol(m[1]) : -1;
}

TEST(OperatingLog, StandardTextsTimeMarksAndTheDatedLogFileAcrossTwoRuns) {
    Settings cfg;
    cfg.wpm = 50;
    cfg.logWidth = 40;
    cfg.logIndent = 2;
    cfg.utcOffset = 10; // time marks then always have a two-digit hour
    cfg.separator = "*";
    cfg.texts = {{1, "CQ DE QX1ABC"}, {2, "QTH OSLO"}, {12, "PSE K"}};
    std::string folder;
    const std::string logName = logFileName();
    {
        Station s(cfg);
        folder = s.folder;
        Terminal& t = *s.t;
        int row = t.cursorRow(), col = t.cursorCol();

        // F2 shows text 2 at the cursor for a moment and takes it away; nothing is sent.
        std::string before = t.screenText();
        t.key("F2");
        EXPECT_TRUE(t.waitForRow(row, "QTH OSLO")) << t.screenText();
        EXPECT_TRUE(t.waitUntil([&] { return t.screenText() == before; })) << t.screenText();
        EXPECT_EQ(t.cursorRow(), row);
        EXPECT_EQ(t.cursorCol(), col);

        // Shift+F1 sends text 1; Shift+F12 pressed meanwhile adds text 12 right behind it.
        t.key("S-F1");
        t.key("S-F12");
        ASSERT_TRUE(echoed(s, row, "CQ DE QX1ABCPSE K")) << t.screenText();
        std::vector<Mark> m = s.waitForMarks(marksIn("CQDEQX1ABCPSEK"));
        expectKeyed(m, "CQ DE QX1ABCPSE K", 50);
        EXPECT_EQ(cwtrace::decode(m, 50), "CQ DE QX1ABCPSE K");

        t.key("C-k");
        ASSERT_TRUE(echoed(s, row, "CQ DE QX1ABCPSE KK\u25ba")) << t.screenText();
        s.waitForMarks(m.size() + 3);

        // What the other station sends is copied in RX; then a reply in TX.
        t.key("Del");
        ASSERT_TRUE(t.waitFor("Rx\u25ba"));
        t.text("qx1abc de qx9zz tnx fer call ur rst 599 599 name hr is john");
        ASSERT_TRUE(t.waitFor("NAME HR IS JOHN")) << t.screenText();
        t.key("Del");
        ASSERT_TRUE(t.waitFor("Tx\u25ba"));
        size_t keyed = s.marks().size();
        t.text("tnx");
        s.waitForMarks(keyed + marksIn("TNX"));

        long reported = leaveSavingTheLog(s);
        std::string file = readFile(folder + "/" + logName);
        EXPECT_EQ(reported, static_cast<long>(file.size()));
        ASSERT_GE(file.size(), 4u);
        EXPECT_EQ(file.substr(file.size() - 4), "\r\n\r\n") << "the log ends in an empty line";
        std::vector<std::string> lines = linesOf(file);
        expectLog(lines, 0,
                  {
                      "Log opened {D}  {T} UTC",
                      "CQ DE QX1ABCPSE KK ",
                      "***************",
                      "RX ------------------------------",
                      "{T} UTC QX1ABC DE QX9ZZ TNX FER ",
                      "CALL UR RST 599 599 NAME HR IS JOHN",
                      "TX ------------------------------",
                      "{T} UTC TNX",
                      "Log saved  {D}  {T} UTC",
                  },
                  2, 10);
        ASSERT_EQ(lines.size(), 10u);
        EXPECT_EQ(lines[9], "");
        EXPECT_EQ(file.find("QTH OSLO"), std::string::npos) << "a flashed text is not logged";
    }

    // A second run in the same folder on the same day appends to that file. Letters typed
    // in UTF-8 reach it as code page 437 bytes.
    std::string first = readFile(folder + "/" + logName);
    Station s(cfg, folder);
    size_t keyed = s.marks().size();
    int row = s.t->cursorRow();
    s.t->text("eäö");
    EXPECT_TRUE(echoed(s, row, "EÄÖ")) << s.t->screenText();
    s.waitForMarks(keyed + 9);
    EXPECT_EQ(s.marks().size(), keyed + 9);
    long reported = leaveSavingTheLog(s);
    std::string file = readFile(folder + "/" + logName);
    EXPECT_EQ(reported, static_cast<long>(file.size()));
    ASSERT_GT(file.size(), first.size());
    EXPECT_EQ(file.substr(0, first.size()), first);
    std::vector<std::string> lines = linesOf(file.substr(first.size()));
    expectLog(lines, 0, {"Log opened {D}  {T} UTC", "E\x8e\x99", "Log saved  {D}  {T} UTC"}, 2, 10);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "");
}

TEST(OperatingLog, AFolderThatCannotBeWrittenOffersDriveAInstead) {
    Settings cfg;
    cfg.wpm = 50;
    cfg.logWidth = 60;
    cfg.logDir = "NOWHERE\\";
    const std::string driveA = e2e::scratchFolder();
    Station s(cfg, e2e::scratchFolder(), {{"VORN_DRIVE_A", driveA}});
    Terminal& t = *s.t;
    t.text("e");
    s.waitForMarks(1);
    t.key("Esc");
    ASSERT_TRUE(t.waitForRow(24, "Do you want to leave VORN ?"));
    t.text("y");
    t.key("Enter");
    ASSERT_TRUE(t.waitForRow(24, "Do you want to save log file?"));
    t.key("Enter");
    ASSERT_TRUE(t.waitForRow(8, "To save on A: instead: Put in a disk an press Enter! "))
        << t.screenText();
    EXPECT_EQ(trimmed(t.row(7)), "Log NOT saved. Wrong directory path in CFG file");
    EXPECT_TRUE(t.cursorVisible());
    t.settle(300);
    EXPECT_TRUE(t.running()) << "it waits for the disk";
    const std::string name = logFileName();
    EXPECT_FALSE(std::filesystem::exists(driveA + "/" + name));

    t.key("Enter");
    ASSERT_TRUE(t.waitFor("Press any key")) << t.screenText();
    t.settle(100);
    EXPECT_EQ(trimmed(t.row(7)), "Log saved on A:");
    const std::string file = readFile(driveA + "/" + name);
    EXPECT_EQ(trimmed(t.row(9)),
              "Length of " + name + " is  " + std::to_string(file.size()) + "  bytes");
    EXPECT_EQ(t.row(8).substr(46, 17), " 73's from QX6ZRV");
    std::vector<std::string> lines = linesOf(file);
    expectLog(lines, 0, {"Log opened {D}  {T} UTC", "E", "Log saved  {D}  {T} UTC"}, 0, 0);
    EXPECT_FALSE(std::filesystem::exists(s.folder + "/" + name));
    t.text("q");
    EXPECT_EQ(t.waitExit(), 0);
}

std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

TEST(OperatingFileSend, ListsTheFilesSendsTheChosenOneAndRefusesWhatItCannotSend) {
    Settings cfg;
    cfg.wpm = 45;
    Station s(cfg);
    Terminal& t = *s.t;
    std::ofstream(s.folder + "/QSO.TXT", std::ios::binary) << "cq test\r\nde k\r\n";
    std::ofstream(s.folder + "/other.txt", std::ios::binary) << "not this one\r\n";
    std::ofstream(s.folder + "/NOTES.MD", std::ios::binary) << "not listed\r\n";
    std::ofstream(s.folder + "/LIMIT.TXT", std::ios::binary) << std::string(10241, 'e');
    std::ofstream(s.folder + "/BIG.TXT", std::ios::binary) << std::string(10242, 'e');
    const std::set<std::string> files = filesIn(s.folder);

    enum class Outcome { Sent, Refused, StoppedWithEsc };
    struct Case {
        const char* answer;
        Outcome outcome;
        const char* text; // keyed, or shown below the answer when refused
    };
    const Case cases[] = {
        {"qso.txt", Outcome::Sent, "CQ TEST\rDE K\r"},
        {"missing.txt", Outcome::Refused, "No such file"},
        {"", Outcome::Refused, "No filename"},
        {"big.txt", Outcome::Refused, "More than 10 kb"},
        {"limit.txt", Outcome::StoppedWithEsc, ""},
    };
    const std::string prompt = "Filename? (file max 10 Kbyte) ";
    for (const Case& c : cases) {
        t.key("C-r"); // each case on a rinsed screen, so that nothing scrolls
        ASSERT_TRUE(t.waitUntil([&] {
            return t.cursorRow() == 2 && t.row(5) == std::string(80, ' ');
        })) << t.screenText();
        t.key("M-f");
        ASSERT_TRUE(t.waitUntil([&] {
            return t.cursorRow() == 5 && t.cursorCol() == 31 &&
                   t.row(5).compare(0, 30, prompt) == 0;
        })) << t.screenText();
        EXPECT_EQ(t.row(3).substr(0, 64),
                  "BIG.TXT         LIMIT.TXT       QSO.TXT         other.txt       ");
        EXPECT_FALSE(s.rowHas(3, "NOTES")) << t.screenText();
        EXPECT_TRUE(std::regex_match(t.row(4), std::regex(R"(\d+ Bytes free *)"))) << t.row(4);
        EXPECT_EQ(t.fg(5, 1), 14);

        size_t before = s.marks().size();
        t.text(c.answer);
        t.key("Enter");
        std::string answer = c.answer;
        for (char& ch : answer)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(t.waitForRow(5, prompt + answer)) << t.row(5);
        switch (c.outcome) {
        case Outcome::Refused:
            EXPECT_TRUE(t.waitForRow(6, c.text)) << c.answer << "\n" << t.screenText();
            EXPECT_EQ(t.fg(6, 1), 14);
            t.settle(400);
            EXPECT_EQ(s.marks().size(), before) << c.answer;
            break;
        case Outcome::Sent: {
            EXPECT_TRUE(t.waitUntil([&] { return t.fg(25, 71) == 14; }))
                << "the Esc field is lit while the file goes out";
            std::vector<Mark> m = slice(s.waitForMarks(before + marksIn(c.text)), before);
            expectKeyed(m, c.text, 45);
            EXPECT_EQ(trimmed(t.row(6)), "CQ TEST");
            EXPECT_EQ(trimmed(t.row(7)), "DE K");
            EXPECT_EQ(t.fg(6, 1), 14);
            break;
        }
        case Outcome::StoppedWithEsc: {
            // A file of the largest size is taken; Esc stops it after the letter being keyed.
            ASSERT_TRUE(t.waitUntil([&] { return s.marks().size() >= before + 3; }));
            t.key("Esc");
            t.settle(500);
            size_t sent = s.marks().size() - before;
            EXPECT_LT(sent, 8u);
            EXPECT_EQ(trimmed(t.row(6)), std::string(sent, 'E'));
            EXPECT_EQ(t.screenText().find("Do you want to leave"), std::string::npos);
            t.settle(300);
            EXPECT_EQ(s.marks().size() - before, sent);
            break;
        }
        }
        EXPECT_TRUE(t.waitUntil([&] {
            return t.row(25).substr(69, 4) == " Esc" && t.fg(25, 71) == 7;
        })) << "the Esc field is lit only while sending";
        EXPECT_EQ(filesIn(s.folder), files) << c.answer;
    }
    EXPECT_EQ(t.leave(), 0);
}

TEST(OperatingBeacon, RepeatsItsTextAtTheIntervalAndAltBStopsIt) {
    Settings cfg;
    cfg.wpm = 30;
    cfg.beaconWpm = 40;
    Station s(cfg);
    Terminal& t = *s.t;
    int row = t.cursorRow();

    t.key("M-b");
    ASSERT_TRUE(t.waitForRow(23, "Beacon text (1 to 40 characters) ")) << t.screenText();
    EXPECT_TRUE(t.waitForRow(25, "Wpm 40.0 (chr:s/min 200.0)"));
    EXPECT_EQ(t.fg(25, 5), 14);
    EXPECT_EQ(t.cursorCol(), 34);
    t.text("test");
    t.key("Enter");
    ASSERT_TRUE(t.waitForRow(24, "Beacon interval, seconds (5 to 3600) ")) << t.screenText();
    EXPECT_EQ(t.cursorCol(), 38);
    auto stopHint = [&] { return t.row(24).substr(63, 15) == "STOP with Alt/B"; };
    t.text("4"); // too short: asked again
    t.key("Enter");
    ASSERT_TRUE(t.waitUntil(stopHint)) << t.screenText();
    EXPECT_TRUE(t.waitUntil([&] { return t.cursorRow() == 24 && t.cursorCol() == 38; }));
    t.settle(200);
    EXPECT_TRUE(s.marks().empty());
    t.text("5");
    t.key("Enter");
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(t.waitUntil(stopHint)) << t.screenText();

    // Sent at once, and again when the interval has run out.
    std::vector<Mark> m = s.waitForMarks(2 * marksIn("TEST"), 11000);
    ASSERT_EQ(m.size(), 2 * marksIn("TEST"));
    auto sent = std::chrono::steady_clock::now() - start;
    EXPECT_LT(sent, std::chrono::milliseconds(7500));
    expectKeyed(slice(m, 0, 6), "TEST", 40);
    expectKeyed(slice(m, 6), "TEST", 40);
    EXPECT_NEAR((m[6].down - m[0].down) / 1e9, 5.0, 0.1);
    EXPECT_TRUE(s.rowHas(row, "TEST TEST")) << t.screenText();

    t.key("M-b");
    ASSERT_TRUE(t.waitForRow(25, "Wpm 30.0 (chr:s/min 150.0)")) << t.row(25);
    EXPECT_EQ(t.fg(25, 5), 7);
    EXPECT_TRUE(t.waitUntil([&] {
        return t.row(23).find_first_not_of(' ') == std::string::npos &&
               t.row(24).find_first_not_of(' ') == std::string::npos;
    })) << t.screenText();

    // No third transmission, and typed text goes out at the speed from before the beacon.
    t.waitUntil([] { return false; },
                static_cast<int>(10500 - std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count()));
    EXPECT_EQ(s.marks().size(), m.size());
    t.text("e");
    expectKeyed(slice(s.waitForMarks(m.size() + 1), m.size()), "E", 30);
    EXPECT_EQ(t.leave(), 0);
}

} // namespace
