// What an operator can run into that could key the transmitter by accident or lose text:
// Esc bytes inside sent texts, beacon texts and files, the locked key through prompts and
// the exit, a beacon falling due inside the exit dialogue, the help page and after Ctrl/R.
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

    bool finalWaitShown() {
        if (!edition->pressAnyKey) return false;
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

// Holding the key through the questions is the operator's choice; once leaving is
// confirmed the transmitter goes up and the tone stops, before anything else waits.
TEST_F(RobustTest, DISABLED_LockedKeyHeldThroughQuestionsIsReleasedWhenLeavingIsConfirmed) {
    for (int logWidth : {0, 60}) {
        SCOPED_TRACE(logWidth);
        useEdition(kEdition40E);
        questions.clear();
        finalWaits.clear();
        otherWaits.clear();
        startUpOnly();
        st.logWidth = static_cast<int16_t>(logWidth);
        plan = {{alt('l')}, {alt('b')}, {kEsc}, {kEsc}, {kEsc}};
        leaveAnswer = "n";
        EXPECT_FALSE(operate(60000));
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_TRUE(questions[0].keyed);
        EXPECT_TRUE(questions[0].sounding);
        ASSERT_GE(otherWaits.size(), 3u);
        EXPECT_TRUE(otherWaits[2].keyed) << "at the beacon text prompt";
        EXPECT_TRUE(st.keyLocked);

        otherWaits.clear();
        plan = {{kEsc}, {kEnter}};
        leaveAnswer = "y";
        EXPECT_TRUE(operate(120000));
        for (const Wait& w : otherWaits) {
            EXPECT_FALSE(w.keyed) << "at the save question, " << w.ms << " ms";
            EXPECT_FALSE(w.sounding);
        }
        ASSERT_EQ(finalWaits.size(), 1u);
        EXPECT_FALSE(finalWaits[0].keyed);
        EXPECT_FALSE(finalWaits[0].sounding);
    }
}

// A transmission after the log was saved would go on the air without reaching any log:
// once leaving is confirmed the beacon sends no more.
TEST_F(RobustTest, DISABLED_BeaconDueInsideTheExitQuestions) {
    startUpOnly();
    st.logWidth = 60;
    st.beaconWpm = 20;
    plan = {{alt('b'), "e", kEnter, "5", kEnter}, {kEsc}};
    leaveAnswer = "n";
    // The second Esc is answered at 5.5 s, so the leave question stands across the event
    // due at 6 s; it is sent there, and the operator stays.
    operate(5500);
    sim::setStopMs(1e9);
    sim::keyAt(7000, "n");
    sim::keyAt(7001, kEnter);
    plan = {{kEsc}, {kEnter}};
    leaveAnswer = "y";
    size_t beforeLeaving = 0;
    sim::setIdleHook(nullptr);
    try {
        mainLoop();
    } catch (const sim::ScriptEnded&) {
    }
    EXPECT_NE(st.logBuffer.find("EE"), std::string::npos) << "the one sent at the question";
    beforeLeaving = sim::portWrites().size();
    leaveAnswer = "y";
    questions.clear();
    EXPECT_TRUE(operate(600000));
    int marksAfter = 0;
    for (size_t i = beforeLeaving; i < sim::portWrites().size(); ++i) {
        const sim::PortWrite& w = sim::portWrites()[i];
        if (w.port == st.keyingPort && w.value == st.keyDownValue) ++marksAfter;
    }
    EXPECT_EQ(marksAfter, 0) << "keyed after leaving was confirmed";
    std::string log = readFile("240315.LOG");
    EXPECT_NE(log.find("EE"), std::string::npos);
}

// The help page shows the transmission on page 1 and page 0 comes back as it was; Ctrl/R
// leaves the beacon running, its next transmission starting at the top of the rinsed area.
TEST_F(RobustTest, DISABLED_BeaconAcrossTheHelpPageAndCtrlR) {
    startUpOnly();
    st.beaconWpm = 20;
    plan = {{alt('b'), "e", kEnter, "5", kEnter}, {alt('h')}};
    operate(4000);
    const TextPage before = sim::screen().pages[0];
    ASSERT_EQ(sim::screen().visiblePage, 1);
    sim::setStopMs(5500);
    try {
        mainLoop();
    } catch (const sim::ScriptEnded&) {
    }
    EXPECT_EQ(sim::screen().visiblePage, 1) << "the help page waits on";
    EXPECT_NE(rowHolding("E", 1), 0);
    plan = {{"a"}, {ctrl('r')}};
    operate(10500);
    EXPECT_EQ(sim::screen().visiblePage, 0);
    for (int r = 1; r <= 25; ++r)
        EXPECT_EQ(sim::screen().pages[0].cells[r - 1], before.cells[r - 1]) << "row " << r;
    EXPECT_TRUE(st.beaconOn);
    EXPECT_EQ(rowAt(2, 1, 2), "E ") << "the transmission due at 11 s";
    EXPECT_EQ(st.logBuffer.find('A'), std::string::npos) << "the key that closed the help";
}

}  // namespace
