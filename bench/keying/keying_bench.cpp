// How exactly the keyers of the field key a serial line, side by side in one run through
// the same recording stand-in: VORN (the built program, typed to in a pseudo-terminal), the
// minimal sleep-then-spin loop (what the machine allows), libcw's sender and Debian's
// cwdaemon (driven over UDP on 127.0.0.1). Each keys DTR with the same ioctls; each is
// measured against its own timing rule. The stand-in may take a set time per line call, as
// a USB adapter does.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
#include "schedule.h"

namespace {

// The stand-in's device: a name under /dev that cwdaemon accepts and no machine has.
const char* const kDevice = "/dev/ttyVORNBENCH";
constexpr int kCwdaemonPort = 16789;
// libcw, and cwdaemon through it, send and receive 4..60 wpm.
constexpr int kLibcwMaxWpm = 60;


struct Options {
    std::string program = "build/vorn40e", baseline, standin, peer = "build/peer_keyer";
    std::string cwdaemon = "/usr/sbin/cwdaemon", callUs, out = "bench/keying/results";
    std::string keyers;  // comma-separated names to run; empty: all
    int wpm = 20;
    bool load = false, rt = true;
};

struct Stats {
    double p50 = 0, p99 = 0, max = 0, mean = 0;
};

Stats statsOf(std::vector<double> v) {
    Stats s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    auto at = [&v](double q) { return v[std::min(v.size() - 1, size_t(q * (v.size() - 1) + 0.5))]; };
    double sum = 0;
    for (double x : v)
        sum += x;
    s.p50 = at(0.5);
    s.p99 = at(0.99);
    s.max = v.back();
    s.mean = sum / double(v.size());
    return s;
}

struct KeyerRun {
    std::string name;
    std::vector<int64_t> nominal, edges;
    double cpuSending = -1, cpuIdle = -1;
    std::string decoded, note;
    // results
    Stats all, marks;
    double meanSignedUs = 0, driftPercent = 0;
    bool complete = false;
};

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

void denyRealtime() {
    rlimit none{0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
    prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0);
}

using Env = std::map<std::string, std::string>;

// A child with the stand-in loaded; with `master`, on a pseudo-terminal of 80 x 25.
pid_t spawn(const std::vector<std::string>& argv, const Env& env, const std::string& dir, bool rt,
            int* master) {
    winsize ws{25, 80, 0, 0};
    pid_t pid = master ? forkpty(master, nullptr, nullptr, &ws) : fork();
    if (pid != 0) return pid;
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (const auto& [k, v] : env)
        setenv(k.c_str(), v.c_str(), 1);
    if (!rt) denyRealtime();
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

Env standinEnv(const Options& o, const std::string& trace) {
    Env env = {{"LD_PRELOAD", o.standin}, {"VORN_STANDIN_DEVICE", kDevice},
               {"VORN_STANDIN_TRACE", trace}};
    if (!o.callUs.empty()) env["VORN_STANDIN_CALL_US"] = o.callUs;
    return env;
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

void drain(int fd, int ms) {
    int64_t end = cwtrace::monotonicNs() + int64_t(ms) * 1000000;
    char buf[4096];
    for (;;) {
        int64_t left = (end - cwtrace::monotonicNs()) / 1000000;
        if (left <= 0) return;
        if (fd < 0) {
            usleep(unsigned(std::min<int64_t>(left, 100)) * 1000);
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) > 0 && read(fd, buf, sizeof buf) <= 0) return;
    }
}

void stop(pid_t pid, int master) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 40 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        drain(master, 50);
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
}

// Until the expected edges are in and the line has rested 300 ms, or the time is up.
std::vector<int64_t> awaitEdges(const std::string& trace, size_t expected, int64_t nominalNs, int master) {
    std::vector<int64_t> edges;
    int64_t deadline = cwtrace::monotonicNs() + nominalNs * 3 / 2 + 10000000000LL;
    while (cwtrace::monotonicNs() < deadline) {
        drain(master, 200);
        edges = keyedEdges(trace);
        if (edges.size() >= expected && cwtrace::monotonicNs() - edges.back() > 300000000) break;
    }
    return edges;
}

std::string scratch() {
    char tmpl[] = "/tmp/vorn-keying-XXXXXX";
    return mkdtemp(tmpl);
}

int64_t sum(const std::vector<int64_t>& v) {
    int64_t s = 0;
    for (int64_t x : v)
        s += x;
    return s;
}

void runVorn(KeyerRun& k, const std::string& program, const Options& o) {
    std::string dir = scratch(), trace = dir + "/trace";
    std::ofstream(dir + "/VORN40E.CFG") << cwtrace::configText(o.wpm, "COM2", "DTR");
    Env env = standinEnv(o, trace);
    env["VORN_COM2"] = kDevice;
    env["VORN_SIDETONE"] = "off";
    env["TERM"] = "xterm-256color";
    int master = -1;
    pid_t pid = spawn({program}, env, dir, o.rt, &master);
    for (int i = 0; i < 100 && cwtrace::readTrace(trace).empty(); ++i)
        drain(master, 50);
    drain(master, 1000);
    int64_t idleFrom = cwtrace::monotonicNs(), idleCpu = cpuNs(pid);
    drain(master, 3000);
    k.cpuIdle = 100.0 * double(cpuNs(pid) - idleCpu) / double(cwtrace::monotonicNs() - idleFrom);
    int64_t sendFrom = cwtrace::monotonicNs(), sendCpu = cpuNs(pid);
    if (write(master, bench::kText, std::strlen(bench::kText)) < 0) std::perror("write");
    k.edges = awaitEdges(trace, k.nominal.size() + 1, sum(k.nominal), master);
    int64_t sendTo = k.edges.empty() ? cwtrace::monotonicNs() : k.edges.back();
    k.cpuSending = 100.0 * double(cpuNs(pid) - sendCpu) / double(sendTo - sendFrom);
    stop(pid, master);
    std::filesystem::remove_all(dir);
}

void runPeer(KeyerRun& k, const std::string& mode, const Options& o) {
    if (mode == "--libcw" && o.wpm > kLibcwMaxWpm) {
        k.note = "libcw sends 4..60 wpm only";
        return;
    }
    std::string dir = scratch(), trace = dir + "/trace";
    std::vector<std::string> argv = {o.peer, mode, "--device", kDevice, "--wpm", std::to_string(o.wpm)};
    if (o.rt) argv.push_back("--rt");
    int64_t from = cwtrace::monotonicNs();
    pid_t pid = spawn(argv, standinEnv(o, trace), dir, o.rt, nullptr);
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    int64_t cpu = (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000000000LL +
                  (use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1000LL;
    k.cpuSending = 100.0 * double(cpu) / double(cwtrace::monotonicNs() - from);
    k.edges = keyedEdges(trace);
    std::filesystem::remove_all(dir);
}

void runCwdaemon(KeyerRun& k, const Options& o) {
    if (o.wpm > kLibcwMaxWpm) {
        k.note = "cwdaemon keys 4..60 wpm only";
        return;
    }
    if (access(o.cwdaemon.c_str(), X_OK) != 0) {
        k.note = "cwdaemon is not installed";
        return;
    }
    std::string dir = scratch(), trace = dir + "/trace";
    std::vector<std::string> argv = {o.cwdaemon, "-n", "-d", std::string(kDevice).substr(5), "-x", "n",
                                     "-p", std::to_string(kCwdaemonPort), "-s", std::to_string(o.wpm)};
    if (o.rt) argv.insert(argv.begin(), {"/usr/bin/chrt", "-f", "10"});
    pid_t pid = spawn(argv, standinEnv(o, trace), dir, o.rt, nullptr);
    for (int i = 0; i < 100 && keyedEdges(trace).empty() && cwtrace::readTrace(trace).size() < 5; ++i)
        drain(-1, 50);
    drain(-1, 1000);
    int64_t idleFrom = cwtrace::monotonicNs(), idleCpu = cpuNs(pid);
    drain(-1, 2000);
    k.cpuIdle = 100.0 * double(cpuNs(pid) - idleCpu) / double(cwtrace::monotonicNs() - idleFrom);
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kCwdaemonPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int64_t sendFrom = cwtrace::monotonicNs(), sendCpu = cpuNs(pid);
    sendto(sock, bench::kText, std::strlen(bench::kText), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(sock);
    k.edges = awaitEdges(trace, k.nominal.size() + 1, sum(k.nominal), -1);
    int64_t sendTo = k.edges.empty() ? cwtrace::monotonicNs() : k.edges.back();
    k.cpuSending = 100.0 * double(cpuNs(pid) - sendCpu) / double(sendTo - sendFrom);
    stop(pid, -1);
    std::filesystem::remove_all(dir);
}

void evaluate(KeyerRun& k, int wpm) {
    k.complete = k.edges.size() == k.nominal.size() + 1;
    size_t n = std::min(k.nominal.size(), k.edges.empty() ? 0 : k.edges.size() - 1);
    std::vector<double> all, marks;
    double signedSum = 0;
    for (size_t i = 0; i < n; ++i) {
        double err = double(k.edges[i + 1] - k.edges[i] - k.nominal[i]) / 1000.0;
        all.push_back(std::fabs(err));
        if (i % 2 == 0) marks.push_back(std::fabs(err));
        signedSum += err;
    }
    k.all = statsOf(all);
    k.marks = statsOf(marks);
    k.meanSignedUs = n ? signedSum / double(n) : 0;
    int64_t total = 0;
    for (size_t i = 0; i < n; ++i)
        total += k.nominal[i];
    if (n) k.driftPercent = 100.0 * double(k.edges[n] - k.edges[0] - total) / double(total);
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
        else if (a == "--wpm") o.wpm = std::atoi(next().c_str());
        else if (a == "--load") o.load = true;
        else if (a == "--no-rt") o.rt = false;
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
    std::string label = std::to_string(o.wpm) + "wpm-" + (o.load ? "load" : "idle") + "-" +
                        (o.rt ? "rt" : "nort") + "-" + port;
    std::vector<int64_t> system = bench::schedule(bench::kText, bench::systemUnitNs(o.wpm));
    std::vector<int64_t> paris = bench::schedule(bench::kText, bench::parisUnitNs(o.wpm));
    std::printf("== %s: %d wpm, %s, %s, stand-in %s; %zu edges, %.1f s\n", label.c_str(), o.wpm,
                o.load ? "every core busy" : "idle", o.rt ? "real-time priority" : "no real-time priority",
                o.callUs.empty() ? "ideal" : ("line calls of " + o.callUs + " us").c_str(), system.size() + 1,
                double(sum(system)) / 1e9);
    std::fflush(stdout);

    std::vector<KeyerRun> keyers;
    auto add = [&keyers, &o](const char* name, const std::vector<int64_t>& nominal) {
        if (!o.keyers.empty() && o.keyers.find("," + std::string(name) + ",") == std::string::npos) return;
        KeyerRun k;
        k.name = name;
        k.nominal = nominal;
        keyers.push_back(k);
    };
    add("vorn40e", system);
    if (!o.baseline.empty()) add("vorn40e-before", system);
    add("limit-loop", system);
    add("libcw", paris);
    add("cwdaemon", paris);

    std::vector<pid_t> loaders = o.load ? startLoad() : std::vector<pid_t>{};
    for (KeyerRun& k : keyers) {
        if (k.name == "vorn40e") runVorn(k, o.program, o);
        if (k.name == "vorn40e-before") runVorn(k, o.baseline, o);
        if (k.name == "limit-loop") runPeer(k, "--limit", o);
        if (k.name == "libcw") runPeer(k, "--libcw", o);
        if (k.name == "cwdaemon") runCwdaemon(k, o);
    }
    stopLoad(loaders);

    double limitP99 = 0;
    for (KeyerRun& k : keyers) {
        evaluate(k, o.wpm);
        if (k.name == "limit-loop") limitP99 = k.all.p99;
    }
    std::ofstream md(o.out + "/results.md", std::ios::app);
    for (const KeyerRun& k : keyers) {
        if (!k.note.empty()) {
            std::printf("  %-15s %s\n", k.name.c_str(), k.note.c_str());
            md << "| " << label << " | " << k.name << " | " << k.note << " |||||||\n";
            continue;
        }
        std::string ratio = limitP99 > 0 ? fmt(k.all.p99 / limitP99, "%.2f") : "-";
        std::printf("  %-15s element error us p50 %.1f p99 %.1f max %.1f (marks p99 %.1f), mean %+.1f; "
                    "drift %+.4f %%; CPU %s %% sending, %s %% idle; p99/limit %s%s\n",
                    k.name.c_str(), k.all.p50, k.all.p99, k.all.max, k.marks.p99, k.meanSignedUs,
                    k.driftPercent, k.cpuSending < 0 ? "-" : fmt(k.cpuSending, "%.3f").c_str(),
                    k.cpuIdle < 0 ? "-" : fmt(k.cpuIdle, "%.4f").c_str(), ratio.c_str(),
                    k.complete ? "" : "  (INCOMPLETE)");
        if (o.wpm <= kLibcwMaxWpm && k.decoded != bench::kText) std::printf("    libcw reads the line as: %s\n", k.decoded.c_str());
        md << "| " << label << " | " << k.name << " | " << fmt(k.all.p50) << " | " << fmt(k.all.p99) << " | "
           << fmt(k.all.max) << " | " << fmt(k.meanSignedUs, "%+.1f") << " | " << fmt(k.driftPercent, "%+.4f")
           << " | " << (k.cpuSending < 0 ? "-" : fmt(k.cpuSending, "%.3f")) << " | "
           << (k.cpuIdle < 0 ? "-" : fmt(k.cpuIdle, "%.4f")) << " | " << ratio << (k.complete ? "" : " (incomplete)")
           << " |\n";
    }
    plot(keyers, o.out, label,
         label + ": edge error (top) and element error (bottom), each keyer against its own rule");
    std::printf("  figure: %s/%s.png\n", o.out.c_str(), label.c_str());
    return keyers[0].complete ? 0 : 1;
}
