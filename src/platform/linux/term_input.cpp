// Keyboard input. A reader thread stands in for the PC's keyboard interrupt: it takes each
// burst of bytes off the terminal as it comes and notes when it came, so that a lone Esc
// typed while the program is busy keying stays an Esc and is not taken with the next key
// as Alt+key. The program decodes and queues the bytes at its own polls.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/linux/linux.h"
#include "platform/pc/io.h"

namespace {

constexpr uint64_t kCountsPerSecond = pc::kFineClockHz;

struct Arrival {
    std::string bytes;
    uint64_t atUs;
};

struct Reader {
    std::thread thread;
    std::mutex lock;
    std::vector<Arrival> arrived;  // guarded by lock
    std::atomic<bool> ended = false;  // end of file, EIO or hang-up
    int ready[2] = {-1, -1};       // a byte for every arrival, so that a wait wakes
    int stop[2] = {-1, -1};
} reader;

keys::Decoder decoder;
bool closed = false;

uint64_t nowUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void signalReady() {
    ssize_t ignored = write(reader.ready[1], "k", 1);
    (void)ignored;
}

void readLoop() {
    for (;;) {
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {reader.stop[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p[1].revents) return;
        if (p[0].revents & POLLIN) {
            char buf[4096];
            ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                Arrival came{std::string(buf, static_cast<size_t>(n)), nowUs()};
                {
                    std::lock_guard<std::mutex> hold(reader.lock);
                    reader.arrived.push_back(std::move(came));
                }
                signalReady();
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // Read from the background (the shell's input, after a stop) the terminal
            // answers EIO, and is still there: the program stops until it is in front. A
            // terminal that went away answers EIO too, but its poll says POLLHUP; asking
            // whether the program is in front instead would take an fg that came just
            // after the read for a closed terminal, and end the program.
            if (n < 0 && errno == EIO && !(p[0].revents & POLLHUP)) {
                pollfd stop{reader.stop[0], POLLIN, 0};
                if (poll(&stop, 1, 50) > 0) return;
                continue;
            }
        } else if (!p[0].revents) {
            continue;
        }
        break;
    }
    reader.ended = true;
    signalReady();
}

void deliver(const std::vector<keys::Key>& decoded, std::vector<backend::Arrival>& into) {
    for (const keys::Key& k : decoded) {
        if (k.erase)
            into.push_back({backend::Arrival::Kind::Erase, "", 0, "", 0});
        else if (!k.pc.empty())
            into.push_back({backend::Arrival::Kind::Key, k.pc, 0, "", 0});
    }
}

// Milliseconds until `counts` on the fine clock, rounded up so that a wake is never early.
int msUntilCount(uint64_t counts) {
    uint64_t now = backend::clockCounts();
    if (counts <= now) return 0;
    uint64_t ms = ((counts - now) * 1000 + kCountsPerSecond - 1) / kCountsPerSecond;
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

int msUntilUs(uint64_t us) {
    uint64_t now = nowUs();
    if (us <= now) return 0;
    uint64_t ms = (us - now + 999) / 1000;
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

bool makePipe(int fds[2]) {
    if (pipe(fds) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        fcntl(fds[i], F_SETFL, fcntl(fds[i], F_GETFL) | O_NONBLOCK);
        fcntl(fds[i], F_SETFD, FD_CLOEXEC);
    }
    return true;
}

}  // namespace

bool inputStart() {
    decoder = keys::Decoder(displayKeyDescription());
    if (!makePipe(reader.ready) || !makePipe(reader.stop)) return false;
    // Signals are for the program's thread; the reader only reads.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    bool started = true;
    try {
        reader.thread = std::thread(readLoop);
    } catch (...) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return started;
}

void inputStop() {
    if (!reader.thread.joinable()) return;
    ssize_t ignored = write(reader.stop[1], "s", 1);
    (void)ignored;
    reader.thread.join();
}

void inputPump(std::vector<backend::Arrival>& into) {
    // Keys typed while the screen cannot be shown would act unseen: they wait for it.
    if (displayTooSmall()) return;
    // The keying thread runs real-time and the reader does not: were the reader preempted
    // while it holds the lock, waiting for it could hold a key-down for milliseconds. What
    // is not taken now is taken at the next poll, the wake-up pipe left to say so, and a
    // lone Esc is not judged while bytes after it may still be waiting.
    std::unique_lock<std::mutex> hold(reader.lock, std::try_to_lock);
    if (!hold.owns_lock()) return;
    char drain[256];
    while (reader.ready[0] >= 0 && read(reader.ready[0], drain, sizeof drain) > 0) {
    }
    std::vector<Arrival> taken;
    taken.swap(reader.arrived);
    hold.unlock();
    for (const Arrival& a : taken) deliver(decoder.feed(a.bytes, a.atUs), into);
    deliver(decoder.expire(nowUs()), into);
}

void inputWait(uint64_t eventAt) {
    if (inputClosed() || signalsShutdown()) return;
    if (!displayTooSmall()) {
        std::lock_guard<std::mutex> hold(reader.lock);
        if (!reader.arrived.empty()) return; // held while the screen was too small
    }
    int timeout = -1;
    if (eventAt) timeout = msUntilCount(eventAt);
    if (uint64_t due = decoder.deadline()) {
        int ms = msUntilUs(due);
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    pollfd p[3] = {{reader.ready[0], POLLIN, 0}, {signalsWakeFd(), POLLIN, 0}, {listenFd(), POLLIN, 0}};
    poll(p, listenFd() >= 0 ? 3 : 2, timeout);
    signalsDrainWake();
}

// Whatever came before the end is still taken as keys first.
bool inputClosed() {
    if (reader.ended && !closed) {
        std::lock_guard<std::mutex> hold(reader.lock);
        closed = reader.arrived.empty() || displayTooSmall();
    }
    return closed;
}
