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

// A key, or a request received from the network in its place among them.
struct Queued {
    std::string key;
    NetworkItemPtr item;
};

const std::string kNetworkKey{'\0', static_cast<char>(kNetworkKeyScan)};
// A non-breaking space typed (AltGr+Space on many layouts, easily hit for a space) is the
// space the operator meant, not the error sign its code 255 keys from a text.
const std::string kTypedNoBreakSpace = "\xFF";

std::deque<Queued> queue;
NetworkItemPtr taken;
std::pair<int, int> traps[32];  // trap number -> (shift flags, scan code)
std::set<std::string> trapped;
int networkHolds = 0;
uint32_t networkStops = 0;
std::vector<backend::Arrival> arrivals;  // kept, so that taking input allocates nothing

bool readable(const Queued& q) { return networkHolds == 0 || !q.item; }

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
    taken.reset();
    trapped.clear();
    for (auto& t : traps) t = {0, 0};
    networkHolds = 0;
    networkStops = 0;
}

void keyboardDeliver(const std::string& pcKey) {
    if (pcKey == kTypedNoBreakSpace)
        queue.push_back({" ", nullptr});
    else if (!pcKey.empty())
        queue.push_back({pcKey, nullptr});
}

void keyboardDeliverNetwork(NetworkItemPtr item) {
    if (item) queue.push_back({kNetworkKey, std::move(item)});
}

// A logger whose text is thrown away unkeyed gets the answer an abort gives its reply.
void keyboardErase() {
    const bool receivedText = std::any_of(queue.begin(), queue.end(),
                                          [](const Queued& q) { return q.item && q.item->kind == net::Kind::Text; });
    queue.clear();
    const uint32_t before = networkStops++;
    if (receivedText) receivedTextStopped(before);
}

bool isNetworkKey(const std::string& key) { return key == kNetworkKey; }

NetworkItemPtr keyboardTakeNetwork() { return std::move(taken); }

size_t keyboardDropNetwork(bool (*matches)(const NetworkItem& item)) {
    size_t before = queue.size();
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [&](const Queued& q) { return q.item && matches(*q.item); }),
                queue.end());
    ++networkStops;
    return before - queue.size();
}

void keyboardEachNetwork(const std::function<void(const NetworkItem& item)>& visit) {
    for (const Queued& q : queue)
        if (q.item) visit(*q.item);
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
    auto it = std::find_if(queue.begin(), queue.end(),
                           [&](const Queued& q) { return !q.item && q.key == key; });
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
bool keyWaiting() { return anyReadable(); }

std::string readKey() {
    if (!anyReadable()) takeWaitingInput();
    for (auto it = queue.begin(); it != queue.end();) {
        if (!readable(*it)) {
            ++it;
            continue;
        }
        Queued q = std::move(*it);
        it = queue.erase(it);
        if (q.item) {
            taken = std::move(q.item);
            return q.key;
        }
        if (!trapped.count(q.key)) return q.key;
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
