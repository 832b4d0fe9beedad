// The real program keys a serial line: a recording stand-in takes the place of the serial
// device, and libcw's receiver, which no one here wrote, reads the keyed text back.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "cw_trace.h"
#include "helpers.h"
#include "station.h"
#include "terminal.h"
#include "tone_detect.h"

namespace {

using cwtrace::Edge;
using cwtrace::Mark;
using e2e::Station;

size_t marksIn(const std::string& text) {
    size_t n = 0;
    for (char c : text)
        n += cwtrace::signOf(c).size();
    return n;
}

enum class Leave { Dialogue, Terminate, HangUp };

struct LineCase {
    const char* name;
    const char* com; // "" with no configuration file: the built-in COM2, TXD
    const char* line;
    const char* traced;
    int wpm;
    const char* text;
    Leave leave;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyingLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(KeyingLine, KeysTheTypedTextOnTheChosenLineAndReleasesEverything) {
    const LineCase c = GetParam();
    bool configured = *c.com != 0;
    Station r(configured ? cwtrace::configText(c.wpm, c.com, c.line) : "",
              configured ? c.com : "COM2");
    ASSERT_TRUE(r.start("vorn40e",
                        configured ? "Print your CW" : "Configuration file was not available", 0,
                        300));
    e2e::Terminal& t = *r.t;
    t.text(c.text);
    std::vector<Mark> marks = r.waitForMarks(marksIn(c.text), 15000, c.traced, 400);
    EXPECT_EQ(cwtrace::decode(marks, c.wpm), c.text);

    // Dits last the whole milliseconds the speed gives, within a fraction of one; each
    // mark is a dit or a dah beyond doubt even when the machine wakes one edge late.
    double unitMs = std::nearbyint(1150.0 / c.wpm) * 1193.0 / 1193.182;
    std::vector<double> errors;
    for (const Mark& m : marks) {
        double ms = (m.up - m.down) / 1e6;
        double nominal = ms < 2 * unitMs ? unitMs : 3 * unitMs;
        EXPECT_NEAR(ms, nominal, unitMs / 4);
        errors.push_back(ms - nominal);
    }
    EXPECT_NEAR(cwtrace::medianOf(errors), 0, 0.5);

    switch (c.leave) {
    case Leave::Dialogue: EXPECT_EQ(t.leave(), 0); break;
    case Leave::Terminate: t.signal(SIGTERM); break;
    case Leave::HangUp: t.signal(SIGHUP); break;
    }
    EXPECT_NE(t.waitExit(5000), -1);

    std::vector<Edge> edges = cwtrace::readTrace(r.trace);
    ASSERT_GE(edges.size(), 5u);
    // Opening raises DTR and RTS; the program drops them at once, before anything else. The
    // stand-in forks its watcher in between, which for a sanitized program (its shadow
    // memory mapped) takes longer.
    const int64_t clearedWithinNs = e2e::kProgramsSanitized ? 10000000 : 2000000;
    EXPECT_EQ(edges[0].what, "OPEN");
    for (size_t i : {3, 4}) {
        EXPECT_EQ(edges[i].value, 0) << edges[i].what;
        EXPECT_LT(edges[i].ns - edges[0].ns, clearedWithinNs)
            << "cleared only after " << (edges[i].ns - edges[0].ns) << " ns";
    }
    // Afterwards only the keying line moves, and the device is closed with every line off.
    std::map<std::string, int> state;
    for (size_t i = 5; i < edges.size(); ++i) {
        if (edges[i].what != "CLOSE") {
            EXPECT_EQ(edges[i].what, c.traced) << "edge " << i;
        }
        state[edges[i].what] = edges[i].value;
    }
    EXPECT_EQ(edges.back().what, "CLOSE");
    for (const char* line : {"BREAK", "DTR", "RTS"})
        EXPECT_EQ(state[line], 0) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, KeyingLine,
    ::testing::Values(LineCase{"BuiltInCom2Txd", "", "", "BREAK", 15, "TEST", Leave::Dialogue},
                      LineCase{"Com2Txd", "COM2", "TXD", "BREAK", 24, "CQ TEST", Leave::Terminate},
                      LineCase{"Com1Rts", "COM1", "rts", "RTS", 28, "CQ DE K", Leave::HangUp},
                      LineCase{"Com4Dtr", "COM4", "DTR", "DTR", 30, "TEST CQ", Leave::Dialogue}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(KeyingDevice, ThatCannotBeOpenedIsReportedAndNothingIsKeyed) {
    Station r(cwtrace::configText(25, "COM2", "TXD"));
    r.env["VORN_COM2"] = r.folder + "/no-such-adapter";
    e2e::Terminal t({e2e::program("vorn40e")}, r.env, r.folder);
    EXPECT_TRUE(t.waitFor("Keying is off: COM2 is " + r.folder + "/no-such-adapter"));
    EXPECT_TRUE(t.waitFor("No such file or directory"));
    t.text("E");
    t.settle(500);
    EXPECT_TRUE(t.running());
    EXPECT_TRUE(cwtrace::readTrace(r.trace).empty());
}

// A USB adapter pulled out in the middle of sending: said once, and the program goes on.
TEST(KeyingDevice, ThatFailsWhileSendingIsReportedOnceAndTheProgramGoesOn) {
    Station r(cwtrace::configText(30, "COM2", "TXD"));
    r.env["VORN_STANDIN_FAIL_AFTER"] = "8";
    e2e::Terminal t({e2e::program("vorn40e")}, r.env, r.folder);
    ASSERT_TRUE(t.waitFor("Print your CW"));
    t.settle(300);
    t.text("TEST TEST");
    t.settle(2500);
    std::string screen = t.screenText();
    size_t first = screen.find("Keying stopped");
    ASSERT_NE(first, std::string::npos) << screen;
    EXPECT_EQ(screen.find("Keying stopped", first + 1), std::string::npos) << screen;
    EXPECT_TRUE(t.running());
    std::vector<Edge> edges = cwtrace::readTrace(r.trace);
    size_t fails = 0;
    for (const Edge& e : edges)
        fails += e.what == "FAIL";
    EXPECT_EQ(fails, 1u);
}

// A USB adapter whose every line change takes a millisecond, the line moving as the call
// ends: the delay comes out of every element, so marks and gaps keep their length.
TEST(KeyingDevice, ThatTakesAMillisecondPerLineChangeKeysElementsOfTheirFullLength) {
    const int wpm = 30;
    Station r(cwtrace::configText(wpm, "COM2", "TXD"), "COM2", e2e::scratchFolder(),
              {{"VORN_STANDIN_CALL_US", "1000"}});
    ASSERT_TRUE(r.start("vorn40e", "Print your CW", 0, 300));
    const std::string text = "TEST CQ";
    r.t->text(text);
    std::vector<Mark> marks = r.waitForMarks(marksIn(text), 15000, "BREAK", 400);
    EXPECT_EQ(cwtrace::decode(marks, wpm), text);
    const double unitMs = std::nearbyint(1150.0 / wpm) * 1193.0 / 1193.182;
    std::vector<double> errors;
    for (size_t i = 0; i < marks.size(); ++i) {
        double ms = (marks[i].up - marks[i].down) / 1e6;
        errors.push_back(ms - (ms < 2 * unitMs ? unitMs : 3 * unitMs));
        if (i + 1 == marks.size()) break;
        double gap = (marks[i + 1].down - marks[i].up) / 1e6;
        if (gap < 2 * unitMs) errors.push_back(gap - unitMs);
    }
    EXPECT_NEAR(cwtrace::medianOf(errors), 0, 0.1) << "median error in ms";
    r.t->signal(SIGTERM);
    EXPECT_NE(r.t->waitExit(5000), -1);
}

// The port check measures on a line that does not key, and only once the operator says
// yes: on a 1 ms adapter it finds the millisecond, and the keying line never moves.
TEST(PortCheck, MeasuresTheDelayOnALineThatDoesNotKeyOnlyWhenTheOperatorSaysYes) {
    struct Answer {
        const char* typed;
        int status;
        const char* says;
        bool switched;
    } answers[] = {{"y", 0, "One line change takes 1.", true},
                   {"n", 1, "Nothing was switched", false}};
    for (const Answer& a : answers) {
        Station r(cwtrace::configText(20, "COM2", "DTR"), "COM2", e2e::scratchFolder(),
                  {{"VORN_STANDIN_CALL_US", "1000"}});
        e2e::Terminal t({e2e::program("vorn40e"), "--check-port"}, r.env, r.folder);
        ASSERT_TRUE(t.waitFor("Go ahead?")) << t.screenText();
        EXPECT_NE(t.screenText().find("VORN keys it on DTR"), std::string::npos) << t.screenText();
        t.type(std::string(a.typed) + "\r");
        EXPECT_EQ(t.waitExit(10000), a.status) << a.typed;
        EXPECT_TRUE(t.waitFor(a.says)) << t.screenText();
        if (a.switched) {
            // The stand-in's call sleeps its millisecond and then as long as this machine
            // takes to wake a thread: tens of microseconds, on a busy virtual machine 0.1 ms
            // and more.
            const std::string screen = t.screenText();
            const size_t at = screen.find(a.says);
            const double ms = at == std::string::npos ? 0 : std::atof(screen.c_str() + at + 22);
            EXPECT_GE(ms, 1.0) << screen;
            EXPECT_LT(ms, 1.3) << screen;
        }
        std::map<std::string, int> changes, last;
        for (const Edge& e : r.keyEdges()) {
            ++changes[e.what];
            last[e.what] = e.value;
        }
        EXPECT_EQ(changes["DTR"], 0) << "the keying line moved";
        EXPECT_EQ(changes["BREAK"], 0);
        EXPECT_EQ(changes["RTS"], a.switched ? 600 : 0);
        EXPECT_EQ(last["RTS"], 0);
        EXPECT_EQ(changes["CLOSE"], 1);
    }
}

// The marks of a recorded tone, in 2 ms steps. On a busy machine the sound server may miss
// a few milliseconds of a tone; such a dropout is far shorter than any gap the key makes
// (57 ms at 20 wpm) and is bridged.
std::vector<Mark> toneMarks(const std::vector<int16_t>& s, int rate, double bridgeS = 0.020) {
    std::vector<Mark> marks;
    for (const tone::Sound& m : tone::soundings(s, rate, 0.002, bridgeS))
        marks.push_back({std::llround(m.from * 1e9), std::llround(m.to * 1e9)});
    return marks;
}

struct Quiet {
    const char* name;
    int ms; // of silence before typing: the stream rests after 5 s without a key edge
    e2e::SoundKind server;
    const char* choice = "sound";  // VORN_SIDETONE: on PipeWire, its own interface
};

void PrintTo(const Quiet& q, std::ostream* os) {
    *os << q.name;
}

// A private sound server for a station's sidetone, kept awake and recorded into the folder's
// heard.raw from before the program starts; the station's environment sounds through it.
struct Listener {
    static constexpr int kRate = 22050;
    explicit Listener(Station& r, e2e::SoundKind kind = e2e::SoundKind::PulseAudio,
                      const char* choice = "sound")
        : sound(r.folder, kind) {
        if (!sound.up()) return;
        listen(r.folder + "/heard.raw");
        for (const auto& [k, v] : sound.env())
            r.env[k] = v;
        r.env["VORN_SIDETONE"] = choice;
    }
    // True when the program plays through PipeWire's own interface: its stream is a node of
    // the graph by the name it gives, which a stream of pipewire-pulse is not.
    bool playsNatively() const {
        return e2e::runToEnd({"sh", "-c", "pw-cli ls Node | grep -q '\"vorn-sidetone\"'"},
                             sound.env()) == 0;
    }
    void listen(const std::string& heard) {
        keepAwake = sound.keepAwake();
        recorder = sound.record(heard, kRate);
        // The null sink's first writes stall while it wakes from its long timer: it is awake
        // once its monitor delivers samples as fast as the clock runs, 0.4 s in 0.4 s.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        std::error_code ec;
        uintmax_t before = UINTMAX_MAX;
        while (std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            const uintmax_t now = std::filesystem::file_size(heard, ec);
            if (ec) continue;
            if (before != UINTMAX_MAX && now >= before + kRate * sizeof(int16_t) * 4 / 10 * 9 / 10) break;
            before = now;
        }
    }
    e2e::SoundServer sound;
    std::unique_ptr<e2e::HelperProcess> keepAwake, recorder;
};

// The core of the server's real-time thread (its graph's), as ps tells it; -1 where it has
// none.
int graphThreadCore(pid_t server) {
    int core = -1;
    FILE* ps = popen(("ps -L -o cls=,psr= -p " + std::to_string(server)).c_str(), "r");
    if (!ps) return core;
    char cls[8];
    int psr;
    while (std::fscanf(ps, "%7s %d", cls, &psr) == 2)
        if (std::string(cls) == "FF" || std::string(cls) == "RR") core = psr;
    pclose(ps);
    return core;
}

// Whether one of the program's threads may run on the given core alone.
bool threadKeptOnCore(pid_t program, int core) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(program) + "/task", ec)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line == "Cpus_allowed_list:\t" + std::to_string(core)) return true;
    }
    return false;
}

