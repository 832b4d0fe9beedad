// Hours of virtual operating with a seeded stream of random keys over the whole key map,
// answers to every prompt, the beacon, the locked key, RX/TX and file sending. Whenever the
// program waits for the operator the station is checked: the fields stay in range, the
// cursor stays on the screen, the log grows only with what was sent, and the transmitter
// is keyed only while the locked key holds it.
#include <cstdio>
#include <cstring>
#include <random>

#include "fixture.h"

namespace {

using namespace keys;

constexpr double kMinute = 60000;
constexpr int kCost = 80; // log bytes one dispatched character may bring, a time mark included

std::string item(const std::string& text) {
    return text + "\r\n";
}

// Entry 0 just fills the index, since configuration() takes texts 1 to 12. The fourth text is
// split after \x07 because the E and F that follow are hex digits and would be read into the
// escape. None of the texts holds a CR or LF, so each stays one item of the file.
const std::vector<std::string> kStandardTexts = {
    "",
    "CQ CQ DE QX6ZRV K",
    "TEST\x1b",
    "\x02 \x0b \x0f \x15 \x14 E",
    "AB\tCD\x07"
    "EF\x0cGH",
    "\x12RINSE",
    "\x1c\x1d\x1e\x1f\x1cX",
    "\x9d\x9e\x9f\xff",
    "hello lower case",
    "\x1b\x1b",
    "A\bB",
    std::string(100, 'V'),
    "\xe4\x84\x94\x81\x86\x91",
};

// The items carry no names, so their order alone tells them apart. An item added or dropped in the
// middle shifts all that follow.
std::string configuration(const std::string& logDir) {
    std::string c = "# soak station\r\n";
    for (const char* n : {"1", "3", "1", "3", "7", "800", "20", "25", "14", "7", "60", "2", "1"})
        c += item(n);
    for (const char* p :
         {"LSLSLL", "SLSSLS",     "x",      "SSSLSSL", "y",    "SLSSS", "SLLLLS", "LSLLS",
          "LSLLSL", "SLLSSLSSLS", "LLLSSS", "LSLSLS",  "z",    "LSSSL", "w",      "SSLLSS",
          "SLLSLS", "SSLL",       "SLSL",   "SLLSL",   "SLSL", "LLLS"})
        c += item(p);
    for (int i = 1; i <= 12; ++i)
        c += item(kStandardTexts[i]);
    c += item("*.TXT");
    c += item(logDir);
    c += item("COM1");
    c += item("rts");
    c += item("=");
    return c;
}

const std::string kFileA = "hello vorn\r\nsecond line\r\n";
// The zero bytes are added as single characters because a string built from a literal stops at its
// first zero. The file also ends without a line end.
const std::string kFileB =
    std::string("esc\x1b[1;31mred\x1b[0m") + '\0' + "nul" + '\0' + "\r\n\x1b" + "tail\x01\x1a\x7f";

// Plays the operator for one seed. The counts of idles and program ends run over the whole test,
// while the start time, log budget and Alt/B count belong to one program run and are cleared by
// newRun(). The generator and edition must stay the first two members, as the test fills them by
// position.
struct SoakRun {
    std::mt19937 rng;
    const Edition* ed;
    double lastIdleMs = 0;
    double runStartMs = 0;
    size_t logBudget = 0;
    int altBs = 0;
    int idles = 0;
    int programEnds = 0;

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    // pick() includes both ends, so chance(30) holds for 1 to 30 out of 1 to 100.
    bool chance(int percent) { return pick(1, 100) <= percent; }

    void newRun() {
        runStartMs = sim::nowMs();
        logBudget = 0;
        altBs = 0;
    }

    // A null text matches nothing, so a prompt that an edition leaves null does not select its
    // branch in onIdle().
    bool rowStarts(int r, const char* text) { return text && sim::rowText(r).rfind(text, 0) == 0; }
    bool anyRowHolds(const char* text) {
        if (!text) return false;
        for (int r = 1; r <= 25; ++r)
            if (sim::rowText(r).find(text) != std::string::npos) return true;
        return false;
    }

