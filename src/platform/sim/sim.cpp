/*
 * Runs the program against a scripted world in which waits jump the clock instead of taking real
 * time. All state sits in the single Machine `m`: functions in `sim` fill its queues and settings
 * and read its records, while those in `backend` answer the program's calls. A wait moves the
 * clock to the next arrival or event, takeInput then hands over what has fallen due, and port
 * writes, tones, line changes and replies are recorded with the clock reading. A run ends by
 * exception, at the stop time or when nothing is left to wait for. Script a run after reset or
 * restart, since both replace `m` whole.
 */
#include "platform/sim/sim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <utility>

#include "net/net.h"
#include "platform/backend.h"
#include "platform/pc/pc.h"

namespace {

struct ScriptedKey {
    uint64_t at;
    std::string key;
};

struct ScriptedDatagram {
    uint64_t at;
    std::string bytes;
    std::string peer;
    size_t size;
};

struct Machine {
    uint64_t clock = 0;
    uint64_t stopAt = UINT64_MAX;
    std::deque<ScriptedKey> script;
    std::deque<ScriptedDatagram> datagrams;
    std::vector<sim::Datagram> replies;
    std::vector<sim::PortWrite> ports;
    std::vector<sim::ToneChange> tones;
    std::vector<sim::LineChange> lines;
    std::map<std::string, std::string> env;
    std::tm start{};
    bool serialFails = false;
    uint64_t lineCall = 0;  // counts every serial line change takes
    uint64_t lineSpread = 0;  // how much longer the slowest calls take, as the estimate says
    uint64_t unseenPath = 0;  // counts before each line change's call, which no estimate shows
    backend::LineCallSpan lastCall;  // in sixteenths
    std::map<size_t, uint64_t> slowCalls;  // by the number of the change: a longer call
    std::map<size_t, uint64_t> heldReturns;  // by the number of the change: a hold after it
    size_t lineCalls = 0;
    bool shutdown = false;
    uint64_t shutdownAt = UINT64_MAX;
    bool continued = false;
    int bells = 0;
    std::function<bool()> idleHook;
} m;

uint64_t countsOf(double ms) { return static_cast<uint64_t>(std::llround(ms * sim::kCountsPerMs)); }

// A target already past leaves the clock where it is. One later than stopAt puts the clock on
// stopAt and throws; one equal to it is still reached, so with a stop at 500 ms a key scripted for
// 500 ms arrives.
void advanceTo(uint64_t t) {
    if (t > m.stopAt) {
        m.clock = m.stopAt;
        throw sim::ScriptEnded{};
    }
    m.clock = std::max(m.clock, t);
}

}  // namespace

