// How exactly the keyers of the field key a serial line, side by side through the recording
// stand-in and all at the same moment, so that every ratio compares the same instant of a
// noisy machine: VORN (the built program, typed to in a pseudo-terminal) as root, as an
// ordinary user with RealtimeKit and as one without real-time rights, the minimal
// sleep-then-spin loop (what the machine allows), libcw's sender and Debian's cwdaemon
// (driven over UDP on 127.0.0.1). Each keyer is a process of its own with its own device
// name and trace; each keys DTR with the same ioctls and is measured against its own
// timing rule. The stand-in may take a set time per line call, sleeping as a USB adapter's
// control transfer does, and VORN's logger socket may be flooded while it keys.
//
// VORN as root and the limit loop share one core, the limit loop's edges half a unit after
// VORN's: on a virtual machine one core may take four times as long as another to serve an
// interrupt, and which cores are slow changes from one half minute to the next, so keyers on
// different cores are not keying on the same machine even at the same moment.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cw_trace.h"
#include "helpers.h"
#include "schedule.h"

namespace {

// libcw, and cwdaemon through it, send and receive 4..60 wpm.
constexpr int kLibcwMaxWpm = 60;
// An element this much longer than it should be is taken as a restart of the keyer's
// timeline (VORN's stall threshold): drift is given with and without them.
constexpr double kRestartUs = 2000;

struct Options {
    std::string program = "build/vorn40e", baseline, standin, peer = "build/peer_keyer";
    std::string cwdaemon = "/usr/sbin/cwdaemon", callUs, out = "bench/keying/results";
    std::string keyers;  // comma-separated names to run; empty: all
    std::string user;    // an ordinary user for the runs without root
    int wpm = 20;
    int flood = 0;  // datagrams a second to every VORN's logger socket while it keys
    int sharedCpu = -1;  // the core VORN (root) and the limit loop share; -1: the last one
    bool share = true;
    bool load = false;
};

struct Stats {
    double p50 = 0, p99 = 0, max = 0;
};

Stats statsOf(std::vector<double> v) {
    Stats s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    auto at = [&v](double q) { return v[std::min(v.size() - 1, size_t(q * (v.size() - 1) + 0.5))]; };
    s.p50 = at(0.5);
    s.p99 = at(0.99);
    s.max = v.back();
    return s;
}

double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The kinds of element, by their length in units and whether the key is down.
enum Kind { Dit, Dah, ElementGap, CharGap, WordGap, kKinds };
const char* const kKindNames[kKinds] = {"dit", "dah", "el.gap", "ch.gap", "wd.gap"};

enum class How { Vorn, Peer, Cwdaemon };
enum class Who { Root, RealtimeKit, Ordinary };

struct KeyerRun {
    std::string name;
    How how = How::Vorn;
    Who who = Who::Root;
    std::string program, peerMode;
    std::vector<int64_t> nominal, edges;
    double cpuSending = -1, cpuIdle = -1;
    std::string decoded, note, policy = "-";
    // while running
    pid_t pid = -1;
    int master = -1;
    int port = 0;  // VORN's logger socket, cwdaemon's port
    std::string dir, trace, device;
    int64_t sendFrom = 0, sendCpu = 0, idleFrom = 0, idleCpu = 0, awaitUntil = 0;
    bool finished = false;
    // results
    Stats all;
    double signedMedian[kKinds] = {};
    double driftPercent = 0, driftNoRestartsPercent = 0;
    int restarts = 0;
    bool complete = false;
};

// How near the closest two edges of two sorted lists came, in ns.
int64_t nearestApart(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
    int64_t nearest = INT64_MAX;
    size_t j = 0;
    for (int64_t t : a) {
        while (j < b.size() && b[j] < t) ++j;
        if (j < b.size()) nearest = std::min(nearest, b[j] - t);
        if (j > 0) nearest = std::min(nearest, t - b[j - 1]);
    }
    return nearest;
}

// The trace's DTR edges once the keyer has cleared the lines the stand-in raised on open.
std::vector<int64_t> keyedEdges(const std::string& trace) {
    std::vector<int64_t> out;
    bool cleared = false;
    for (const cwtrace::Edge& e : cwtrace::readTrace(trace)) {
        if (e.what != "DTR") continue;
        if (!cleared) {
            cleared = e.value == 0;
            continue;
        }
        if ((out.size() % 2 == 0) == (e.value == 1)) out.push_back(e.ns);
    }
    return out;
}

using Env = std::map<std::string, std::string>;

// A child with the stand-in loaded, as `user` when named (no real-time rights then: no
// capability, RLIMIT_RTPRIO 0); with `master`, on a pseudo-terminal of 80 x 25.
// With `cpu` at 0 or above, on that core alone.
pid_t spawn(const std::vector<std::string>& argv, const Env& env, const std::string& dir,
            const passwd* user, int* master, int cpu = -1) {
    winsize ws{25, 80, 0, 0};
    pid_t pid = master ? forkpty(master, nullptr, nullptr, &ws) : fork();
    if (pid != 0) return pid;
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(125);
    }
    for (const auto& [k, v] : env)
        setenv(k.c_str(), v.c_str(), 1);
    if (user) {
        rlimit none{0, 0};
        setrlimit(RLIMIT_RTPRIO, &none);
        if (setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0) _exit(126);
    }
    if (!master) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

int64_t cpuNs(pid_t pid) {
    int64_t sum = 0;
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(t.path() / "schedstat");
        int64_t ns = 0;
        if (in >> ns) sum += ns;
    }
    return sum;
}

