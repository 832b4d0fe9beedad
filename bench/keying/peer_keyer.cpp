// The benchmark's two reference keyers, each a program of its own that opens the serial
// device and keys its DTR line with the same ioctls as VORN, so that through the recording
// stand-in every keyer pays the same path:
//   --limit  the minimal loop: absolute deadlines at the system's element times, a sleep to
//            300 us before each, then a spin; what the machine allows
//   --libcw  libcw's sender (null audio), its keying callback switching the line
// Options: --device PATH --wpm N [--rt [PRIORITY]] [--first-edge NS] [--cpu N]: the first
// key-down at that monotonic time (by default 10 ms after the start), keyed from that core.
// Keys the benchmark text once and exits.
#include <fcntl.h>
#include <libcw.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cw_trace.h"
#include "schedule.h"

namespace {

int fd = -1;
int keyed = 0;

void keepTo(const cpu_set_t& cores) {
    if (sched_setaffinity(0, sizeof cores, &cores) != 0) std::perror("sched_setaffinity");
}

void setLine(int on) {
    int bits = TIOCM_DTR;
    ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

void limitLoop(int wpm, int64_t firstEdge) {
    std::vector<int64_t> d = bench::schedule(bench::kText, bench::systemUnitNs(wpm));
    int64_t due = firstEdge != 0 ? firstEdge : cwtrace::monotonicNs() + 10000000;
    for (size_t i = 0; i <= d.size(); ++i) {
        int64_t wake = due - 300000;
        timespec ts{time_t(wake / 1000000000), long(wake % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        while (cwtrace::monotonicNs() < due) {
        }
        setLine(i % 2 == 0);
        if (i < d.size()) due += d[i];
    }
}

void keying(void*, int state) {
    if (state == keyed) return;
    keyed = state;
    setLine(state);
}

void libcwSend(int wpm) {
    cw_generator_new(CW_AUDIO_NULL, nullptr);
    cw_set_send_speed(wpm);
    cw_register_keying_callback(keying, nullptr);
    cw_generator_start();
    cw_send_string(bench::kText);
    cw_wait_for_tone_queue();
    usleep(200000);
    cw_generator_stop();
    cw_generator_delete();
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode, device;
    int wpm = 20;
    int priority = 0;  // real-time when above 0
    int64_t firstEdge = 0;
    int cpu = -1;  // the core it keys on, once its device is open; -1: where it started
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--limit" || a == "--libcw") mode = a;
        if (a == "--device" && i + 1 < argc) device = argv[++i];
        if (a == "--wpm" && i + 1 < argc) wpm = std::atoi(argv[++i]);
        if (a == "--rt") priority = i + 1 < argc && std::atoi(argv[i + 1]) > 0 ? std::atoi(argv[++i]) : 10;
        if (a == "--first-edge" && i + 1 < argc) firstEdge = std::atoll(argv[++i]);
        if (a == "--cpu" && i + 1 < argc) cpu = std::atoi(argv[++i]);
    }
    if (mode.empty() || device.empty()) {
        std::fprintf(stderr, "usage: %s --limit|--libcw --device PATH --wpm N [--rt [PRIORITY]] [--first-edge NS] [--cpu N]\n", argv[0]);
        return 2;
    }
    // Opened on any core but its own, and only then moved there: the stand-in maps its
    // trace's pages at opening, tens of milliseconds inside the kernel, which on a kernel
    // without preemption (this VM's: preempt=none) no keyer on that core could interrupt.
    cpu_set_t others;
    if (cpu >= 0 && sched_getaffinity(0, sizeof others, &others) == 0 && CPU_COUNT(&others) > 1) {
        CPU_CLR(cpu, &others);
        keepTo(others);
    }
    fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::perror(device.c_str());
        return 1;
    }
    int bits = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIC, &bits);
    if (cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        keepTo(one);
    }
    if (priority > 0) {
        // Threads started later (libcw's generator) inherit the policy.
        sched_param p{};
        p.sched_priority = priority;
        if (sched_setscheduler(0, SCHED_FIFO, &p) != 0) std::perror("sched_setscheduler");
    }
    usleep(300000);
    if (mode == "--limit")
        limitLoop(wpm, firstEdge);
    else
        libcwSend(wpm);
    setLine(0);
    close(fd);
    return 0;
}
