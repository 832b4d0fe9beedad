// The beacon: prompts, transmission lengths, the timer grid, and how a transmission nests
// into typing, prompts and other sendings.
#include <cmath>
#include <functional>

#include "fixture.h"
#include "port_record.h"

namespace {

constexpr uint64_t kCountsPerSecond = 1193182;

std::vector<std::string> keysOf(const std::string& text) {
    std::vector<std::string> ks;
    for (char c : text)
        ks.push_back(std::string(1, c));
    return ks;
}

uint64_t countsAt(double ms) {
    return static_cast<uint64_t>(std::llround(ms * sim::kCountsPerMs));
}

const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRS";

class BeaconTest : public VornTest {
  protected:
    void SetUp() override {
        VornTest::SetUp();
        startUpOnly();
    }

    // Alt/B with both answers typed at once at `atMs`; the run stops `runMs` later.
    void armBeacon(double atMs, const std::string& text, const std::string& interval, double runMs,
                   const std::vector<std::string>& typedAhead = {}) {
        sim::advanceMs(atMs - sim::nowMs());
        std::vector<std::string> ks{keys::alt('b')};
        for (const std::string& k : keysOf(text))
            ks.push_back(k);
        ks.push_back(keys::kEnter);
        for (const std::string& k : keysOf(interval))
            ks.push_back(k);
        ks.push_back(keys::kEnter);
        for (const std::string& k : typedAhead)
            ks.push_back(k);
        sim::setStopMs(atMs + runMs);
        press(ks);
    }

    // Runs the main loop on with keys arriving at the given times, up to `untilMs`.
    void keysAt(const std::vector<std::pair<double, std::string>>& ks, double untilMs) {
        for (const auto& [at, k] : ks)
            sim::keyAt(at, k);
        sim::setStopMs(untilMs);
        try {
            mainLoop();
        } catch (const sim::ScriptEnded&) {
        }
    }

    std::string typingRow() { return row(3); }
};

TEST_F(BeaconTest, TransmissionIsCutBySpeedAndInterval) {
    struct Case {
        int wpm, seconds;
        size_t textLength, sent;
    } cases[] = {
        {12, 60, 40, 40}, {20, 30, 40, 33}, {5, 5, 40, 1}, {9, 5, 40, 2}, {10, 30, 40, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.wpm) + " wpm, " + std::to_string(c.seconds) + " s");
        useEdition(kEdition40E);
        startUpOnly();
        st.beaconWpm = static_cast<int16_t>(c.wpm);
        armBeacon(1000, kAlphabet.substr(0, c.textLength), std::to_string(c.seconds),
                  c.seconds * 1000.0 - 1);
        std::string sent = kAlphabet.substr(0, c.sent);
        EXPECT_EQ(typingRow(), sent + std::string(80 - c.sent, ' '));
        EXPECT_EQ(cursorRow(), 3);
        EXPECT_EQ(cursorCol(), static_cast<int>(c.sent) + 2); // the blank after it
        EXPECT_EQ(st.currentWpm, c.wpm);
    }
}

TEST_F(BeaconTest, IntervalAnswersOutsideFiveToAnHourAreAskedAgain) {
    struct Case {
        const char* answer;
        int acceptedAs; // 0: refused
    } cases[] = {
        {"4", 0},     {"3601", 0}, {"0", 0},       {"4.5", 0}, {"X", 0},
        {"70000", 0}, {"5", 5},    {"3600", 3600}, {"5.5", 6}, {" 60 S", 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("answer \"") + c.answer + "\"");
        useEdition(kEdition40E);
        startUpOnly();
        armBeacon(1000, "E", c.answer, 1000);
        EXPECT_EQ(rowAt(24, 64, 15), "STOP with Alt/B");
        EXPECT_EQ(rowAt(24, 1, 37), "Beacon interval, seconds (5 to 3600) ");
        EXPECT_EQ(rowAt(23, 1, 34), "Beacon text (1 to 40 characters) E");
        if (c.acceptedAs == 0) {
            // Waiting for the next answer, right behind the prompt shown again.
            EXPECT_EQ(cursorRow(), 24);
            EXPECT_EQ(cursorCol(), 38);
            EXPECT_TRUE(st.beaconOn);
            EXPECT_EQ(timerEventAt(), 0u);
            EXPECT_TRUE(keyMarks().empty());
        } else {
            EXPECT_EQ(st.beaconSeconds, c.acceptedAs);
            EXPECT_EQ(timerEventAt(), countsAt(1000) + c.acceptedAs * kCountsPerSecond);
            EXPECT_EQ(keyMarks().size(), 1u);
        }
    }
}

TEST_F(BeaconTest, RefusedAnswerIsNotBlankedBeforeTheNextOne) {
    armBeacon(1000, "E", "3601\r7", 1000);
    EXPECT_EQ(rowAt(24, 38, 4), "7601");
    EXPECT_EQ(st.beaconSeconds, 7);
}

