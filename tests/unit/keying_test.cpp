// Patterns keyed on the line with sidetone, as port writes with their times, and what the
// locked key, the sound switch and the RX/TX switch do to the two ports.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "net/net.h"
#include "port_record.h"

namespace {

struct Step {
    char kind; // 'D' key down, 'U' silence, 'P' a dah-long pause that ends with a key-up write
    long ms;
};

std::vector<Write> timeline(const std::vector<Step>& steps, bool sound = true) {
    std::vector<Write> out;
    long t = 0;
    for (const Step& s : steps) {
        if (s.kind == 'D') keyedElement(out, t, s.ms, sound);
        t += s.ms;
        if (s.kind == 'P') out.push_back({t, kLcr2, 0x03});
    }
    return out;
}

long total(const std::vector<Step>& steps) {
    long t = 0;
    for (const Step& s : steps)
        t += s.ms;
    return t;
}

class Keying : public VornTest {
  protected:
    void SetUp() override {
        VornTest::SetUp();
        startUpOnly();
        t0 = sim::now();
    }
    void fromNow() {
        sim::clearRecords();
        t0 = sim::now();
    }
    void expectWrites(const std::vector<Write>& expected, const std::string& what = "") {
        EXPECT_EQ(writesSince(t0), expected) << what;
    }
    uint64_t t0 = 0;
};

constexpr Step D77{'D', 77}, D231{'D', 231}, U77{'U', 77}, U231{'U', 231};

TEST_F(Keying, PatternsAt15Wpm) {
    struct Case {
        const char* name;
        std::string key;
        std::function<void()> setUp;
        std::vector<Step> steps;
        bool sound;
    } cases[] = {
        {"E", "E", nullptr, {D77, U231}, true},
        {"I", "I", nullptr, {D77, U77, D77, U231}, true},
        {"A", "A", nullptr, {D77, U77, D231, U231}, true},
        {"BK with its pause",
         keys::ctrl('B'),
         nullptr,
         {D231,
          U77,
          D77,
          U77,
          D77,
          U77,
          D77,
          U77,
          {'P', 231},
          U77,
          D231,
          U77,
          D77,
          U77,
          D231,
          U231},
         true},
        {"a blank ends the pattern",
         "!",
         [] { st.morseTable[2] = "S S"; },
         {D77, U77, {'U', 539}},
         true},
        {"space", " ", nullptr, {{'U', 539}}, true},
        {"empty pattern", ":", nullptr, {U231}, true},
        {"other letters key nothing",
         "!",
         [] { st.morseTable[2] = "SxlL"; },
         {D77, U77, U77, U77, D231, U231},
         true},
        {"BackSpace: the error sign, then the gap of the empty outer pattern",
         keys::kBackSpace,
         nullptr,
         {D77, U77, D77, U77, D77, U77, D77, U77, D77, U77, D77, U77, D77, U77, D77, U231, U231},
         true},
        {"Ctrl/T keys nothing", keys::ctrl('T'), nullptr, {U231}, true},
        {"no sidetone", "E", [] { st.soundOn = false; }, {D77, U231}, false},
        {"RX mode", "E", [] { st.transmitOn = st.soundOn = false; }, {}, true},
    };
    for (const Case& c : cases) {
        sim::reset();
        resetStation();
        startUpOnly();
        if (c.setUp) c.setUp();
        fromNow();
        press({c.key});
        expectWrites(timeline(c.steps, c.sound), c.name);
        EXPECT_EQ(msSince(t0), total(c.steps)) << c.name;
    }
}

TEST_F(Keying, SidetoneAndSerialLineFollowTheKey) {
    press({"A"});
    const double hz = 1193182.0 / 1487;
    const std::vector<std::pair<long, bool>> edges = {
        {0, true}, {77, false}, {154, true}, {385, false}};
    ASSERT_EQ(sim::toneChanges().size(), edges.size());
    ASSERT_EQ(sim::lineChanges().size(), edges.size());
    for (size_t i = 0; i < edges.size(); ++i) {
        const sim::ToneChange& tone = sim::toneChanges()[i];
        const sim::LineChange& line = sim::lineChanges()[i];
        EXPECT_EQ(tone.at - t0, edges[i].first * 1193u) << i;
        EXPECT_EQ(tone.on, edges[i].second) << i;
        EXPECT_DOUBLE_EQ(tone.hz, hz) << i;
        EXPECT_EQ(line.at - t0, edges[i].first * 1193u) << i;
        EXPECT_EQ(line.com, 2);
        EXPECT_EQ(line.line, 0) << "TXD break keys the line";
        EXPECT_EQ(line.on, edges[i].second) << i;
    }
}

TEST_F(Keying, EachPortAndLineKeysItsOwnControlLine) {
    struct Case {
        int port, mask, com, line, up, down;
    } cases[] = {
        {0x3FB, 0x40, 1, 0, 0x03, 0x43}, {0x2FC, 0x02, 2, 2, 0x00, 0x02},
        {0x3EC, 0x01, 3, 1, 0x00, 0x01}, {0x2EC, 0x02, 4, 2, 0x00, 0x02},
        {0x2FB, 0x40, 2, 0, 0x03, 0x43},
    };
    for (const Case& c : cases) {
        sim::reset();
        resetStation();
        startUp();
        st.keyingPort = static_cast<int16_t>(c.port);
        st.keyingMask = static_cast<int16_t>(c.mask);
        connectSerialPort(st.keyingPort);
        initKeyingLine();
        fromNow();
        press({"E"});
        std::string what = "port " + std::to_string(c.port);
        EXPECT_EQ(writesSince(t0),
                  (std::vector<Write>{
                      {0, kGate, 3}, {0, c.port, c.down}, {77, c.port, c.up}, {77, kGate, 0}}))
            << what;
        ASSERT_EQ(sim::lineChanges().size(), 2u) << what;
        for (int i = 0; i < 2; ++i) {
            const sim::LineChange& l = sim::lineChanges()[i];
            EXPECT_EQ(l.com, c.com) << what;
            EXPECT_EQ(l.line, c.line) << what;
            EXPECT_EQ(l.on, i == 0) << what;
            EXPECT_EQ(l.at - t0, i == 0 ? 0u : 77u * 1193) << what;
        }
    }
}

TEST_F(Keying, SidetoneDivisorRoundsDown) {
    struct Case {
        int hz, low, high;
    } cases[] = {{800, 0xCF, 0x05},
                 {20, 0x6C, 0xE8},
                 {20000, 0x3B, 0x00},
                 {1000, 0xA6, 0x04},
                 {19, 0xA7, 0xF4}};
    for (const Case& c : cases) {
        fromNow();
        st.toneHz = static_cast<int16_t>(c.hz);
        setToneFrequency();
        expectWrites({{0, 0x43, 0xB6}, {0, 0x42, c.low}, {0, 0x42, c.high}},
                     std::to_string(c.hz) + " Hz");
    }
}

TEST_F(Keying, TheNextElementReleasesALockedKey) {
    press({keys::alt('l')});
    EXPECT_TRUE(st.keyLocked);
    EXPECT_EQ(rowAt(1, 50, 18), "LOCKED KEY - Alt/L");
    fromNow();
    press({"E"});
    std::vector<Write> e = {{0, kLcr2, 0x03}, {0, kGate, 0}};
    keyedElement(e, 0, 77);
    expectWrites(e);
    EXPECT_FALSE(st.keyLocked);
    EXPECT_EQ(rowAt(1, 50, 18), std::string(18, ' '));
    EXPECT_EQ(rowAt(1, 70, 9), "Freq 800 ");
    EXPECT_EQ(rowAt(3, 1, 2), "E ");
    EXPECT_EQ(cursorRow(), 3);
    EXPECT_EQ(cursorCol(), 2) << "typing continues where it was";
}

// A stop (job control) has released the key at the port's back; at the continue the locked
// key is released the program's own way too, so that the screen says so and nothing keys
// it again. A continue with no locked key changes nothing.
TEST_F(Keying, AContinueAfterAStopReleasesALockedKeyAndShowsIt) {
    press({"E", keys::alt('l')});
    ASSERT_TRUE(st.keyLocked);
    ASSERT_EQ(rowAt(1, 50, 18), "LOCKED KEY - Alt/L");
    const int row = cursorRow(), col = cursorCol();
    fromNow();
    sim::continueAfterStop();
    press({});
    expectWrites({{0, kLcr2, 0x03}, {0, kGate, 0}});
    EXPECT_FALSE(st.keyLocked);
    EXPECT_EQ(rowAt(1, 50, 18), std::string(18, ' '));
    EXPECT_EQ(cursorRow(), row);
    EXPECT_EQ(cursorCol(), col);

    fromNow();
    sim::continueAfterStop();
    press({});
    expectWrites({});
    press({"E"});
    EXPECT_FALSE(st.keyLocked);
}

TEST_F(Keying, LockedKeyThroughInsAndDel) {
    struct Case {
        std::string key;
        std::vector<Write> writes;
        bool locked, soundOn, transmitOn;
    } cases[] = {
        {keys::alt('l'), {{0, kGate, 3}, {0, kLcr2, 0x43}}, true, true, true},
        {keys::kIns, {{0, kGate, 0}}, true, false, true},
        {keys::kIns, {{0, kGate, 3}}, true, true, true},
        {keys::kDel, {}, true, false, false},
        {keys::kIns, {}, true, false, false},
        {"E", {}, true, false, false},
        {keys::kDel, {}, true, true, true},
        {keys::kDel, {}, true, false, false},
        {keys::alt('l'), {{0, kLcr2, 0x03}, {0, kGate, 0}}, false, false, false},
        {keys::alt('l'), {{0, kLcr2, 0x43}}, true, false, false},
    };
    int step = 0;
    for (const Case& c : cases) {
        fromNow();
        press({c.key});
        expectWrites(c.writes, "step " + std::to_string(step));
        EXPECT_EQ(st.keyLocked, c.locked) << "step " << step;
        EXPECT_EQ(st.soundOn, c.soundOn) << "step " << step;
        EXPECT_EQ(st.transmitOn, c.transmitOn) << "step " << step;
        EXPECT_EQ(msSince(t0), 0) << "step " << step;
        ++step;
    }
    EXPECT_EQ(rowAt(1, 50, 18), "LOCKED KEY - Alt/L");
}

TEST_F(Keying, KeysTypedWhileKeyingWaitTheirTurn) {
    sim::typeAt(sim::nowMs(), "ET", 10);
    press({});
    std::vector<Write> e;
    keyedElement(e, 0, 77);
    keyedElement(e, 308, 231);
    expectWrites(e);
    EXPECT_EQ(rowAt(3, 1, 3), "ET ");
}

void sendTFromTheTimer() {
    disarmTimerEvent();
    st.keyString.assign(1, 'T');
    st.keyCode = 'T';
    dispatchCharacter();
}

// A key-down and the gap after it hold the event: a transmission that falls due during the
// fourth dah of 0 starts once that dah and its element gap are over, so its first mark
// never runs into ours, and the fifth dah follows after the nested character's own gap.
TEST_F(Keying, ATimerEventDuringAKeyDownRunsBetweenElementsAndTheCharacterGoesOn) {
    armTimerEvent(1, sendTFromTheTimer);
    press({"0"});
    std::vector<Write> e;
    for (long at : {0, 308, 616, 924})
        keyedElement(e, at, 231);
    keyedElement(e, 1232, 231);  // T, nested
    keyedElement(e, 1694, 231);  // the fifth dah of 0
    expectWrites(e);
    EXPECT_EQ(sim::now(), t0 + (1925 + 231) * 1193);
    EXPECT_EQ(rowAt(3, 1, 3), "0T ");
}

} // namespace

