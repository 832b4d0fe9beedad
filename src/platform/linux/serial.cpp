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

#include <atomic>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/linux/linux.h"
#include "platform/pc/pc.h"

namespace {

struct SerialDevice {
    std::atomic<int> fd{-1}; // read by the fatal-signal handler
    int com = 0;
    std::string path;
    bool lines[3] = {false, false, false}; // break, DTR, RTS as last set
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

// Not every driver clears break at close (USB adapters often leave it as it stands), so
// the lines are cleared first, whatever the reason for closing.
void closeDevice() {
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
    if (setLine(fd, line, on)) return;
    int error = errno;
    closeDevice();
    platformNotice("Keying stopped: " + device.path + " (" + comName(com) + ") failed (" +
                   std::strerror(error) + "). Reconnect the interface and start VORN again.");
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
