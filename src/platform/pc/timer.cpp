// Clock, date and time, and the beacon's periodic timer event. The fine clock is the
// backend's monotonic count of 1,193,182 per second; the BIOS tick is its high word.
#include <cstdio>

#include "platform/backend.h"
#include "platform/pc/pc.h"
#include "platform/pc/video.h"

namespace {

constexpr uint64_t kCountsPerSecond = pc::kFineClockHz;

struct TimerEvent {
    bool armed = false;
    bool running = false;
    bool firedWhileRunning = false;
    uint64_t armedAt = 0;
    uint64_t period = 0;
    uint64_t nextDue = 0;
    void (*handler)() = nullptr;
} timer;

}  // namespace

// A single later wake-up besides the beacon's event, served at the same polls.
struct Reminder {
    uint64_t at = 0;
    void (*handler)() = nullptr;
} reminder;

void resetClock() {
    timer = TimerEvent{};
    reminder = Reminder{};
}

uint64_t fineCounts() { return backend::clockCounts(); }
uint64_t fineSixteenths() { return backend::clockSixteenths(); }

void idleUntilCount(uint32_t target, bool wakeForEvent) {
    uint64_t now = fineCounts();
    int32_t ahead = static_cast<int32_t>(target - static_cast<uint32_t>(now));
    if (ahead <= 0) return;
    backend::waitUntil(now + static_cast<uint64_t>(ahead), wakeForEvent ? timerEventAt() : 0,
                       textScreen());
}

std::string dateText() {
    std::tm t{};
    backend::localTime(t);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
    return buf;
}

std::string timeText() {
    std::tm t{};
    backend::localTime(t);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

void armTimerEvent(int seconds, void (*handler)()) {
    timer.armed = seconds > 0 && handler != nullptr;
    timer.armedAt = fineCounts();
    timer.period = static_cast<uint64_t>(seconds > 0 ? seconds : 1) * kCountsPerSecond;
    timer.nextDue = timer.armedAt + timer.period;
    timer.handler = handler;
}

void disarmTimerEvent() {
    timer.armed = false;
    timer.firedWhileRunning = false;
}

namespace {

uint64_t beaconDueAt() {
    if (!timer.armed || timer.running) return 0;
    // A remembered occurrence is due already; 1 stands for "any time past".
    return timer.firedWhileRunning ? 1 : timer.nextDue;
}

void runHandler() {
    timer.firedWhileRunning = false;
    timer.running = true;
    timer.handler();
    timer.running = false;
}

}  // namespace

void armReminder(uint64_t at, void (*handler)()) { reminder = {at, handler}; }

// The PTT line's tail and the reminder end on the same waits as the beacon's event.
uint64_t timerEventAt() {
    uint64_t soonest = 0;
    for (uint64_t at : {beaconDueAt(), pttDueAt(), reminder.at})
        if (at && (!soonest || at < soonest)) soonest = at;
    return soonest;
}

bool timerEventDue() {
    const uint64_t at = timerEventAt();
    return at != 0 && at <= fineCounts();
}

void serveTimerEvent() {
    pttServe();
    if (reminder.at && fineCounts() >= reminder.at) {
        void (*handler)() = reminder.handler;
        reminder = Reminder{};
        if (handler) handler();
    }
    if (!timer.armed || timer.running) return;
    uint64_t now = fineCounts();
    if (now >= timer.nextDue) {
        // However many periods have passed, one occurrence is served; the next falls due
        // on the arming's own grid of periods.
        uint64_t periods = (now - timer.armedAt) / timer.period + 1;
        timer.nextDue = timer.armedAt + periods * timer.period;
    } else if (!timer.firedWhileRunning) {
        return;
    }
    runHandler();
}

void fireTimerEventNow() {
    if (!timer.armed) return;
    if (timer.running) {
        timer.firedWhileRunning = true;
        return;
    }
    runHandler();
}
