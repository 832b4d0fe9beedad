// The keying line on a serial device: TXD held in break, or the RTS or DTR control line.
// Opening a port raises DTR and RTS on Linux, so both and break are cleared at once; a
// device that cannot be opened, or fails later, is reported and keying stays off. HUPCL
// is set, so that the kernel drops DTR and RTS at the last close even when the program
// is killed; break is cleared by the program on every close it makes.
#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/linux/linux.h"
#include "platform/pc/pc.h"

namespace {

struct SerialDevice {
    std::atomic<int> fd{-1}; // read by the fatal-signal handler
    int com = 0;
    std::string path;
    bool lines[3] = {false, false, false}; // break, DTR, RTS as last set
    int pttLine = -1;                      // the line that switches the transmitter, not keys
    backend::SerialLine keyingLine = backend::SerialLine::Break; // the last one keyed down
    backend::LineCallSpan lastCall;  // of the last change that reached the device
} device;

// A bare name ("ttyUSB0") that is no file here is the device of that name.
std::string devicePath(int com) {
    std::string name = "VORN_COM" + std::to_string(com);
    std::string path = backend::environment(name.c_str());
    if (path.empty()) return "/dev/ttyS" + std::to_string(com - 1);
    if (path.find('/') == std::string::npos && access(path.c_str(), F_OK) != 0)
        return "/dev/" + path;
    return path;
}

// The serial devices this machine has now, for a notice that names one that is missing.
std::string serialDevicesPresent() {
    std::string list;
    for (const char* pattern : {"/dev/ttyUSB*", "/dev/ttyACM*", "/dev/serial/by-id/*"}) {
        glob_t g{};
        if (glob(pattern, 0, nullptr, &g) == 0)
            for (size_t i = 0; i < g.gl_pathc; ++i)
                list += (list.empty() ? "" : ", ") + std::string(g.gl_pathv[i]);
        globfree(&g);
    }
    return list;
}

// Why a device may not be opened: joining a group helps only where a group other than
// root's may use it.
std::string permissionAdvice(const std::string& path, int com) {
    struct stat sb{};
    std::string variable = "VORN_COM" + std::to_string(com);
    if (stat(path.c_str(), &sb) == 0) {
        if (S_ISREG(sb.st_mode))
            return "It is a file, not a serial device: name the keying interface, e.g. " +
                   variable + "=/dev/ttyUSB0.";
        if (sb.st_gid == 0 || !(sb.st_mode & S_IRWXG))
            return "Only root may use it (no group of users has access): ask the administrator "
                   "to give it to the dialout group, e.g. with a udev rule.";
        if (const group* g = getgrgid(sb.st_gid); g && g->gr_name)
            return std::string("Join the group that owns the device (sudo adduser $USER ") +
                   g->gr_name + ", then log in again).";
    }
    return "Join the group that owns the device (usually dialout: sudo adduser $USER "
           "dialout, then log in again).";
}

std::string comName(int com) {
    return "COM" + std::to_string(com);
}

std::string openAdvice(int com, const std::string& path, int error) {
    std::string variable = "VORN_COM" + std::to_string(com);
    switch (error) {
    case EACCES:
    case EPERM: return permissionAdvice(path, com);
    case ENOENT:
    case ENODEV:
    case ENXIO: {
        std::string present = serialDevicesPresent();
        if (present.empty())
            return "Connect the keying interface, or name its device, e.g. " + variable +
                   "=/dev/ttyUSB0. No USB serial device is connected now.";
        return "Connect the keying interface, or name its device with " + variable +
               "=...; serial devices here now: " + present + ".";
    }
    case EBUSY: return "Another program holds the device: close it and start again.";
    default: return "Check the device, or name another one with " + variable + "=...";
    }
}

std::string notSerialNotice(int com, const std::string& path, int error) {
    struct stat sb{};
    if (stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode))
        return "Keying is off: " + comName(com) + " is " + path + ". " +
               permissionAdvice(path, com);
    return "Keying is off: " + path + " (" + comName(com) +
           ") is not a serial port whose lines can be switched (" + std::strerror(error) +
           "). Name the keying interface with VORN_COM" + std::to_string(com) +
           "=/dev/ttyUSB0 or the like.";
}

