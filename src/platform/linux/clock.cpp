// The fine clock on CLOCK_MONOTONIC and the waits that keep it. A wait sleeps on an absolute
// deadline to shortly before its end and hands the last stretch back to the caller's loop,
// which rereads the clock: sleeping alone wakes late, spinning alone burns a core. How early
// the sleep ends is learnt from how late this machine's wake-ups have been.
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>

#include "platform/backend.h"
#include "platform/linux/linux.h"
#include "platform/pc/io.h"

namespace {

constexpr uint64_t kCountsPerSecond = pc::kFineClockHz;
// Drawing the screen takes a few milliseconds at worst; only a gap with room to spare
// is used for it, and never while the key is down.
constexpr uint64_t kRefreshRoomCounts = kCountsPerSecond * 15 / 1000;
constexpr int kRealtimePriority = 10;

// How late the last sleeps woke, and from them the margin: the latest of the last few
// hundred, within a floor (what spinning costs is then negligible) and a ceiling (a wake
// later than this is a stall, not the machine's lateness: spinning through it would only
// burn a core, and it is not learnt from).
// Every wake later than the margin puts an edge late. On a virtual machine most sleeps wake
// within tens of microseconds and about one in a hundred several times later; a percentile
// would leave that tail out and put one edge in fifty late, so the margin covers the latest,
// is learnt only from a full window, and shrinks slowly when the late ones stay away.
constexpr size_t kWakeWindow = 256;
constexpr uint64_t kMarginFloor = 20 * kCountsPerSecond / 1000000;
constexpr uint64_t kMarginCeiling = 500 * kCountsPerSecond / 1000000;
constexpr uint64_t kMarginSpare = 10 * kCountsPerSecond / 1000000;
// Until a window of wake-ups has been seen, a margin that covers a machine without
// real-time priority.
constexpr uint64_t kFirstMargin = 300 * kCountsPerSecond / 1000000;
constexpr size_t kWakesBetweenLearning = 16;

struct WakeUps {
    uint32_t late[kWakeWindow] = {};
    size_t count = 0;
    size_t next = 0;
    size_t sinceLearnt = 0;
    uint64_t margin = kFirstMargin;
} wakes;

void recordWake(uint64_t lateCounts) {
    if (lateCounts > kMarginCeiling) return;
    wakes.late[wakes.next] = static_cast<uint32_t>(std::min<uint64_t>(lateCounts, UINT32_MAX));
    wakes.next = (wakes.next + 1) % kWakeWindow;
    wakes.count = std::min(wakes.count + 1, kWakeWindow);
    ++wakes.sinceLearnt;
}

// Done before a sleep, while there is time to spare, never between a wake and its deadline.
void learnMargin() {
    if (wakes.count < kWakeWindow || wakes.sinceLearnt < kWakesBetweenLearning) return;
    const uint64_t latest = *std::max_element(wakes.late, wakes.late + wakes.count);
    const uint64_t shrunk = wakes.margin - wakes.margin / 16;
    wakes.margin = std::clamp<uint64_t>(std::max(latest + kMarginSpare, shrunk), kMarginFloor,
                                        kMarginCeiling);
    wakes.sinceLearnt = 0;
}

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
    if (until <= now + wakes.margin) return;
    learnMargin();
    const uint64_t wakeAt = until - wakes.margin;
    timespec wake = timeOfCounts(wakeAt);
    if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) != 0) return;
    const uint64_t woke = clockCounts();
    if (woke > wakeAt) recordWake(woke - wakeAt);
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