// The keying line's changes (COM2, TXD break), in fine-clock counts after the first.
std::vector<int64_t> lineEdges() {
    std::vector<int64_t> out;
    for (const sim::LineChange& l : sim::lineChanges())
        if (l.com == 2 && l.line == 0) out.push_back(static_cast<int64_t>(l.at));
    for (size_t i = out.size(); i-- > 0;)
        out[i] -= out[0];
    return out;
}

std::vector<int64_t> countsOf(const std::vector<long>& ms) {
    std::vector<int64_t> out;
    for (long m : ms)
        out.push_back(m * 1193);
    return out;
}

// A and N typed ahead at 15 wpm, their edges in ms after the first.
const std::vector<long> kAN = {0, 77, 154, 385, 616, 847, 924, 1001};

// On a port whose line calls take 1 ms (a USB adapter; the line moves as the call ends),
// every line change of a transmission is due the specified time after the one before, so
// the port's delay comes out of every element. A call that is late by less than the stall
// threshold moves only its own edge: the gap after it is shorter and the timeline holds. A
// stalled call starts the timeline again from the moment the line moved: the elements
// after it are whole, none is cut short to catch up.
TEST_F(Keying, OneTimelinePerTransmissionOnASlowPort) {
    struct Case {
        const char* name;
        size_t slowCall;  // which line change is slow; 0: none
        double callMs;    // how long it takes
        bool restarts;
    } cases[] = {
        {"steady calls", 0, 1, false},
        {"a key-down's call stalls 5 ms", 2, 6, true},
        {"a key-up's call stalls 5 ms", 1, 6, true},
        {"a key-up's call takes three times as long as the others", 1, 2.8, false},
        {"a key-up's call comes 1.9 ms late", 3, 2.9, false},
    };
    for (const Case& c : cases) {
        sim::setLineCallMs(1);
        sim::advanceMs(100);
        if (c.slowCall) sim::slowLineCall(c.slowCall, c.callMs);
        fromNow();
        const uint64_t typed = sim::now();
        press({"A", "N"});
        std::vector<int64_t> expected = countsOf(kAN);
        const int64_t extra = std::llround(c.callMs * sim::kCountsPerMs) - std::llround(sim::kCountsPerMs);
        if (c.slowCall)
            for (size_t i = c.slowCall; i < (c.restarts ? expected.size() : c.slowCall + 1); ++i)
                expected[i] += extra;
        EXPECT_EQ(lineEdges(), expected) << c.name;
        ASSERT_FALSE(sim::lineChanges().empty());
        EXPECT_EQ(sim::lineChanges()[0].at, typed + 1193) << c.name << ": the first call at once";
    }
}

