// The real program under faults from outside: a signal in the middle of a mark or with the
// key locked, a terminal made too small for a while, escape sequences inside a sent file or a
// standard text, and a log folder that cannot take the log (read-only, or its disk full).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "cw_trace.h"
#include "station.h"
#include "terminal.h"
#include "terminal_checks.h"

namespace {

using cwtrace::Edge;
using cwtrace::Mark;

const char kLegend[] = "Wpm ";
// A signal that ends or stops the program takes the key up this soon (a sanitized program,
// its handler instrumented, a little later: still well inside the shortest element).
constexpr int64_t kKeyUpWithinNs = e2e::kProgramsSanitized ? 15000000 : 5000000;
constexpr int64_t kInsideTheDahNs = 100000000;


std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Today's log file name, yymmdd.LOG, as the program builds it from the local date.
std::string todaysLog() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char name[16];
    std::strftime(name, sizeof name, "%y%m%d.LOG", &t);
    return name;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A configuration at `wpm` with the log on (70 columns) into `logDir`, keying COM2 by TXD
// break, and standard text 1 as given.
std::string loggingConfig(int wpm, const std::string& logDir,
                          const std::string& text1 = "CQ DE TEST 1") {
    std::string c = cwtrace::configText(wpm, "COM2", "TXD");
    c = replaced(c, "0   # log off", "70   # log width");
    c = replaced(c, "\n./\n", "\n" + logDir + "\n");
    return replaced(c, "CQ DE TEST 1\n", text1 + "\n");
}

using e2e::Station;

void expectLineReleasedAndClosed(const Station& s) {
    std::vector<Edge> edges = cwtrace::readTrace(s.trace);
    ASSERT_FALSE(edges.empty());
    EXPECT_EQ(edges.back().what, "CLOSE");
    std::map<std::string, int> state;
    for (const Edge& e : edges)
        state[e.what] = e.value;
    for (const char* line : {"BREAK", "DTR", "RTS"})
        EXPECT_EQ(state[line], 0) << line;
}

struct SignalCase {
    const char* name;
    int signal;
    bool locked; // the key held down by Alt/L; otherwise a text is being keyed
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class SignalWhileKeyed : public ::testing::TestWithParam<SignalCase> {};

// At 8 wpm a dah is 450 ms: the signal falls well inside one, and the key must come up at
// once, not at the end of the element.
TEST_P(SignalWhileKeyed, ReleasesTheLineGivesTheTerminalBackAndSavesTheLog) {
    const SignalCase c = GetParam();
    Station s(loggingConfig(8, "./"));
    e2e::Terminal t({e2e::program("vorn40e")}, s.env, s.folder);
    ASSERT_TRUE(t.waitFor("Print your CW")) << t.screenText();
    t.settle(300);
    std::string logged;
    if (c.locked) {
        t.text("ee");
        ASSERT_TRUE(t.waitUntil([&] { return s.markCount() >= 2 && !s.keyDown(); }, 5000));
        t.key("M-l");
        ASSERT_TRUE(t.waitFor("LOCKED KEY - Alt/L"));
        ASSERT_TRUE(t.waitUntil([&] { return s.keyDown(); }, 2000));
        t.settle(300);
        logged = "EE";
    } else {
        // SOS, a word space, then the first dah of an O.
        t.text("sos ooo");
        ASSERT_TRUE(t.waitUntil([&] { return s.markCount() >= 9 && s.keyDown(); }, 15000))
            << s.markCount() << " marks";
        // Inside the dah, not at its edge: down a good part of it (450 ms at 8 wpm).
        ASSERT_TRUE(t.waitUntil([&] {
            std::vector<Edge> edges = s.keyEdges();
            return s.keyDown() && !edges.empty() &&
                   cwtrace::monotonicNs() - edges.back().ns >= kInsideTheDahNs;
        }));
        logged = "SOS O";
    }
    ASSERT_TRUE(s.keyDown());
    int64_t signalled = cwtrace::monotonicNs();
    t.signal(c.signal);
    EXPECT_EQ(t.waitExit(5000), 0);

    std::vector<Edge> edges = s.keyEdges();
    std::vector<Mark> marks = cwtrace::marksOf(edges, "BREAK");
    ASSERT_FALSE(marks.empty());
    EXPECT_LT(marks.back().down, signalled);
    EXPECT_GE(marks.back().up, signalled);
    EXPECT_LT(marks.back().up - signalled, kKeyUpWithinNs)
        << "the key came up only after " << (marks.back().up - signalled) << " ns";
    expectLineReleasedAndClosed(s);
    expectTerminalGivenBack(t);

    std::string log = readAll(s.folder + "/" + todaysLog());
    EXPECT_NE(log.find(logged), std::string::npos) << log;
    EXPECT_NE(log.find("Log saved  "), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileKeyed,
                         ::testing::Values(SignalCase{"TermWhileKeying", SIGTERM, false},
                                           SignalCase{"HupWhileKeying", SIGHUP, false},
                                           SignalCase{"TermWithTheKeyLocked", SIGTERM, true},
                                           SignalCase{"HupWithTheKeyLocked", SIGHUP, true}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return info.param.name;
                         });

// Every signal whose default action would end the program, by what the program makes of
// it: a request to end is served like SIGTERM (the log saved, exit status 0), a fault ends
// the program as the signal would (nothing saved, the terminal and the key released on
// the way), and the two whose failure the program meets where it writes go unnoticed.
enum class Outcome { Served, Dies, Ignored };

struct EndCase {
    const char* name;
    int signal;
    Outcome outcome;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

// The stand-in records the last close after a kill a moment after the program is gone.
std::vector<Edge> traceWhenClosed(const Station& s) {
    std::vector<Edge> edges;
    for (int waited = 0; waited < 2000; waited += 10) {
        edges = cwtrace::readTrace(s.trace);
        if (!edges.empty() && edges.back().what == "CLOSE") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return edges;
}

class EverySignal : public ::testing::TestWithParam<EndCase> {};

TEST_P(EverySignal, WithTheKeyLockedReleasesTheKeyAtOnce) {
    const EndCase c = GetParam();
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    Station s(loggingConfig(30, "./"));
    e2e::Terminal t({e2e::program("vorn40e")}, s.env, s.folder);
    ASSERT_TRUE(t.waitFor("Print your CW")) << t.screenText();
    t.settle(200);
    t.text("ee");
    ASSERT_TRUE(t.waitUntil([&] { return s.markCount() >= 2 && !s.keyDown(); }, 5000));
    t.key("M-l");
    ASSERT_TRUE(t.waitFor("LOCKED KEY - Alt/L"));
    ASSERT_TRUE(t.waitUntil([&] { return s.keyDown(); }, 2000));
    t.settle(100);

    int64_t signalled = cwtrace::monotonicNs();
    t.signal(c.signal);
    if (c.outcome == Outcome::Ignored) {
        t.settle(300);
        EXPECT_TRUE(t.running());
        EXPECT_TRUE(s.keyDown());
        t.key("M-l");
        EXPECT_TRUE(t.waitUntil([&] { return !s.keyDown(); }, 2000));
        t.signal(SIGTERM);
        EXPECT_EQ(t.waitExit(5000), 0);
    } else {
        EXPECT_EQ(t.waitExit(5000), c.outcome == Outcome::Served ? 0 : 128 + c.signal);
    }
    traceWhenClosed(s);
    std::vector<Mark> marks = cwtrace::marksOf(s.keyEdges(), "BREAK");
    ASSERT_EQ(marks.size(), 3u);
    if (c.outcome != Outcome::Ignored) {
        EXPECT_GE(marks.back().up, signalled);
        EXPECT_LT(marks.back().up - signalled, kKeyUpWithinNs)
            << "the key came up only after " << (marks.back().up - signalled) << " ns";
    }
    expectLineReleasedAndClosed(s);
    expectTerminalGivenBack(t);

    std::string log = readAll(s.folder + "/" + todaysLog());
    if (c.outcome == Outcome::Dies) {
        EXPECT_EQ(log, "");
    } else {
        EXPECT_NE(log.find("EE"), std::string::npos) << log;
        EXPECT_NE(log.find("Log saved  "), std::string::npos) << log;
    }
}

// The real-time signals are numbered at run time: the first two, one between and the last
// two stand for the range.
std::vector<EndCase> everySignal() {
    std::vector<EndCase> cases = {
        {"Term", SIGTERM, Outcome::Served},     {"Int", SIGINT, Outcome::Served},
        {"Hup", SIGHUP, Outcome::Served},       {"Usr1", SIGUSR1, Outcome::Served},
        {"Usr2", SIGUSR2, Outcome::Served},     {"Alrm", SIGALRM, Outcome::Served},
        {"Vtalrm", SIGVTALRM, Outcome::Served}, {"Prof", SIGPROF, Outcome::Served},
        {"Pwr", SIGPWR, Outcome::Served},       {"Stkflt", SIGSTKFLT, Outcome::Served},
        {"Io", SIGIO, Outcome::Served},         {"Segv", SIGSEGV, Outcome::Dies},
        {"Bus", SIGBUS, Outcome::Dies},         {"Ill", SIGILL, Outcome::Dies},
        {"Fpe", SIGFPE, Outcome::Dies},         {"Abrt", SIGABRT, Outcome::Dies},
        {"Quit", SIGQUIT, Outcome::Dies},       {"Sys", SIGSYS, Outcome::Dies},
        {"Trap", SIGTRAP, Outcome::Dies},       {"Xcpu", SIGXCPU, Outcome::Dies},
        {"Xfsz", SIGXFSZ, Outcome::Ignored},    {"Pipe", SIGPIPE, Outcome::Ignored},
    };
    static const char* const rtNames[] = {"Rtmin", "RtminPlus1", "RtBetween", "RtmaxMinus1",
                                          "Rtmax"};
    const int rt[] = {SIGRTMIN, SIGRTMIN + 1, (SIGRTMIN + SIGRTMAX) / 2, SIGRTMAX - 1, SIGRTMAX};
    for (int i = 0; i < 5; ++i)
        cases.push_back({rtNames[i], rt[i], Outcome::Served});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, EverySignal, ::testing::ValuesIn(everySignal()),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                             return info.param.name;
                         });

// Killed outright, the program cannot release anything: the kernel closes the device, and
// the UART drops DTR and RTS because the program set HUPCL, which another program may have
// cleared before.
TEST(Kill, LeavesNoControlLineUpAfterTheLastClose) {
    Station s(cwtrace::configText(30, "COM2", "RTS"));
    s.env["VORN_STANDIN_HUPCL"] = "0";
    e2e::Terminal t({e2e::program("vorn40e")}, s.env, s.folder);
    ASSERT_TRUE(t.waitFor("Print your CW")) << t.screenText();
    t.settle(200);
    t.key("M-l");
    ASSERT_TRUE(t.waitFor("LOCKED KEY - Alt/L"));
    auto rtsUp = [&] {
        int up = 0;
        for (const Edge& e : s.keyEdges())
            if (e.what == "RTS") up = e.value;
        return up != 0;
    };
    ASSERT_TRUE(t.waitUntil(rtsUp, 2000));
    t.signal(SIGKILL);
    EXPECT_EQ(t.waitExit(5000), 128 + SIGKILL);
    traceWhenClosed(s);
    expectLineReleasedAndClosed(s);
}

struct Snapshot {
    std::vector<std::string> rows;
    std::vector<std::vector<int>> colours;
    int cursorRow = 0, cursorCol = 0;
};

Snapshot snapshot(e2e::Terminal& t) {
    Snapshot s;
    for (int r = 1; r <= 25; ++r) {
        s.rows.push_back(t.row(r));
        std::vector<int> fg;
        for (int c = 1; c <= 80; ++c)
            fg.push_back(t.fg(r, c));
        s.colours.push_back(fg);
    }
    s.cursorRow = t.cursorRow();
    s.cursorCol = t.cursorCol();
    return s;
}

// The state letter of a process, as ps shows it: T while it is stopped.
char stateOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// The process group in front on the process's terminal (tcgetpgrp, as the kernel has it).
pid_t foregroundGroupOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string state;
    long parent = 0, group = 0, session = 0, tty = 0, front = -1;
    fields >> state >> parent >> group >> session >> tty >> front;
    return static_cast<pid_t>(front);
}

enum class Doing { Idle, Keying, Locked };

struct StopCase {
    const char* name;
    int signal;
    Doing doing;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class JobControl : public ::testing::TestWithParam<StopCase> {};

// Started from an interactive shell, stopped and brought back with fg: the key is up for
// the whole stop and the shell has its terminal; afterwards the screen is as it was, a
// locked key shows released and stays up, and text being sent goes on.
TEST_P(JobControl, StopReleasesTheKeyAndFgRedrawsTheScreen) {
    const StopCase c = GetParam();
    Station s(loggingConfig(c.doing == Doing::Keying ? 8 : 30, "./"));
    pid_t program = s.runInShell();
    e2e::Terminal& t = *s.t;
    ASSERT_GT(program, 0) << t.screenText();
    t.settle(200);
    t.text("ee");
    ASSERT_TRUE(t.waitUntil([&] { return s.markCount() >= 2 && !s.keyDown(); }, 10000));
    t.settle(200);
    if (c.doing == Doing::Locked) {
        t.key("M-l");
        ASSERT_TRUE(t.waitFor("LOCKED KEY - Alt/L"));
        ASSERT_TRUE(t.waitUntil([&] { return s.keyDown(); }, 2000));
    } else if (c.doing == Doing::Keying) {
        t.text("t");
        ASSERT_TRUE(t.waitUntil([&] { return s.keyDown(); }, 2000));
    }
    t.settle(100);
    Snapshot before = snapshot(t);

    int64_t signalled = cwtrace::monotonicNs();
    ::kill(program, c.signal);
    ASSERT_TRUE(t.waitFor("Stopped")) << t.screenText();
    EXPECT_TRUE(t.waitFor(e2e::kShellPrompt)) << t.screenText();
    EXPECT_TRUE(t.cursorVisible());
    // Stopped, it can key nothing more: what the line shows now is what it shows for the stop.
    ASSERT_TRUE(t.waitUntil([&] { return stateOf(program) == 'T'; })) << t.screenText();
    EXPECT_FALSE(s.keyDown());
    std::vector<Mark> marks = cwtrace::marksOf(s.keyEdges(), "BREAK");
    size_t marksAtStop = marks.size();
    if (c.doing != Doing::Idle) {
        ASSERT_FALSE(marks.empty());
        EXPECT_GE(marks.back().up, signalled);
        EXPECT_LT(marks.back().up - signalled, kKeyUpWithinNs)
            << "the key came up only after " << (marks.back().up - signalled) << " ns";
    }

    t.type("fg\r");
    ASSERT_TRUE(t.waitForRow(25, kLegend)) << t.screenText();
    t.settle(600);
    Snapshot after = snapshot(t);
    for (int r = 0; r < 25; ++r) {
        if (c.doing == Doing::Locked && r == 0) {
            EXPECT_EQ(after.rows[0].find("LOCKED KEY"), std::string::npos) << after.rows[0];
            continue;
        }
        if (c.doing == Doing::Keying && r >= 2) break; // the sending goes on below row 2
        EXPECT_EQ(after.rows[r], before.rows[r]) << "row " << r + 1;
        EXPECT_EQ(after.colours[r], before.colours[r]) << "row " << r + 1;
    }
    if (c.doing != Doing::Keying) {
        EXPECT_EQ(after.cursorRow, before.cursorRow);
        EXPECT_EQ(after.cursorCol, before.cursorCol);
    }
    EXPECT_FALSE(s.keyDown());
    if (c.doing == Doing::Locked) {
        EXPECT_EQ(cwtrace::marksOf(s.keyEdges(), "BREAK").size(), marksAtStop);
    }
    // The program runs on as before: a typed letter is keyed.
    t.text("e");
    EXPECT_TRUE(t.waitUntil(
        [&] { return cwtrace::marksOf(s.keyEdges(), "BREAK").size() > marksAtStop; }, 5000));

    ::kill(program, SIGTERM);
    EXPECT_TRUE(t.waitFor(e2e::kShellPrompt, 5000));
    std::string log = readAll(s.folder + "/" + todaysLog());
    EXPECT_NE(log.find("EE"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Stops, JobControl,
                         ::testing::Values(StopCase{"TstpWithTheKeyLocked", SIGTSTP, Doing::Locked},
                                           StopCase{"TtinWhileIdle", SIGTTIN, Doing::Idle},
                                           StopCase{"TtouInTheMiddleOfADah", SIGTTOU,
                                                    Doing::Keying}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return info.param.name;
                         });

// Started in the background, or sent there with bg after a stop, the program cannot have the
// terminal: it waits, stopped, and comes up whole with fg, the key never keyed meanwhile.
TEST(JobControlBackground, WaitsStoppedUntilFg) {
    Station s(loggingConfig(30, "./"));
    ASSERT_TRUE(s.openShell()) << s.t->screenText();
    e2e::Terminal& t = *s.t;
    t.type(e2e::program("vorn40e") + " &\r");
    pid_t program = -1;
    ASSERT_TRUE(t.waitUntil([&] { return (program = t.childPid()) > 0 && stateOf(program) == 'T'; }))
        << t.screenText();
    t.type("fg\r");
    ASSERT_TRUE(t.waitForRow(25, kLegend)) << t.screenText();
    t.settle(200);
    t.key("M-l");
    ASSERT_TRUE(t.waitUntil([&] { return s.keyDown(); }, 2000));

    ::kill(program, SIGTSTP);
    ASSERT_TRUE(t.waitUntil([&] { return stateOf(program) == 'T'; })) << t.screenText();
    EXPECT_FALSE(s.keyDown());
    t.type("bg\r");
    // Continued in the background it stops again at once, before it takes the terminal.
    ASSERT_TRUE(t.waitFor("[1]+ " + e2e::program("vorn40e") + " &")) << t.screenText();
    ASSERT_TRUE(t.waitUntil([&] { return stateOf(program) == 'T'; })) << t.screenText();
    EXPECT_FALSE(s.keyDown());
    // fg once the shell has seen that stop: a job it still counts as running is given the
    // terminal but not continued.
    auto jobsSaysStopped = [&] {
        std::string screen = t.screenText();
        size_t asked = screen.rfind(std::string(e2e::kShellPrompt) + "jobs");
        return asked != std::string::npos && screen.find("Stopped", asked) != std::string::npos;
    };
    bool seen = false;
    for (int i = 0; i < 10 && !seen; ++i) {
        t.type("jobs\r");
        seen = t.waitUntil(jobsSaysStopped, 500);
    }
    ASSERT_TRUE(seen) << t.screenText();
    t.type("fg\r");
    ASSERT_TRUE(t.waitForRow(25, kLegend)) << t.screenText();
    t.settle(300);
    EXPECT_EQ(t.row(1).find("LOCKED KEY"), std::string::npos) << t.row(1);
    EXPECT_FALSE(s.keyDown());
    t.text("e");
    EXPECT_TRUE(t.waitUntil([&] { return s.markCount() >= 2; }, 3000)) << t.screenText();
    ::kill(program, SIGTERM);
    EXPECT_TRUE(t.waitFor(e2e::kShellPrompt, 5000));
}

// Ended while it waits in the background (bash's kill sends SIGTERM and SIGCONT to a stopped
// job), the program must not stop again on the terminal it no longer owns: it ends and the
// log is saved.
TEST(JobControlBackground, EndedThereItEndsAndSavesTheLog) {
    Station s(loggingConfig(30, "./"));
    pid_t program = s.runInShell();
    e2e::Terminal& t = *s.t;
    ASSERT_GT(program, 0) << t.screenText();
    t.settle(200);
    t.text("ee");
    EXPECT_TRUE(t.waitUntil([&] { return s.markCount() >= 2; }, 3000));
    ::kill(program, SIGTSTP);
    ASSERT_TRUE(t.waitUntil([&] { return stateOf(program) == 'T'; })) << t.screenText();
    t.type("bg\r");
    t.settle(300);
    ASSERT_EQ(stateOf(program), 'T') << t.screenText();
    t.type("kill %1\r");
    EXPECT_TRUE(t.waitUntil([&] { return ::kill(program, 0) != 0 || stateOf(program) == 'Z'; }, 5000))
        << "still " << stateOf(program) << "\n" << t.screenText();
    std::string log = readAll(s.folder + "/" + todaysLog());
    EXPECT_NE(log.find("EE"), std::string::npos) << log;
}

// SIGSTOP cannot be caught: the key stays down through it. At SIGCONT the program takes the
// terminal again and a locked key is shown released and let up.
TEST(StopSignal, LeavesTheKeyAsItIsAndTheContinueReleasesALockedKey) {
    Station s(loggingConfig(30, "./"));
    e2e::Terminal t({e2e::program("vorn40e")}, s.env, s.folder);
    ASSERT_TRUE(t.waitFor("Print your CW")) << t.screenText();
    t.settle(200);
    t.key("M-l");
    ASSERT_TRUE(t.waitFor("LOCKED KEY - Alt/L"));
    ASSERT_TRUE(t.waitUntil([&] { return s.keyDown(); }, 2000));
    t.signal(SIGSTOP);
    ASSERT_TRUE(t.waitUntil([&] { return stateOf(t.pid()) == 'T'; }));
    EXPECT_TRUE(s.keyDown());
    t.signal(SIGCONT);
    EXPECT_TRUE(t.waitUntil([&] { return !s.keyDown(); }, 2000));
    EXPECT_TRUE(t.waitUntil([&] { return t.row(1).find("LOCKED KEY") == std::string::npos; }))
        << t.row(1);
    EXPECT_TRUE(t.running());
}

TEST(Resize, SmallerThan80x25AndLargeAgainRedrawsTheScreenUnchanged) {
    std::string folder = e2e::scratchFolder();
    e2e::Terminal t({e2e::program("vorn40e")},
                    {{"VORN_COM2", folder + "/no-such-serial-device"}, {"VORN_SIDETONE", "off"}},
                    folder);
    ASSERT_TRUE(t.waitForRow(25, kLegend)) << t.screenText();
    t.settle(300);
    // Text in two colours, an accented pitch field, the RX field and its mode lines.
    t.text("cq");
    t.key("Up");
    t.key("Del");
    t.text("rst 599");
    ASSERT_TRUE(t.waitFor("RST 599", 15000)) << t.screenText();
    t.settle(300);
    const Snapshot before = snapshot(t);

    struct Size {
        int smallRows, smallCols, largeRows, largeCols;
    };
    const Size sizes[] = {{24, 80, 25, 80}, {25, 79, 30, 100}, {10, 30, 25, 80}, {3, 120, 40, 80}};
    for (const Size& z : sizes) {
        std::string what = std::to_string(z.smallRows) + "x" + std::to_string(z.smallCols) +
                           " then " + std::to_string(z.largeRows) + "x" +
                           std::to_string(z.largeCols);
        t.resize(z.smallRows, z.smallCols);
        ASSERT_TRUE(t.waitFor("VORN needs")) << what << "\n" << t.screenText();
        t.resize(z.largeRows, z.largeCols);
        ASSERT_TRUE(t.waitForRow(25, kLegend)) << what << "\n" << t.screenText();
        t.settle(300);
        const Snapshot after = snapshot(t);
        for (int r = 0; r < 25; ++r) {
            EXPECT_EQ(after.rows[r].substr(0, before.rows[r].size()), before.rows[r])
                << what << ", row " << r + 1;
            EXPECT_EQ(after.colours[r], before.colours[r]) << what << ", row " << r + 1;
        }
        EXPECT_EQ(after.cursorRow, before.cursorRow) << what;
        EXPECT_EQ(after.cursorCol, before.cursorCol) << what;
        for (int r = 26; r <= z.largeRows; ++r)
            EXPECT_EQ(t.row(r).find_first_not_of(' '), std::string::npos) << what << ", row " << r;
        t.resize(25, 80);
        t.settle(200);
    }
    EXPECT_TRUE(t.running());
}

// Bytes that would clear the screen, set the window title, change colours and reset the
// terminal, were they written to it raw.
const std::string kSequences = "\x1b[2J\x1b]0;EVIL\x07\x1b[31m\x1b"
                               "c";

struct Step {
    const char* key;  // a harness key name, or nullptr
    const char* text; // otherwise text typed
};

struct EscapeCase {
    const char* name;
    int wpm;
    std::string standardText1;
    std::string file; // put in the folder as SEQ.TXT
    std::vector<Step> steps;
    int leaveQuestions; // each Esc byte that is sent opens the exit dialogue
    std::string shown;  // the glyphs the screen must show meanwhile
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.name;
}

class EscapeBytes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeBytes, ShowAsGlyphsAndNeverReachTheTerminal) {
    const EscapeCase& c = GetParam();
    Station s(loggingConfig(c.wpm, "./", c.standardText1));
    if (!c.file.empty()) std::ofstream(s.folder + "/SEQ.TXT", std::ios::binary) << c.file;
    e2e::Terminal t({e2e::program("vorn40e")}, s.env, s.folder);
    ASSERT_TRUE(t.waitFor("Print your CW")) << t.screenText();
    t.settle(300);
    t.text("ee");
    ASSERT_TRUE(t.waitFor("EE", 10000));
    t.settle(300);
    const std::string title = t.title();
    const std::string row1 = t.row(1), row2 = t.row(2), row25 = t.row(25);
    const int typingRow = t.cursorRow();
    const std::string typed = t.row(typingRow);

    for (const Step& step : c.steps) {
        if (step.key)
            t.key(step.key);
        else
            t.text(step.text);
    }
    // Answers every leave question with N (the operator stays) until the glyphs show.
    bool seen = false;
    int questions = 0;
    for (int waited = 0; waited < 30000 && !(seen && questions >= c.leaveQuestions); waited += 50) {
        t.settle(50);
        if (t.row(24).rfind("Do you want to leave VORN ?", 0) == 0) {
            ++questions;
            t.text("n");
            t.key("Enter");
            ASSERT_TRUE(t.waitUntil([&] { return t.row(24).rfind("Do you", 0) != 0; }));
        }
        seen = seen || t.screenText().find(c.shown) != std::string::npos;
    }
    t.settle(500);
    EXPECT_TRUE(seen) << c.shown << "\n" << t.screenText();
    EXPECT_EQ(questions, c.leaveQuestions);
    EXPECT_EQ(t.title(), title);
    EXPECT_EQ(t.row(1).substr(0, 35), row1.substr(0, 35));
    EXPECT_EQ(t.row(2), row2) << t.screenText();
    EXPECT_EQ(t.row(25), row25);
    EXPECT_EQ(t.row(typingRow).substr(0, 2), typed.substr(0, 2)) << t.screenText();
    // Nothing changed the colours: the rows written since are in the accent or normal colour.
    for (int r = typingRow; r <= 23; ++r)
        for (int col = 1; col <= 80; ++col) {
            int fg = t.fg(r, col);
            EXPECT_TRUE(fg == -1 || fg == 7 || fg == 14) << "row " << r << ", column " << col;
        }
    EXPECT_TRUE(t.running());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeBytes,
    ::testing::Values(
        // The 4.0 edition turns the control bytes of a file other than CR and LF into blanks
        // and upper-cases it; each Esc byte passes and opens the exit dialogue.
        EscapeCase{"SentFile",
                   40,
                   "CQ DE TEST 1",
                   "AB\x1b[2J\x1b]0;evil\x07\x1b[31mCD\x1b"
                   "c\r\n",
                   {{"M-f", nullptr}, {nullptr, "seq.txt"}, {"Enter", nullptr}},
                   4,
                   "AB[2J]0;EVIL [31MCDC"},
        // Shown with F1, the text is printed: Esc shows its glyph, and so do 1 and 2.
        EscapeCase{"StandardTextShown",
                   5,
                   "X" + kSequences + "Y\x01\x02",
                   "",
                   {{"F1", nullptr}},
                   0,
                   "X\u2190[2J\u2190]0;EVIL\u2190[31m\u2190cY\u263a\u263b"},
        // Sent with Shift+F1, it goes through the dispatcher like typed keys, as stored.
        EscapeCase{"StandardTextSent",
                   40,
                   "X" + kSequences + "Y\x01",
                   "",
                   {{"S-F1", nullptr}},
                   4,
                   "X[2J]0;EVIL[31mcY\u263a"}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

// A small tmpfs mounted for one test; only root can, elsewhere the test is skipped.
class Mount {
  public:
    Mount(const std::string& path, const std::string& options, unsigned long flags = 0)
        : path_(path) {
        std::filesystem::create_directories(path);
        mounted_ =
            geteuid() == 0 && ::mount("tmpfs", path.c_str(), "tmpfs", flags, options.c_str()) == 0;
    }
    ~Mount() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    bool remountReadOnly() {
        return mounted_ &&
               ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // Writes into a file until the file system is full.
    void fill() {
        std::ofstream out(path_ + "/filler", std::ios::binary);
        std::string block(4096, 'f');
        for (int i = 0; i < 100000 && out.write(block.data(), block.size()); ++i)
            out.flush();
    }

  private:
    std::string path_;
    bool mounted_ = false;
};

struct SaveCase {
    const char* name;
    bool readOnly;    // the log folder is read-only; otherwise its disk is full
    bool driveAFull;  // drive A: is full too
    bool hangUp;      // the terminal goes away instead of the operator leaving
    const char* said; // row 7 at the end
};

void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

class LogFolderFault : public ::testing::TestWithParam<SaveCase> {};

TEST_P(LogFolderFault, SavesOnDriveAOrSaysTheLogIsNotSaved) {
    const SaveCase c = GetParam();
    Station s(loggingConfig(40, "logs/"));
    Mount logs(s.folder + "/logs", "size=64k,mode=0777", c.readOnly ? MS_RDONLY : 0);
    if (!logs.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    if (!c.readOnly) logs.fill();
    Mount driveA(s.folder + "/a", "size=64k,mode=0777");
    if (c.driveAFull) {
        if (!driveA.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
        driveA.fill();
    }
    e2e::Terminal t({e2e::program("vorn40e")}, s.env, s.folder);
    ASSERT_TRUE(t.waitFor("Print your CW")) << t.screenText();
    t.settle(300);
    t.text("cq de test");
    ASSERT_TRUE(t.waitFor("CQ DE TEST"));
    t.settle(300);

    if (c.hangUp) {
        t.signal(SIGHUP);
    } else {
        t.key("Esc");
        ASSERT_TRUE(t.waitFor("Do you want to leave VORN ?"));
        t.text("y");
        t.key("Enter");
        ASSERT_TRUE(t.waitFor("Do you want to save log file?"));
        t.key("Enter");
        ASSERT_TRUE(t.waitFor("Log NOT saved. Wrong directory path in CFG file")) << t.screenText();
        EXPECT_TRUE(t.waitFor("To save on A: instead"));
        t.key("Enter");
        ASSERT_TRUE(t.waitFor("Press any key")) << t.screenText();
        EXPECT_NE(t.row(7).find(c.said), std::string::npos) << t.screenText();
        t.text("x");
    }
    EXPECT_EQ(t.waitExit(5000), 0);
    std::string onA = readAll(s.folder + "/a/" + todaysLog());
    if (c.driveAFull) {
        EXPECT_EQ(onA.find("CQ DE TEST"), std::string::npos);
    } else {
        EXPECT_NE(onA.find("CQ DE TEST"), std::string::npos) << onA;
        EXPECT_NE(onA.find("Log saved  "), std::string::npos) << onA;
    }
    // Nothing torn stays in the folder that could not take the log, not even an empty file.
    EXPECT_FALSE(std::filesystem::exists(s.folder + "/logs/" + todaysLog()));
}

INSTANTIATE_TEST_SUITE_P(
    Saving, LogFolderFault,
    ::testing::Values(SaveCase{"ReadOnlyFolder", true, false, false, "Log saved on A:"},
                      SaveCase{"FullDisk", false, false, false, "Log saved on A:"},
                      SaveCase{"FullDiskAndDriveAFull", false, true, false,
                               "Log NOT saved. Check your CFG file for a correct directory path."},
                      SaveCase{"ReadOnlyFolderAtHangUp", true, false, true, ""},
                      SaveCase{"FullDiskAtHangUp", false, false, true, ""}),
    [](const ::testing::TestParamInfo<SaveCase>& info) { return info.param.name; });

// With `ulimit -f` below the size the log would reach, the write fails with EFBIG (the
// signal that the kernel raises with it is ignored): the old log stays as it was, and the log
// goes to drive A: as from a full disk.
TEST(LogFileSizeLimit, TheOldLogStaysAndTheLogGoesToDriveA) {
    for (bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp ? "hang-up" : "leaving");
        Station s(loggingConfig(40, "logs/"));
        std::filesystem::create_directories(s.folder + "/logs");
        const std::string earlier(8000, 'x');
        std::ofstream(s.folder + "/logs/" + todaysLog(), std::ios::binary) << earlier;
        e2e::Terminal t({e2e::program("vorn40e")}, s.env, s.folder);
        ASSERT_TRUE(t.waitFor("Print your CW")) << t.screenText();
        rlimit limit{earlier.size() + 20, earlier.size() + 20};
        ASSERT_EQ(prlimit(t.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
        t.settle(300);
        t.text("cq de test");
        ASSERT_TRUE(t.waitFor("CQ DE TEST"));
        t.settle(300);
        if (hangUp) {
            t.signal(SIGHUP);
        } else {
            t.key("Esc");
            ASSERT_TRUE(t.waitFor("Do you want to leave VORN ?"));
            t.text("y");
            t.key("Enter");
            ASSERT_TRUE(t.waitFor("Do you want to save log file?"));
            t.key("Enter");
            ASSERT_TRUE(t.waitFor("To save on A: instead")) << t.screenText();
            t.key("Enter");
            ASSERT_TRUE(t.waitFor("Press any key")) << t.screenText();
            EXPECT_NE(t.row(7).find("Log saved on A:"), std::string::npos) << t.screenText();
            t.text("x");
        }
        EXPECT_EQ(t.waitExit(5000), 0);
        EXPECT_EQ(readAll(s.folder + "/logs/" + todaysLog()), earlier);
        std::string onA = readAll(s.folder + "/a/" + todaysLog());
        EXPECT_NE(onA.find("CQ DE TEST"), std::string::npos) << onA;
    }
}

// A file to send is opened for reading only, so one on a read-only disk is sent; a name
// that is not there is "No such file", as on a disk that can be written.
TEST(ReadOnlyDisk, AFileOnItIsSent) {
    Station s(cwtrace::configText(40, "COM2", "TXD"));
    Mount ro(s.folder + "/ro", "size=64k,mode=0777");
    if (!ro.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    std::ofstream(s.folder + "/ro/Qso.txt", std::ios::binary) << "ee";
    ASSERT_TRUE(ro.remountReadOnly());
    ASSERT_TRUE(s.start());
    s.t->key("M-f");
    ASSERT_TRUE(s.t->waitFor("Filename?")) << s.t->screenText();
    s.t->text("ro/qso.txt");
    s.t->key("Enter");
    EXPECT_EQ(s.waitForMarks(2).size(), 2u) << s.t->screenText();
    s.t->key("M-f");
    ASSERT_TRUE(s.t->waitUntil([&] { return s.t->cursorCol() == 31; })) << s.t->screenText();
    s.t->text("ro/none.txt");
    s.t->key("Enter");
    EXPECT_TRUE(s.t->waitFor("No such file")) << s.t->screenText();
    EXPECT_EQ(s.t->leave(), 0);
}

// Under `ulimit -v 800000` a configuration of a gigabyte cannot be held: it is refused
// like a missing one, and the program runs on with its built-in settings and keys.
TEST(OutOfMemory, AConfigurationTooLargeToHoldIsRefused) {
    if (e2e::kProgramsSanitized)
        GTEST_SKIP() << "the address sanitizer's shadow memory alone passes this limit";
    Station s;
    {
        std::ofstream(s.folder + "/VORN40E.CFG");
    }
    std::filesystem::resize_file(s.folder + "/VORN40E.CFG", uintmax_t(1) << 30);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 800000ull * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    bool started = s.start("vorn40e", "Configuration file was not available", 0, 200, 20000);
    setrlimit(RLIMIT_AS, &saved);
    ASSERT_TRUE(started) << s.t->screenText();
    s.t->text("e");
    EXPECT_EQ(s.waitForMarks(1).size(), 1u);
    EXPECT_TRUE(s.t->running());
    EXPECT_EQ(s.t->leave(), 0);
}

// bg and fg typed at once: the shell's input waits while the program runs in the background
// for a moment, and its read there answers EIO; an fg just after that read must not make the
// program take its terminal for closed and end. (A shell that has not yet seen the job stop
// again gives it the terminal without continuing it: fg is typed once more then.)
TEST(JobControlBackground, BgAndFgTypedAtOnceNeverEndIt) {
    Station s(loggingConfig(30, "./"));
    pid_t program = s.runInShell();
    e2e::Terminal& t = *s.t;
    ASSERT_GT(program, 0) << t.screenText();
    t.settle(200);
    auto alive = [&] { return ::kill(program, 0) == 0 && stateOf(program) != 'Z'; };
    auto inFront = [&] {
        char state = stateOf(program);
        return (state == 'S' || state == 'R') && foregroundGroupOf(program) == program &&
               t.row(25).rfind(kLegend, 0) == 0;
    };
    // Stopped with the shell in front: its fg came before it saw the job stop again.
    auto shellInFront = [&] {
        return stateOf(program) == 'T' && foregroundGroupOf(program) == t.pid();
    };
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        ::kill(program, SIGTSTP);
        ASSERT_TRUE(t.waitUntil([&] { return shellInFront(); })) << t.screenText();
        t.type("bg\rfg\r");
        for (int fg = 0; fg < 3; ++fg) {
            ASSERT_TRUE(t.waitUntil([&] { return !alive() || inFront() || shellInFront(); }))
                << t.screenText();
            ASSERT_TRUE(alive()) << "it ended\n" << t.screenText();
            if (inFront()) break;
            t.settle(200);
            if (shellInFront()) t.type("fg\r");
        }
        ASSERT_TRUE(t.waitUntil(inFront)) << t.screenText();
        t.settle(100);
    }
    ASSERT_TRUE(alive()) << "it ended\n" << t.screenText();
    t.text("e");
    EXPECT_TRUE(t.waitUntil([&] { return s.markCount() >= 1; }, 3000)) << t.screenText();
    EXPECT_EQ(readAll(s.folder + "/" + todaysLog()), "") << "the log was saved: it ended";
    ::kill(program, SIGTERM);
    EXPECT_TRUE(t.waitFor(e2e::kShellPrompt, 5000));
}

} // namespace
