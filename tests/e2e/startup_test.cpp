#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "cw_trace.h"
#include "helpers.h"
#include "station.h"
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

// A healthy start, with a configuration and the keying device open, shows the working
// screen as it always was: rows 1, 2 and 25, nothing in between, typing from row 3, column 1.
void expectTheWorkingScreenAlone(Terminal& t) {
    const std::string title = "Welcome to VORN Vers. 4.0 by QX6ZRV";
    EXPECT_EQ(t.row(1).substr(0, title.size()), title);
    EXPECT_EQ(t.row(1).substr(69, 8), "Freq 800");
    EXPECT_EQ(trimmed(t.row(2)),
              "Program data successfully captured from CFG default file. Print your CW !");
    for (int r = 3; r <= 24; ++r)
        EXPECT_TRUE(blank(t.row(r))) << "row " << r << ": " << t.row(r);
    EXPECT_EQ(trimmed(t.row(25)), "Wpm 20.0 (chr:s/min 100.0) < Left Home Right > Del RX/TX  Alt/F File  Esc  STOP");
    EXPECT_EQ(t.cursorRow(), 3);
    EXPECT_EQ(t.cursorCol(), 1);
}

void startHealthy(e2e::Station& s) {
    ASSERT_TRUE(s.start("vorn40e", "Wpm 20.0", 25)) << (s.t ? s.t->screenText() : "");
}

TEST(HealthyStart, WithTheSidetoneChosenOffShowsTheWorkingScreenAlone) {
    e2e::Station s(cwtrace::configText(20, "COM2", "TXD"));
    startHealthy(s);
    expectTheWorkingScreenAlone(*s.t);
    s.t->text("e");
    EXPECT_TRUE(s.t->waitForRow(3, "E")) << s.t->screenText();
    EXPECT_EQ(s.waitForMarks(1).size(), 1u);
    EXPECT_EQ(s.t->leave(), 0);
}

// The sound card that auto finds is what the operator expects: no notice, and --help names it.
TEST(HealthyStartWithSidetone, OnASoundServerShowsTheWorkingScreenAlone) {
    e2e::Station s(cwtrace::configText(20, "COM2", "TXD"));
    e2e::SoundServer sound(s.folder);
    ASSERT_TRUE(sound.up()) << "no sound server could be started";
    s.env.erase("VORN_SIDETONE");
    for (const auto& [k, v] : sound.env())
        s.env[k] = v;
    startHealthy(s);
    expectTheWorkingScreenAlone(*s.t);
    EXPECT_EQ(s.t->leave(), 0);

    Terminal help({e2e::program("vorn40e"), "--help"}, sound.env(), s.folder);
    EXPECT_EQ(help.waitExit(), 0);
    EXPECT_TRUE(help.waitFor("Sidetone here now: the sound card")) << help.screenText();
}

// The words a notice shows from row 3 down to the row before the cursor, joined again.
std::string noticeWords(Terminal& t) {
    std::string words;
    for (int r = 3; r < t.cursorRow(); ++r)
        if (!blank(t.row(r))) words += (words.empty() ? "" : " ") + trimmed(t.row(r));
    return words;
}

// The folder the configuration hint of a start in an empty folder names, "" when it names
// none; `words` gets the hint.
std::string hintedFolder(const std::string& program, std::string& words) {
    std::string folder = e2e::scratchFolder();
    Terminal t({program}, {{"VORN_COM2", folder + "/none"}, {"VORN_SIDETONE", "off"}}, folder);
    EXPECT_TRUE(t.waitForRow(25, kLegend)) << t.screenText();
    t.settle();
    words = noticeWords(t);
    EXPECT_EQ(t.leave(), 0);
    std::smatch m;
    static const std::regex hint(R"(Examples are in (\S+): cp (\S+)/VORN40E\.CFG \.)");
    if (!std::regex_search(words, m, hint)) return "";
    EXPECT_EQ(m[1], m[2]) << words;
    return m[1];
}

// Run from the build folder, as `make run` does, the hint names the clone's examples.
TEST(ExamplesHint, FromTheBuildFolderNamesTheSourcesExamples) {
    std::string words;
    const std::string folder = hintedFolder(e2e::program("vorn40e"), words);
    EXPECT_EQ(folder, std::string(VORN_SOURCE_DIR) + "/examples") << words;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/VORN40E.CFG")) << words;
}

struct InstallCase {
    const char* name;
    bool prefixThere;  // with a bin folder of its own and a file of someone else's in share
};

// Installed under a prefix, the hint names the examples installed beside the program;
// uninstalled, nothing the install made is left, and nothing that was there before goes.
TEST(ExamplesHint, InstalledNamesTheInstalledExamplesAndUninstallLeavesNothingItMade) {
    namespace fs = std::filesystem;
    const std::string script = std::string(VORN_SOURCE_DIR) + "/scripts/install.sh";
    for (const InstallCase c : {InstallCase{"fresh prefix", false}, InstallCase{"prefix in use", true}}) {
        const std::string scratch = e2e::scratchFolder();
        const std::string prefix = scratch + "/prefix";
        const std::string record = scratch + "/record.txt";
        if (c.prefixThere) {
            fs::create_directories(prefix + "/bin");
            fs::create_directories(prefix + "/share");
            std::ofstream(prefix + "/share/other") << "not ours\n";
        }
        const std::string install = "sh " + script + " install " + VORN_BUILD_DIR + " " + prefix +
                                    " " + record + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(install.c_str()), 0) << c.name;

        std::string words;
        const std::string folder = hintedFolder(prefix + "/bin/vorn40e", words);
        EXPECT_EQ(folder, prefix + "/share/vorn/examples") << c.name << ": " << words;
        EXPECT_TRUE(fs::is_regular_file(folder + "/VORN40E.CFG")) << c.name;

        const std::string uninstall = "sh " + script + " uninstall " + record + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(uninstall.c_str()), 0) << c.name;
        if (!c.prefixThere) {
            EXPECT_FALSE(fs::exists(prefix)) << c.name << ": the install's folders are left";
            continue;
        }
        std::vector<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(prefix))
            left.push_back(e.path().string().substr(prefix.size()));
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"/bin", "/share", "/share/other"})) << c.name;
    }
}

// A program neither in its build folder nor installed says plainly where to get an example.
TEST(ExamplesHint, ElsewhereSaysWhereToGetOne) {
    const std::string folder = e2e::scratchFolder() + "/elsewhere";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(e2e::program("vorn40e"), folder + "/vorn40e");
    std::string words;
    EXPECT_EQ(hintedFolder(folder + "/vorn40e", words), "");
    EXPECT_NE(words.find("No examples are installed beside this program: copy "
                         "examples/VORN40E.CFG of VORN's source into this folder."),
              std::string::npos)
        << words;
}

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
        Terminal t({e2e::program(a.program), a.argument}, {}, "", 100, 80);  // the help whole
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
