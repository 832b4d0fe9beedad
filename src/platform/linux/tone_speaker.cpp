// The sidetone on the PC speaker: the kernel's speaker input device (a tone event), or
// failing that the console's tone ioctl. Both take the pitch in whole hertz or as the
// timer divisor, and both are silenced by a zero.
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/linux.h"
#include "platform/pc/io.h"

namespace {

enum class Kind { None, InputDevice, Console };

struct Speaker {
    std::atomic<int> fd{-1};
    Kind kind = Kind::None;
    std::string path;
} speaker;

bool hasToneEvent(int fd) {
    unsigned long sound = 0;
    if (ioctl(fd, EVIOCGBIT(EV_SND, sizeof sound), &sound) < 0) return false;
    return (sound >> SND_TONE) & 1;
}

void writeTone(int fd, Kind kind, int hz) {
    if (kind == Kind::InputDevice) {
        input_event ev{};
        ev.type = EV_SND;
        ev.code = SND_TONE;
        ev.value = hz;
        [[maybe_unused]] ssize_t n = write(fd, &ev, sizeof ev);
    } else if (kind == Kind::Console) {
        ioctl(fd, KIOCSOUND, hz > 0 ? static_cast<int>(pc::kFineClockHz / hz) : 0);
    }
}

int openInputSpeaker(int& lastError, std::string& opened) {
    const char* named = "/dev/input/by-path/platform-pcspkr-event-spkr";
    int fd = open(named, O_WRONLY | O_CLOEXEC);
    opened = named;
    if (fd >= 0 && hasToneEvent(fd)) return fd;
    if (fd >= 0) close(fd);
    if (errno == EACCES || errno == EPERM) lastError = errno;
    for (int i = 0; i < 32; ++i) {
        std::string path = "/dev/input/event" + std::to_string(i);
        fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == EACCES || errno == EPERM) lastError = errno;
            continue;
        }
        opened = path;
        if (hasToneEvent(fd)) return fd;
        close(fd);
    }
    return -1;
}

// The console's tone call sounds through the kernel's speaker device and succeeds, silent,
// where the machine has none: the kernel's list of input devices tells whether one can
// sound at all. Where the list cannot be read, the call is tried.
bool speakerPresent() {
    std::ifstream devices("/proc/bus/input/devices");
    if (!devices) return true;
    std::string line;
    while (std::getline(devices, line))
        if (line.rfind("B: SND=", 0) == 0 && line.find_first_not_of("0 ", 7) != std::string::npos)
            return true;
    return false;
}

int openConsoleSpeaker(int& lastError, std::string& opened) {
    for (const char* path : {"/dev/tty0", "/dev/console"}) {
        int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == EACCES || errno == EPERM) lastError = errno;
            continue;
        }
        opened = path;
        if (ioctl(fd, KIOCSOUND, 0) == 0) return fd;
        if (errno == EACCES || errno == EPERM) lastError = errno;
        close(fd);
    }
    return -1;
}

} // namespace

bool speakerStart(std::string& why) {
    int lastError = 0;
    std::string opened;
    int fd = openInputSpeaker(lastError, opened);
    Kind kind = Kind::InputDevice;
    if (fd < 0 && !speakerPresent()) {
        // The firmware announces a speaker as a platform device; its driver binds to it
        // only once the module is loaded.
        std::error_code ignored;
        const bool unbound = std::filesystem::exists("/sys/devices/platform/pcspkr", ignored) &&
                             !std::filesystem::exists("/sys/devices/platform/pcspkr/driver", ignored);
        why = unbound ? "the PC speaker's driver is not loaded (sudo modprobe pcspkr loads it)"
                      : "there is no PC speaker on this machine";
        return false;
    }
    if (fd < 0) {
        fd = openConsoleSpeaker(lastError, opened);
        kind = Kind::Console;
    }
    if (fd < 0) {
        why = lastError ? std::string("the PC speaker is not permitted (") +
                              std::strerror(lastError) + ")"
                        : "there is no PC speaker device (modprobe pcspkr)";
        return false;
    }
    writeTone(fd, kind, 0);
    speaker.kind = kind;
    speaker.path = opened;
    speaker.fd.store(fd);
    return true;
}

std::string speakerName() {
    if (speaker.kind == Kind::InputDevice) return "the PC speaker (" + speaker.path + ")";
    if (speaker.kind == Kind::Console)
        return "the PC speaker, through the console's tone call on " + speaker.path;
    return "";
}

void speakerGate(bool on, double hz) {
    int fd = speaker.fd.load();
    if (fd < 0) return;
    writeTone(fd, speaker.kind, on ? static_cast<int>(hz + 0.5) : 0);
}

void speakerStop() {
    int fd = speaker.fd.exchange(-1);
    if (fd < 0) return;
    writeTone(fd, speaker.kind, 0);
    close(fd);
}

void speakerSilence() {
    int fd = speaker.fd.load();
    if (fd >= 0) writeTone(fd, speaker.kind, 0);
}
