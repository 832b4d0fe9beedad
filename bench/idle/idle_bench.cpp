// What the program costs while the operator does nothing: CPU time of the whole process
// (every thread) over a stretch of idle waiting, with nothing armed and with the beacon
// armed at a long interval. The program runs in a pseudo-terminal seen through libvterm,
// its serial device through the stand-in.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cw_trace.h"
#include "helpers.h"
#include "station.h"
#include "terminal.h"
#include "tone_detect.h"

namespace {

struct Options : e2e::BenchPaths {
    int seconds = 20;
    std::string only; // run only the cases whose name holds this
};


// Fields 14 and 15 of a stat line, utime and stime in clock ticks; the name in field 2
// may hold blanks, so the fields are counted from its closing parenthesis.
bool statTimes(const std::string& path, std::string& name, long long& ticks) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return false;
    size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return false;
    name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    ticks = utime + stime;
    return true;
}

long long schedstatNs(const std::string& taskDir) {
    std::ifstream in(taskDir + "/schedstat");
    long long ns = 0;
    in >> ns;
    return ns;
}

struct Sample {
    long long ticks = 0;                       // the process, from /proc/<pid>/stat
    std::map<std::string, long long> threadNs; // "tid name" -> run time, from schedstat
    int64_t at = 0;
};

Sample sample(pid_t pid) {
    Sample s;
    std::string base = "/proc/" + std::to_string(pid);
    std::string name;
    statTimes(base + "/stat", name, s.ticks);
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator(base + "/task", ec)) {
        std::string threadName;
        long long ignored;
        if (!statTimes(t.path() / "stat", threadName, ignored)) continue;
        s.threadNs[t.path().filename().string() + " " + threadName] = schedstatNs(t.path());
    }
    s.at = cwtrace::monotonicNs();
    return s;
}

enum class Setup { Nothing, Beacon, BeaconPrompt, LockedKey };

// Where the sound card's stream goes: the private PulseAudio server's null sink, or ALSA's
// null device made the default (no clock at all: it takes samples as fast as they come).
enum class Output { Pulse, AlsaNull };

struct Case {
    const char* name;
    const char* sidetone;
    Setup setup;
    int quietMs = 1500; // waited before measuring: start-up or the first transmission is over
    int windowMs = 0;   // how long to measure; 0: the whole stretch asked for
    Output output = Output::Pulse;
};

// The sound card's stream rests 5 to 6 s after the last key edge.
constexpr int kStreamRestMs = 8000;

const Case kCases[] = {
    {"nothing armed", "off", Setup::Nothing},
    {"beacon armed, 3600 s", "off", Setup::Beacon},
    {"at the beacon text prompt", "off", Setup::BeaconPrompt},
    {"key locked (Alt/L)", "off", Setup::LockedKey},
    {"nothing armed, sidetone auto", "auto", Setup::Nothing},
    {"sound card, before it rests", "sound", Setup::Nothing, 200, 4000},
    {"nothing armed, sound card", "sound", Setup::Nothing, kStreamRestMs},
    {"beacon armed, sound card", "sound", Setup::Beacon, kStreamRestMs},
    {"sidetone sounding, sound card", "sound", Setup::LockedKey, 1500, 10000},
    {"sidetone sounding, ALSA null", "sound", Setup::LockedKey, 1500, 10000, Output::AlsaNull},
    {"nothing armed, ALSA null", "sound", Setup::Nothing, 200, 4000, Output::AlsaNull},
    {"sidetone sounding, PC speaker", "pcspkr", Setup::LockedKey, 1500, 10000},
};

// Brings the program into the state to be measured; false when it did not get there.
bool prepare(e2e::Terminal& t, Setup setup) {
    switch (setup) {
    case Setup::Nothing: return true;
    case Setup::LockedKey: t.key("M-l"); return t.waitFor("LOCKED KEY");
    case Setup::BeaconPrompt: t.key("M-b"); return t.waitFor("Beacon text");
    case Setup::Beacon:
        t.key("M-b");
        if (!t.waitFor("Beacon text")) return false;
        t.text("vvv de qx6zrv");
        t.key("Enter");
        if (!t.waitFor("Beacon interval")) return false;
        t.text("3600");
        t.key("Enter");
        // The answer shows the text at once; the transmission is over when the echo of
        // its characters has stopped.
        if (!t.waitFor("STOP with Alt/B")) return false;
        t.settle(1500);
        std::string screen = t.screenText();
        size_t answer = screen.find("VVV DE QX6ZRV");
        return answer != std::string::npos &&
               screen.find("VVV DE QX6ZRV", answer + 1) != std::string::npos;
    }
    return false;
}