namespace sim {

namespace {
const std::string kFolder = "/vorn-sim";
}  // namespace

void reset() {
    // This must come first: it sets HOME, which the last line reads to make that folder on the
    // emptied disk.
    restart();
    internal::resetDisk(kFolder);
    makeFolder(m.env["HOME"]);
}

void restart() {
    platformReset();
    m = Machine{};
    // std::tm counts years from 1900 and months from 0, so clock 0 stands for 15 March 2024,
    // 14:05:09.
    m.start.tm_year = 2024 - 1900;
    m.start.tm_mon = 2;
    m.start.tm_mday = 15;
    m.start.tm_hour = 14;
    m.start.tm_min = 5;
    m.start.tm_sec = 9;
    m.env["HOME"] = kFolder + "/home";
}

std::string folder() { return kFolder; }

void keyAt(double ms, const std::string& key) {
    ScriptedKey k{countsOf(ms), key};
    // upper_bound puts a key behind those with the same time, so keys for one moment keep their
    // scripted order. The queue must stay sorted, because waitForKey and takeInput look only at
    // its front.
    auto pos = std::upper_bound(m.script.begin(), m.script.end(), k.at,
                                [](uint64_t at, const ScriptedKey& s) { return at < s.at; });
    m.script.insert(pos, k);
}

void typeAt(double ms, const std::string& text, double spacingMs) {
    // "CQ" at 100 ms with a spacing of 50 gives C at 100 ms and Q at 150 ms; with a spacing of 0
    // both fall due together, still in order.
    for (size_t i = 0; i < text.size(); ++i) keyAt(ms + spacingMs * i, std::string(1, text[i]));
}

void setStopMs(double ms) { m.stopAt = countsOf(ms); }

void datagramAt(double ms, const std::string& bytes, const std::string& peer, size_t size) {
    // A size of 0 stands for the real length: three bytes are reported as 3, or as 600 if 600 is
    // given.
    ScriptedDatagram d{countsOf(ms), bytes, peer, size ? size : bytes.size()};
    auto pos = std::upper_bound(m.datagrams.begin(), m.datagrams.end(), d.at,
                                [](uint64_t at, const ScriptedDatagram& s) { return at < s.at; });
    m.datagrams.insert(pos, d);
}

const std::vector<Datagram>& replies() { return m.replies; }

uint64_t now() { return m.clock; }
double nowMs() { return m.clock / kCountsPerMs; }
void advanceMs(double ms) { m.clock += countsOf(ms); }

const std::vector<PortWrite>& portWrites() { return m.ports; }
const std::vector<ToneChange>& toneChanges() { return m.tones; }
const std::vector<LineChange>& lineChanges() { return m.lines; }
void clearRecords() {
    m.ports.clear();
    m.tones.clear();
    m.lines.clear();
    internal::clearFileTouches();
}

void setDateTime(int year, int month, int day, int hour, int minute, int second) {
    m.start = std::tm{};
    m.start.tm_year = year - 1900;
    m.start.tm_mon = month - 1;
    m.start.tm_mday = day;
    m.start.tm_hour = hour;
    m.start.tm_min = minute;
    m.start.tm_sec = second;
    m.start.tm_isdst = -1;
}

void setEnv(const std::string& name, const std::string& value) { m.env[name] = value; }
void failSerial(bool fail) { m.serialFails = fail; }
void setLineCallMs(double ms, double spreadMs) {
    m.lineCall = countsOf(ms);
    m.lineSpread = countsOf(spreadMs);
}
void setUnseenLinePath(uint64_t counts) { m.unseenPath = counts; }
// The map is keyed by the change's number since restart: after 3 changes, n = 2 marks number 5,
// the third from now.
void slowLineCall(size_t n, double ms) { m.slowCalls[m.lineCalls + n] = countsOf(ms); }
void holdAfterLineCall(size_t n, double ms) { m.heldReturns[m.lineCalls + n] = countsOf(ms); }
void requestShutdown() { m.shutdown = true; }
void requestShutdownAt(double ms) { m.shutdownAt = countsOf(ms); }
void continueAfterStop() { m.continued = true; }
void setIdleHook(std::function<bool()> hook) { m.idleHook = std::move(hook); }
int bells() { return m.bells; }

const TextScreen& screen() { return textScreen(); }

Cell cell(int row, int col, int page) {
    const TextScreen& s = textScreen();
    return s.at(page < 0 ? s.visiblePage : page, row, col);
}

std::string rowText(int row, int page) {
    std::string out;
    for (int c = 1; c <= kCols; ++c) out += static_cast<char>(cell(row, c, page).ch);
    return out;
}

}  // namespace sim