// Every control line and break off. Returns false with errno set when the device refuses.
bool clearAll(int fd) {
    int bits = TIOCM_DTR | TIOCM_RTS;
    if (ioctl(fd, TIOCMBIC, &bits) != 0) return false;
    return ioctl(fd, TIOCCBRK) == 0;
}

bool setLine(int fd, backend::SerialLine line, bool on) {
    if (line == backend::SerialLine::Break) return ioctl(fd, on ? TIOCSBRK : TIOCCBRK) == 0;
    int bits = line == backend::SerialLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

// Hang up on close: another program (or stty -hupcl) may have cleared it.
void setHangUpOnClose(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0 || (t.c_cflag & HUPCL)) return;
    t.c_cflag |= HUPCL;
    tcsetattr(fd, TCSANOW, &t);
}

// How long each line's calls take, by direction.
CallTimes callTimes[3][2];
// Calls timed on each line when the port opens, before anything is keyed.
constexpr int kPrimingCalls = 3;

enum class CallKind { Keying, Priming };

bool timedSetLine(int fd, backend::SerialLine line, bool on, CallKind kind) {
    backend::LineCallSpan& call = device.lastCall;
    call.began = backend::clockSixteenths();
    const bool done = setLine(fd, line, on);
    call.ended = backend::clockSixteenths();
    if (!done) return false;
    const uint64_t took = call.ended / 16 - call.began / 16;
    CallTimes& times = callTimes[static_cast<int>(line)][on];
    if (kind == CallKind::Priming)
        times.recordPriming(took);
    else
        times.record(took);
    return true;
}

// The first key-down must already know how long the port's calls take: keyed at once on a
// 2 ms USB adapter it would come 2 ms late and shorten the whole text by that. Asking a line
// that is off to go off costs what a change costs (one control transfer) and keys nothing.
void primeCallTimes(int fd) {
    for (int i = 0; i < kPrimingCalls; ++i)
        for (backend::SerialLine line : {backend::SerialLine::Break, backend::SerialLine::Rts,
                                         backend::SerialLine::Dtr})
            timedSetLine(fd, line, false, CallKind::Priming);
}

// A direction not yet keyed is taken to cost what the other does when that one has been,
// and what the calls at opening took when neither has.
LineDelay callEstimate(backend::SerialLine line, bool on) {
    CallTimes* both = callTimes[static_cast<int>(line)];
    const bool other = !both[on].keyed() && (both[!on].keyed() || !both[on].seen());
    return other ? both[!on].estimate() : both[on].estimate();
}

// Not every driver clears break at close (USB adapters often leave it as it stands), so
// the lines are cleared first, whatever the reason for closing.
void closeDevice() {
    for (auto& line : callTimes)
        for (CallTimes& c : line)
            c.clear();
    int fd = device.fd.exchange(-1);
    if (fd >= 0) {
        clearAll(fd);
        close(fd);
    }
    for (bool& l : device.lines)
        l = false;
}

} // namespace

namespace backend {

bool serialConnect(int com) {
    closeDevice();
    std::string path = devicePath(com);
    // Non-blocking: a port without carrier must not hold start-up; no controlling tty.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        queueHardwareNotice("Keying is off: " + comName(com) + " is " + path +
                            ", which cannot be opened (" + std::strerror(error) + "). " +
                            openAdvice(com, path, error));
        return false;
    }
    if (!clearAll(fd)) {
        int error = errno;
        close(fd);
        queueHardwareNotice(notSerialNotice(com, path, error));
        return false;
    }
    setHangUpOnClose(fd);
    primeCallTimes(fd);
    device.com = com;
    device.path = path;
    device.fd.store(fd);
    return true;
}

