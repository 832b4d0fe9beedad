// The keyboard buffer: keys wait in order until read; trapped combinations never reach
// the program; the erase-TX-buffer key throws away whatever is still waiting.
#include <deque>
#include <set>
#include <utility>

#include "platform/backend.h"
#include "platform/pc/pc.h"
#include "platform/pc/scan_codes.h"

namespace {

std::deque<std::string> queue;
std::pair<int, int> traps[32];  // trap number -> (shift flags, scan code)
std::set<std::string> trapped;

// Shift flags of a trapped key, as the BIOS keeps them: either Shift, Ctrl, Alt.
constexpr int kShiftFlags = 3;
constexpr int kCtrlFlag = 4;
constexpr int kAltFlag = 8;

// The key string a BIOS delivers for a shifted function key F1..F10.
std::string keyStringOf(int shiftFlags, int scanCode) {
    int code = scanCode;
    if (scanCode >= scan::kF1 && scanCode <= scan::kF10) {
        int n = scanCode - scan::kF1;
        if (shiftFlags & kAltFlag)
            code = scan::kAltF1 + n;
        else if (shiftFlags & kCtrlFlag)
            code = scan::kCtrlF1 + n;
        else if (shiftFlags & kShiftFlags)
            code = scan::kShiftF1 + n;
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
