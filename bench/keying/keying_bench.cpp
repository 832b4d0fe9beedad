// How exactly the program keys: the built program, in a pseudo-terminal, sends a fixed
// text through the recording serial stand-in; every key-down and every gap is compared
// with the element times the system specifies (whole milliseconds of 1193 counts). Two
// references key the same text in this process: a minimal sleep-then-spin loop (what the
// machine allows) and libcw's sender through its keying callback.
#include <libcw.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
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
#include <map>
#include <string>
#include <vector>

#include "cw_trace.h"

namespace {

const char* const kText = "CQ CQ CQ DE VORN VORN TEST PARIS PARIS THE QUICK BROWN FOX 73";

const std::map<char, std::string> kPatterns = {
    {'A', ".-"},    {'B', "-..."},  {'C', "-.-."},  {'D', "-.."},   {'E', "."},     {'F', "..-."},
    {'G', "--."},   {'H', "...."},  {'I', ".."},    {'J', ".---"},  {'K', "-.-"},   {'L', ".-.."},
    {'M', "--"},    {'N', "-."},    {'O', "---"},   {'P', ".--."},  {'Q', "--.-"},  {'R', ".-."},
    {'S', "..."},   {'T', "-"},     {'U', "..-"},   {'V', "...-"},  {'W', ".--"},   {'X', "-..-"},
    {'Y', "-.--"},  {'Z', "--.."},  {'0', "-----"}, {'1', ".----"}, {'2', "..---"}, {'3', "...--"},
    {'4', "....-"}, {'5', "....."}, {'6', "-...."}, {'7', "--..."}, {'8', "---.."}, {'9', "----."}};

int64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// The schedule as alternating durations in ns, starting with the first key-down. The
// gap after a word's last character is the character gap plus the word space.
std::vector<int64_t> schedule(double unitNs, double ditU, double dahU, double elemU, double charU,
                              double wordGapU) {
    std::vector<int64_t> d;
    for (const char* p = kText; *p; ++p) {
        if (*p == ' ') {
            if (!d.empty()) d.back() = std::llround(wordGapU * unitNs);
            continue;
        }
        const std::string& pat = kPatterns.at(*p);
        for (size_t i = 0; i < pat.size(); ++i) {
            d.push_back(std::llround((pat[i] == '.' ? ditU : dahU) * unitNs));
            d.push_back(std::llround((i + 1 < pat.size() ? elemU : charU) * unitNs));
        }
    }
    d.pop_back(); // nothing is measured after the last key-up
    return d;
}

// The system's own times: a unit of 1150/wpm ms rounded half to even, ms of 1193 counts.
std::vector<int64_t> systemSchedule(int wpm) {
    double unitMs = std::nearbyint(1150.0 / wpm);
    double unitNs = unitMs * 1193.0 / 1193182.0 * 1e9;
    return schedule(unitNs, 1, 3, 1, 3, 10);
}

struct Stats {
    double mean, median, p99, max;
};

Stats statsOf(std::vector<double> v) {
    if (v.empty()) return {0, 0, 0, 0};
    std::sort(v.begin(), v.end());
    auto at = [&v](double q) {
        return v[std::min(v.size() - 1, size_t(q * (v.size() - 1) + 0.5))];
    };
    double sum = 0;
    for (double x : v)
        sum += x;
    return {sum / double(v.size()), at(0.5), at(0.99), v.back()};
}

struct Result {
    Stats downs, gaps, charGaps, all;
    double driftPercent;
    bool complete;
};

Result compare(const std::vector<int64_t>& edges, const std::vector<int64_t>& nominal) {
    Result r{};
    r.complete = edges.size() == nominal.size() + 1;
    std::vector<double> downs, gaps, charGaps, all;
    int64_t shortest = *std::min_element(nominal.begin(), nominal.end());
    size_t n = std::min(nominal.size(), edges.size() ? edges.size() - 1 : 0);
    int64_t total = 0;
    for (size_t i = 0; i < n; ++i) {
        double err = std::fabs(double(edges[i + 1] - edges[i] - nominal[i])) / 1000.0;
        // Gaps between characters also hold the work of taking the next key.
        (i % 2 == 0 ? downs : nominal[i] > shortest * 3 / 2 ? charGaps : gaps).push_back(err);
        all.push_back(err);
        total += nominal[i];
    }
    r.downs = statsOf(downs);
    r.gaps = statsOf(gaps);
    r.charGaps = statsOf(charGaps);
    r.all = statsOf(all);
    if (n > 0) r.driftPercent = 100.0 * double(edges[n] - edges[0] - total) / double(total);
    return r;
}

void printResult(const char* name, const Result& r) {
    std::printf("  %-16s error us (mean/median/p99/max): key-down %.1f/%.1f/%.1f/%.1f, gap in a "
                "character %.1f/%.1f/%.1f/%.1f, gap between characters %.1f/%.1f/%.1f/%.1f; "
                "drift %+.4f %%%s\n",
                name, r.downs.mean, r.downs.median, r.downs.p99, r.downs.max, r.gaps.mean,
                r.gaps.median, r.gaps.p99, r.gaps.max, r.charGaps.mean, r.charGaps.median,
                r.charGaps.p99, r.charGaps.max, r.driftPercent, r.complete ? "" : "  (INCOMPLETE)");
}

// CPU time of every thread of a process, in ns.
int64_t cpuNs(pid_t pid) {
    int64_t sum = 0;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream in(t.path() / "schedstat");
        int64_t ns = 0;
        if (in >> ns) sum += ns;
    }
    return sum;
}