    void check() {
        SCOPED_TRACE("at " + std::to_string(sim::nowMs()) + " ms");
        EXPECT_GE(st.currentWpm, 1);
        EXPECT_LE(st.currentWpm, 199);
        EXPECT_GE(st.toneHz, 20);
        EXPECT_LE(st.toneHz, 20000);
        const TextPage& p = sim::screen().pages[sim::screen().activePage];
        EXPECT_TRUE(p.row >= 1 && p.row <= 25 && p.col >= 1 && p.col <= 80);
        EXPECT_TRUE(cursorRow() >= 1 && cursorRow() <= 25);
        EXPECT_TRUE(cursorCol() >= 1 && cursorCol() <= 80);
        double seconds = (sim::nowMs() - runStartMs) / 1000;
        // The beacon logs without keys from the script, so its share grows with time: 3280 bytes
        // per 5 s, with extra for each counted Alt/B. After 60 s and one Alt/B that is 3280 * (12
        // + 2 + 1) = 49200 bytes.
        size_t beaconAllowance = static_cast<size_t>(kCost * 41 * (seconds / 5 + 2 * altBs + 1));
        EXPECT_LE(st.logBuffer.size(), 200 + logBudget + beaconAllowance);
        // The speed field is compared only while page 0 is shown and no farewell or disk text
        // stands on it.
        if (sim::screen().visiblePage == 0 && !anyRowHolds(ed->farewellRow25) &&
            !anyRowHolds(ed->farewellRow8) && !anyRowHolds(ed->putInADisk)) {
            char speed[16];
            bool tenths = std::string(ed->speedFormat) == "###.#";
            std::snprintf(speed, sizeof speed, tenths ? "%5.1f" : "%3.0f", double(st.currentWpm));
            // The 3 is the length of the speed label. At 15 wpm the tenths format gives \" 15.0\",
            // so eight columns are compared, and the other format gives \" 15\", so six.
            EXPECT_EQ(sim::rowText(25).substr(0, 3 + std::strlen(speed)),
                      std::string(ed->wpmLabel) + speed)
                << "the speed field shows another speed than the one in use";
        }
        if (!st.keyLocked) {
            EXPECT_EQ(portIn(st.keyingPort), st.keyUpValue) << "keyed while nothing holds the key";
            // Bits 0 and 1 of port 61h gate the PC speaker, so both must be clear for silence.
            EXPECT_EQ(portIn(0x61) & 3, 0) << "sidetone sounds while the key is up";
        } else if ((portIn(0x61) & 3) != 0) {
            // A locked key sounds in TX mode with sound, and keeps sounding into RX mode.
            EXPECT_TRUE(st.soundOn || !st.transmitOn);
        }
    }

    // Queues one key and charges its log cost at once, before the program has taken it, so the
    // budget is an upper bound. The time moves on by 0 to 300 ms, which keeps the keys in order
    // but lets two fall on the same moment.
    void script(double& at, const std::string& key, size_t logCost = kCost) {
        sim::keyAt(at, key);
        logBudget += logCost;
        at += pick(0, 300);
    }

    void typeText(double& at, int minLength, int maxLength) {
        int n = pick(minLength, maxLength);
        for (int i = 0; i < n; ++i) {
            int r = pick(0, 99);
            // A standard text can be 100 characters long, as text 11 is, so one such key is
            // charged 100 times kCost.
            if (r < 5)
                script(at, shiftF(pick(1, 12)), kCost * 100);
            else if (r < 8)
                script(at, kBackSpace);
            else if (r < 10)
                script(at, f(pick(1, 12)));
            else if (r < 12)
                script(at, alt('b'));
            else
                script(at, std::string(1, static_cast<char>(pick(32, 126))));
        }
    }

    void endAnswer(double& at) { script(at, chance(85) ? kEnter : kEsc); }

    // Mixes plausible intervals with zero, large, fractional and malformed ones. A draw of 95 to
    // 99 leaves the answer empty, so just the closing key is sent.
    void answerInterval(double& at) {
        int r = pick(0, 99);
        std::string answer;
        if (r < 50)
            answer = std::to_string(pick(5, 60));
        else if (r < 80)
            answer = std::to_string(pick(0, 4000));
        else if (r < 85)
            answer = "4.5";
        else if (r < 90)
            answer = "  5.5x";
        else if (r < 95)
            answer = "abc";
        for (char c : answer)
            script(at, std::string(1, c));
        endAnswer(at);
    }

    void answerFileName(double& at) {
        static const char* names[] = {"a.txt", "B.TXT", "c.txt",       "missing.txt", "",
                                      " ",     "*.TXT", "NODIR/X.TXT", "b.txt"};
        // The range 0 to 8 covers the nine names and must grow with the list.
        std::string name = names[pick(0, 8)];
        for (char c : name)
            script(at, std::string(1, c));
        logBudget += kCost * 200;
        endAnswer(at);
    }

    // The limits are cumulative and in thousandths: a draw of 760 passes the cursor keys' 750 and
    // gives Ins, which thus has a share of 3 percent.
    std::string mainKey() {
        int r = pick(0, 999);
        if (r < 300) return std::string(1, static_cast<char>(pick(32, 126)));
        if (r < 330) return std::string(1, static_cast<char>(pick(128, 255)));
        if (r < 380) return kEnter;
        if (r < 420) return kBackSpace;
        if (r < 440) return kEsc;
        if (r < 500) return std::string(1, static_cast<char>(pick(1, 26)));
        if (r < 590) return f(pick(1, 12));
        if (r < 650) return shiftF(pick(1, 12));
        if (r < 750) {
            static const std::string moves[] = {kUp,   kDown, kLeft, kRight,
                                                kHome, kEnd,  kPgUp, kPgDn};
            return moves[pick(0, 7)];
        }
        if (r < 780) return kIns;
        if (r < 810) return kDel;
        if (r < 850) return alt('b');
        if (r < 870) return alt('f');
        if (r < 890) return alt('h');
        if (r < 930) return alt('l');
        if (r < 945) return alt('q');
        if (r < 955) return alt('x');
        if (r < 975) return alt("qwertyuiopasdfghjklzxcvbnm"[pick(0, 25)]);
        return altF(pick(1, 10));
    }