// The keying thread's policy (the program's main thread).
std::string policyOf(pid_t pid) {
    const e2e::Scheduling s = e2e::schedulingOf(pid, pid);
    return s.policy < 0 ? "?" : e2e::policyName(s.policy);
}

// Reads whatever the programs in pseudo-terminals have written, for `ms`.
void drainAll(std::vector<KeyerRun>& keyers, int ms) {
    int64_t end = cwtrace::monotonicNs() + int64_t(ms) * 1000000;
    char buf[4096];
    for (;;) {
        int64_t left = (end - cwtrace::monotonicNs()) / 1000000;
        if (left <= 0) return;
        std::vector<pollfd> p;
        for (KeyerRun& k : keyers)
            if (k.master >= 0) p.push_back({k.master, POLLIN, 0});
        if (p.empty()) {
            usleep(unsigned(std::min<int64_t>(left, 100)) * 1000);
            continue;
        }
        if (poll(p.data(), p.size(), int(left)) <= 0) continue;
        for (pollfd& f : p)
            if (f.revents && read(f.fd, buf, sizeof buf) <= 0)
                for (KeyerRun& k : keyers)
                    if (k.master == f.fd) {
                        close(k.master);
                        k.master = -1;
                    }
    }
}

void stop(KeyerRun& k) {
    if (k.pid <= 0) return;
    kill(k.pid, SIGTERM);
    for (int i = 0; i < 40 && waitpid(k.pid, nullptr, WNOHANG) == 0; ++i)
        usleep(50000);
    if (waitpid(k.pid, nullptr, WNOHANG) == 0) {
        kill(k.pid, SIGKILL);
        waitpid(k.pid, nullptr, 0);
    }
    if (k.master >= 0) close(k.master);
    k.master = -1;
    k.pid = -1;
}

int64_t sum(const std::vector<int64_t>& v) {
    int64_t s = 0;
    for (int64_t x : v)
        s += x;
    return s;
}

// A folder, a device name and a trace of the keyer's own; handed to the ordinary user.
void prepare(KeyerRun& k, const passwd* user, int serial) {
    // In memory: the stand-in's trace then costs its calls no page fault (see the stand-in).
    char tmpl[] = "/dev/shm/vorn-keying-XXXXXX";
    k.dir = mkdtemp(tmpl);
    k.trace = k.dir + "/trace";
    k.device = "/dev/ttyVB" + std::to_string(getpid()) + "x" + std::to_string(serial);
    if (user && k.who != Who::Root) {
        if (chown(k.dir.c_str(), user->pw_uid, user->pw_gid) != 0) std::perror("chown");
    }
}

