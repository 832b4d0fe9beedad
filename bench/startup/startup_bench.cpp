// How quickly each program comes up and how much memory it holds. The program runs in a
// pseudo-terminal seen through libvterm; start-up time is from just before the fork to the
// moment the terminal shows the whole working screen. Each run is watched from a child
// process of its own, so that the child's RUSAGE_CHILDREN is exactly the program's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cw_trace.h"
#include "helpers.h"
#include "station.h"
#include "terminal.h"

namespace {

struct Edition {
    const char* program;
    const char* configName;
    const char* sidetone;
    const char* leavePrompt;
    bool finalKey; // 4.0 waits for one more key after the farewell
};

const Edition kEditions[] = {
    {"vorn40e", "VORN40E.CFG", "off", "Do you want to leave VORN ?", true},
    {"vorn34e", "VORN34E.CFG", "off", "Do you want to leave VORN ?", false},
    {"vorn34s", "VORN34SV.CFG", "off", "Vill du avsluta VORN ?", false},
    {"vorn40e", "VORN40E.CFG", "auto", "Do you want to leave VORN ?", true},
};

struct Options : e2e::BenchPaths {
    int runs = 20;
    int sessionTx = 600;
    int sessionRx = 3000;
};


// The high-water mark of the resident set so far, in kB, while the program still runs.
long vmHwmKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at == std::string::npos) {
        std::fprintf(stderr, "configuration text lacks \"%s\"\n", from.c_str());
        std::exit(2);
    }
    text.replace(at, from.size(), to);
}

std::string configFor(int wpm, int beaconWpm, int logWidth) {
    std::string text = cwtrace::configText(wpm, "COM2", "TXD");
    replaceOnce(text, std::to_string(wpm) + "   # beacon speed",
                std::to_string(beaconWpm) + "   # beacon speed");
    replaceOnce(text, "0   # log off", std::to_string(logWidth) + "   # log width");
    return text;
}

// The serial device opens through the stand-in, which records nothing here: its trace
// mapping would be counted in the program's resident set.
std::map<std::string, std::string> environmentFor(const Options& o, const e2e::Station& station,
                                                  const char* sidetone) {
    std::map<std::string, std::string> env = station.env;
    env.erase("VORN_STANDIN_TRACE");
    env["LD_PRELOAD"] = o.standin;
    env["VORN_SIDETONE"] = sidetone;
    env["TERM"] = "xterm-256color";
    return env;
}

struct RunResult {
    bool ok = false;
    double startupMs = 0;
    long hwmAtScreenKb = 0;
    long maxRssKb = 0;
};

// Runs `body` in a child process; the child sends back a RunResult and, optionally, text.
template <typename Body> RunResult watched(Body body, std::string* textOut = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string text;
        RunResult r = body(text);
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        r.maxRssKb = usage.ru_maxrss;
        size_t size = text.size();
        bool sent = write(fds[1], &r, sizeof r) == ssize_t(sizeof r) &&
                    write(fds[1], &size, sizeof size) == ssize_t(sizeof size) &&
                    write(fds[1], text.data(), size) == ssize_t(size);
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    RunResult r;
    size_t size = 0;
    bool got = read(fds[0], &r, sizeof r) == ssize_t(sizeof r) &&
               read(fds[0], &size, sizeof size) == ssize_t(sizeof size);
    std::string text;
    char buf[4096];
    while (got && text.size() < size) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, size_t(n));
    }
    close(fds[0]);
    waitpid(child, nullptr, 0);
    if (!got) r = RunResult{};
    if (textOut) *textOut = text;
    return r;
}

// Esc and Y (which every edition takes), then the key 4.0 waits for; the exit status.
int leave(e2e::Terminal& t, const Edition& e) {
    t.key("Esc");
    if (!t.waitFor(e.leavePrompt)) return -1;
    t.text("y");
    t.key("Enter");
    if (e.finalKey) {
        if (!t.waitFor("Press any key")) return -1;
        t.text("x");
    }
    return t.waitExit(10000);
}

// One start: exec until the screen is `expected` (or, with no expectation, until the
// bottom row is drawn and the program has been quiet a while), then the usual way out.
RunResult startOnce(const Options& o, const Edition& e, const std::string& expected,
                    std::string& screen) {
    RunResult r;
    e2e::Station station(configFor(20, 20, 0), "COM2", e2e::scratchFolder(), {}, e.configName);
    const std::string& folder = station.folder;
    std::string program = o.buildDir + "/" + e.program;
    int64_t from = cwtrace::monotonicNs();
    {
        e2e::Terminal t({program}, environmentFor(o, station, e.sidetone), folder);
        bool shown =
            expected.empty()
                ? t.waitUntil([&] { return t.row(25).find_first_not_of(' ') != std::string::npos; },
                              20000)
                : t.waitUntil([&] { return t.screenText() == expected; }, 20000);
        int64_t at = cwtrace::monotonicNs();
        r.hwmAtScreenKb = vmHwmKb(t.pid());
        if (expected.empty()) t.settle(500);
        screen = t.screenText();
        r.ok = shown && leave(t, e) == 0;
        r.startupMs = double(at - from) / 1e6;
    }
    std::filesystem::remove_all(folder);
    return r;
}