TEST_F(Keying, TheTimelineStartsAgainWhenTheTextRunsDry) {
    sim::setLineCallMs(1);
    fromNow();
    sim::keyAt(sim::nowMs() + 10, "E");
    sim::keyAt(sim::nowMs() + 2000, "E");
    press({});
    const std::vector<sim::LineChange>& l = sim::lineChanges();
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[1].at - l[0].at, 77u * 1193);
    EXPECT_EQ(l[2].at - t0, static_cast<uint64_t>(std::llround(2000 * sim::kCountsPerMs)) + 1193)
        << "the second E is keyed as it arrives";
    EXPECT_EQ(l[3].at - l[2].at, 77u * 1193);
}

// A late key-down shortens the mark after it by no more than the port's own spread (the
// 99th percentile of its calls over their median): the rest of the lateness comes out of
// the gap after the mark, and every later edge keeps its deadline. Only lateness past the
// stall threshold and the spread starts the timeline again.
TEST_F(Keying, ALateKeyDownShortensItsMarkByNoMoreThanThePortsSpread) {
    struct Case {
        const char* name;
        double lateMs, spreadMs;
        bool restarts;
    } cases[] = {
        {"calls that do not vary: the mark whole", 0.5, 0, false},
        {"a spread of 0.2 ms", 0.5, 0.2, false},
        {"a spread larger than the lateness: the key-up on its deadline", 0.5, 1, false},
        {"2.3 ms late on a steady port: a stall", 2.3, 0, true},
        {"2.3 ms late where the calls spread by 1 ms", 2.3, 1, false},
    };
    for (const Case& c : cases) {
        sim::reset();
        resetStation();
        startUpOnly();
        sim::setLineCallMs(1, c.spreadMs);
        sim::advanceMs(100);
        sim::slowLineCall(2, 1 + c.lateMs);
        fromNow();
        press({"A", "N"});
        const std::vector<int64_t> e = lineEdges();
        ASSERT_EQ(e.size(), 8u) << c.name;
        const int64_t late = std::llround((1 + c.lateMs) * sim::kCountsPerMs) - std::llround(sim::kCountsPerMs);
        const int64_t spread = std::llround(c.spreadMs * sim::kCountsPerMs);
        EXPECT_EQ(e[2], 154 * 1193 + late) << c.name;
        if (c.restarts) {
            for (size_t i = 3; i < e.size(); ++i)
                EXPECT_EQ(e[i] - e[2], (kAN[i] - kAN[2]) * 1193) << c.name << " " << i;
            continue;
        }
        EXPECT_EQ(e[3] - e[2], 231 * 1193 - std::min(late, spread)) << c.name;
        for (size_t i = 4; i < e.size(); ++i) EXPECT_EQ(e[i], kAN[i] * 1193) << c.name << " " << i;
    }
}

