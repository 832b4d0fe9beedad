// The keyboard buffer: keys wait in order until read; trapped combinations never reach
// the program; the erase-TX-buffer key throws away whatever is still waiting.
#include <deque>
#include <set>
#include <utility>

#include "platform/backend.h"
#include "platform/pc/pc.h"

namespace {

std::deque<std::string> queue;
std::pair<int, int> traps[32];  // trap number -> (shift flags, scan code)
std::set<std::string> trapped;

// The key string a BIOS delivers for a shifted function key (F1..F10 scan 59..68).
std::string keyStringOf(int shiftFlags, int scanCode) {
    int code = scanCode;
    if (scanCode >= 59 && scanCode <= 68) {
        if (shiftFlags & 8)
            code = 104 + scanCode - 59;
        else if (shiftFlags & 4)
            code = 94 + scanCode - 59;
        else if (shiftFlags & 3)
            code = 84 + scanCode - 59;
    }
    return std::string(1, '\0') + static_cast<char>(code);
}

}  // namespace

void resetKeyboard() {
    queue.clear();
    trapped.clear();
    for (auto& t : traps) t = {0, 0};
}

void keyboardDeliver(const std::string& pcKey) {
    if (!pcKey.empty()) queue.push_back(pcKey);
}

void keyboardErase() { queue.clear(); }

void trapKey(int n, int shiftFlags, int scanCode) {
    if (n >= 0 && n < 32) traps[n] = {shiftFlags, scanCode};
}

void enableKeyTrap(int n) {
    if (n >= 0 && n < 32 && traps[n].second != 0)
        trapped.insert(keyStringOf(traps[n].first, traps[n].second));
}

std::string readKey() {
    backend::pumpKeys();
    while (!queue.empty()) {
        std::string key = std::move(queue.front());
        queue.pop_front();
        if (!trapped.count(key)) return key;
    }
    return "";
}

void idleUntilKey() {
    if (!queue.empty()) return;
    backend::pumpKeys();
    if (!queue.empty()) return;
    backend::waitForKey(timerEventAt());
}
