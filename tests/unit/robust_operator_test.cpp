// What an operator can run into that could key the transmitter by accident or lose text:
// Esc bytes inside sent texts, beacon texts and files, the locked key through prompts and
// the exit, a beacon falling due inside the exit dialogue, the help page and after Ctrl/R.
#include <cerrno>
#include <deque>

#include "fixture.h"

namespace {

using namespace keys;

class RobustTest : public VornTest {
  protected:
    // The transmitter and the sidetone at a moment the program waited for the operator.
    struct Wait {
        double ms;
        bool keyed;
        bool sounding;
    };
    std::vector<Wait> questions;  // at the leave question
    std::vector<Wait> finalWaits; // at "Press any key "
    std::vector<Wait> otherWaits;
    // Keys given at the key waits that are not a leave question, one step per wait.
    std::deque<std::vector<std::string>> plan;
    std::string leaveAnswer = "n";

    Wait now() {
        return {sim::nowMs(), portIn(st.keyingPort) != st.keyUpValue, (portIn(0x61) & 3) != 0};
    }

    bool leaveQuestionWaits() {
        return cursorRow() == 24 && row(24).rfind(edition->leavePrompt, 0) == 0;
    }

    bool saveQuestionWaits() {
        return cursorRow() == 24 && row(24).rfind(edition->savePrompt, 0) == 0;
    }

    // The help page's own prompt begins with the same words; it is not the final wait.
    bool finalWaitShown() {
        if (!edition->pressAnyKey || sim::screen().visiblePage == 1) return false;
        for (int r = 1; r <= 25; ++r)
            if (row(r).find(edition->pressAnyKey) != std::string::npos) return true;
        return false;
    }

    void give(const std::vector<std::string>& ks) {
        double t = sim::nowMs() + 1;
        for (const std::string& k : ks)
            sim::keyAt(t++, k);
    }

    // Runs the main loop as an operator who answers every leave question with
    // `leaveAnswer` and otherwise gives the next step of the plan; ends when the plan is
    // used up, at `untilMs`, or when the program ends (true).
    bool operate(double untilMs) {
        sim::setIdleHook([this] {
            if (leaveQuestionWaits()) {
                questions.push_back(now());
                give({leaveAnswer, kEnter});
                return true;
            }
            if (finalWaitShown()) {
                finalWaits.push_back(now());
                give({"x"});
                return true;
            }
            otherWaits.push_back(now());
            if (plan.empty()) return false;
            give(plan.front());
            plan.pop_front();
            return true;
        });
        sim::setStopMs(untilMs);
        bool ended = false;
        try {
            mainLoop();
        } catch (const sim::ScriptEnded&) {
        } catch (const sim::ProgramEnded& e) {
            EXPECT_EQ(e.code, 0);
            ended = true;
        }
        sim::setIdleHook(nullptr);
        return ended;
    }

    static std::vector<std::string> typed(const std::string& text) {
        std::vector<std::string> ks;
        for (char c : text)
            ks.push_back(std::string(1, c));
        return ks;
    }

    int rowHolding(const std::string& text, int page = -1) {
        for (int r = 1; r <= 25; ++r)
            if (row(r, page).find(text) != std::string::npos) return r;
        return 0;
    }