// Removed last, after the sound server, which writes into its folder as it ends.
struct ScratchFolder {
    std::string path = e2e::scratchFolder();
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

bool measure(const Options& o, const Case& c) {
    ScratchFolder scratch;
    const std::string& folder = scratch.path;
    e2e::Station station(cwtrace::configText(20, "COM2", "TXD"), "COM2", folder,
                         {{"LD_PRELOAD", o.standin}, {"VORN_SIDETONE", c.sidetone}});
    std::map<std::string, std::string> env = station.env;
    env.erase("VORN_STANDIN_TRACE"); // nothing is read back: the stand-in only opens the device
    std::unique_ptr<e2e::SoundServer> server;
    if (c.output == Output::AlsaNull) {
        std::ofstream(folder + "/.asoundrc") << "pcm.!default { type null }\n";
        env["HOME"] = folder;
        env["PULSE_SERVER"] = folder + "/no-sound-server";
    } else if (std::string(c.sidetone) == "sound") {
        server = std::make_unique<e2e::SoundServer>(folder);
        if (!server->up()) {
            std::printf("  %-30s skipped: no private PulseAudio server\n", c.name);
            return true;
        }
        for (const auto& [k, v] : server->env())
            env[k] = v;
    }
    bool ok = false;
    {
        e2e::Terminal t({o.buildDir + "/vorn40e"}, env, folder);
        if (!t.waitFor("Print your CW", 20000)) {
            std::printf("  %-30s no start-up screen:\n%s", c.name, t.screenText().c_str());
            return false;
        }
        if (!prepare(t, c.setup)) {
            std::printf("  %-30s did not get there:\n%s", c.name, t.screenText().c_str());
            return false;
        }
        t.settle(200);
        std::string screen = t.screenText();
        if (screen.find("No sidetone") != std::string::npos) {
            std::printf("  %-30s skipped: no sidetone there\n", c.name);
            return true;
        }
        t.waitUntil([] { return false; }, c.quietMs);
        Sample before = sample(t.pid());
        t.waitUntil([] { return false; }, c.windowMs ? c.windowMs : o.seconds * 1000);
        Sample after = sample(t.pid());
        double wallNs = double(after.at - before.at);
        double tick = 1e9 / double(sysconf(_SC_CLK_TCK));
        double percent = 100.0 * double(after.ticks - before.ticks) * tick / wallNs;
        long long runNs = 0;
        std::string busiest;
        for (const auto& [thread, ns] : after.threadNs) {
            auto was = before.threadNs.find(thread);
            long long used = ns - (was == before.threadNs.end() ? 0 : was->second);
            runNs += used;
            if (used > 0) {
                char part[128];
                std::snprintf(part, sizeof part, "%s%s %.4f %%", busiest.empty() ? "" : ", ",
                              thread.c_str(), 100.0 * double(used) / wallNs);
                busiest += part;
            }
        }
        std::printf("  %-30s %.3f %% of a core (utime+stime over %.1f s); run time of its %zu "
                    "(at first %zu) threads %.4f %%%s%s\n",
                    c.name, percent, wallNs / 1e9, after.threadNs.size(), before.threadNs.size(),
                    100.0 * double(runNs) / wallNs, busiest.empty() ? "" : ": ", busiest.c_str());
        ok = t.running();
    }
    return ok;
}

// The price of resting: how much later the first tone after a rest sounds than one from a
// running stream. An E is keyed after the stream has rested and another one a second
// later, three times; the recording's unknown start cancels out within each pair.
void wakeLag(const Options& o) {
    const int kRounds = 3;
    ScratchFolder scratch;
    const std::string& folder = scratch.path;
    e2e::SoundServer server(folder);
    if (!server.up()) {
        std::printf("  %-30s skipped: no private PulseAudio server\n", "sound card wake-up");
        return;
    }
    // A null sink left idle sleeps on a long timer; a silent stream keeps it awake, as a
    // sound card's sink is.
    auto awake = server.keepAwake();
    const int rate = 22050;
    std::string heard = folder + "/heard.raw";
    auto recorder = server.record(heard, rate);
    usleep(2300000);
    e2e::Station station(cwtrace::configText(20, "COM2", "TXD"), "COM2", folder,
                         {{"LD_PRELOAD", o.standin}, {"VORN_SIDETONE", "sound"}});
    std::map<std::string, std::string> env = station.env;
    for (const auto& [k, v] : server.env())
        env[k] = v;
    std::vector<cwtrace::Mark> keyed;
    {
        e2e::Terminal t({o.buildDir + "/vorn40e"}, env, folder);
        if (!t.waitFor("Print your CW", 20000)) return;
        for (int round = 0; round < kRounds; ++round) {
            t.waitUntil([] { return false; }, kStreamRestMs);
            t.text("e");
            t.waitUntil([] { return false; }, 1500);
            t.text("e");
        }
        t.waitUntil([] { return false; }, 1000);
        recorder->stop(SIGINT);
        keyed = cwtrace::marksOf(station.edges(), "BREAK");
    }
    // Where each tone starts, in 1 ms steps, in seconds from the start of the recording.
    std::vector<double> tones;
    for (const tone::Sound& m : tone::soundings(tone::readRaw(heard), rate, 0.001))
        tones.push_back(m.from);
    if (keyed.size() < 2 * kRounds || tones.size() != 2 * kRounds) {
        std::printf("  %-30s not measured: %zu keyed marks, %zu tones heard\n",
                    "sound card wake-up", keyed.size(), tones.size());
        return;
    }
    keyed.erase(keyed.begin(), keyed.end() - 2 * kRounds);
    std::string lags;
    for (int round = 0; round < kRounds; ++round) {
        size_t woken = size_t(2 * round), running = woken + 1;
        double lagMs = (tones[woken] - tones[running]) * 1000.0 -
                       double(keyed[woken].down - keyed[running].down) / 1e6;
        char part[32];
        std::snprintf(part, sizeof part, "%s%.1f", lags.empty() ? "" : ", ", lagMs);
        lags += part;
    }
    std::printf("  %-30s the first tone after a rest sounds later than from a running stream "
                "by (ms): %s\n",
                "sound card wake-up", lags.c_str());
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    e2e::takeBenchOptions(argc, argv, o, [&o](const std::string& name, const char* value) {
        if (name == "--seconds") o.seconds = std::max(1, std::atoi(value));
        if (name == "--only") o.only = value;
    });
    std::printf("idle CPU of vorn40e over %d s (per-thread run time from schedstat)\n", o.seconds);
    bool ok = true;
    for (const Case& c : kCases) {
        if (std::string(c.name).find(o.only) == std::string::npos) continue;
        ok = measure(o, c) && ok;
        std::fflush(stdout);
    }
    if (o.only.empty()) wakeLag(o);
    return ok ? 0 : 1;
}