void drain(int fd, int ms) {
    int64_t end = nowNs() + int64_t(ms) * 1000000;
    char buf[4096];
    for (;;) {
        int64_t left = (end - nowNs()) / 1000000;
        if (left <= 0) return;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) > 0 && read(fd, buf, sizeof buf) <= 0) return;
    }
}

void setRealtime(bool on) {
    sched_param p{};
    p.sched_priority = on ? 10 : 0;
    sched_setscheduler(0, on ? SCHED_FIFO : SCHED_OTHER, &p);
}

// The minimal loop: absolute deadlines, sleep to 300 us before each, then spin.
std::vector<int64_t> minimalLoop(const std::vector<int64_t>& nominal) {
    setRealtime(true);
    std::vector<int64_t> edges;
    int64_t due = nowNs() + 10000000;
    for (size_t i = 0; i <= nominal.size(); ++i) {
        int64_t wake = due - 300000;
        timespec ts{time_t(wake / 1000000000), long(wake % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        while (nowNs() < due) {
        }
        edges.push_back(nowNs());
        if (i < nominal.size()) due += nominal[i];
    }
    setRealtime(false);
    return edges;
}

std::vector<int64_t> libcwEdges;
int libcwState = 0;
void libcwKeying(void*, int state) {
    if (state == libcwState) return;
    libcwState = state;
    libcwEdges.push_back(nowNs());
}

std::vector<int64_t> libcwSend(int wpm) {
    libcwEdges.clear();
    libcwState = 0;
    cw_generator_new(CW_AUDIO_NULL, nullptr);
    cw_set_send_speed(wpm);
    cw_register_keying_callback(libcwKeying, nullptr);
    cw_generator_start();
    cw_send_string(kText);
    cw_wait_for_tone_queue();
    usleep(200000);
    cw_generator_stop();
    cw_generator_delete();
    return libcwEdges;
}

struct ProgramRun {
    std::vector<int64_t> edges;
    double cpuSendingPercent = 0, cpuIdlePercent = 0;
    std::string decoded;
};

ProgramRun runProgram(const std::string& program, const std::string& standin, int wpm,
                      size_t expectedEdges, int64_t nominalNs) {
    ProgramRun run;
    char tmpl[] = "/tmp/vorn-keying-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string trace = dir + "/trace", device = dir + "/ttyBENCH";
    std::ofstream(dir + "/VORN40E.CFG") << cwtrace::configText(wpm, "COM2", "TXD");
    int master = -1;
    winsize ws{25, 80, 0, 0};
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("LD_PRELOAD", standin.c_str(), 1);
        setenv("VORN_STANDIN_DEVICE", device.c_str(), 1);
        setenv("VORN_STANDIN_TRACE", trace.c_str(), 1);
        setenv("VORN_COM2", device.c_str(), 1);
        setenv("VORN_SIDETONE", "off", 1);
        setenv("TERM", "xterm-256color", 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 100 && cwtrace::readTrace(trace).empty(); ++i)
        drain(master, 50);
    drain(master, 1000);
    int64_t idleFrom = nowNs(), idleCpu = cpuNs(pid);
    drain(master, 3000);
    run.cpuIdlePercent = 100.0 * double(cpuNs(pid) - idleCpu) / double(nowNs() - idleFrom);

    int64_t sendFrom = nowNs(), sendCpu = cpuNs(pid);
    std::string text = kText;
    if (write(master, text.data(), text.size()) < 0) std::perror("write");
    std::vector<cwtrace::Mark> marks;
    int64_t deadline = nowNs() + nominalNs * 3 / 2 + 10000000000LL;
    while (nowNs() < deadline) {
        drain(master, 200);
        marks = cwtrace::marksOf(cwtrace::readTrace(trace), "BREAK");
        if (marks.size() * 2 >= expectedEdges && nowNs() - marks.back().up > 300000000) break;
    }
    int64_t sendTo = marks.empty() ? nowNs() : marks.back().up;
    run.cpuSendingPercent = 100.0 * double(cpuNs(pid) - sendCpu) / double(sendTo - sendFrom);
    kill(pid, SIGTERM);
    for (int i = 0; i < 40 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        drain(master, 50);
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(master);
    for (const auto& m : marks) {
        run.edges.push_back(m.down);
        run.edges.push_back(m.up);
    }
    run.decoded = cwtrace::decode(marks, wpm);
    std::filesystem::remove_all(dir);
    return run;
}

std::vector<pid_t> startLoad() {
    std::vector<pid_t> pids;
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < cores; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            alarm(180);
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        pids.push_back(pid);
    }
    return pids;
}

void stopLoad(const std::vector<pid_t>& pids) {
    for (pid_t p : pids)
        kill(p, SIGKILL);
    for (pid_t p : pids)
        waitpid(p, nullptr, 0);
}

} // namespace

int main(int argc, char** argv) {
    std::string program = "build/vorn40e", standin;
    int wpm = 20;
    bool load = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--program" && i + 1 < argc) program = argv[++i];
        if (a == "--standin" && i + 1 < argc) standin = argv[++i];
        if (a == "--wpm" && i + 1 < argc) wpm = std::atoi(argv[++i]);
        if (a == "--load") load = true;
    }
    // The program runs in a folder of its own: paths must not depend on this one.
    program = std::filesystem::absolute(program);
    standin = std::filesystem::absolute(standin);
    std::vector<int64_t> nominal = systemSchedule(wpm);
    int64_t total = 0;
    for (int64_t d : nominal)
        total += d;
    std::printf("keying %d wpm%s: \"%s\", %zu edges, %.1f s\n", wpm,
                load ? " with every core busy" : "", kText, nominal.size() + 1, total / 1e9);
    std::vector<pid_t> loaders = load ? startLoad() : std::vector<pid_t>{};
    ProgramRun run = runProgram(program, standin, wpm, nominal.size() + 1, total);
    std::vector<int64_t> minimal = minimalLoop(nominal);
    std::vector<int64_t> cw = libcwSend(wpm);
    stopLoad(loaders);

    Result prog = compare(run.edges, nominal);
    Result ref = compare(minimal, nominal);
    double cwUnitNs = 1200.0 / wpm * 1e6;
    Result lib = compare(cw, schedule(cwUnitNs, 1, 3, 1, 3, 10));
    printResult("vorn40e", prog);
    printResult("sleep-then-spin", ref);
    printResult("libcw", lib);
    std::printf("  all elements p99 us: vorn40e %.1f, sleep-then-spin %.1f, libcw %.1f; "
                "ratio to sleep-then-spin %.2f, to libcw %.3f\n",
                prog.all.p99, ref.all.p99, lib.all.p99, prog.all.p99 / std::max(ref.all.p99, 0.1),
                prog.all.p99 / std::max(lib.all.p99, 0.1));
    std::printf("  CPU of vorn40e: %.3f %% of a core while sending, %.4f %% idle\n",
                run.cpuSendingPercent, run.cpuIdlePercent);
    std::printf("  libcw reads the keyed line as: %s\n", run.decoded.c_str());
    return prog.complete ? 0 : 1;
}
