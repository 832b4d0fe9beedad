// Real-time priority for the keying thread. Root, or a user the system allows real-time
// priority (RLIMIT_RTPRIO, e.g. from /etc/security/limits.d), gets it from the kernel; an
// ordinary user of a desktop session gets it from RealtimeKit, the service through which
// the sound servers get theirs. Without it every key edge waits for a core on a busy
// machine, and the operator is told so once, with the fix.
#include <errno.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/linux/linux.h"

namespace {

constexpr int kRealtimePriority = 10;
constexpr const char* kRealtimeKit = "org.freedesktop.RealtimeKit1";
constexpr const char* kRealtimeKitPath = "/org/freedesktop/RealtimeKit1";
// RealtimeKit gives real-time priority only to a process that bounds how long a real-time
// thread may run without sleeping; past this the kernel first signals, then kills. The
// keying thread sleeps in every wait; what runs longer without one (loading a long file)
// is not keying, and drops to ordinary scheduling instead of being killed.
constexpr uint64_t kRunWithoutSleepUs = 200000;
constexpr uint64_t kSignalAfterUs = kRunWithoutSleepUs / 2;
// A service that does not answer must not hold up the start.
constexpr uint64_t kBusAnswerUs = 2000000;

struct Grant {
    bool realtime = false;
    std::string report;
    std::string refusal;
} grant;

pid_t keyingThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

std::string policyText(int policy, int priority) {
    const char* name = (policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO ? "SCHED_FIFO" : "SCHED_RR";
    return std::string(name) + " " + std::to_string(priority);
}

bool fromKernel(int& priority) {
    sched_param param{};
    param.sched_priority = kRealtimePriority;
    const int policy = SCHED_FIFO | SCHED_RESET_ON_FORK;
    if (sched_setscheduler(0, policy, &param) == 0) {
        priority = kRealtimePriority;
        return true;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur < 1) return false;
    param.sched_priority = limit.rlim_cur < kRealtimePriority ? static_cast<int>(limit.rlim_cur)
                                                              : kRealtimePriority;
    if (sched_setscheduler(0, policy, &param) != 0) return false;
    priority = param.sched_priority;
    return true;
}

std::string busError(const sd_bus_error& e, int r) {
    if (e.message && *e.message) return e.message;
    return std::strerror(-r);
}

bool boundRunWithoutSleep(uint64_t maxUs) {
    rlimit limit{};
    limit.rlim_max = maxUs < kRunWithoutSleepUs ? maxUs : kRunWithoutSleepUs;
    limit.rlim_cur = limit.rlim_max / 2 < kSignalAfterUs ? limit.rlim_max / 2 : kSignalAfterUs;
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

// RealtimeKit answers with SCHED_RR at a priority up to its own maximum.
bool fromRealtimeKit(int& priority, std::string& why) {
    sd_bus* bus = nullptr;
    int r = sd_bus_open_system(&bus);
    if (r < 0) {
        why = "no system bus (" + std::string(std::strerror(-r)) + ")";
        return false;
    }
    sd_bus_set_method_call_timeout(bus, kBusAnswerUs);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int32_t maxPriority = 0;
    int64_t maxRunUs = 0;
    r = sd_bus_get_property_trivial(bus, kRealtimeKit, kRealtimeKitPath, kRealtimeKit,
                                    "MaxRealtimePriority", &error, 'i', &maxPriority);
    if (r >= 0)
        r = sd_bus_get_property_trivial(bus, kRealtimeKit, kRealtimeKitPath, kRealtimeKit,
                                        "RTTimeUSecMax", &error, 'x', &maxRunUs);
    bool granted = false;
    if (r < 0) {
        why = "RealtimeKit does not answer (" + busError(error, r) + ")";
    } else if (maxPriority < 1 || maxRunUs < 1) {
        why = "RealtimeKit grants no real-time priority";
    } else if (!boundRunWithoutSleep(static_cast<uint64_t>(maxRunUs))) {
        why = "RLIMIT_RTTIME cannot be set (" + std::string(std::strerror(errno)) + ")";
    } else {
        priority = maxPriority < kRealtimePriority ? maxPriority : kRealtimePriority;
        sd_bus_error_free(&error);
        error = SD_BUS_ERROR_NULL;
        r = sd_bus_call_method(bus, kRealtimeKit, kRealtimeKitPath, kRealtimeKit,
                               "MakeThreadRealtimeWithPID", &error, nullptr, "ttu",
                               static_cast<uint64_t>(getpid()), static_cast<uint64_t>(keyingThread()),
                               static_cast<uint32_t>(priority));
        if (r < 0)
            why = "RealtimeKit refused (" + busError(error, r) + ")";
        else
            granted = true;
    }
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return granted;
}

}  // namespace

bool requestRealtimeScheduling() {
    if (!grant.report.empty()) return grant.realtime;
    // A sleeping thread wakes on time only without timer slack; this costs nothing.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    int priority = 0;
    std::string why;
    if (fromKernel(priority)) {
        grant = {true, policyText(SCHED_FIFO, priority) + ", granted by the kernel", ""};
    } else if (fromRealtimeKit(priority, why)) {
        grant = {true, policyText(SCHED_RR, priority) + ", granted by RealtimeKit", ""};
    } else {
        const std::string refusal = "the kernel refused it and " + why;
        grant = {false, "SCHED_OTHER, no real-time priority: " + refusal, refusal};
    }
#if !defined(__SANITIZE_ADDRESS__)
    // Pages locked as they are touched: no page fault can stall a key edge later. Where
    // the user's RLIMIT_MEMLOCK is too small this fails and the pages stay unlocked.
    if (mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0)
        grant.report += "; memory locked";
    else
        grant.report += "; memory not locked (" + std::string(std::strerror(errno)) + ")";
#endif
    return grant.realtime;
}

std::string realtimeSchedulingReport() { return grant.report; }

std::string realtimeRefusal() { return grant.refusal; }

bool realtimeGiveUp() {
    const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    if (policy != SCHED_FIFO && policy != SCHED_RR) return false;
    sched_param param{};
    sched_setscheduler(0, SCHED_OTHER, &param);
    return true;
}
