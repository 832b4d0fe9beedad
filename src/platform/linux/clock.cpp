// The fine clock on CLOCK_MONOTONIC and the waits that keep it. A wait sleeps on an absolute
// deadline to shortly before its end and hands the last stretch back to the caller's loop,
// which rereads the clock: sleeping alone wakes up to ~150 us late, spinning alone burns a
// core.
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>

#include "platform/backend.h"
#include "platform/linux/linux.h"

namespace {

constexpr uint64_t kCountsPerSecond = 1193182;
// How long before the deadline the sleep ends: the wake-up's lateness plus a margin.
constexpr uint64_t kSpinCounts = kCountsPerSecond * 300 / 1000000;
// Drawing the screen takes a few milliseconds at worst; only a gap with room to spare
// is used for it, and never while the key is down.
constexpr uint64_t kRefreshRoomCounts = kCountsPerSecond * 15 / 1000;
constexpr int kRealtimePriority = 10;

timespec timeOfCounts(uint64_t counts) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(counts / kCountsPerSecond);
    ts.tv_nsec = static_cast<long>((counts % kCountsPerSecond) * 1000000000ULL / kCountsPerSecond);
    return ts;
}

} // namespace

namespace backend {

uint64_t clockCounts() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * kCountsPerSecond +
           static_cast<uint64_t>(ts.tv_nsec) * kCountsPerSecond / 1000000000ULL;
}

void waitUntil(uint64_t counts, uint64_t eventAt) {
    uint64_t now = clockCounts();
    if (!keyingActive() && counts > now + kRefreshRoomCounts) {
        terminalRefresh();
        now = clockCounts();
    }
    uint64_t until = eventAt != 0 && eventAt < counts ? eventAt : counts;
    if (until <= now + kSpinCounts) return;
    timespec wake = timeOfCounts(until - kSpinCounts);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
}

} // namespace backend

bool requestRealtimeScheduling() {
    // A sleeping thread wakes on time only without timer slack; this costs nothing.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    sched_param param{};
    param.sched_priority = kRealtimePriority;
    int policy = SCHED_FIFO | SCHED_RESET_ON_FORK;
    if (sched_setscheduler(0, policy, &param) != 0) {
        rlimit limit{};
        if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur < 1) return false;
        param.sched_priority = limit.rlim_cur < kRealtimePriority ? static_cast<int>(limit.rlim_cur)
                                                                  : kRealtimePriority;
        if (sched_setscheduler(0, policy, &param) != 0) return false;
    }
#if !defined(__SANITIZE_ADDRESS__)
    // Pages locked as they are touched: no page fault can stall a key edge later.
    mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT);
#endif
    return true;
}