bool serialLine(int com, SerialLine line, bool on) {
    int fd = device.fd.load();
    if (fd < 0 || com != device.com) return true;
    // A line asked for what it already is (the lines set as they stand when the port is
    // taken) is timed as the calls at opening are: it keys nothing.
    const bool already = device.lines[static_cast<int>(line)] == on;
    const CallKind kind = already ? CallKind::Priming : CallKind::Keying;
    device.lines[static_cast<int>(line)] = on;
    if (on && static_cast<int>(line) != device.pttLine) device.keyingLine = line;
    // A signal to end or stop has released the key: nothing keys it again meanwhile.
    if (on && signalsKeyingBarred()) return true;
    if (timedSetLine(fd, line, on, kind)) return true;
    int error = errno;
    closeDevice();
    queueHardwareNotice("Keying stopped: " + device.path + " (" + comName(com) + ") failed (" +
                        std::strerror(error) + "). Reconnect the interface and start VORN again.");
    return false;
}

bool serialPttLine(int com, SerialLine line, bool on) {
    device.pttLine = static_cast<int>(line);
    return serialLine(com, line, on);
}

LineCallSpan serialLastCall() { return device.lastCall; }

LineDelay serialDelay(int com, SerialLine line, bool on) {
    if (device.fd.load() < 0 || com != device.com) return {};
    return callEstimate(line, on);
}

void portWritten(int, int) {}

} // namespace backend

bool serialKeyDown() {
    for (int i = 0; i < 3; ++i)
        if (device.lines[i] && i != device.pttLine) return true;
    return false;
}

void serialReleaseAndClose() {
    closeDevice();
}

void serialEmergencyRelease() {
    int fd = device.fd.load();
    if (fd < 0) return;
    int bits = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIC, &bits);
    ioctl(fd, TIOCCBRK);
}

bool serialTimeLine(backend::SerialLine line, int times, std::vector<uint64_t>& on,
                    std::vector<uint64_t>& off) {
    int fd = device.fd.load();
    if (fd < 0) return false;
    for (int i = 0; i < times; ++i) {
        for (bool level : {true, false}) {
            const uint64_t before = backend::clockCounts();
            if (!setLine(fd, line, level)) {
                setLine(fd, line, false);
                return false;
            }
            (level ? on : off).push_back(backend::clockCounts() - before);
        }
    }
    return true;
}

uint64_t serialKeyDownDelay() {
    if (device.fd.load() < 0) return 0;
    return callEstimate(device.keyingLine, true).median;
}

// USB adapters switch a line by a control transfer of 0.1 to 2 ms, and the keying takes
// that out of its waits. The estimate is the median and the 1st and 99th percentiles of the
// last calls, so one stalled call hardly moves it; it is worked out again only after a call.
void CallTimes::record(uint64_t counts) {
    if (priming_) clear();
    add(counts);
}

void CallTimes::recordPriming(uint64_t counts) {
    if (keyed()) return;
    add(counts);
    priming_ = true;
}

void CallTimes::add(uint64_t counts) {
    recent_[next_] = static_cast<uint32_t>(std::min<uint64_t>(counts, UINT32_MAX));
    next_ = (next_ + 1) % kWindow;
    count_ = std::min(count_ + 1, kWindow);
    stale_ = true;
}

LineDelay CallTimes::estimate() {
    if (count_ == 0) return {};
    if (!stale_) return {median_, low_, high_};
    uint32_t sorted[kWindow] = {};
    std::copy(recent_, recent_ + count_, sorted);
    auto at = [&](size_t permille) {
        uint32_t* p = sorted + (count_ - 1) * permille / 1000;
        std::nth_element(sorted, p, sorted + count_);
        return *p;
    };
    median_ = at(500);
    low_ = at(10);
    high_ = at(990);
    stale_ = false;
    return {median_, low_, high_};
}

void CallTimes::clear() { *this = CallTimes{}; }

std::string serialDevicePath() {
    return device.path;
}