class Sidetone : public ::testing::TestWithParam<Quiet> {};

// The sidetone through a private sound server with a null sink: heard, at the set pitch,
// and readable by a decoder, also when the first key wakes a stream that has rested.
// Skipped where no sound server can be started.
TEST_P(Sidetone, IsHeardAtThePitchAndReadsBackAsTheTypedText) {
    Station r(cwtrace::configText(20, "COM2", "TXD", 700));
    Listener ear(r, GetParam().server, GetParam().choice);
    if (!ear.sound.up()) GTEST_SKIP() << "no private " << ear.sound.name() << " could be started";
    const int rate = Listener::kRate;
    auto& recorder = ear.recorder;
    ASSERT_TRUE(r.start("vorn40e", "Print your CW", 0, GetParam().ms));
    e2e::Terminal& t = *r.t;
    std::string screen = t.screenText();
    EXPECT_EQ(screen.find("No sidetone"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("ALSA"), std::string::npos) << screen;
    if (GetParam().server == e2e::SoundKind::PipeWire) {
        EXPECT_EQ(ear.playsNatively(), std::string(GetParam().choice) != "pulse");
    }
    t.text("TEST");
    r.waitForMarks(marksIn("TEST"), 10000, "BREAK", 400);
    // The sound library's thread is named for the sidetone; the program's own keep theirs.
    std::ifstream comm("/proc/" + std::to_string(t.pid()) + "/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(name, "vorn40e");
    if (ear.playsNatively()) {
        // Each cycle the server's graph thread hands over to the stream's data thread and
        // waits for it: the program keeps that thread on the graph thread's core.
        const int core = graphThreadCore(ear.sound.pids().front());  // pipewire itself
        ASSERT_GE(core, 0) << "the private PipeWire runs no real-time thread";
        EXPECT_TRUE(threadKeptOnCore(t.pid(), core)) << "core " << core;
    }
    t.settle(600);
    recorder->stop(SIGINT);
    t.signal(SIGTERM);
    t.waitExit(3000);

    std::vector<int16_t> samples = tone::readRaw(r.folder + "/heard.raw");
    std::vector<Mark> marks = toneMarks(samples, rate);
    ASSERT_EQ(marks.size(), marksIn("TEST")) << samples.size() << " samples";
    EXPECT_EQ(cwtrace::decode(marks, 20), "TEST");
    // The private sound server drops a few samples of a new stream in its first 200 ms
    // now and then (pacat alone shows it too), so the first dah after a wake may hold a
    // click: the pitch is that of its cycles, which the click does not change.
    const Mark& longest = marks.front(); // the dah of T
    EXPECT_NEAR(tone::pitch(samples, rate, longest.down / 1e9 + 0.01, longest.up / 1e9 - 0.01),
                1193182.0 / std::floor(1190000.0 / 700), 3.0);
}

INSTANTIATE_TEST_SUITE_P(
    Stream, Sidetone,
    ::testing::Values(Quiet{"JustStarted", 500, e2e::SoundKind::PulseAudio},
                      Quiet{"WokenAfterRest", 8000, e2e::SoundKind::PulseAudio},
                      Quiet{"JustStartedOnPipeWire", 500, e2e::SoundKind::PipeWire},
                      Quiet{"WokenAfterRestOnPipeWire", 8000, e2e::SoundKind::PipeWire},
                      Quiet{"JustStartedOnPipeWirePulse", 500, e2e::SoundKind::PipeWire, "pulse"}),
    [](const ::testing::TestParamInfo<Quiet>& info) { return info.param.name; });

class LostServerSidetone : public ::testing::TestWithParam<e2e::SoundKind> {};

// The sound server killed while the program keys, and started again: the keying goes on
// exact throughout, a notice says the sidetone stopped, and the tone comes back by itself.
TEST_P(LostServerSidetone, KeyingStaysExactANoticeSaysSoAndTheToneComesBack) {
    Station r(cwtrace::configText(20, "COM2", "TXD", 700));
    Listener ear(r, GetParam());
    if (!ear.sound.up()) GTEST_SKIP() << "no private " << ear.sound.name() << " could be started";
    ASSERT_TRUE(r.start("vorn40e", "Print your CW", 0, 500));
    e2e::Terminal& t = *r.t;
    if (GetParam() == e2e::SoundKind::PipeWire) {
        EXPECT_TRUE(ear.playsNatively());
    }
    const std::string before = "PARIS PARIS ";
    t.text(before);
    // Killed within the first word's marks, while the tone sounds.
    ASSERT_TRUE(t.waitUntil([&] { return r.markCount() >= 3 && r.keyDown(); }, 5000));
    ear.recorder->stop(SIGINT);
    ear.keepAwake->stop();
    ear.sound.kill();
    ASSERT_TRUE(t.waitFor("Sidetone stopped", 3000)) << t.screenText();
    ASSERT_TRUE(ear.sound.restart());
    const int64_t serverBack = cwtrace::monotonicNs();
    ASSERT_TRUE(t.waitFor("Sidetone back", 3000)) << t.screenText();
    EXPECT_LT((cwtrace::monotonicNs() - serverBack) / 1e6, 2000) << "ms from the server to the tone";
    ear.listen(r.folder + "/after.raw");
    std::vector<Mark> sent = r.waitForMarks(marksIn(before), 20000, "BREAK", 400);
    const std::string after = "TEST";
    t.text(after);
    sent = r.waitForMarks(marksIn(before + after), 10000, "BREAK", 400);
    t.settle(600);
    ear.recorder->stop(SIGINT);
    t.signal(SIGTERM);
    t.waitExit(3000);

    EXPECT_EQ(cwtrace::decode(sent, 20), "PARIS PARIS TEST");
    // The marks as exact across the outage and the reconnection as any keying: each a dit or
    // a dah beyond doubt, and their middle within half a millisecond of the speed's.
    const double unitMs = std::nearbyint(1150.0 / 20) * 1193.0 / 1193.182;
    std::vector<double> errors;
    for (const Mark& m : sent) {
        double ms = (m.up - m.down) / 1e6;
        double nominal = ms < 2 * unitMs ? unitMs : 3 * unitMs;
        EXPECT_NEAR(ms, nominal, unitMs / 4);
        errors.push_back(ms - nominal);
    }
    EXPECT_NEAR(cwtrace::medianOf(errors), 0, 0.5);
    std::vector<Mark> heard = toneMarks(tone::readRaw(r.folder + "/after.raw"), Listener::kRate);
    ASSERT_GE(heard.size(), marksIn(after)) << cwtrace::decode(heard, 20);
    std::vector<Mark> last(heard.end() - static_cast<long>(marksIn(after)), heard.end());
    EXPECT_EQ(cwtrace::decode(last, 20), after) << cwtrace::decode(heard, 20);
}

INSTANTIATE_TEST_SUITE_P(Server, LostServerSidetone,
                         ::testing::Values(e2e::SoundKind::PulseAudio, e2e::SoundKind::PipeWire),
                         [](const ::testing::TestParamInfo<e2e::SoundKind>& info) {
                             return info.param == e2e::SoundKind::PipeWire ? "PipeWire"
                                                                           : "PulseAudio";
                         });

// Stopped from a job-control shell with the key locked, the sidetone falls silent with the
// key; after fg it stays silent, for the locked key is released and not keyed again.
class StoppedSidetone : public ::testing::TestWithParam<e2e::SoundKind> {};

TEST_P(StoppedSidetone, FallsSilentAtTheStopAndStaysSilentAfterFg) {
    Station r(cwtrace::configText(20, "COM2", "TXD", 700));
    Listener ear(r, GetParam());
    if (!ear.sound.up()) GTEST_SKIP() << "no private " << ear.sound.name() << " could be started";
    const int rate = Listener::kRate;
    auto& recorder = ear.recorder;
    pid_t program = r.runInShell();
    e2e::Terminal& t = *r.t;
    ASSERT_GT(program, 0) << t.screenText();
    t.settle(500);
    t.key("M-l");
    ASSERT_TRUE(t.waitUntil([&] { return r.keyDown(); }, 2000));
    t.settle(1000);
    ::kill(program, SIGTSTP);
    ASSERT_TRUE(t.waitFor("Stopped")) << t.screenText();
    t.settle(1000);
    t.type("fg\r");
    ASSERT_TRUE(t.waitForRow(25, "Wpm ")) << t.screenText();
    t.settle(1500);
    recorder->stop(SIGINT);
    ::kill(program, SIGTERM);
    EXPECT_TRUE(t.waitFor(e2e::kShellPrompt, 5000));

    // A loaded server may drop a good part of a second-long tone; a tone again after fg
    // would come a second after the stop at the earliest.
    std::vector<Mark> heard = toneMarks(tone::readRaw(r.folder + "/heard.raw"), rate, 0.3);
    ASSERT_EQ(heard.size(), 1u) << "the tone sounded again after fg";
    double seconds = (heard[0].up - heard[0].down) / 1e9;
    EXPECT_GT(seconds, 0.8);
    EXPECT_LT(seconds, 1.6) << "the tone went on into the stop";
}

INSTANTIATE_TEST_SUITE_P(Server, StoppedSidetone,
                         ::testing::Values(e2e::SoundKind::PulseAudio, e2e::SoundKind::PipeWire),
                         [](const ::testing::TestParamInfo<e2e::SoundKind>& info) {
                             return info.param == e2e::SoundKind::PipeWire ? "PipeWire"
                                                                           : "PulseAudio";
                         });

} // namespace