struct Summary {
    double median, worst;
};

Summary summaryOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.back()};
}

void benchStartup(const Options& o, const Edition& e) {
    std::string reference;
    RunResult warm =
        watched([&](std::string& text) { return startOnce(o, e, "", text); }, &reference);
    if (!warm.ok || reference.find("VORN Vers.") == std::string::npos) {
        std::printf("  %-8s sidetone %-4s: did not start (screen:\n%s)\n", e.program, e.sidetone,
                    reference.c_str());
        return;
    }
    std::vector<double> times, hwm, rss;
    int failed = 0;
    for (int i = 0; i < o.runs; ++i) {
        RunResult r = watched([&](std::string& text) { return startOnce(o, e, reference, text); });
        if (!r.ok) {
            ++failed;
            continue;
        }
        times.push_back(r.startupMs);
        hwm.push_back(double(r.hwmAtScreenKb));
        rss.push_back(double(r.maxRssKb));
    }
    if (times.empty()) {
        std::printf("  %-8s sidetone %-4s: every run failed\n", e.program, e.sidetone);
        return;
    }
    Summary t = summaryOf(times), h = summaryOf(hwm), m = summaryOf(rss);
    std::printf("  %-8s sidetone %-4s: start-up ms median %.1f, worst %.1f; peak RSS kB at the "
                "screen %.0f (worst %.0f), whole run %.0f (worst %.0f); %zu runs%s\n",
                e.program, e.sidetone, t.median, t.worst, h.median, h.worst, m.median, m.worst,
                times.size(), failed ? " (some runs FAILED)" : "");
}

// Words of ordinary text: letters, figures and the usual signs, no command keys.
std::string typedText(size_t length, unsigned seed) {
    static const char* const words[] = {"CQ",   "DE",  "QX6ZRV", "UR",  "RST",  "599", "5NN",
                                        "NAME", "IS",  "QTH",    "NR",  "TEST", "73",  "TU",
                                        "GM",   "PSE", "K",      "AGN", "?",    "QRZ", "BK",
                                        "FB",   "OM",  "WX",     "ES",  "HR",   "1/2", "R."};
    std::string text;
    unsigned state = seed;
    while (text.size() < length) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % (sizeof words / sizeof *words)];
        text += ' ';
    }
    text.resize(length);
    return text;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::string rowsJoined(e2e::Terminal& t) {
    std::string all;
    for (int r = 1; r <= 24; ++r)
        all += t.row(r);
    return all;
}

// A long session: the beacon every 10 s throughout, text typed far ahead of the program
// in RX mode (only shown and logged) and then in TX mode, keyed at 199 wpm (the beacon
// speed is the speed while it runs), the log on and saved at the end.
RunResult session(const Options& o, std::string& report) {
    RunResult r;
    e2e::Station station(configFor(199, 199, 60));
    const std::string& folder = station.folder;
    int64_t from = cwtrace::monotonicNs();
    {
        e2e::Terminal t({o.buildDir + "/vorn40e"}, environmentFor(o, station, "off"), folder);
        if (!t.waitFor("Print your CW", 20000)) {
            report = "no start-up screen:\n" + t.screenText();
            return r;
        }
        r.hwmAtScreenKb = vmHwmKb(t.pid());
        auto answer = [&t](const char* prompt, const char* text) {
            if (!t.waitFor(prompt)) return false;
            t.text(text);
            t.key("Enter");
            return true;
        };
        t.key("M-b");
        if (!answer("Beacon text", "vvv de qx6zrv") || !answer("Beacon interval", "10") ||
            !t.waitFor("STOP with Alt/B")) {
            report = "beacon prompts not seen:\n" + t.screenText();
            return r;
        }
        // The answer shows the text at once; what is typed while a transmission goes out
        // joins it, so typing starts when its echo is complete and the screen is quiet.
        bool done = t.waitUntil([&] { return count(rowsJoined(t), "VVV DE QX6ZRV") >= 2; });
        t.settle(1000);
        t.key("Del");
        t.type(typedText(size_t(o.sessionRx), 1));
        t.key("Del");
        t.settle(1000);
        t.type(typedText(size_t(o.sessionTx), 2));
        // Keyed text echoes without a pause of this length; the beacon's own pauses have it.
        t.settle(1500);
        t.key("M-b");
        done = done &&
               t.waitUntil([&] { return t.row(24).find("STOP with Alt/B") == std::string::npos; });
        long hwmBeforeExit = vmHwmKb(t.pid());
        t.key("Esc");
        bool left = done && answer("Do you want to leave VORN ?", "y") &&
                    answer("save log file?", "") && t.waitFor("Press any key", 20000);
        t.text("x");
        r.ok = left && t.waitExit(10000) == 0;
        double seconds = double(cwtrace::monotonicNs() - from) / 1e9;
        uintmax_t logBytes = 0;
        for (const auto& f : std::filesystem::directory_iterator(folder))
            if (f.path().extension() == ".LOG") logBytes += f.file_size();
        std::ostringstream s;
        s << "  session: " << o.sessionRx << " characters in RX mode and " << o.sessionTx
          << " keyed at 199 wpm, beacon every 10 s, log on; " << seconds << " s; log file "
          << logBytes << " bytes; VmHWM before the exit " << hwmBeforeExit << " kB";
        if (!r.ok) s << "  (FAILED)\n" << t.screenText();
        report = s.str();
    }
    std::filesystem::remove_all(folder);
    return r;
}

