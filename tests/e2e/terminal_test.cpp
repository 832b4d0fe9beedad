// The program and the operator's terminal: the modes it switches the terminal into and
// gives back on every way out (read as raw bytes from the pseudo-terminal), keys as the
// Linux console sends them, a terminal that is not UTF-8, and the options.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cw_trace.h"
#include "helpers.h"
#include "station.h"
#include "terminal.h"

namespace {

long long nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// A program on a pseudo-terminal whose every output byte is kept as it came.
class RawSession {
  public:
    RawSession(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& cwd) {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            if (chdir(cwd.c_str()) != 0) _exit(126);
            for (const char* v : {"TMUX", "STY", "LC_ALL", "LC_CTYPE", "NO_COLOR"})
                unsetenv(v);
            setenv("TERM", "xterm-256color", 1);
            setenv("LANG", "C.UTF-8", 1);
            e2e::execWith(argv, env, false);
        }
    }
    ~RawSession() {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    const std::string& output() const { return out_; }
    pid_t pid() const { return pid_; }

    void write(const std::string& bytes) {
        ssize_t n = ::write(master_, bytes.data(), bytes.size());
        (void)n;
        pump(60); // a lone Esc needs its quiet to be an Esc
    }

    // Until the output after `from` holds `bytes`; where it starts, or npos.
    size_t waitFor(const std::string& bytes, size_t from = 0, int timeoutMs = 5000) {
        long long end = nowMs() + timeoutMs;
        for (;;) {
            size_t at = out_.find(bytes, from);
            if (at != std::string::npos) return at;
            long long left = end - nowMs();
            if (left <= 0 || !pump(static_cast<int>(left))) return out_.find(bytes, from);
        }
    }

    int waitExit(int timeoutMs = 5000) {
        long long end = nowMs() + timeoutMs;
        while (nowMs() < end) {
            pump(20);
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pump(50);
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                return status_;
            }
        }
        return -1;
    }

  private:
    bool pump(int timeoutMs) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return timeoutMs > 0;
        char buf[8192];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) out_.append(buf, static_cast<size_t>(n));
        return n > 0;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    std::string out_;
};

// xterm's description: keypad transmit on and off; meta-sends-escape saved, set, then
// switched off and restored.
const std::string kKeypadOn = "\x1b[?1h\x1b=";
const std::string kKeypadOff = "\x1b[?1l\x1b>";
const std::string kMetaOn = "\x1b[?1036s\x1b[?1036h";
const std::string kMetaBack = "\x1b[?1036l\x1b[?1036r";

// After `from`, both modes are given back and neither is set again.
void expectModesGivenBack(const std::string& out, size_t from, const std::string& way) {
    size_t metaBack = out.rfind(kMetaBack);
    size_t keypadOff = out.rfind(kKeypadOff);
    ASSERT_NE(metaBack, std::string::npos) << way;
    EXPECT_GE(metaBack, from) << way;
    ASSERT_NE(keypadOff, std::string::npos) << way;
    EXPECT_GE(keypadOff, from) << way;
    size_t metaOn = out.rfind(kMetaOn);
    size_t keypadOn = out.rfind(kKeypadOn);
    EXPECT_TRUE(metaOn == std::string::npos || metaOn < metaBack) << way;
    EXPECT_TRUE(keypadOn == std::string::npos || keypadOn < keypadOff) << way;
}

std::map<std::string, std::string> quietEnv(const std::string& folder) {
    return {{"VORN_COM2", folder + "/no-such-serial-device"}, {"VORN_SIDETONE", "off"}};
}

enum class Way { Dialogue, Terminate, HangUp };