Env standinEnv(const Options& o, const KeyerRun& k) {
    Env env = {{"LD_PRELOAD", o.standin}, {"VORN_STANDIN_DEVICE", k.device}, {"VORN_STANDIN_TRACE", k.trace}};
    if (!o.callUs.empty()) env["VORN_STANDIN_CALL_US"] = o.callUs;
    return env;
}

// The core VORN as root and the limit loop key on, -1 when they are not paired.
int sharedCore(const Options& o) {
    if (!o.share) return -1;
    return o.sharedCpu >= 0 ? o.sharedCpu : static_cast<int>(std::thread::hardware_concurrency()) - 1;
}

// Paired with VORN, the limit loop keys at a priority above VORN's, so that VORN's work
// between its edges (the screen in a word's gap) never holds up one of the limit loop's;
// its edges, half a unit from VORN's, never meet VORN's last stretch before one of its own.
constexpr int kPairedLimitPriority = 11;

void startVorn(KeyerRun& k, const Options& o, const passwd* user, const Env& bus) {
    std::ofstream cfg(k.dir + "/VORN40E.CFG");
    cfg << cwtrace::configText(o.wpm, "COM2", "DTR");
    cfg.close();
    Env env = standinEnv(o, k);
    env["VORN_COM2"] = k.device;
    env["VORN_SIDETONE"] = "off";
    env["TERM"] = "xterm-256color";
    env["HOME"] = k.dir;
    // Without RealtimeKit: no bus to ask.
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + k.dir + "/no-system-bus";
    if (k.who == Who::RealtimeKit)
        for (const auto& [name, value] : bus) env[name] = value;
    if (o.flood) {
        k.port = e2e::freeUdpPort();
        env["VORN_LISTEN"] = std::to_string(k.port);
    }
    if (user && k.who != Who::Root)
        for (const auto& entry : std::filesystem::directory_iterator(k.dir))
            if (chown(entry.path().c_str(), user->pw_uid, user->pw_gid) != 0) std::perror("chown");
    k.pid = spawn({k.program}, env, k.dir, k.who == Who::Root ? nullptr : user, &k.master,
                  k.name == "vorn40e" ? sharedCore(o) : -1);
}

void startCwdaemon(KeyerRun& k, const Options& o) {
    k.port = e2e::freeUdpPort();
    std::vector<std::string> argv = {"/usr/bin/chrt", "-f", "10", o.cwdaemon, "-n", "-d", k.device.substr(5),
                                     "-x", "n", "-p", std::to_string(k.port), "-s", std::to_string(o.wpm)};
    k.pid = spawn(argv, standinEnv(o, k), k.dir, nullptr, nullptr);
}

// `firstEdge`: the monotonic time of the first key-down, 0 for the peer's own start.
void startPeer(KeyerRun& k, const Options& o, int64_t firstEdge = 0, int cpu = -1) {
    std::vector<std::string> argv = {o.peer, k.peerMode, "--device", k.device, "--wpm", std::to_string(o.wpm), "--rt"};
    if (firstEdge != 0) {
        argv.push_back(std::to_string(kPairedLimitPriority));
        argv.push_back("--first-edge");
        argv.push_back(std::to_string(firstEdge));
    }
    // The peer moves to its core itself, once its device is open.
    if (cpu >= 0) {
        argv.push_back("--cpu");
        argv.push_back(std::to_string(cpu));
    }
    k.sendFrom = cwtrace::monotonicNs();
    k.pid = spawn(argv, standinEnv(o, k), k.dir, nullptr, nullptr);
    k.policy = "FIFO";
}