TEST_F(BeaconTest, EmptyAnswerCancelsAndRestoresTheSpeed) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;
    } cases[] = {
        {"Esc at the text", {keys::kEsc}},
        {"Enter at the text", {keys::kEnter}},
        {"Enter at the interval", {"A", keys::kEnter, keys::kEnter}},
        {"Esc at the interval after a refusal", {"A", keys::kEnter, "1", keys::kEnter, keys::kEsc}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useEdition(kEdition40E);
        startUpOnly();
        st.beaconWpm = 25;
        press({keys::alt('b')});
        EXPECT_EQ(rowAt(25, 4, 5), " 25.0");
        EXPECT_EQ(colourAt(25, 6), st.accentColour);
        EXPECT_EQ(rowAt(23, 1, 33), "Beacon text (1 to 40 characters) ");

        useEdition(kEdition40E);
        startUpOnly();
        st.beaconWpm = 25;
        std::vector<std::string> ks{keys::alt('b')};
        ks.insert(ks.end(), c.answers.begin(), c.answers.end());
        press(ks);
        EXPECT_EQ(row(23), std::string(80, ' '));
        EXPECT_EQ(row(24), std::string(80, ' '));
        EXPECT_EQ(rowAt(25, 4, 5), " 15.0");
        EXPECT_EQ(colourAt(25, 6), st.normalColour);
        EXPECT_FALSE(st.beaconOn);
        EXPECT_EQ(st.currentWpm, 15);
        EXPECT_EQ(timerEventAt(), 0u);
        EXPECT_TRUE(keyMarks().empty());
        EXPECT_EQ(cursorRow(), 3);
        EXPECT_EQ(cursorCol(), 1);
    }
}

TEST_F(BeaconTest, AltBAtThePromptsIsIgnored) {
    sim::setStopMs(1000);
    press({keys::alt('b'), "E", keys::alt('b'), keys::kEnter, keys::alt('b'), "5", keys::kEnter});
    EXPECT_TRUE(st.beaconOn);
    EXPECT_EQ(st.beaconText, "E");
    EXPECT_EQ(st.beaconSeconds, 5);
}

TEST_F(BeaconTest, TransmissionDuringThe40HelpIsEchoedOnTheHelpPage) {
    armBeacon(1000, "E", "5", 1000);
    TextPage before = sim::screen().pages[0];
    sim::clearRecords();
    keysAt({{3000, keys::alt('h')}, {7000, "x"}}, 9000);
    EXPECT_EQ(keyMarks().size(), 1u);
    EXPECT_EQ(sim::screen().visiblePage, 0);
    EXPECT_TRUE(sim::screen().pages[0].cells == before.cells);
    EXPECT_EQ(sim::screen().pages[0].col, before.col);
    // On page 1, where the help's last row left the cursor.
    EXPECT_EQ(rowAt(23, 38, 3, 1), " E ");
}

TEST_F(BeaconTest, TextLongerThanFortyIsAskedAgain) {
    std::vector<std::string> ks{keys::alt('b')};
    for (const std::string& k : keysOf(kAlphabet.substr(0, 41) + "\r"))
        ks.push_back(k);
    press(ks);
    EXPECT_EQ(row(23), "Beacon text (1 to 40 characters) " + std::string(47, ' '));
    EXPECT_EQ(row(24), std::string(80, ' '));
    EXPECT_EQ(cursorRow(), 23);
    EXPECT_EQ(cursorCol(), 34);
    EXPECT_TRUE(st.beaconText.empty());
    EXPECT_TRUE(keyMarks().empty());

    useEdition(kEdition40E);
    startUpOnly();
    armBeacon(1000, kAlphabet.substr(0, 40), "60", 1);
    EXPECT_EQ(st.beaconText, kAlphabet.substr(0, 40));
    EXPECT_EQ(rowAt(24, 64, 15), "STOP with Alt/B");
}

TEST_F(BeaconTest, LowerCaseTextIsSentInCapitalsAndTheTypingRowBlanked) {
    press(keysOf("abc"));
    armBeacon(5000, "cq", "60", 3000);
    EXPECT_EQ(st.beaconText, "CQ");
    EXPECT_EQ(rowAt(23, 1, 35), "Beacon text (1 to 40 characters) CQ");
    EXPECT_EQ(rowAt(3, 1, 7), "ABCCQ  ");
}