    // Runs at each wait for a key: checks the station first, then queues the next input by what
    // the screen shows.
    bool onIdle() {
        ++idles;

        lastIdleMs = sim::nowMs();
        check();
        // After a failure no more keys are queued, so later input does not bury the first broken
        // state.
        if (::testing::Test::HasFailure()) return false;
        double at = sim::nowMs() + pick(0, 3000);
        const int r = cursorRow();
        // These screens are tested first because their text may stand on any row. The prompts
        // below also need the cursor on their row, so prompt text left elsewhere is not answered.
        if (sim::screen().visiblePage == 1 || anyRowHolds(ed->pressAnyKey) ||
            anyRowHolds(ed->putInADisk)) {
            script(at, mainKey());
        } else if (r == 24 && rowStarts(24, ed->leavePrompt)) {
            if (chance(30)) script(at, chance(50) ? "y" : "J");
            endAnswer(at);
        } else if (r == 24 && rowStarts(24, ed->savePrompt)) {
            if (chance(40)) script(at, chance(50) ? "n" : "Y");
            endAnswer(at);
        } else if (r == 23 && rowStarts(23, ed->beaconTextPrompt)) {
            typeText(at, 0, 45);
            endAnswer(at);
        } else if (r == 24 && rowStarts(24, ed->beaconIntervalPrompt)) {
            answerInterval(at);
        } else if (rowStarts(r, ed->fileNamePrompt)) {
            answerFileName(at);
        } else if (chance(5)) {
            typeText(at, 1, 12);
        } else {
            std::string key = mainKey();
            if (key == alt('b')) ++altBs;
            size_t cost = kCost;
            // Shift+F1 to Shift+F10 have the extended codes 84 to 93. Shift+F11 and Shift+F12 lie
            // outside that run and are compared on their own.
            if (key.size() == 2 && key[1] >= 84 && key[1] <= 93) cost = kCost * 100;
            if (key == shiftF(11) || key == shiftF(12)) cost = kCost * 100;
            if (key == alt('f')) cost = kCost * 200;
            script(at, key, cost);
        }
        return true;
    }
};

class Soak : public VornTest, public ::testing::WithParamInterface<int> {};

TEST_P(Soak, HoursOfRandomOperatingKeepTheStationSound) {
    // Over the seeds 100 to 129 each edition gets ten runs. The parity of the seed picks the log
    // directory, so both directories meet all three editions: seed 100 takes kEdition34E with
    // \"./\", seed 101 kEdition34S with \"NODIR/\".
    static const Edition* editions[] = {&kEdition40E, &kEdition34E, &kEdition34S};
    const int seed = GetParam();
    SoakRun run{std::mt19937(static_cast<unsigned>(seed)), editions[seed % 3]};
    useEdition(*run.ed);
    writeFile(run.ed->configFileName, configuration(seed % 2 ? "NODIR/" : "./"));
    writeFile("A.TXT", kFileA);
    writeFile("B.TXT", kFileB);
    writeFile("C.TXT", "");

    const double hours = 3;
    sim::setStopMs(hours * 60 * kMinute);
    sim::setIdleHook([&run] { return run.onIdle(); });
    // Leaving the program is part of normal operating, so ProgramEnded resets the station and
    // starts another run on the same random stream. The end of the script, or a plain return,
    // reaches the break.
    for (;;) {
        run.newRun();
        try {
            runVorn();
        } catch (const sim::ProgramEnded& end) {
            EXPECT_EQ(end.code, 0);
            ++run.programEnds;
            platformReset();
            resetStation();
            continue;
        } catch (const sim::ScriptEnded&) {
        }
        break;
    }
    // The hook holds a reference to the local run and must be gone before that goes out of scope.
    sim::setIdleHook(nullptr);
    EXPECT_GE(sim::nowMs(), hours * 60 * kMinute) << "the run ended before its time";
    // A beacon whose transmissions outlast its interval sends on without a key wait (the
    // sender still takes keys, and Alt/B stops it); anything else must come back to the keys.
    if (!st.beaconOn) {
        EXPECT_LT(sim::nowMs() - run.lastIdleMs, 60 * kMinute) << "no key was awaited for an hour";
    }
    // These guard against an empty pass, in which the program hardly waited for keys or was not
    // once left and restarted.
    EXPECT_GT(run.idles, 100);
    EXPECT_GT(run.programEnds, 0);
}

// The upper end of Range is exclusive, so this makes thirty tests.
INSTANTIATE_TEST_SUITE_P(Seeds, Soak, ::testing::Range(100, 130));

} // namespace