void send(KeyerRun& k) {
    k.sendFrom = cwtrace::monotonicNs();
    k.sendCpu = cpuNs(k.pid);
    if (k.how == How::Vorn) {
        if (write(k.master, bench::kText, std::strlen(bench::kText)) < 0) std::perror("write");
        return;
    }
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(k.port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(sock, bench::kText, std::strlen(bench::kText), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(sock);
}

// How long a keyer is given from `from` to key its text: half as long again, and 10 s.
int64_t awaitFrom(const KeyerRun& k, int64_t from) { return from + sum(k.nominal) * 3 / 2 + 10000000000LL; }

// Every keyer at once: the programs that wait for text are started and left to settle,
// their idle CPU taken, then all are given the text and the two that key by themselves are
// started at the same moment; each is done once its edges are in and the line has rested.
void runAll(std::vector<KeyerRun>& keyers, const Options& o, const passwd* user, const Env& bus) {
    int serial = 0;
    for (KeyerRun& k : keyers) {
        if (!k.note.empty()) continue;
        prepare(k, user, serial++);
        if (k.how == How::Vorn) startVorn(k, o, user, bus);
        if (k.how == How::Cwdaemon) startCwdaemon(k, o);
    }
    for (int i = 0; i < 100; ++i) {
        bool open = true;
        for (KeyerRun& k : keyers)
            if (k.note.empty() && k.how != How::Peer && cwtrace::readTrace(k.trace).empty()) open = false;
        if (open) break;
        drainAll(keyers, 50);
    }
    drainAll(keyers, 1500);
    for (KeyerRun& k : keyers) {
        if (k.pid <= 0) continue;
        k.policy = k.how == How::Vorn ? policyOf(k.pid) : "FIFO";
        k.idleFrom = cwtrace::monotonicNs();
        k.idleCpu = cpuNs(k.pid);
    }
    drainAll(keyers, 2000);
    for (KeyerRun& k : keyers)
        if (k.pid > 0) k.cpuIdle = 100.0 * double(cpuNs(k.pid) - k.idleCpu) / double(cwtrace::monotonicNs() - k.idleFrom);

    std::atomic<bool> flooding = o.flood > 0;
    std::thread flood;
    if (o.flood) {
        std::vector<int> ports;
        for (KeyerRun& k : keyers)
            if (k.how == How::Vorn && k.pid > 0) ports.push_back(k.port);
        flood = std::thread([&flooding, ports, rate = o.flood, wpm = o.wpm] {
            int fd = socket(AF_INET, SOCK_DGRAM, 0);
            // Requests that key nothing: the speed as it is, binary, oversized, out of range,
            // word mode.
            const std::string kinds[] = {"\x1b" "2" + std::to_string(wpm), "\x01\x02 binary",
                                         std::string(300, 'x'), "\x1b" "299", "\x1b" "6"};
            const int64_t start = cwtrace::monotonicNs();
            for (long i = 0; flooding && i < 900L * rate; ++i) {
                const std::string& d = kinds[i % 5];
                for (int port : ports) {
                    sockaddr_in to{};
                    to.sin_family = AF_INET;
                    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    to.sin_port = htons(static_cast<uint16_t>(port));
                    sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                }
                int64_t next = start + 1000000000LL * (i + 1) / rate;
                timespec ts{time_t(next / 1000000000), long(next % 1000000000)};
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
            }
            close(fd);
        });
        usleep(300000);
    }

    // The limit loop paired with VORN starts once VORN's first key-down is seen, its own
    // first one half a unit off VORN's grid of edges and far enough ahead for it to open its
    // device.
    KeyerRun* vorn = nullptr;
    KeyerRun* paired = nullptr;
    for (KeyerRun& k : keyers) {
        if (k.name == "vorn40e" && k.pid > 0 && sharedCore(o) >= 0) vorn = &k;
        if (k.name == "limit-loop" && k.note.empty()) paired = &k;
    }
    if (!vorn) paired = nullptr;
    for (KeyerRun& k : keyers)
        if (k.pid > 0) send(k);
    for (KeyerRun& k : keyers)
        if (k.note.empty() && k.how == How::Peer && &k != paired) startPeer(k, o);
    const int64_t sent = cwtrace::monotonicNs();
    for (KeyerRun& k : keyers)
        k.awaitUntil = awaitFrom(k, sent);

    for (;;) {
        bool all = true;
        drainAll(keyers, 200);
        const int64_t now = cwtrace::monotonicNs();
        if (paired && paired->pid <= 0 && !paired->finished) {
            std::vector<int64_t> first = keyedEdges(vorn->trace);
            constexpr int64_t kOpening = 600000000;  // the peer opens its device, then rests 300 ms
            // A VORN that keys nothing within 10 s leaves the limit loop to key on its own.
            if (!first.empty() || now - sent > 10000000000LL) {
                const double unit = bench::systemUnitNs(o.wpm);
                const double ahead = first.empty() ? 0 : double(now + kOpening - first.front()) / unit;
                const int64_t edge = first.empty() ? 0 : first.front() + std::llround((std::ceil(ahead) + 0.5) * unit);
                startPeer(*paired, o, edge, first.empty() ? -1 : sharedCore(o));
                paired->awaitUntil = awaitFrom(*paired, now);
            }
            all = false;
        }
        for (KeyerRun& k : keyers) {
            if (k.pid <= 0 || k.finished) continue;
            if (k.how == How::Peer) {
                int status = 0;
                rusage use{};
                if (wait4(k.pid, &status, WNOHANG, &use) == k.pid) {
                    int64_t cpu = (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000000000LL +
                                  (use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1000LL;
                    k.cpuSending = 100.0 * double(cpu) / double(now - k.sendFrom);
                    k.edges = keyedEdges(k.trace);
                    k.finished = true;
                    k.pid = -1;
                } else if (now > k.awaitUntil) {
                    stop(k);
                    k.edges = keyedEdges(k.trace);
                    k.finished = true;
                } else {
                    all = false;
                }
                continue;
            }
            k.edges = keyedEdges(k.trace);
            if ((k.edges.size() >= k.nominal.size() + 1 && now - k.edges.back() > 300000000) || now > k.awaitUntil) {
                int64_t sendTo = k.edges.empty() ? now : k.edges.back();
                k.cpuSending = 100.0 * double(cpuNs(k.pid) - k.sendCpu) / double(sendTo - k.sendFrom);
                k.finished = true;
            } else {
                all = false;
            }
        }
        if (all) break;
    }
    flooding = false;
    if (flood.joinable()) flood.join();
    for (KeyerRun& k : keyers) {
        stop(k);
        if (!k.dir.empty()) std::filesystem::remove_all(k.dir);
    }
}

Kind kindOf(size_t i, int64_t nominal, int64_t unit) {
    const double units = double(nominal) / double(unit);
    if (i % 2 == 0) return units < 2 ? Dit : Dah;
    return units < 2 ? ElementGap : units < 6 ? CharGap : WordGap;
}

void evaluate(KeyerRun& k, int wpm) {
    k.complete = k.edges.size() == k.nominal.size() + 1;
    size_t n = std::min(k.nominal.size(), k.edges.empty() ? 0 : k.edges.size() - 1);
    const int64_t unit = k.nominal.empty() ? 1 : *std::min_element(k.nominal.begin(), k.nominal.end());
    std::vector<double> all, byKind[kKinds];
    double restartUs = 0;
    for (size_t i = 0; i < n; ++i) {
        double err = double(k.edges[i + 1] - k.edges[i] - k.nominal[i]) / 1000.0;
        all.push_back(std::fabs(err));
        byKind[kindOf(i, k.nominal[i], unit)].push_back(err);
        if (err > kRestartUs) {
            ++k.restarts;
            restartUs += err;
        }
    }
    k.all = statsOf(all);
    for (int kind = 0; kind < kKinds; ++kind) k.signedMedian[kind] = medianOf(byKind[kind]);
    int64_t total = 0;
    for (size_t i = 0; i < n; ++i)
        total += k.nominal[i];
    if (n) {
        const double late = double(k.edges[n] - k.edges[0] - total);
        k.driftPercent = 100.0 * late / double(total);
        k.driftNoRestartsPercent = 100.0 * (late - restartUs * 1000.0) / double(total);
    }
    std::vector<cwtrace::Mark> m;
    for (size_t i = 0; i + 1 < k.edges.size(); i += 2)
        m.push_back({k.edges[i], k.edges[i + 1]});
    k.decoded = cwtrace::decode(m, wpm);
}

std::vector<pid_t> startLoad() {
    std::vector<pid_t> pids;
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < cores; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            alarm(900);  // a bound, whatever becomes of the benchmark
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

std::string fmt(double v, const char* f = "%.1f") {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// Every edge's error against the keyer's own ideal timeline from its first edge, and every
// element's error, one data file per keyer; one PNG of both for the run.
void plot(const std::vector<KeyerRun>& keyers, const std::string& out, const std::string& label,
          const std::string& title) {
    std::filesystem::create_directories(out + "/data");
    std::string gp = out + "/data/" + label + ".gp";
    std::ofstream g(gp);
    g << "set terminal pngcairo size 1100,760 font ',9'\nset output '" << out << "/" << label << ".png'\n"
      << "set multiplot layout 2,1 title '" << title << "'\nset grid\nset key outside right\n"
      << "set xlabel 'time from the first edge, s'\n";
    std::string edgePlot, elemPlot;
    for (const KeyerRun& k : keyers) {
        if (k.edges.size() < 2) continue;
        std::string data = out + "/data/" + label + "-" + k.name + ".dat";
        std::ofstream d(data);
        int64_t ideal = k.edges[0];
        for (size_t i = 0; i < k.edges.size(); ++i) {
            double t = double(k.edges[i] - k.edges[0]) / 1e9;
            double edgeErr = double(k.edges[i] - ideal) / 1000.0;
            double elemErr = i == 0 ? 0 : std::fabs(double(k.edges[i] - k.edges[i - 1] - k.nominal[i - 1])) / 1000.0;
            d << t << " " << edgeErr << " " << std::max(elemErr, 0.1) << "\n";
            if (i < k.nominal.size()) ideal += k.nominal[i];
        }
        std::string sep = edgePlot.empty() ? "" : ", ";
        edgePlot += sep + "'" + data + "' using 1:2 with linespoints pt 7 ps 0.4 title '" + k.name + "'";
        elemPlot += sep + "'" + data + "' every ::1 using 1:3 with points pt 7 ps 0.5 title '" + k.name + "'";
    }
    g << "set ylabel 'edge error against the ideal timeline, us'\nplot " << edgePlot << "\n"
      << "set logscale y\nset ylabel 'element length error, us (log; 0.1 = exact)'\nplot " << elemPlot
      << "\nunset multiplot\n";
    g.close();
    if (std::system(("gnuplot '" + gp + "' 2>/dev/null").c_str()) != 0)
        std::fprintf(stderr, "gnuplot failed for %s\n", gp.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each run's lines as they come, into a log
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--program") o.program = next();
        else if (a == "--baseline") o.baseline = next();
        else if (a == "--standin") o.standin = next();
        else if (a == "--peer") o.peer = next();
        else if (a == "--cwdaemon") o.cwdaemon = next();
        else if (a == "--call-us") o.callUs = next();
        else if (a == "--out") o.out = next();
        else if (a == "--keyers") o.keyers = "," + next() + ",";
        else if (a == "--user") o.user = next();
        else if (a == "--wpm") o.wpm = std::atoi(next().c_str());
        else if (a == "--flood") o.flood = std::atoi(next().c_str());
        else if (a == "--load") o.load = true;
        else if (a == "--shared-cpu") {
            std::string v = next();
            o.share = v != "off";
            o.sharedCpu = o.share ? std::atoi(v.c_str()) : -1;
        }
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    o.program = std::filesystem::absolute(o.program);
    o.standin = std::filesystem::absolute(o.standin);
    o.peer = std::filesystem::absolute(o.peer);
    if (!o.baseline.empty()) o.baseline = std::filesystem::absolute(o.baseline);
    std::filesystem::create_directories(o.out);
    o.out = std::filesystem::absolute(o.out);

    std::string port = o.callUs.empty() ? "ideal" : o.callUs + "us";
    if (port.find(':') != std::string::npos) port.replace(port.find(':'), 1, "pm");
    std::string label = std::to_string(o.wpm) + "wpm-" + (o.load ? "load" : "idle") + "-" + port +
                        (o.flood ? "-flood" + std::to_string(o.flood) : "");
    std::vector<int64_t> system = bench::schedule(bench::kText, bench::systemUnitNs(o.wpm));
    std::vector<int64_t> paris = bench::schedule(bench::kText, bench::parisUnitNs(o.wpm));
    std::printf("== %s: %d wpm, %s, stand-in %s%s; %zu edges (%zu marks), %.1f s; %s\n", label.c_str(), o.wpm,
                o.load ? "every core busy" : "idle",
                o.callUs.empty() ? "ideal" : ("line calls of " + o.callUs + " us").c_str(),
                o.flood ? (", " + std::to_string(o.flood) + " datagrams/s to each VORN").c_str() : "",
                system.size() + 1, (system.size() + 1) / 2, double(sum(system)) / 1e9,
                sharedCore(o) >= 0 ? ("vorn40e and limit-loop on core " + std::to_string(sharedCore(o))).c_str()
                                   : "every keyer where the scheduler puts it");
    std::fflush(stdout);

    const passwd* user = nullptr;
    std::unique_ptr<e2e::DesktopServices> services;
    Env bus;
    if (!o.user.empty()) {
        if (geteuid() != 0) {
            std::fprintf(stderr, "--user needs root\n");
            return 2;
        }
        if (!e2e::ensureUser(o.user) || !(user = getpwnam(o.user.c_str()))) {
            std::fprintf(stderr, "no user %s\n", o.user.c_str());
            return 2;
        }
        if (e2e::DesktopServices::missing().empty()) {
            char tmpl[] = "/tmp/vorn-keying-bus-XXXXXX";
            services = std::make_unique<e2e::DesktopServices>(mkdtemp(tmpl), o.user);
            if (services->ready())
                bus = services->env();
            else
                std::printf("  RealtimeKit did not come up\n");
        }
    }

    std::vector<KeyerRun> keyers;
    auto add = [&](const char* name, How how, Who who, const std::string& program,
                   const std::vector<int64_t>& nominal) {
        if (!o.keyers.empty() && o.keyers.find("," + std::string(name) + ",") == std::string::npos) return;
        if (who != Who::Root && !user) return;
        KeyerRun k;
        k.name = name;
        k.how = how;
        k.who = who;
        k.nominal = nominal;
        if (how == How::Vorn) k.program = program;
        if (how == How::Peer) k.peerMode = program;
        if (how != How::Vorn && o.wpm > kLibcwMaxWpm) k.note = "sends 4..60 wpm only";
        if (how == How::Peer && program == "--limit") k.note.clear();
        if (how == How::Cwdaemon && access(o.cwdaemon.c_str(), X_OK) != 0) k.note = "cwdaemon is not installed";
        if (who == Who::RealtimeKit && bus.empty()) k.note = "RealtimeKit is not running";
        keyers.push_back(k);
    };
    add("vorn40e", How::Vorn, Who::Root, o.program, system);
    add("vorn-rtkit", How::Vorn, Who::RealtimeKit, o.program, system);
    add("vorn-user", How::Vorn, Who::Ordinary, o.program, system);
    if (!o.baseline.empty()) {
        add("before", How::Vorn, Who::Root, o.baseline, system);
        add("before-user", How::Vorn, Who::Ordinary, o.baseline, system);
    }
    add("limit-loop", How::Peer, Who::Root, "--limit", system);
    add("libcw", How::Peer, Who::Root, "--libcw", paris);
    add("cwdaemon", How::Cwdaemon, Who::Root, "", paris);

    std::vector<pid_t> loaders = o.load ? startLoad() : std::vector<pid_t>{};
    runAll(keyers, o, user, bus);
    stopLoad(loaders);
    services.reset();

    double limitP99 = 0;
    for (KeyerRun& k : keyers) {
        evaluate(k, o.wpm);
        if (k.name == "limit-loop") limitP99 = k.all.p99;
    }
    // VORN and the limit loop keep off each other's edges on their shared core only while
    // VORN's timeline stays where it began: a restart of it can bring VORN's edges within the
    // limit loop's spin, which, a priority above VORN's, then holds VORN's edge up to its end.
    std::string contended;
    if (sharedCore(o) >= 0) {
        const KeyerRun* vorn = nullptr;
        const KeyerRun* limit = nullptr;
        for (const KeyerRun& k : keyers) {
            if (k.name == "vorn40e" && k.note.empty()) vorn = &k;
            if (k.name == "limit-loop" && k.note.empty()) limit = &k;
        }
        constexpr int64_t kApartNs = 400000;  // the limit loop's spin of 300 us, and its wake
        const int64_t apart = vorn && limit ? nearestApart(vorn->edges, limit->edges) : INT64_MAX;
        if (apart < kApartNs) {
            contended = " (core contended: edges " + fmt(double(apart) / 1000.0) + " us apart)";
            std::printf("  vorn40e and limit-loop keyed within %.1f us of each other on their shared core: "
                        "their figures are not comparable\n", double(apart) / 1000.0);
        }
    }
    std::ofstream md(o.out + "/results.md", std::ios::app);
    for (const KeyerRun& k : keyers) {
        if (!k.note.empty()) {
            std::printf("  %-12s %s\n", k.name.c_str(), k.note.c_str());
            continue;
        }
        std::string ratio = limitP99 > 0 ? fmt(k.all.p99 / limitP99, "%.2f") : "-";
        std::string kinds;
        for (int kind = 0; kind < kKinds; ++kind)
            kinds += std::string(kind ? " " : "") + kKindNames[kind] + " " + fmt(k.signedMedian[kind], "%+.1f");
        std::printf("  %-12s %-5s us p50 %.1f p99 %.1f max %.1f; signed median %s; drift %+.4f %% "
                    "(%+.4f %% without %d restarts); CPU %s %% sending, %s %% idle; p99/limit %s%s\n",
                    k.name.c_str(), k.policy.c_str(), k.all.p50, k.all.p99, k.all.max, kinds.c_str(),
                    k.driftPercent, k.driftNoRestartsPercent, k.restarts,
                    k.cpuSending < 0 ? "-" : fmt(k.cpuSending, "%.3f").c_str(),
                    k.cpuIdle < 0 ? "-" : fmt(k.cpuIdle, "%.4f").c_str(), ratio.c_str(),
                    k.complete ? "" : "  (INCOMPLETE)");
        if (o.wpm <= kLibcwMaxWpm && k.decoded != bench::kText)
            std::printf("    libcw reads the line as: %s\n", k.decoded.c_str());
        md << "| " << label << " | " << k.name << " | " << k.policy << " | " << fmt(k.all.p50) << " | "
           << fmt(k.all.p99) << " | " << fmt(k.all.max);
        for (int kind = 0; kind < kKinds; ++kind) md << " | " << fmt(k.signedMedian[kind], "%+.1f");
        md << " | " << fmt(k.driftPercent, "%+.4f") << " | " << fmt(k.driftNoRestartsPercent, "%+.4f") << " ("
           << k.restarts << ") | " << (k.cpuSending < 0 ? "-" : fmt(k.cpuSending, "%.3f")) << " | "
           << (k.cpuIdle < 0 ? "-" : fmt(k.cpuIdle, "%.4f")) << " | " << ratio
           << (k.complete ? "" : " (incomplete)")
           << (k.name == "vorn40e" || k.name == "limit-loop" ? contended : "") << " |\n";
    }
    plot(keyers, o.out, label,
         label + ": edge error (top) and element error (bottom), each keyer against its own rule");
    std::printf("  figure: %s/%s.png\n", o.out.c_str(), label.c_str());
    return keyers[0].complete ? 0 : 1;
}