TEST_F(BeaconTest, FirstAtOnceThenEveryIntervalFromTheArming) {
    st.beaconWpm = 20;
    armBeacon(1000, "E", "5", 11500);
    std::vector<KeyMark> m = keyMarks();
    ASSERT_EQ(m.size(), 3u);
    for (size_t i = 0; i < m.size(); ++i) {
        EXPECT_EQ(m[i].at, countsAt(1000) + i * 5 * kCountsPerSecond) << i;
        EXPECT_NEAR(m[i].ms(), 58, 0.1) << i;
    }
    EXPECT_EQ(rowAt(3, 1, 7), "E E E  ");
    EXPECT_EQ(rowAt(25, 4, 5), " 20.0");
}

TEST_F(BeaconTest, WithoutABeaconSpeedTheSpeedInUseIsKept) {
    armBeacon(1000, kAlphabet.substr(0, 40), "5", 9500);
    std::vector<KeyMark> m = keyMarks();
    ASSERT_FALSE(m.empty());
    EXPECT_NEAR(m[0].ms(), 77, 0.1); // A at 15 wpm
    EXPECT_EQ(st.currentWpm, 15);
    EXPECT_EQ(rowAt(3, 1, 10), "ABCD ABCD "); // 15 x 5 / 18 = 4.17
}

// A due event is taken between two elements of the character being keyed, never while
// the key is down; the character then goes on with the rest of its own pattern.
TEST_F(BeaconTest, TransmissionDueInsideACharacterStartsBetweenItsElements) {
    st.beaconWpm = 20; // dit 58 ms, dah 174 ms, gaps 58 and 174 ms
    armBeacon(1000, "E", "5", 1000);
    sim::clearRecords();
    keysAt({{5500, "0"}}, 7500); // its third dah is down when the beacon falls due at 6000
    std::vector<KeyMark> m = keyMarks();
    ASSERT_EQ(m.size(), 6u);
    const double lengths[] = {174, 174, 174, 58, 174, 174};
    for (size_t i = 0; i < m.size(); ++i)
        EXPECT_NEAR(m[i].ms(), lengths[i], 0.2) << i;
    EXPECT_EQ(m[0].at, countsAt(5500));
    EXPECT_NEAR((m[3].at - m[2].at - m[2].length) / sim::kCountsPerMs, 58, 0.2);
    EXPECT_NEAR((m[4].at - m[3].at - m[3].length) / sim::kCountsPerMs, 174, 0.2);
    EXPECT_EQ(rowAt(3, 1, 6), "E 0E  ");
}

TEST_F(BeaconTest, MissedEventsAreCaughtUpOnlyOnce) {
    st.beaconWpm = 20;
    // 35 dahs typed ahead lengthen the first transmission past two due events.
    armBeacon(1000, "E", "5", 15900, std::vector<std::string>(35, "T"));
    std::vector<KeyMark> m = keyMarks();
    std::vector<KeyMark> dits;
    for (const KeyMark& k : m)
        if (k.ms() < 100) dits.push_back(k);
    ASSERT_EQ(dits.size(), 3u);
    EXPECT_EQ(dits[0].at, countsAt(1000));
    // The caught-up one follows the long one straight away (its character gap only)...
    const KeyMark& lastT = m[m.size() - 3];
    EXPECT_NEAR((dits[1].at - lastT.at - lastT.length) / sim::kCountsPerMs, 174, 0.2);
    EXPECT_GT(dits[1].at, countsAt(11000));
    // ...and the next one falls due on the arming's own grid.
    EXPECT_EQ(dits[2].at, countsAt(1000) + 15 * kCountsPerSecond);
}

TEST_F(BeaconTest, AltBDuringATransmissionStopsItAndTheBeacon) {
    st.beaconWpm = 20;
    sim::keyAt(1100, keys::alt('b'));
    armBeacon(1000, "PARIS", "60", 5000);
    EXPECT_EQ(keyMarks().size(), 4u); // P only
    EXPECT_EQ(rowAt(3, 1, 3), "P  ");
    EXPECT_FALSE(st.beaconOn);
    EXPECT_EQ(timerEventAt(), 0u);
    EXPECT_EQ(row(23), std::string(80, ' '));
    EXPECT_EQ(row(24), std::string(80, ' '));
    EXPECT_EQ(rowAt(25, 4, 5), " 15.0");
    sim::clearRecords();
    keysAt({{7000, "E"}}, 70000);
    ASSERT_EQ(keyMarks().size(), 1u);
    EXPECT_NEAR(keyMarks()[0].ms(), 77, 0.1);
}