TEST(TerminalModes, SetAtStartAndGivenBackOnEveryWayOut) {
    const struct {
        const char* name;
        Way way;
        int status;
    } ways[] = {
        {"exit dialogue", Way::Dialogue, 0},
        {"SIGTERM", Way::Terminate, -1},
        {"SIGHUP", Way::HangUp, -1},
    };
    for (const auto& w : ways) {
        std::string folder = e2e::scratchFolder();
        RawSession s({e2e::program("vorn40e")}, quietEnv(folder), folder);
        size_t keypad = s.waitFor(kKeypadOn);
        size_t meta = s.waitFor(kMetaOn);
        ASSERT_NE(keypad, std::string::npos) << w.name;
        ASSERT_NE(meta, std::string::npos) << w.name;
        size_t legend = s.waitFor("Wpm 15.0");
        ASSERT_NE(legend, std::string::npos) << w.name;
        EXPECT_LT(meta, legend) << "the modes are set before the screen is drawn";
        size_t from = s.output().size();
        switch (w.way) {
        case Way::Dialogue:
            s.write("\x1b");
            ASSERT_NE(s.waitFor("Do you want to leave VORN", from), std::string::npos);
            s.write("y");
            s.write("\r");
            ASSERT_NE(s.waitFor("Press any key", from), std::string::npos);
            s.write("x");
            break;
        case Way::Terminate: ::kill(s.pid(), SIGTERM); break;
        case Way::HangUp: ::kill(s.pid(), SIGHUP); break;
        }
        int status = s.waitExit();
        EXPECT_NE(status, -1) << w.name;
        if (w.status >= 0) {
            EXPECT_EQ(status, w.status) << w.name;
        }
        expectModesGivenBack(s.output(), from, w.name);
    }
}

// pid of the one child of `parent`, or -1.
pid_t childOf(pid_t parent) {
    std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                     "/children");
    pid_t child = -1;
    in >> child;
    return child;
}

// Stopped from a job-control shell, the program gives the terminal back; after fg it takes
// it again, and gives it back once more when it ends.
TEST(TerminalModes, GivenBackForAStopAndTakenAgainAfterIt) {
    std::string folder = e2e::scratchFolder();
    RawSession sh({"/bin/bash", "--norc", "--noprofile", "-i"}, {{"PS1", "$ "}}, folder);
    ASSERT_NE(sh.waitFor("$ "), std::string::npos);
    sh.write("VORN_SIDETONE=off VORN_COM2=" + folder + "/none " + e2e::program("vorn40e") + "\r");
    ASSERT_NE(sh.waitFor(kMetaOn), std::string::npos) << sh.output();
    ASSERT_NE(sh.waitFor("Wpm 15.0"), std::string::npos);
    pid_t vorn = -1;
    for (int i = 0; i < 50 && vorn < 0; ++i, usleep(20000))
        vorn = childOf(sh.pid());
    ASSERT_GT(vorn, 0);

    size_t beforeStop = sh.output().size();
    ::kill(vorn, SIGTSTP);
    ASSERT_NE(sh.waitFor(kMetaBack, beforeStop), std::string::npos) << "no modes back at the stop";
    expectModesGivenBack(sh.output(), beforeStop, "stop");
    // The modes come back just before the program stops; until the shell says it stopped, a
    // typed fg would still be the program's to read, as an operator's is not: he types it at
    // the shell's prompt.
    ASSERT_NE(sh.waitFor("Stopped", beforeStop), std::string::npos) << "the shell saw no stop";

    size_t beforeFg = sh.output().size();
    sh.write("fg\r");
    ASSERT_NE(sh.waitFor(kMetaOn, beforeFg), std::string::npos) << "no modes again after fg";
    ASSERT_NE(sh.waitFor(kKeypadOn, beforeFg), std::string::npos);

    size_t beforeEnd = sh.output().size();
    sh.write("\x1b");
    ASSERT_NE(sh.waitFor("Do you want to leave VORN", beforeEnd), std::string::npos);
    sh.write("y");
    sh.write("\r");
    ASSERT_NE(sh.waitFor("Press any key", beforeEnd), std::string::npos);
    sh.write("x");
    ASSERT_NE(sh.waitFor(kMetaBack, beforeEnd), std::string::npos);
    expectModesGivenBack(sh.output(), beforeEnd, "exit after the stop");
    sh.write("exit\r");
    sh.waitExit();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A terminal in ISO-8859-1: typed bytes are its letters, which the log keeps in code page
// 437 (capitals, as every key is upper-cased when read).
TEST(CharacterSet, Latin1TerminalTypesIntoTheLog) {
    std::string folder = e2e::scratchFolder();
    std::string locales = folder + "/locales";
    std::filesystem::create_directory(locales);
    std::string make =
        "localedef -i en_US -f ISO-8859-1 " + locales + "/en_US.ISO-8859-1 >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "localedef could not build a Latin-1 locale";
    std::string cfg = cwtrace::configText(60, "COM2", "TXD");
    size_t logOff = cfg.find("\n0   # log off\n");
    ASSERT_NE(logOff, std::string::npos);
    cfg.replace(logOff, 15, "\n40   # log width\n");
    std::ofstream(folder + "/VORN40E.CFG") << cfg;
    e2e::Terminal t({e2e::program("vorn40e")},
                    {{"LOCPATH", locales},
                     {"LANG", "en_US.ISO-8859-1"},
                     {"VORN_COM2", folder + "/no-such-serial-device"},
                     {"VORN_SIDETONE", "off"}},
                    folder);
    ASSERT_TRUE(t.waitFor("Print your CW")) << t.screenText();
    t.settle(200);
    t.type("\xe5\xe4\xf6");
    t.settle(1500);
    t.key("Esc");
    ASSERT_TRUE(t.waitFor("Do you want to leave VORN ?")) << t.screenText();
    t.text("y");
    t.key("Enter");
    ASSERT_TRUE(t.waitFor("Do you want to save log file?")) << t.screenText();
    t.key("Enter");
    ASSERT_TRUE(t.waitFor("Press any key")) << t.screenText();
    t.text("q");
    EXPECT_EQ(t.waitExit(), 0);
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".LOG") log = readFile(entry.path());
    EXPECT_NE(log.find("\x8f\x8e\x99"), std::string::npos) << log;
}

