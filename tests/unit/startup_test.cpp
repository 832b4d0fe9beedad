// Start-up without a configuration file, the working screen it leaves, the main loop's
// upper-casing and key handling, trapped keys and the held timer event.
#include <string>
#include <vector>

#include "fixture.h"
#include "port_record.h"

namespace {

class StartUp : public VornTest {};

// The built-in settings, as the first screen and the first keyed elements show them.
TEST_F(StartUp, BuiltInSettingsShowOnTheFirstScreenAndInTheFirstKeyedElements) {
    startUpOnly();
    // 15 wpm and 800 Hz, which are also the normal values Home and End return to; sound on,
    // TX mode, no log field and no locked key; typing in the accent colour.
    EXPECT_EQ(rowAt(25, 1, 8), "Wpm 15.0");
    EXPECT_EQ(rowAt(1, 70, 8), "Freq 800");
    EXPECT_EQ(rowAt(25, 52, 6), "RX/TX ");
    EXPECT_EQ(rowAt(1, 36, 34), std::string(34, ' '));
    EXPECT_EQ(colourAt(2, 1), 7);
    EXPECT_EQ(currentColour(), 14);
    press({keys::kRight, keys::kUp, keys::kHome, keys::kEnd});
    EXPECT_EQ(rowAt(25, 1, 8), "Wpm 15.0");
    EXPECT_EQ(rowAt(1, 70, 8), "Freq 800");

    // Nothing is keyed or sounded until a key comes: no beacon, the key not locked.
    sim::clearRecords();
    sim::setStopMs(sim::nowMs() + 10000);
    press({});
    sim::setStopMs(1e9);
    EXPECT_TRUE(keyMarks().empty());
    for (const sim::ToneChange& t : sim::toneChanges())
        EXPECT_FALSE(t.on);

    // E, a word space, E: dits of 77 ms keyed on COM2's TXD by a break (line control 43h
    // down, 03h up), the speaker gate opened and put back to 0; a character gap of 231 ms
    // after each, a word space of 539 ms. The log is off: nothing is logged.
    std::string log = st.logBuffer;
    uint64_t t0 = sim::now();
    press({"e", " ", "e"});
    std::vector<Write> e;
    keyedElement(e, 0, 77);
    keyedElement(e, 77 + 231 + 539, 77);
    EXPECT_EQ(writesSince(t0), e);
    EXPECT_EQ(msSince(t0), 77 + 231 + 539 + 77 + 231);
    EXPECT_EQ(st.logBuffer, log);

    // Nor does leaving ask about saving it.
    press({keys::kEsc, "y", keys::kEnter});
    for (int r = 1; r <= 25; ++r)
        EXPECT_EQ(row(r).find("save"), std::string::npos) << r;
}

TEST_F(StartUp, ReleasesTheLineTwiceThenProgramsTheSidetone) {
    startUp();
    std::vector<Write> expected = {
        {0, kLcr2, 0x03}, {0, kGate, 0},   {0, kGate, 0} /* the missing file's error trap */,
        {0, kLcr2, 0x03}, {0, kGate, 0},   {0, 0x43, 0xB6},
        {0, 0x42, 0xCF},  {0, 0x42, 0x05},
    };
    EXPECT_EQ(writesSince(0), expected);
    ASSERT_FALSE(sim::lineChanges().empty());
    for (const sim::LineChange& c : sim::lineChanges()) {
        EXPECT_EQ(c.com, 2);
        EXPECT_FALSE(c.on) << "opening the port never keys the transmitter";
    }
    for (const sim::ToneChange& t : sim::toneChanges())
        EXPECT_FALSE(t.on);
}

TEST_F(StartUp, DrawsTheWorkingScreen) {
    startUpOnly();
    const std::string title = "Welcome to VORN Vers. 4.0 by QX6ZRV";
    EXPECT_EQ(rowAt(1, 1, 35), title);
    for (int c = 1; c <= 35; ++c)
        EXPECT_EQ(colourAt(1, c), 3) << "column " << c;
    EXPECT_EQ(rowAt(1, 36, 34), std::string(34, ' '));
    EXPECT_EQ(rowAt(1, 70, 11), "Freq 800   ");
    for (int c = 70; c <= 78; ++c)
        EXPECT_EQ(colourAt(1, c), 7) << "column " << c;

    const std::string missing = "Configuration file was not available in this directory.";
    EXPECT_EQ(row(2), missing + std::string(80 - missing.size(), ' '));
    for (size_t c = 1; c <= missing.size(); ++c)
        EXPECT_EQ(colourAt(2, c), 7);

    const std::string bottom =
        "Wpm 15.0 (chr:s/min  75.0) < Left Home Right > Del RX/TX  Alt/F File  Esc  STOP";
    EXPECT_EQ(row(25), bottom + " ");
    for (int c = 1; c <= 80; ++c)
        EXPECT_EQ(colourAt(25, c), 7) << "column " << c;
    for (int r = 3; r <= 24; ++r)
        EXPECT_EQ(row(r), std::string(80, ' ')) << "row " << r;

    EXPECT_EQ(cursorRow(), 3);
    EXPECT_EQ(cursorCol(), 1);
    EXPECT_EQ(currentColour(), 14);
    EXPECT_EQ(sim::screen().visiblePage, 0);
    EXPECT_TRUE(sim::screen().cursorVisible);
    EXPECT_EQ(sim::screen().cursorFirstLine, 1);
    EXPECT_EQ(sim::screen().cursorLastLine, 12);
}

TEST_F(StartUp, LogBufferHoldsOnlyTheHeaderBeforeTheFirstKey) {
    startUpOnly();
    EXPECT_FALSE(st.stampDate.empty());
    EXPECT_FALSE(st.stampTime.empty());
    EXPECT_EQ(st.logBuffer, "Log opened " + st.stampDate + " " + st.stampTime + "\r");
}

TEST_F(StartUp, UpperCaseMap) {
    std::vector<std::pair<int, int>> pairs = {
        {129, 154}, {130, 144}, {131, 182}, {132, 142}, {133, 183}, {134, 143}, {135, 128},
        {136, 210}, {137, 211}, {138, 212}, {139, 216}, {140, 215}, {141, 222}, {145, 146},
        {147, 226}, {148, 153}, {149, 227}, {150, 234}, {151, 235}, {152, 89},  {155, 157},
        {160, 181}, {161, 214}, {162, 224}, {163, 233}, {164, 165}, {166, 65},  {167, 79},
        {198, 199}, {228, 229}, {231, 232}, {236, 237},
    };
    for (int c = 'a'; c <= 'z'; ++c)
        pairs.push_back({c, c - 32});
    for (int c = 0; c < 256; ++c) {
        bool mapped = false;
        for (const auto& [from, to] : pairs) {
            if (from != c) continue;
            EXPECT_EQ(upperCaseOf(static_cast<unsigned char>(c)), to) << "code " << c;
            mapped = true;
        }
        if (!mapped) {
            EXPECT_EQ(upperCaseOf(static_cast<unsigned char>(c)), c) << "code " << c;
        }
    }
    for (int scan : {30, 133, 136, 72, 154}) {
        st.keyString = keys::ext(scan);
        upperCaseKey();
        EXPECT_EQ(st.keyString, keys::ext(scan)) << "an extended key is never changed";
    }
}

TEST_F(StartUp, TypedKeysReachTheDispatcherUpperCased) {
    startUpOnly();
    uint64_t t0 = sim::now();
    press({"a", "\x84", "\x9b"});
    EXPECT_EQ(rowAt(3, 1, 3), "A\x8E"
                              "K");
    EXPECT_EQ(rowAt(3, 4, 1), "\x10") << "155 arrives as 157 and acts as Ctrl/K";
    EXPECT_EQ(st.morseTable[34], "SL");
    // A (SL), Ä (SLSL) and K (LSL), each followed by its character gap.
    EXPECT_EQ(msSince(t0), (77 + 77 + 231 + 231) + (77 * 2 + 231 * 2 + 77 * 3 + 231) +
                               (231 * 2 + 77 + 77 * 2 + 231));
}

TEST_F(StartUp, ExtendedKeysReachTheDispatcherUnchanged) {
    startUpOnly();
    st.standardTexts[11] = "CQ";
    st.standardTexts[12] = "E";
    uint64_t t0 = sim::now();
    press({keys::f(11)});
    EXPECT_EQ(st.keyCode, 133);
    EXPECT_EQ(msSince(t0), 231) << "F11 shows its text for one dah";
    EXPECT_TRUE(writesSince(t0).empty());

    t0 = sim::now();
    press({keys::shiftF(12)});
    std::vector<Write> e;
    keyedElement(e, 0, 77);
    EXPECT_EQ(writesSince(t0), e) << "Shift+F12 sends its text";

    press({keys::kUp});
    EXPECT_EQ(st.toneHz, 1000);
}

TEST_F(StartUp, AltFunctionKeysNeverReachTheDispatcher) {
    startUpOnly();
    std::vector<std::string> ks;
    for (int n = 1; n <= 10; ++n)
        ks.push_back(keys::altF(n));
    ks.push_back("E");
    std::string log = st.logBuffer;
    uint64_t t0 = sim::now();
    press(ks);
    std::vector<Write> e;
    keyedElement(e, 0, 77);
    EXPECT_EQ(writesSince(t0), e);
    EXPECT_EQ(msSince(t0), 77 + 231);
    EXPECT_EQ(row(3), "E" + std::string(79, ' '));
    EXPECT_EQ(st.logBuffer, log);
}

std::vector<uint64_t> handlerEntries;
int handlerDepth = 0;
int deepest = 0;

// The first occurrence outlasts three periods; the later ones return at once.
void slowFirstHandler() {
    handlerEntries.push_back(sim::now());
    ++handlerDepth;
    deepest = std::max(deepest, handlerDepth);
    if (handlerEntries.size() == 1) fineDelay(3500);
    --handlerDepth;
}

TEST_F(StartUp, TimerEventIsHeldWhileItsHandlerRunsAndRememberedOnce) {
    startUpOnly();
    handlerEntries.clear();
    handlerDepth = deepest = 0;
    const uint64_t second = 1193182, t0 = sim::now();
    armTimerEvent(1, slowFirstHandler);
    fineDelay(5500);
    disarmTimerEvent();
    EXPECT_EQ(deepest, 1) << "the handler is never entered a second time";
    ASSERT_EQ(handlerEntries.size(), 3u);
    EXPECT_EQ(handlerEntries[0] - t0, second);
    EXPECT_EQ(handlerEntries[1] - t0, second + 3500 * 1193)
        << "the occurrences at 2, 3 and 4 s are served once, right after the handler returns";
    EXPECT_EQ(handlerEntries[2] - t0, 5 * second);
}

void recordEntry() {
    handlerEntries.push_back(sim::now());
}

TEST_F(StartUp, TimerEventIsServedAtOnceWhileWaitingForAKey) {
    startUpOnly();
    handlerEntries.clear();
    const uint64_t second = 1193182, t0 = sim::now();
    armTimerEvent(1, recordEntry);
    sim::keyAt(sim::nowMs() + 1500, "E");
    sim::setStopMs(sim::nowMs() + 3200);
    press({});
    EXPECT_EQ(handlerEntries,
              (std::vector<uint64_t>{t0 + second, t0 + 2 * second, t0 + 3 * second}));
    EXPECT_EQ(rowAt(3, 1, 2), "E ");

    handlerEntries.clear();
    sim::setStopMs(1e9);
    uint64_t rearmed = sim::now();
    armTimerEvent(2, recordEntry);
    fineDelay(3000);
    EXPECT_EQ(handlerEntries, (std::vector<uint64_t>{rearmed + 2 * second}))
        << "arming again starts a fresh period";
    disarmTimerEvent();
}

TEST_F(StartUp, DisarmingDropsARememberedOccurrence) {
    startUpOnly();
    handlerEntries.clear();
    handlerDepth = deepest = 0;
    armTimerEvent(1, slowFirstHandler);
    fineDelay(1001);
    ASSERT_EQ(handlerEntries.size(), 1u);
    disarmTimerEvent();
    fineDelay(3000);
    EXPECT_EQ(handlerEntries.size(), 1u);
}

} // namespace