// A 10 000-character file sent with the log on. The file goes out in RX mode, where the
// sender shows and logs each character without keying it, so the whole file passes through
// the working text, the screen and the log in seconds rather than the quarter of an hour
// keying it would take at 199 wpm.
RunResult fileSession(const Options& o, std::string& report) {
    RunResult r;
    e2e::Station station(configFor(199, 199, 60));
    const std::string& folder = station.folder;
    std::ofstream(folder + "/QSO.TXT") << typedText(10000, 3);
    {
        e2e::Terminal t({o.buildDir + "/vorn40e"}, environmentFor(o, station, "off"), folder);
        if (!t.waitFor("Print your CW", 20000)) {
            report = "no start-up screen:\n" + t.screenText();
            return r;
        }
        r.hwmAtScreenKb = vmHwmKb(t.pid());
        t.key("Del");
        t.key("M-f");
        bool sent = t.waitFor("QSO.TXT") && (t.text("qso.txt"), t.key("Enter"), true);
        // The screen is busy until the last character is out; then the sender puts the
        // lit Esc field back in the normal colour.
        t.settle(1000);
        sent = sent && t.waitUntil([&] { return t.fg(25, 71) == 7; }, 60000);
        long hwmBeforeExit = vmHwmKb(t.pid());
        t.key("Esc");
        auto answer = [&t](const char* prompt, const char* text) {
            if (!t.waitFor(prompt)) return false;
            t.text(text);
            t.key("Enter");
            return true;
        };
        bool left = sent && answer("Do you want to leave VORN ?", "y") &&
                    answer("save log file?", "") && t.waitFor("Press any key", 20000);
        t.text("x");
        r.ok = left && t.waitExit(10000) == 0;
        uintmax_t logBytes = 0;
        for (const auto& f : std::filesystem::directory_iterator(folder))
            if (f.path().extension() == ".LOG") logBytes += f.file_size();
        std::ostringstream s;
        s << "  file: a 10000-character file sent with the log on; log file " << logBytes
          << " bytes; VmHWM before the exit " << hwmBeforeExit << " kB";
        if (!r.ok) s << "  (FAILED)\n" << t.screenText();
        report = s.str();
    }
    std::filesystem::remove_all(folder);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    e2e::takeBenchOptions(argc, argv, o, [&o](const std::string& name, const char* value) {
        if (name == "--runs")
            o.runs = std::max(1, std::atoi(value));
        else if (name == "--session-tx")
            o.sessionTx = std::atoi(value);
        else if (name == "--session-rx")
            o.sessionRx = std::atoi(value);
    });
    std::printf("start-up, %d runs after one warm-up each, configuration file present, serial "
                "device through the stand-in\n",
                o.runs);
    std::fflush(stdout);
    for (const Edition& e : kEditions) {
        benchStartup(o, e);
        std::fflush(stdout);
    }
    std::string report;
    RunResult s = watched([&](std::string& text) { return session(o, text); }, &report);
    std::printf("%s\n  session: peak RSS kB at the start-up screen %ld, whole session %ld%s\n",
                report.c_str(), s.hwmAtScreenKb, s.maxRssKb, s.ok ? "" : "  (FAILED)");
    RunResult f = watched([&](std::string& text) { return fileSession(o, text); }, &report);
    std::printf("%s\n  file: peak RSS kB at the start-up screen %ld, whole run %ld%s\n",
                report.c_str(), f.hwmAtScreenKb, f.maxRssKb, f.ok ? "" : "  (FAILED)");
    return s.ok && f.ok ? 0 : 1;
}