// Neither a first key-down that comes late nor a hold after a call costs an element. The
// first key-down fixes its transmission's timeline: its deadline was only the best guess of
// how long the work before it would take. A hold after a call has ended (the program
// preempted on its way back) came after the line moved: the mark stays as it was keyed, and
// a hold past the stall threshold starts nothing again.
TEST_F(Keying, ALateFirstCallOrAHoldAfterACallCostsNoElement) {
    struct Case {
        const char* name;
        std::function<void()> disturb;
    } cases[] = {
        {"the first call 0.5 ms late", [] { sim::slowLineCall(0, 1.5); }},
        {"the first call 1.9 ms late", [] { sim::slowLineCall(0, 2.9); }},
        {"0.5 ms held after a key-down's call", [] { sim::holdAfterLineCall(2, 0.5); }},
        {"3 ms held after a key-down's call", [] { sim::holdAfterLineCall(2, 3); }},
    };
    for (const Case& c : cases) {
        sim::reset();
        resetStation();
        startUpOnly();
        sim::setLineCallMs(1);
        sim::advanceMs(100);
        c.disturb();
        fromNow();
        press({"A", "N"});
        EXPECT_EQ(lineEdges(), countsOf(kAN)) << c.name;
    }
}

// The path from a wait's end to the line call, which no estimate of the port shows, is
// learnt from how late the line moves, for each kind of wait on its own: from the first
// change after each kind of wait on, every edge is on its deadline, also after the word
// gap, which comes only a few dozen times a text.
TEST_F(Keying, APathTheEstimateDoesNotShowIsLearntFromTheFirstChangeOfEachKind) {
    std::vector<int64_t> edges[2];
    for (uint64_t unseen : {0, 2}) {
        sim::reset();
        resetStation();
        startUpOnly();
        sim::setLineCallMs(1);
        sim::setUnseenLinePath(unseen);
        sim::advanceMs(100);
        fromNow();
        press({"A", "E", " ", "A", "E", " ", "A", "E"});
        edges[unseen > 0] = lineEdges();
    }
    ASSERT_EQ(edges[0].size(), 18u);
    ASSERT_EQ(edges[1].size(), edges[0].size());
    // A, E and the second A's first key-down, after the word gap, have shown every kind once.
    for (size_t i = 8; i < edges[0].size(); ++i)
        EXPECT_EQ(edges[1][i], edges[0][i]) << "edge " << i;
}

// A logger's datagram that comes while a character is keyed is taken inside the wait that
// follows it, where the time is, and not between the gap's end and the next key-down.
TEST_F(Keying, ADatagramIsTakenInsideTheWaitsOfACharacter) {
    fromNow();
    sim::keyAt(sim::nowMs(), "T");
    sim::datagramAt(sim::nowMs() + 50, "\x1b" "6");
    sim::setStopMs(sim::nowMs() + 300);  // after T's dah, inside its character gap
    press({});
    EXPECT_EQ(networkCounts().accepted, 1u) << "read in the character gap's wait";
}