std::string runQuietly(const std::string& args, int& status) {
    std::string cmd = e2e::program("vorn40e") + " " + args + " 2>&1 </dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int st = pclose(p);
    status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

// Every argument is checked before any is served: a wrong one after --help is refused too,
// with one line that says what is wrong, and nothing else is printed.
TEST(Options, AnythingButAnOptionOfTheTableEndsWithAUsageLineAndStatusTwo) {
    const struct {
        const char* arguments;
        const char* says;
    } wrong[] = {
        {"stray", "vorn40e: unexpected argument 'stray'. Usage: vorn40e"},
        {"--help extra", "vorn40e: unexpected argument 'extra'. Usage: vorn40e"},
        {"--version --bogus", "vorn40e: unknown option '--bogus'. Usage: vorn40e"},
        {"-h", "vorn40e: unknown option '-h'. Usage: vorn40e"},
        {"--version=1", "vorn40e: option --version takes no argument. Usage: vorn40e"},
        {"--listen", "vorn40e: option --listen needs [ADDRESS:]PORT. Usage: vorn40e"},
    };
    for (const auto& w : wrong) {
        int status = 0;
        std::string out = runQuietly(w.arguments, status);
        EXPECT_EQ(status, 2) << w.arguments;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << w.arguments << ": " << out;
        EXPECT_EQ(out.rfind(w.says, 0), 0u) << w.arguments << ": " << out;
    }
}

// The help names every option and variable, with the PTT defaults the program keys with,
// and the sidetone a start would take now; no line is wider than the terminal.
TEST(Options, HelpListsEverythingWithinEightyColumns) {
    int status = 0;
    std::string help = runQuietly("--help", status);
    EXPECT_EQ(status, 0);
    for (const char* listed :
         {"--help", "--version", "--check-port", "--listen", "VORN_COM1", "VORN_SIDETONE",
          "VORN_DRIVE_", "VORN_LISTEN", "VORN_PTT ", "VORN_PTT_LEAD", "VORN_PTT_TAIL", "NO_COLOR",
          "TERM", "Alt+1", "Sidetone here now: "})
        EXPECT_NE(help.find(listed), std::string::npos) << listed;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
}

TEST(Options, DumbTerminalIsRefusedAsAnUnknownOne) {
    for (const char* term : {"dumb", "no-such-terminal-type"}) {
        std::string folder = e2e::scratchFolder();
        RawSession s({e2e::program("vorn40e")}, {{"TERM", term}}, folder);
        EXPECT_EQ(s.waitExit(), 1) << term;
        EXPECT_NE(s.output().find("cannot use the terminal type"), std::string::npos)
            << term << ": " << s.output();
    }
}

// Inside tmux a 25-row window is a 24-row pane: the notice says what to set, in whole
// words, and keys typed meanwhile wait until the screen can be drawn, then act in order.
TEST(TooSmall, NoticeAdvisesAndKeysWaitForTheScreen) {
    e2e::Station s(cwtrace::configText(40, "COM2", "TXD"), "COM2", e2e::scratchFolder(),
                   {{"TMUX", "/tmp/tmux-1000/default,4242,0"}});
    s.t = std::make_unique<e2e::Terminal>(std::vector<std::string>{e2e::program("vorn40e")}, s.env,
                                          s.folder, 24, 80);
    e2e::Terminal& t = *s.t;
    ASSERT_TRUE(t.waitFor("set -g status off")) << t.screenText();
    t.settle(200);
    std::string words;
    for (int r = 1; r <= 24; ++r) {
        std::string row = std::regex_replace(t.row(r), std::regex(" +$"), "");
        if (row.empty()) break;
        EXPECT_LE(row.size(), 80u);
        words += (words.empty() ? "" : " ") + row;
    }
    EXPECT_NE(words.find("VORN needs a terminal of at least 80 x 25 characters; this one is 80 x "
                         "24. Please make it larger."),
              std::string::npos)
        << words;
    for (const char* advice : {"set -g status off", "26 rows", "set -sg escape-time 10", "C-b",
                               "XTerm*metaSendsEscape: true"})
        EXPECT_NE(words.find(advice), std::string::npos) << advice << " in: " << words;

    t.key("Right");
    t.key("Right");
    t.text("e");
    t.settle(500);
    EXPECT_EQ(s.markCount(), 0u) << "a key acted while the screen could not be drawn";
    t.resize(25, 80);
    ASSERT_TRUE(t.waitForRow(25, "Wpm 42.0")) << t.screenText();
    EXPECT_TRUE(t.waitUntil([&] { return s.markCount() == 1; }));
    EXPECT_EQ(t.leave(), 0) << t.screenText();
}

// The parameters of every SGR sequence in `bytes`.
std::vector<int> sgrParameters(const std::string& bytes) {
    std::vector<int> params;
    static const std::regex sgr("\x1b\\[([0-9;]*)m");
    for (std::sregex_iterator it(bytes.begin(), bytes.end(), sgr), end; it != end; ++it) {
        std::stringstream list((*it)[1].str());
        std::string p;
        while (std::getline(list, p, ';'))
            params.push_back(p.empty() ? 0 : std::stoi(p));
    }
    return params;
}

TEST(NoColour, NoColourIsSentAndTheAccentIsBold) {
    std::string folder = e2e::scratchFolder();
    std::map<std::string, std::string> env = quietEnv(folder);
    env["NO_COLOR"] = "1";
    RawSession s({e2e::program("vorn40e")}, env, folder);
    ASSERT_NE(s.waitFor("Wpm 15.0"), std::string::npos);
    size_t typed = s.output().size();
    s.write("e"); // typed text is in the accent colour
    ASSERT_NE(s.waitFor("E", typed), std::string::npos);
    s.waitFor("never", typed, 300);
    for (int p : sgrParameters(s.output()))
        EXPECT_TRUE(p < 30 || p == 39 || p == 49) << "colour " << p << " sent";
    std::vector<int> afterTyping = sgrParameters(s.output().substr(typed));
    EXPECT_NE(std::find(afterTyping.begin(), afterTyping.end(), 1), afterTyping.end())
        << "the accent is not bold";
    ::kill(s.pid(), SIGTERM);
    s.waitExit();
}

// The keying-off notice for a device that is not there or not a device.
TEST(StartupNotices, KeyingOffSaysWhatTheNamedDeviceIs) {
    std::string folder = e2e::scratchFolder();
    std::ofstream(folder + "/plain.txt") << "not a port\n";
    const struct {
        std::string com2;
        std::vector<std::string> says;
        const char* never;
    } cases[] = {
        {folder + "/plain.txt", {"It is a file, not a"}, "dialout"},
        {"ttyVORNMISSING",
         {"COM2 is /dev/ttyVORNMISSING", "Connect the keying interface"},
         "dialout"},
    };
    for (const auto& c : cases) {
        e2e::Terminal t({e2e::program("vorn40e")},
                        {{"VORN_COM2", c.com2}, {"VORN_SIDETONE", "off"}}, folder);
        ASSERT_TRUE(t.waitForRow(25, "Wpm 15.0")) << t.screenText();
        t.settle(200);
        std::string screen = t.screenText();
        for (const std::string& s : c.says)
            EXPECT_NE(screen.find(s), std::string::npos) << s << "\n" << screen;
        EXPECT_EQ(screen.find(c.never), std::string::npos) << screen;
        bool listed = screen.find("serial devices here now:") != std::string::npos ||
                      screen.find("No USB serial device is connected now.") != std::string::npos;
        if (c.com2 == "ttyVORNMISSING") {
            EXPECT_TRUE(listed) << screen;
        }
        EXPECT_EQ(t.leave(), 0);
    }
}

// Start-up speaks of the sidetone only where it needs the operator: not for one he chose
// off, but where none sounds that was wanted (no sound server runs for these tests), or
// where auto took the PC speaker for want of a card.
TEST(StartupNotices, SidetoneOnlyWhereItNeedsAttention) {
    const struct {
        const char* choice;
        std::vector<std::string> oneOf;  // empty: no sidetone notice at all
    } cases[] = {
        {"off", {}},
        {"bogus",
         {"No sidetone: VORN_SIDETONE=bogus is not one of auto, sound, pipewire, pulse, alsa, "
          "pcspkr, off."}},
        {"sound", {"No sidetone: "}},
        {"pipewire", {"No sidetone: no PipeWire server answers"}},
        {"auto", {"No sidetone: ", "Sidetone: the PC speaker"}},
    };
    for (const auto& c : cases) {
        std::string folder = e2e::scratchFolder();
        e2e::Terminal t({e2e::program("vorn40e")},
                        {{"VORN_COM2", folder + "/none"}, {"VORN_SIDETONE", c.choice}}, folder);
        ASSERT_TRUE(t.waitForRow(25, "Wpm 15.0")) << t.screenText();
        t.settle(200);
        std::string words;
        for (int r = 3; r <= 24; ++r)
            words += std::regex_replace(t.row(r), std::regex(" +$"), "") + " ";
        words = std::regex_replace(words, std::regex(" +"), " ");
        if (c.oneOf.empty()) {
            EXPECT_EQ(words.find("idetone"), std::string::npos) << c.choice << ": " << words;
        } else {
            bool found = false;
            for (const std::string& s : c.oneOf)
                found = found || words.find(s) != std::string::npos;
            EXPECT_TRUE(found) << c.choice << ": " << words;
        }
        EXPECT_EQ(t.leave(), 0);
    }
}

// A notice that comes while the operator types starts on a row of its own, at column 1.
TEST(StartupNotices, ANoticeWhileTypingStartsOnARowOfItsOwn) {
    e2e::Station s(cwtrace::configText(30, "COM2", "TXD"), "COM2", e2e::scratchFolder(),
                   {{"VORN_STANDIN_FAIL_AFTER", "8"}});
    ASSERT_TRUE(s.start()) << (s.t ? s.t->screenText() : "");
    e2e::Terminal& t = *s.t;
    t.text("TEST TEST");
    ASSERT_TRUE(t.waitFor("Keying stopped")) << t.screenText();
    t.settle(1000);
    int noticeRow = 0;
    for (int r = 3; r <= 24 && !noticeRow; ++r)
        if (t.row(r).find("Keying stopped") != std::string::npos) noticeRow = r;
    ASSERT_GT(noticeRow, 3) << "the notice came before any key was echoed\n" << t.screenText();
    EXPECT_EQ(t.row(noticeRow).rfind("Keying stopped: ", 0), 0u) << t.screenText();
    EXPECT_EQ(t.row(3).rfind("TE", 0), 0u) << t.screenText();
    EXPECT_EQ(t.row(3).find("Keying"), std::string::npos) << t.screenText();
    EXPECT_EQ(t.leave(), 0) << t.screenText();
}

// The port check's report fits an 80-column terminal, names the scheduling and the sidetone,
// and gives a slow adapter only advice that holds.
TEST(PortCheckReport, FitsEightyColumnsAndSaysWhatItRunsWith) {
    e2e::Station s(cwtrace::configText(20, "COM2", "TXD"), "COM2", e2e::scratchFolder(),
                   {{"VORN_STANDIN_CALL_US", "1000"}});
    const std::string out = s.folder + "/report.txt";
    {
        e2e::HelperProcess check(
            {"sh", "-c", "echo y | exec " + e2e::program("vorn40e") + " --check-port"}, s.env, out);
        for (int i = 0; i < 500 && check.running(); ++i) usleep(20000);
        EXPECT_FALSE(check.running()) << "the check did not end";
    }
    const std::string report = readFile(out);
    ASSERT_NE(report.find("Verdict: "), std::string::npos) << report;
    for (const char* says : {"\nScheduling: ", "\nSidetone: off (VORN_SIDETONE=off).\n",
                             "a keyer that waits after the call", "The adapter is slow",
                             "latency_timer does not shorten it"})
        EXPECT_NE(report.find(says), std::string::npos) << says << " in:\n" << report;
    EXPECT_EQ(report.find("latency_timer of 1 ms"), std::string::npos) << report;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
}

// Keys as terminals send them: the Linux console's from Debian's keymap, pterm's (PuTTY)
// recorded from pterm itself, under the TERM each sets (pterm: xterm, not putty). Each key
// shows its standard text and keys it, or, an F key, only shows it for a look.
TEST(RecordedTerminals, KeysDoWhatTheirRowOfTheTableSays) {
    struct Key {
        const char* what;
        const char* bytes;
        const char* shows;
        bool keyed;
    };
    const struct {
        const char* terminal;
        const char* term;
        std::vector<Key> keys;
    } rows[] = {
        {"Linux console", "linux", {{"Shift+F1 (its F13)", "\x1b[25~", "CQ DE TEST 1", true}}},
        {"pterm 0.78, function keys ESC [n~",
         "xterm",
         {{"Shift+F1, which sends F11's bytes", "\x1b[23~", "CQ DE TEST 11", false},
          {"Shift+F3", "\x1b[25~", "CQ DE TEST 3", true},
          {"Alt+1 for Shift+F1", "\x1b" "1", "CQ DE TEST 1", true}}},
    };
    const int wpm = 40;
    for (const auto& row : rows) {
        e2e::Station s(cwtrace::configText(wpm, "COM2", "TXD"), "COM2", e2e::scratchFolder(),
                       {{"TERM", row.term}});
        ASSERT_TRUE(s.start()) << row.terminal << (s.t ? s.t->screenText() : "");
        e2e::Terminal& t = *s.t;
        for (const Key& k : row.keys) {
            const size_t before = s.markCount();
            t.key("C-r");  // a rinsed screen, so that the text shown is this key's
            t.type(k.bytes);
            EXPECT_TRUE(t.waitFor(k.shows)) << row.terminal << ", " << k.what << "\n" << t.screenText();
            size_t marks = 0;
            for (char c : std::string(k.shows)) marks += cwtrace::signOf(c).size();
            std::vector<cwtrace::Mark> sent =
                k.keyed ? s.waitForMarks(before + marks, 15000, "BREAK", 500) : (t.settle(500), s.marks());
            ASSERT_EQ(sent.size(), before + (k.keyed ? marks : 0)) << row.terminal << ", " << k.what;
            if (k.keyed) {
                EXPECT_EQ(cwtrace::decode({sent.begin() + static_cast<long>(before), sent.end()}, wpm),
                          k.shows)
                    << row.terminal << ", " << k.what;
            }
        }
        EXPECT_EQ(t.leave(), 0) << t.screenText();
    }
}

// A terminal in plain ASCII (LANG=C) gets no byte above 127: the help's frame comes from
// its line-drawing set (xterm's ESC ( 0), not as the bytes of UTF-8 that showed as "âââ".
TEST(CharacterSet, AsciiTerminalDrawsFramesWithItsLineDrawingSet) {
    std::string folder = e2e::scratchFolder();
    std::map<std::string, std::string> env = quietEnv(folder);
    env["LANG"] = "C";
    RawSession s({e2e::program("vorn40e")}, env, folder);
    ASSERT_NE(s.waitFor("Wpm 15.0"), std::string::npos);
    size_t before = s.output().size();
    s.write("\x1bh"); // Alt+H: the help, in its frame
    ASSERT_NE(s.waitFor("\x1b(0", before), std::string::npos) << "no line drawing";
    s.waitFor("never", before, 300);
    for (unsigned char c : s.output())
        ASSERT_LT(c, 0x80) << "a byte of another character set reached an ASCII terminal";
    ::kill(s.pid(), SIGTERM);
    s.waitExit();
}

// Inside GNU screen the too-small notice says what to set there.
TEST(TooSmall, GnuScreenGetsItsOwnAdvice) {
    std::string folder = e2e::scratchFolder();
    e2e::Terminal t(
        {e2e::program("vorn40e")},
        {{"STY", "4242.pts-0.host"}, {"VORN_COM2", folder + "/none"}, {"VORN_SIDETONE", "off"}},
        folder, 24, 80);
    ASSERT_TRUE(t.waitFor("Inside GNU screen")) << t.screenText();
    EXPECT_TRUE(t.waitFor("maptimeout 10")) << t.screenText();
    EXPECT_TRUE(t.waitFor("XTerm*metaSendsEscape:")) << t.screenText();
    t.resize(25, 80);
    ASSERT_TRUE(t.waitForRow(25, "Wpm 15.0")) << t.screenText();
    EXPECT_EQ(t.leave(), 0) << t.screenText();
}

} // namespace
