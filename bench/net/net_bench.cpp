// Keying while a logger's socket is flooded: VORN typed to in a pseudo-terminal, keying the
// recording stand-in, once with the socket quiet and once with datagrams arriving at a set
// rate on 127.0.0.1 (requests that key nothing: settings, binary, oversized, out of range),
// for as long as the typed text takes. Element and gap errors against the ideal lengths, and
// the program's CPU time, side by side.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cw_trace.h"
#include "helpers.h"
#include "terminal.h"

namespace {

struct Options : e2e::BenchPaths {
    int wpm = 20;
    int rate = 10000;  // datagrams a second in the flooded run
    std::string text = "PARIS PARIS PARIS PARIS";
};

long long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream f(all.substr(all.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && f >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

int marksOf(const std::string& text) {
    int n = 0;
    for (char c : text) {
        switch (c) {
        case 'P': n += 4; break;
        case 'A': n += 2; break;
        case 'R': n += 3; break;
        case 'I': n += 2; break;
        case 'S': n += 3; break;
        default: break;
        }
    }
    return n;
}

struct Errors {
    std::vector<double> marks, gaps;  // microseconds
};

// Each mark against a dit or a dah, each gap against the element, character or word gap
// nearest to it (a word space is ten units), in units of round(1150 / wpm) ms as the
// program keys.
Errors errorsOf(const std::vector<cwtrace::Mark>& m, int wpm) {
    const double unitUs = std::round(1150.0 / wpm) * 1000.0;
    Errors e;
    for (size_t i = 0; i < m.size(); ++i) {
        double us = (m[i].up - m[i].down) / 1e3;
        e.marks.push_back(std::fabs(us - (us < 2 * unitUs ? unitUs : 3 * unitUs)));
        if (i == 0) continue;
        double gap = (m[i].down - m[i - 1].up) / 1e3;
        double best = 1e18;
        for (double units : {1.0, 3.0, 7.0, 10.0}) best = std::min(best, std::fabs(gap - units * unitUs));
        e.gaps.push_back(best);
    }
    return e;
}

std::string stats(std::vector<double> v) {
    if (v.empty()) return "-";
    std::sort(v.begin(), v.end());
    auto at = [&v](double q) { return v[std::min(v.size() - 1, size_t(q * (v.size() - 1) + 0.5))]; };
    char b[64];
    std::snprintf(b, sizeof b, "%6.0f %6.0f %6.0f", at(0.5), at(0.99), v.back());
    return b;
}

bool run(const Options& o, bool flooded) {
    std::string folder = e2e::scratchFolder();
    std::string trace = folder + "/serial.trace";
    std::ofstream(folder + "/VORN40E.CFG") << cwtrace::configText(o.wpm, "COM2", "TXD");
    int port = e2e::freeUdpPort();
    e2e::Terminal t({o.buildDir + "/vorn40e"},
                    {{"LD_PRELOAD", o.standin},
                     {"VORN_STANDIN_DEVICE", folder + "/ttyKEY"},
                     {"VORN_STANDIN_TRACE", trace},
                     {"VORN_COM2", folder + "/ttyKEY"},
                     {"VORN_SIDETONE", "off"},
                     {"VORN_LISTEN", std::to_string(port)}},
                    folder);
    if (!t.waitFor("Print your CW")) {
        std::printf("  the program did not start\n");
        return false;
    }
    t.settle(300);
    std::atomic<bool> stop = false;
    std::atomic<long> sent = 0;
    std::thread flood;
    if (flooded) {
        flood = std::thread([&] {
            int fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(static_cast<uint16_t>(port));
            const std::string kinds[] = {"\x1b" "2" + std::to_string(o.wpm), "\x01\x02 binary",
                                         std::string(300, 'x'), "\x1b" "299", "\x1b" "6"};
            auto start = std::chrono::steady_clock::now();
            // Bounded: it ends with the run, and after two minutes in any case.
            for (long i = 0; !stop && i < 120L * o.rate; ++i) {
                const std::string& d = kinds[i % 5];
                sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                ++sent;
                std::this_thread::sleep_until(start + std::chrono::microseconds(1000000L * (i + 1) / o.rate));
            }
            close(fd);
        });
    }
    long long cpu0 = cpuTicks(t.pid());
    auto t0 = std::chrono::steady_clock::now();
    t.text(o.text);
    size_t want = static_cast<size_t>(marksOf(o.text));
    std::vector<cwtrace::Mark> m;
    t.waitUntil([&] {
        std::vector<cwtrace::Edge> e = cwtrace::readTrace(trace);
        e.erase(e.begin(), e.begin() + std::min<size_t>(5, e.size()));
        m = cwtrace::marksOf(e, "BREAK");
        return m.size() >= want;
    }, 120000);
    t.settle(500);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long long cpu1 = cpuTicks(t.pid());
    stop = true;
    if (flood.joinable()) flood.join();
    Errors e = errorsOf(m, o.wpm);
    std::string decoded = cwtrace::decode(m, o.wpm);
    std::printf("  %-8s %5.1f s %7ld datagrams  marks %3zu  mark err us p50/p99/max %s  gap err %s"
                "  CPU %5.0f ms  %s\n",
                flooded ? "flooded" : "quiet", seconds, sent.load(), m.size(),
                stats(e.marks).c_str(), stats(e.gaps).c_str(),
                (cpu1 - cpu0) * 1000.0 / sysconf(_SC_CLK_TCK),
                decoded == o.text ? "decoded right" : ("decoded \"" + decoded + "\"").c_str());
    t.signal(SIGTERM);
    t.waitExit();
    return decoded == o.text;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    e2e::takeBenchOptions(argc, argv, o, [&o](const std::string& name, const char* value) {
        if (name == "--wpm") o.wpm = std::max(5, std::atoi(value));
        if (name == "--rate") o.rate = std::max(1, std::atoi(value));
    });
    std::printf("vorn40e at %d wpm typing \"%s\", the logger's socket quiet and flooded at %d "
                "datagrams/s\n", o.wpm, o.text.c_str(), o.rate);
    bool ok = run(o, false);
    ok = run(o, true) && ok;
    return ok ? 0 : 1;
}