    void expectUpAtEveryQuestion() {
        for (const Wait& w : questions) {
            EXPECT_FALSE(w.keyed) << "keyed while the leave question waits, at " << w.ms << " ms";
            EXPECT_FALSE(w.sounding) << "sidetone while the leave question waits, at " << w.ms;
        }
    }
};

TEST_F(RobustTest, EscInsideAStandardTextAsksWithTheKeyUpAndTheTextGoesOn) {
    startUpOnly();
    st.standardTexts[2] = "TE\x1bST";
    plan = {{shiftF(2)}};
    operate(60000);
    ASSERT_EQ(questions.size(), 1u);
    expectUpAtEveryQuestion();
    EXPECT_EQ(rowAt(3, 1, 5), "TEST ");
}

// The beacon text takes an Esc from a standard text inserted at its prompt; its second
// transmission falls due while typed zeros are being keyed, most of that time key down.
TEST_F(RobustTest, EscInsideABeaconTextDueDuringTypingAsksWithTheKeyUp) {
    startUpOnly();
    st.standardTexts[2] = "E\x1b";
    plan = {{alt('b'), shiftF(2), kEnter, "5", kEnter}, typed("00000")};
    operate(12000);
    ASSERT_EQ(questions.size(), 2u);
    expectUpAtEveryQuestion();
    EXPECT_GT(questions[1].ms, 5000);
    EXPECT_TRUE(st.beaconOn);
}

TEST_F(RobustTest, FileWithEscapeSequencesAndNulBytesInTxMode) {
    struct Case {
        const Edition* ed;
        std::string echo;
    };
    const Case cases[] = {{&kEdition40E, "[1MB C"}, {&kEdition34E, "[1MBC "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ed->deliverable);
        useEdition(*c.ed);
        questions.clear();
        startUpOnly();
        st.fileMask = "*.TXT";
        writeFile("ANSI.TXT", std::string("A\x1b[1mB\0C\r\n", 11));
        std::vector<std::string> ks = {alt('f')};
        for (const std::string& k : typed("ansi.txt"))
            ks.push_back(k);
        ks.push_back(kEnter);
        plan = {ks};
        sim::clearRecords();
        operate(60000);
        ASSERT_EQ(questions.size(), 1u);
        expectUpAtEveryQuestion();
        EXPECT_NE(rowHolding(c.echo), 0) << "the rest of the file after the Esc";
        // A, then after the question 1, M, B and C: 2 + 5 + 2 + 4 + 4 elements.
        int marks = 0;
        for (const sim::PortWrite& w : sim::portWrites())
            if (w.port == st.keyingPort && w.value == st.keyDownValue) ++marks;
        EXPECT_EQ(marks, 17);
    }
}

// The exit dialogue releases neither the locked key nor its tone: the operator may still
// decline at either question. Only the end of the program lets the transmitter go.
TEST_F(RobustTest, LockedKeyHeldThroughTheWholeExitIsReleasedWhenTheProgramEnds) {
    for (int logWidth : {0, 60}) {
        SCOPED_TRACE(logWidth);
        useEdition(kEdition40E);
        questions.clear();
        finalWaits.clear();
        otherWaits.clear();
        startUpOnly();
        st.logWidth = static_cast<int16_t>(logWidth);
        // Alt/L, then Alt/B with Esc at its text prompt (no interval is asked), then Esc and
        // a declined leave question.
        plan = {{alt('l')}, {alt('b')}, {kEsc}, {kEsc}};
        leaveAnswer = "n";
        EXPECT_FALSE(operate(60000));
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_TRUE(questions[0].keyed);
        EXPECT_TRUE(questions[0].sounding);
        ASSERT_GE(otherWaits.size(), 3u);
        EXPECT_TRUE(otherWaits[2].keyed) << "at the beacon text prompt";
        EXPECT_TRUE(st.keyLocked);
        EXPECT_FALSE(st.beaconOn);

        std::vector<Wait> atSave;
        sim::setIdleHook(nullptr);
        plan = {{kEsc}, {kEnter}};
        leaveAnswer = "y";
        questions.clear();
        otherWaits.clear();
        bool ended = false;
        sim::setIdleHook([&] {
            if (leaveQuestionWaits()) {
                questions.push_back(now());
                give({leaveAnswer, kEnter});
            } else if (saveQuestionWaits()) {
                atSave.push_back(now());
                give({kEnter});
            } else if (finalWaitShown()) {
                finalWaits.push_back(now());
                give({"x"});
            } else {
                give({kEsc});
            }
            return true;
        });
        try {
            mainLoop();
        } catch (const sim::ProgramEnded& e) {
            EXPECT_EQ(e.code, 0);
            ended = true;
        }
        sim::setIdleHook(nullptr);
        ASSERT_TRUE(ended);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_TRUE(questions[0].keyed);
        ASSERT_EQ(atSave.size(), logWidth > 0 ? 1u : 0u);
        for (const Wait& w : atSave) {
            EXPECT_TRUE(w.keyed) << "at the save question";
            EXPECT_TRUE(w.sounding);
        }
        ASSERT_EQ(finalWaits.size(), 1u);
        EXPECT_TRUE(finalWaits[0].keyed) << "at \"Press any key \"";
        EXPECT_TRUE(finalWaits[0].sounding);
        Wait end = now();
        EXPECT_FALSE(end.keyed) << "after the program ended";
        EXPECT_FALSE(end.sounding);
    }
}

// The beacon is not stopped by the exit dialogue: a transmission due while either question
// waits is sent, echoed and logged, and so reaches the saved file; one due in the final wait
// is still sent.
TEST_F(RobustTest, BeaconDueInsideTheExitQuestions) {
    startUpOnly();
    st.logWidth = 60;
    st.beaconWpm = 20;
    // The beacon is armed at about 5 ms with 5 s, so it falls due near 5, 10 and 15 s.
    const std::vector<std::pair<double, std::string>> script = {
        {1, alt('b')}, {2, "e"},     {3, kEnter},    {4, "5"},
        {5, kEnter},   {1000, kEsc}, {7000, "n"},    {7001, kEnter},  // stays
        {8000, kEsc},  {8001, "y"},  {8002, kEnter}, {12000, kEnter}, // leaves, saves
        {16000, "x"},                                                 // the final key
    };
    for (const auto& [ms, key] : script)
        sim::keyAt(ms, key);
    bool ended = false;
    try {
        mainLoop();
    } catch (const sim::ProgramEnded& e) {
        EXPECT_EQ(e.code, 0);
        ended = true;
    } catch (const sim::ScriptEnded&) {
    }
    ASSERT_TRUE(ended);
    auto marksBetween = [&](double fromMs, double toMs) {
        int marks = 0;
        for (const sim::PortWrite& w : sim::portWrites())
            if (w.port == st.keyingPort && w.value == st.keyDownValue &&
                w.at >= fromMs * sim::kCountsPerMs && w.at < toMs * sim::kCountsPerMs)
                ++marks;
        return marks;
    };
    EXPECT_EQ(marksBetween(0, 1000), 1) << "the first transmission";
    EXPECT_EQ(marksBetween(5000, 7000), 1) << "at the leave question";
    EXPECT_EQ(marksBetween(10000, 12000), 1) << "at the save question";
    EXPECT_EQ(marksBetween(15000, 16000), 1) << "in the final wait";
    std::string log = readFile("240315.LOG");
    EXPECT_NE(log.find("EEE"), std::string::npos) << log;
}

// The help page shows the transmission on page 1 and page 0 comes back as it was; Ctrl/R
// leaves the beacon running, its next transmission starting at the top of the rinsed area.
TEST_F(RobustTest, BeaconAcrossTheHelpPageAndCtrlR) {
    startUpOnly();
    st.beaconWpm = 20;
    st.logWidth = 60;
    TextPage before;
    int step = 0;
    // One step per key wait; the beacon is armed at about 5 ms with 5 s, so it falls due
    // near 5 s while the help page waits and near 10 s after Ctrl/R.
    sim::setIdleHook([&] {
        switch (step++) {
        case 0: give({alt('b'), "e", kEnter, "5", kEnter}); return true;
        case 1:
            before = sim::screen().pages[0];
            give({alt('h')});
            return true;
        case 2:
            EXPECT_EQ(sim::screen().visiblePage, 1) << "the help page waits";
            sim::keyAt(5500, "a");
            return true;
        case 3:
            EXPECT_GE(sim::nowMs(), 5500);
            EXPECT_EQ(sim::screen().visiblePage, 0);
            for (int r = 1; r <= 25; ++r)
                EXPECT_EQ(sim::screen().pages[0].cells[r - 1], before.cells[r - 1]) << "row " << r;
            give({ctrl('r')});
            return true;
        case 4: return true;
        default: return false;
        }
    });
    try {
        mainLoop();
    } catch (const sim::ScriptEnded&) {
    }
    sim::setIdleHook(nullptr);
    EXPECT_EQ(step, 6);
    EXPECT_NE(rowHolding("E", 1), 0) << "the transmission due on the help page";
    EXPECT_TRUE(st.beaconOn);
    EXPECT_EQ(rowAt(2, 1, 2), "E ") << "the transmission due at 10 s";
    EXPECT_EQ(st.logBuffer.substr(st.logBuffer.find('\r') + 1), "EEE")
        << "every transmission logged, the key that closed the help not";
}

// A log folder that lets the file be opened but not grow (a full disk, or the file size
// limit of the process) is left as it was, and the log goes to drive A: as when the folder
// cannot be opened at all.
TEST_F(RobustTest, LogFolderThatTakesNoMoreTextFallsBackToDriveA) {
    struct Case {
        const char* what;
        bool hangUp; // saved unattended when the terminal goes away
        int err;     // how the write fails after part of the text went in
    };
    for (const Case& c : {Case{"leaving, file size limit", false, EFBIG},
                          Case{"hang-up, file size limit", true, EFBIG},
                          Case{"leaving, disk full", false, ENOSPC},
                          Case{"hang-up, disk full", true, ENOSPC}}) {
        SCOPED_TRACE(c.what);
        useEdition(kEdition40E);
        startUpOnly();
        st.logWidth = 70;
        st.logDir = "logs/";
        makeFolder("logs");
        const std::string earlier(8000, 'x');
        writeFile("logs/240315.LOG", earlier);
        press(typed("cq de test"));
        const size_t part = 20; // part of the text goes in before it fails
        if (c.err == EFBIG)
            sim::setFileSizeLimit(earlier.size() + part);
        else
            sim::failFileOp(sim::FileOp::Append, c.err, 1, part);
        bool ended = false;
        try {
            if (c.hangUp) {
                hangUp();
            } else {
                double t = sim::nowMs();
                for (const std::string& k :
                     {kEsc, std::string("y"), kEnter, kEnter, kEnter, std::string("x")})
                    sim::keyAt(t += 1, k);
                mainLoop();
            }
        } catch (const sim::ProgramEnded&) {
            ended = true;
        } catch (const sim::ScriptEnded&) {
        }
        EXPECT_TRUE(ended);
        std::string left = readFile("logs/240315.LOG");
        EXPECT_TRUE(left == earlier)
            << "a torn copy of " << left.size() - earlier.size() << " bytes stays behind";
        std::string onA = readFile("home/240315.LOG");
        EXPECT_NE(onA.find("CQ DE TEST"), std::string::npos) << onA;
        EXPECT_NE(onA.find("Log saved  24-03-15"), std::string::npos) << onA;
        EXPECT_EQ(rowAt(7, 1, 15), "Log saved on A:");
    }
}

// A signal that ends the program in the middle of a mark lets the key up at once, not when
// the element would have ended; the character being keyed is in the saved log.
TEST_F(RobustTest, ShutdownInsideAMarkReleasesTheKeyAtOnce) {
    struct Case {
        const char* what;
        const char* text;
        double signalMs; // inside the first mark: T is one dah of 240 ms at 15 wpm
    };
    for (const Case& c : {Case{"dah", "t", 100}, Case{"the last dit of a word", "ee", 400}}) {
        SCOPED_TRACE(c.what);
        useEdition(kEdition40E);
        startUpOnly();
        st.logWidth = 70;
        sim::typeAt(1, c.text);
        sim::requestShutdownAt(c.signalMs);
        EXPECT_THROW(mainLoop(), sim::ProgramEnded);
        const sim::PortWrite* lastKeying = nullptr;
        for (const sim::PortWrite& w : sim::portWrites())
            if (w.port == st.keyingPort) lastKeying = &w;
        ASSERT_NE(lastKeying, nullptr);
        EXPECT_EQ(lastKeying->value, st.keyUpValue);
        EXPECT_NEAR(lastKeying->at / sim::kCountsPerMs, c.signalMs, 1);
        std::string upper = c.text;
        upperCaseText(upper);
        EXPECT_NE(readFile("240315.LOG").find(upper), std::string::npos);
    }
}

} // namespace