TEST_F(BeaconTest, SpeedKeysChangeTheTransmissionsUntilTheBeaconStops) {
    press({keys::kLeft, keys::kLeft}); // 13 wpm before the beacon
    st.beaconWpm = 20;
    armBeacon(1000, kAlphabet.substr(0, 26), "20", 18000);
    keysAt({{20000, keys::kRight}, {20000, keys::kRight}}, 40000);
    EXPECT_EQ(rowAt(25, 4, 5), " 22.0");
    EXPECT_EQ(st.currentWpm, 22);
    EXPECT_EQ(typingRow().substr(0, 48),
              kAlphabet.substr(0, 22) + " " + kAlphabet.substr(0, 24) + " "); // 22.2, 24.4
    keysAt({{40500, keys::alt('b')}}, 41000);
    EXPECT_EQ(st.currentWpm, 13);
    EXPECT_EQ(st.elementTimes.ditMs, 88);
    EXPECT_EQ(rowAt(25, 4, 5), " 13.0");
    EXPECT_EQ(colourAt(25, 6), st.accentColour);
    EXPECT_EQ(rowAt(25, 26, 6), ") < Le");
}

TEST_F(BeaconTest, TransmissionInsideAPromptLeavesTheAnswerAlone) {
    st.beaconWpm = 20;
    armBeacon(1000, "E", "5", 1000);
    sim::clearRecords();
    std::vector<std::pair<double, std::string>> ks{{3000, keys::alt('f')}};
    for (const std::string& k : keysOf("NONE.TXT\r"))
        ks.push_back({7000, k});
    keysAt(ks, 9000);
    std::vector<KeyMark> m = keyMarks();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0].at, countsAt(1000) + 5 * kCountsPerSecond);
    EXPECT_EQ(st.lineInput, "NONE.TXT");
    EXPECT_FALSE(fileThere("NONE.TXT"));
    // "No such file", then the carriage return the sender gets starts a new row.
    int r = cursorRow();
    EXPECT_EQ(cursorCol(), 1);
    EXPECT_EQ(rowAt(r - 1, 1, 12), "No such file");
}

TEST_F(BeaconTest, TransmissionInsideASendingNestsAndTheSendingGoesOn) {
    st.beaconWpm = 20;
    st.standardTexts[1] = "TEST TEXT";
    armBeacon(1000, "E", "5", 1000);
    keysAt({{4500, keys::shiftF(1)}}, 9500);
    std::string shown = typingRow().substr(2, 11);
    bool nested = false;
    for (size_t k = 1; k < 9; ++k)
        if (shown ==
            std::string("TEST TEXT").substr(0, k) + "E " + std::string("TEST TEXT").substr(k))
            nested = true;
    EXPECT_TRUE(nested) << shown;
}

} // namespace

namespace {

// The keyed characters as their signs (S, L), split where a gap is longer than two units.
std::vector<std::string> keyedSigns(double unitMs) {
    std::vector<std::string> out;
    uint64_t lastUp = 0;
    for (const KeyMark& m : keyMarks()) {
        if (!lastUp || (m.at - lastUp) / sim::kCountsPerMs > 2 * unitMs) out.emplace_back();
        out.back() += m.ms() <= 2 * unitMs ? 'S' : 'L';
        lastUp = m.at + m.length;
    }
    return out;
}

// A beacon transmission longer than its interval leaves the next one due when it ends: it
// is served by the first poll after, which may be the one between the echo of our character
// and its keying. Our character is keyed all the same, not the beacon's last one.
TEST_F(BeaconTest, ATransmissionServedBetweenTheEchoAndTheKeyingLeavesOurCharacterWhole) {
    // Characters of one element each: a beacon may nest between the elements of a longer one.
    struct Case {
        const char* how;
        std::function<void(double t0)> script;
        const char* keyed;
    } cases[] = {
        // The first transmission runs at once, the second from 5 s to 13.6 s: what comes
        // during its last character is read when it ends, with the third due already.
        {"typed", [](double t0) { sim::keyAt(t0 + 12000, "t"); }, "T"},
        {"standard text", [](double t0) {
             st.standardTexts[1] = "TTTT";
             sim::keyAt(t0 + 12000, keys::shiftF(1));
         }, "TTTT"},
        {"received", [](double t0) { sim::datagramAt(t0 + 12000, "etet"); }, "ETET"},
    };
    for (const Case& c : cases) {
        SetUp();
        const double t0 = sim::nowMs();
        // "0000" at 15 wpm: 4 x 22 units of 77 ms, 6.8 s against the interval's 5.
        std::vector<std::string> ks{keys::alt('b'), "0", "0", "0", "0", keys::kEnter, "5", keys::kEnter};
        for (const std::string& k : ks) sim::keyAt(t0, k);
        c.script(t0);
        sim::setStopMs(t0 + 80000);
        press({});
        std::vector<std::string> signs = keyedSigns(77);
        ASSERT_GT(signs.size(), 1u) << c.how;
        signs.pop_back();  // the stop may have cut the last one short
        std::string ours;
        for (const std::string& s : signs) {
            if (s == "LLLLL") continue;
            ours += s == "L" ? "T" : s == "S" ? "E" : "?";
        }
        EXPECT_EQ(ours, c.keyed) << c.how;
    }
}

}  // namespace
