// The keying line on a serial device: TXD held in break, or the RTS or DTR control line.
// Opening a port raises DTR and RTS on Linux, so both and break are cleared at once; a
// device that cannot be opened, or fails later, is reported and keying stays off. HUPCL
// is set, so that the kernel drops DTR and RTS at the last close even when the program
// is killed; break is cleared by the program on every close it makes.
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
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
    backend::SerialLine keyingLine = backend::SerialLine::Break; // the last one keyed down
} device;

std::string devicePath(int com) {
    std::string name = "VORN_COM" + std::to_string(com);
    std::string path = backend::environment(name.c_str());
    return path.empty() ? "/dev/ttyS" + std::to_string(com - 1) : path;
}

std::string comName(int com) {
    return "COM" + std::to_string(com);
}

std::string openAdvice(int com, int error) {
    std::string variable = "VORN_COM" + std::to_string(com);
    switch (error) {
    case EACCES:
    case EPERM:
        return "Join the group that owns the device (usually dialout: sudo adduser $USER "
               "dialout, then log in again).";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "Connect the keying interface, or name its device, e.g. " + variable +
               "=/dev/ttyUSB0.";
    case EBUSY: return "Another program holds the device: close it and start again.";
    default: return "Check the device, or name another one with " + variable + "=...";
    }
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

// How long each line's calls take, by direction: USB adapters switch a line by a control
// transfer of 0.1 to 2 ms, and the keying takes that out of its waits. The estimate is the
// median and the 1st and 99th percentiles of the last calls, so one stalled call hardly
// moves it.
constexpr size_t kCallWindow = 256;

struct CallTimes {
    uint32_t recent[kCallWindow] = {};
    size_t count = 0;
    size_t next = 0;
    bool stale = false;
    LineDelay estimate;
} callTimes[3][2];

void recordCall(backend::SerialLine line, bool on, uint64_t counts) {
    CallTimes& c = callTimes[static_cast<int>(line)][on];
    c.recent[c.next] = static_cast<uint32_t>(std::min<uint64_t>(counts, UINT32_MAX));
    c.next = (c.next + 1) % kCallWindow;
    c.count = std::min(c.count + 1, kCallWindow);
    c.stale = true;
}

LineDelay estimateOf(CallTimes& c) {
    if (!c.stale) return c.estimate;
    uint32_t sorted[kCallWindow];
    std::copy(c.recent, c.recent + c.count, sorted);
    auto at = [&](size_t permille) {
        uint32_t* p = sorted + (c.count - 1) * permille / 1000;
        std::nth_element(sorted, p, sorted + c.count);
        return *p;
    };
    c.estimate.median = at(500);
    c.estimate.low = at(10);
    c.estimate.high = at(990);
    c.stale = false;
    return c.estimate;
}

bool timedSetLine(int fd, backend::SerialLine line, bool on) {
    const uint64_t before = backend::clockCounts();
    const bool done = setLine(fd, line, on);
    if (done) recordCall(line, on, backend::clockCounts() - before);
    return done;
}

// Not every driver clears break at close (USB adapters often leave it as it stands), so
// the lines are cleared first, whatever the reason for closing.
void closeDevice() {
    for (auto& line : callTimes)
        for (CallTimes& c : line)
            c = CallTimes{};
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
                            openAdvice(com, error));
        return false;
    }
    if (!clearAll(fd)) {
        int error = errno;
        close(fd);
        queueHardwareNotice("Keying is off: " + path + " (" + comName(com) +
                            ") is not a serial port whose lines can be switched (" +
                            std::strerror(error) + "). Name the keying interface with VORN_COM" +
                            std::to_string(com) + "=/dev/ttyUSB0 or the like.");
        return false;
    }
    setHangUpOnClose(fd);
    device.com = com;
    device.path = path;
    device.fd.store(fd);
    return true;
}

void serialLine(int com, SerialLine line, bool on) {
    int fd = device.fd.load();
    if (fd < 0 || com != device.com) return;
    device.lines[static_cast<int>(line)] = on;
    if (on) device.keyingLine = line;
    // A signal to end or stop has released the key: nothing keys it again meanwhile.
    if (on && signalsKeyingBarred()) return;
    if (timedSetLine(fd, line, on)) return;
    int error = errno;
    closeDevice();
    platformNotice("Keying stopped: " + device.path + " (" + comName(com) + ") failed (" +
                   std::strerror(error) + "). Reconnect the interface and start VORN again.");
}

LineDelay serialDelay(int com, SerialLine line, bool on) {
    if (device.fd.load() < 0 || com != device.com) return {};
    CallTimes& c = callTimes[static_cast<int>(line)][on];
    return c.count == 0 ? LineDelay{} : estimateOf(c);
}

void portWritten(int, int) {}

} // namespace backend

bool serialKeyDown() {
    return device.lines[0] || device.lines[1] || device.lines[2];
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
    CallTimes& c = callTimes[static_cast<int>(device.keyingLine)][true];
    return c.count == 0 ? 0 : estimateOf(c).median;
}

std::string serialDevicePath() {
    return device.path;
}