namespace backend {

uint64_t clockCounts() { return m.clock; }
uint64_t clockSixteenths() { return m.clock * 16; }

// The earliest of the three times ends the wait, and an eventAt of 0 means no event. With counts
// 900, an event at 400 and a shutdown at 600, the clock goes to 400.
void waitUntil(uint64_t counts, uint64_t eventAt, const TextScreen&) {
    uint64_t target = counts;
    if (eventAt && eventAt < target) target = eventAt;
    if (m.shutdownAt > m.clock && m.shutdownAt < target) target = m.shutdownAt;
    advanceTo(target);
}

void waitForKey(uint64_t eventAt, const TextScreen&) {
    // The hook may script new input, so both queues are tested again below rather than remembered
    // from here.
    if (m.script.empty() && m.datagrams.empty() && m.idleHook && !m.idleHook())
        throw sim::ScriptEnded{};
    if (!m.script.empty() || !m.datagrams.empty()) {
        uint64_t next = UINT64_MAX;
        if (!m.script.empty()) next = m.script.front().at;
        if (!m.datagrams.empty()) next = std::min(next, m.datagrams.front().at);
        // A timer event due before the next arrival ends the wait early, with no input ready yet.
        advanceTo(eventAt ? std::min(next, eventAt) : next);
    } else if (eventAt) {
        advanceTo(eventAt);
    } else {
        throw sim::ScriptEnded{};
    }
}

// Keys and datagrams reach the program in the order they came.
void takeInput(std::vector<Arrival>& into) {
    for (;;) {
        bool key = !m.script.empty() && m.script.front().at <= m.clock;
        bool datagram = !m.datagrams.empty() && m.datagrams.front().at <= m.clock;
        // At equal times the key goes first.
        if (key && (!datagram || m.script.front().at <= m.datagrams.front().at)) {
            // An empty key is taken off the queue without being delivered, yet its time has
            // already ended a wait: it wakes the program with no key.
            if (!m.script.front().key.empty())
                into.push_back({Arrival::Kind::Key, m.script.front().key, 0, "", 0});
            m.script.pop_front();
        } else if (datagram) {
            ScriptedDatagram& d = m.datagrams.front();
            // The strings can be moved out because the entry is dropped straight afterwards.
            into.push_back({Arrival::Kind::Datagram, std::move(d.bytes), d.size, std::move(d.peer), 0});
            m.datagrams.pop_front();
        } else {
            return;
        }
    }
}

void localTime(std::tm& out) {
    std::tm t = m.start;
    // Whole elapsed seconds go into tm_sec and mktime carries them over: 14:05:09 after 60 s
    // becomes second 69, then 14:06:09.
    t.tm_sec += static_cast<int>(m.clock / pc::kFineClockHz);
    t.tm_isdst = -1;
    std::mktime(&t);
    out = t;
}

std::string environment(const char* name) {
    auto it = m.env.find(name);
    return it == m.env.end() ? "" : it->second;
}

void bell() { ++m.bells; }

bool serialConnect(int) { return !m.serialFails; }

// The line moves at the end of the call, as on a USB adapter whose control transfer must
// complete.
bool serialLine(int com, SerialLine line, bool on) {
    const size_t n = m.lineCalls++;
    auto slow = m.slowCalls.find(n);
    // Spent before `began` is taken, so this time stays outside the span that serialLastCall
    // reports.
    advanceTo(m.clock + m.unseenPath);
    m.lastCall.began = m.clock * 16;
    advanceTo(m.clock + (slow == m.slowCalls.end() ? m.lineCall : slow->second));
    m.lastCall.ended = m.clock * 16;
    m.lines.push_back({m.clock, com, static_cast<int>(line), on});
    auto held = m.heldReturns.find(n);
    // The hold comes after the end of the span and the record, so it delays the program without
    // changing either.
    if (held != m.heldReturns.end()) advanceTo(m.clock + held->second);
    return true;
}

bool serialPttLine(int com, SerialLine line, bool on) {
    // Takes no virtual time and leaves lineCalls alone, so the numbering of slow and held calls is
    // not shifted.
    m.lines.push_back({m.clock, com, static_cast<int>(line), on, true});
    return true;
}

void networkSend(const std::string& peer, const std::string& datagram) {
    m.replies.push_back({m.clock, peer, datagram});
}

LineCallSpan serialLastCall() { return m.lastCall; }

LineDelay serialDelay(int, SerialLine, bool) {
    // Built from the settings alone: unseen paths, slowed calls and holds do not show in it.
    const uint32_t call = static_cast<uint32_t>(m.lineCall);
    return {call, call, call + static_cast<uint32_t>(m.lineSpread)};
}

void sidetone(bool on, double hz) { m.tones.push_back({m.clock, on, hz}); }

void portWritten(int port, int value) { m.ports.push_back({m.clock, port, value}); }

std::vector<std::string> takeNotices() { return {}; }

bool endRequested() { return m.shutdown || m.clock >= m.shutdownAt; }

// Reading the flag also clears it, so one continueAfterStop is reported once.
bool serveStop(const TextScreen&) { return std::exchange(m.continued, false); }

[[noreturn]] void exitProgram(int code, const TextScreen&) { throw sim::ProgramEnded{code}; }

}  // namespace backend
