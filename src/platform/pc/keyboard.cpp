// The keyboard buffer: keys wait in order until read; trapped combinations never reach
// the program; the erase-TX-buffer key throws away whatever is still waiting. Requests
// received from the network wait in the same queue, in arrival order with typed keys.
#include <algorithm>
#include <deque>
#include <set>
#include <utility>

#include "net/net.h"
#include "platform/backend.h"
#include "platform/pc/pc.h"
#include "platform/pc/scan_codes.h"
#include "platform/pc/video.h"

namespace {

std::deque<std::string> queue;
std::pair<int, int> traps[32];  // trap number -> (shift flags, scan code)
std::set<std::string> trapped;
int networkHolds = 0;
uint32_t networkStops = 0;
std::vector<backend::Arrival> arrivals;  // kept, so that taking input allocates nothing

bool readable(const std::string& key) { return networkHolds == 0 || !isNetworkKey(key); }

bool anyReadable() { return std::any_of(queue.begin(), queue.end(), readable); }

// The key string a BIOS delivers for a shifted function key F1..F10.
std::string keyStringOf(int shiftFlags, int scanCode) {
    int code = scanCode;
    if (scanCode >= scan::kF1 && scanCode <= scan::kF10) {
        int n = scanCode - scan::kF1;
        if (shiftFlags & scan::kAltFlag)
            code = scan::kAltF1 + n;
        else if (shiftFlags & scan::kCtrlFlag)
            code = scan::kCtrlF1 + n;
        else if (shiftFlags & (scan::kLeftShiftFlag | scan::kRightShiftFlag))
            code = scan::kShiftF1 + n;
    }
    return std::string(1, '\0') + static_cast<char>(code);
}

}  // namespace

void resetKeyboard() {
    queue.clear();
    trapped.clear();
    for (auto& t : traps) t = {0, 0};
    networkHolds = 0;
    networkStops = 0;
}

void keyboardDeliver(const std::string& pcKey) {
    if (!pcKey.empty()) queue.push_back(pcKey);
}

void keyboardErase() {
    queue.clear();
    ++networkStops;
}

bool isNetworkKey(const std::string& key) {
    return key.size() >= 3 && key[0] == '\0' && static_cast<unsigned char>(key[1]) == kNetworkKeyScan;
}

size_t keyboardDropNetwork(bool (*matches)(const std::string& key)) {
    size_t before = queue.size();
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [&](const std::string& k) { return isNetworkKey(k) && matches(k); }),
                queue.end());
    ++networkStops;
    return before - queue.size();
}

size_t keyboardCountNetwork(bool (*matches)(const std::string& key), size_t& bytes) {
    size_t n = 0;
    bytes = 0;
    for (const std::string& k : queue) {
        if (!isNetworkKey(k) || !matches(k)) continue;
        ++n;
        bytes += k.size();
    }
    return n;
}

uint32_t networkStopCount() { return networkStops; }

// Keys and datagrams in the order they came; a datagram's request is read by the network
// layer, which queues what it asks for behind the keys before it.
void takeWaitingInput() {
    arrivals.clear();
    backend::takeInput(arrivals);
    for (const backend::Arrival& a : arrivals) {
        switch (a.kind) {
        case backend::Arrival::Kind::Key: keyboardDeliver(a.bytes); break;
        case backend::Arrival::Kind::Erase: keyboardErase(); break;
        case backend::Arrival::Kind::Datagram: networkReceive(a.bytes, a.size, a.peer); break;
        case backend::Arrival::Kind::Lost: networkLost(a.lost); break;
        }
    }
    showMachineNotices();
}

bool keyboardTake(const std::string& key) {
    takeWaitingInput();
    auto it = std::find(queue.begin(), queue.end(), key);
    if (it == queue.end()) return false;
    queue.erase(it);
    return true;
}

void holdNetworkKeys(bool hold) { networkHolds += hold ? 1 : (networkHolds > 0 ? -1 : 0); }

void trapKey(int n, int shiftFlags, int scanCode) {
    if (n >= 0 && n < 32) traps[n] = {shiftFlags, scanCode};
}

void enableKeyTrap(int n) {
    if (n >= 0 && n < 32 && traps[n].second != 0)
        trapped.insert(keyStringOf(traps[n].first, traps[n].second));
}

// What came is taken only when nothing readable waits: a key taken in inside a wait is read
// without asking the machine again.
std::string readKey() {
    if (!anyReadable()) takeWaitingInput();
    for (auto it = queue.begin(); it != queue.end();) {
        if (!readable(*it)) {
            ++it;
            continue;
        }
        std::string key = std::move(*it);
        it = queue.erase(it);
        if (!trapped.count(key)) return key;
    }
    return "";
}

void idleUntilInputOrCount(uint64_t counts) {
    takeWaitingInput();
    backend::waitForKey(counts, textScreen());
}

// The caller has just read the queue empty; input that came since wakes the wait at once.
void idleUntilKey() {
    if (anyReadable()) return;
    backend::waitForKey(timerEventAt(), textScreen());
}
