// The fine clock on CLOCK_MONOTONIC and the waits that keep it. A wait sleeps on an absolute
// deadline to shortly before its end and hands the last stretch back to the caller's loop,
// which rereads the clock: sleeping alone wakes late, spinning alone burns a core. How early
// the sleep ends is learnt from how late this machine's wake-ups have been.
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

WakeMargin wakes;

timespec timeOfCounts(uint64_t counts) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(counts / kCountsPerSecond);
    ts.tv_nsec = static_cast<long>((counts % kCountsPerSecond) * 1000000000ULL / kCountsPerSecond);
    return ts;
}

} // namespace

// Every wake later than the margin puts an edge late. On a virtual machine most sleeps
// wake within tens of microseconds and now and then a burst of them several times later;
// a percentile would leave that tail out, and a short window forgets it between two
// bursts, which at high speeds come many hundred wakes apart and at low speeds many
// minutes. So the margin covers the latest wake of a long window (blocks of a second and
// of some wakes, the latest of each kept), never falls below it, and shrinks only slowly
// when the late ones stay away; a wake past the margin raises it at once. Per wake this
// costs one comparison; per block a pass over the blocks.
void WakeMargin::woke(uint64_t lateCounts, uint64_t now) {
    ++blockWakes_;
    if (lateCounts > kCeiling) return;
    latest_[block_] = std::max(latest_[block_], static_cast<uint32_t>(lateCounts));
    if (blockStarted_ == 0) blockStarted_ = now;
    if (count_ < kFirstWakes) {
        if (++count_ == kFirstWakes) margin_ = covered();
    } else if (lateCounts + kSpare > margin_) {
        margin_ = std::min(lateCounts + kSpare, kCeiling);
    }
}

uint64_t WakeMargin::covered() const {
    const size_t seen = std::min(blocksSeen_ + 1, kBlocks);
    return std::clamp<uint64_t>(*std::max_element(latest_, latest_ + seen) + kSpare, spinFloor_, kCeiling);
}

void WakeMargin::beforeSleep(uint64_t now) {
    if (blockStarted_ == 0 || now - blockStarted_ < kBlockCounts || blockWakes_ < kBlockWakes) return;
    spinFloor_ = std::clamp<uint64_t>((now - blockStarted_) / kSpinShareDivisor / blockWakes_, kFloor, kCeiling);
    blockStarted_ = now;
    blockWakes_ = 0;
    if (count_ >= kFirstWakes) margin_ = std::max(covered(), margin_ - margin_ / kDecay);
    block_ = (block_ + 1) % kBlocks;
    latest_[block_] = 0;
    ++blocksSeen_;
}

namespace backend {

uint64_t clockCounts() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * kCountsPerSecond +
           static_cast<uint64_t>(ts.tv_nsec) * kCountsPerSecond / 1000000000ULL;
}

uint64_t clockSixteenths() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    constexpr uint64_t perSecond = kCountsPerSecond * 16;
    return static_cast<uint64_t>(ts.tv_sec) * perSecond +
           static_cast<uint64_t>(ts.tv_nsec) * perSecond / 1000000000ULL;
}

void waitUntil(uint64_t counts, uint64_t eventAt, const TextScreen& screen) {
    uint64_t now = clockCounts();
    if (!keyingActive() && counts > now + kRefreshRoomCounts) {
        terminalRefresh(screen);
        now = clockCounts();
    }
    uint64_t until = eventAt != 0 && eventAt < counts ? eventAt : counts;
    if (until <= now + wakes.counts()) return;
    wakes.beforeSleep(now);
    const uint64_t wakeAt = until - wakes.counts();
    timespec wake = timeOfCounts(wakeAt);
    if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) != 0) return;
    const uint64_t woke = clockCounts();
    if (woke > wakeAt) wakes.woke(woke - wakeAt, woke);
}

} // namespace backend
