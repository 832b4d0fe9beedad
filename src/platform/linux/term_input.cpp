// Keyboard input: the terminal is read without blocking and its bytes decoded into PC keys.
// Keys typed while the program is busy wait in the terminal's buffer until the next read.
#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/backend.h"
#include "platform/linux/keys.h"
#include "platform/linux/terminal.h"

namespace {

constexpr uint64_t kCountsPerSecond = 1193182;

keys::Decoder decoder;
bool closed = false;

uint64_t nowUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void deliver(const std::vector<keys::Key>& decoded) {
    for (const keys::Key& k : decoded) {
        if (k.erase)
            keyboardErase();
        else
            keyboardDeliver(k.pc);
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

} // namespace

void inputPump() {
    while (!closed) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) break;
        if (p.revents & POLLIN) {
            char buf[4096];
            ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                deliver(decoder.feed(std::string_view(buf, static_cast<size_t>(n)), nowUs()));
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        }
        closed = true; // end of file, EIO or a hang-up: nobody is at the keyboard any more
    }
    deliver(decoder.expire(nowUs()));
}

void inputWait(uint64_t eventAt) {
    if (closed || signalsShutdown()) return;
    int timeout = -1;
    if (eventAt) timeout = msUntilCount(eventAt);
    if (uint64_t due = decoder.deadline()) {
        int ms = msUntilUs(due);
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {signalsWakeFd(), POLLIN, 0}};
    poll(p, signalsWakeFd() >= 0 ? 2 : 1, timeout);
    signalsDrainWake();
}

bool inputClosed() {
    return closed;
}
