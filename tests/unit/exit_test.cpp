// Leaving the program, the error trap, and the end forced by a hang-up.
#include "fixture.h"

namespace {

using namespace keys;

// Each test brings the program up with start(), feeds it keys through leaves(), then reads the
// screen, the port record or the log file. The program's state and the simulated clock carry over
// from one leaves() call to the next, so a test can stop, look, and go on.
class ExitTest : public VornTest {
  protected:
    // A width of 0 means the log is off and no save question comes; the tests that want a log pass
    // 70. The width is set after the start-up so that the start-up cannot replace it.
    void start(int logWidth) {
        startUpOnly();
        st.logWidth = static_cast<int16_t>(logWidth);
    }

    // Runs the main loop on the keys; true when the program ended (with exit code 0).
    bool leaves(const std::vector<std::string>& ks, double spacingMs = 1) {
        // Keys are timed from the present simulated moment, not from zero, so a second call in the
        // same test does not schedule its keys in the past.
        double t = sim::nowMs();
        for (size_t i = 0; i < ks.size(); ++i)
            sim::keyAt(t + i * spacingMs, ks[i]);
        try {
            mainLoop();
        } catch (const sim::ScriptEnded&) {
            // The script ran out while the program was still running, so it did not leave.
            return false;
        } catch (const sim::ProgramEnded& e) {
            // A wrong exit code is recorded as a failure, but the call still answers true: the
            // program did end.
            EXPECT_EQ(e.code, 0);
            return true;
        }
        return false;
    }

    bool logSaved() { return !readFile("240315.LOG").empty(); }

    // The last value written to a port, or -1.
    int lastWrite(int port) {
        int v = -1;
        // The whole record since the last sim::clearRecords() is walked, and each later write to
        // the port replaces the earlier one.
        for (const sim::PortWrite& w : sim::portWrites())
            if (w.port == port) v = w.value;
        return v;
    }
};

TEST_F(ExitTest, AnswersToTheLeaveQuestion) {
    struct Case {
        std::vector<std::string> answer;
        bool leave;
    };
    // A single Y or J in either case, confirmed with Enter, leaves. A longer word does not, nor
    // does Enter alone, which takes the preset N, nor Esc after a y.
    const Case cases[] = {
        {{"Y", kEnter}, true},
        {{"y", kEnter}, true},
        {{"J", kEnter}, true},
        {{"j", kEnter}, true},
        {{"Y", "E", "S", kEnter}, false},
        {{"N", kEnter}, false},
        {{kEnter}, false},
        {{kEsc}, false},
        {{"y", kEsc}, false},
    };
    for (const Case& c : cases) {
        useEdition(kEdition40E);
        start(0);
        std::vector<std::string> ks{kEsc};
        ks.insert(ks.end(), c.answer.begin(), c.answer.end());
        // When the answer was a refusal, this key reaches the main loop instead, where it must not
        // end the program.
        ks.push_back(f(1)); // the final key of the 4.0 edition
        EXPECT_EQ(leaves(ks), c.leave) << c.answer[0] << " of " << c.answer.size();
    }
}

TEST_F(ExitTest, AnswersToTheSaveQuestion) {
    struct Case {
        std::vector<std::string> answer;
        bool saved;
    };
    // The preset is the other way round here: a lone N or n with Enter drops the log, while Enter,
    // Esc and even NO keep it.
    const Case cases[] = {
        {{"N", kEnter}, false}, {{"n", kEnter}, false}, {{kEnter}, true},
        {{kEsc}, true},         {{"Y", kEnter}, true},  {{"N", "O", kEnter}, true},
    };
    for (const Case& c : cases) {
        useEdition(kEdition40E);
        start(70);
        std::vector<std::string> ks{"c", "q", kEsc, "Y", kEnter};
        ks.insert(ks.end(), c.answer.begin(), c.answer.end());
        ks.push_back("x");
        // At 500 ms a key, a two-key answer makes eight keys, the last of them 3500 ms after the
        // first.
        EXPECT_TRUE(leaves(ks, 500));
        EXPECT_EQ(logSaved(), c.saved) << c.answer[0] << " of " << c.answer.size();
        if (c.saved) {
            // The farewell's place tells the two outcomes apart: row 8 after saving, row 25 after
            // declining. Here the text begins with a blank in column 47, so the colour is read at
            // 48.
            EXPECT_EQ(rowAt(8, 47, 17), " 73's from QX6ZRV");
            EXPECT_EQ(colourAt(8, 48), 4);
            EXPECT_NE(readFile("240315.LOG").find("CQ"), std::string::npos);
        } else {
            EXPECT_EQ(rowAt(25, 46, 16), "73's from QX6ZRV");
            EXPECT_EQ(colourAt(25, 46), 4);
        }
    }
}

TEST_F(ExitTest, DecliningPutsTheCursorBackAndKeysNothing) {
    start(0);
    EXPECT_FALSE(leaves({"e", kEsc, "n", kEnter}));
    EXPECT_EQ(cursorRow(), 3);
    EXPECT_EQ(cursorCol(), 2);
    EXPECT_EQ(rowAt(24, 1, 45), std::string(45, ' '));
    // Taken as a baseline, so that the E keyed earlier is not counted below.
    size_t writes = sim::portWrites().size();
    EXPECT_FALSE(leaves({kEsc, kEnter, "t"}));
    int downs = 0;
    for (size_t i = writes; i < sim::portWrites().size(); ++i)
        if (sim::portWrites()[i].port == st.keyingPort &&
            sim::portWrites()[i].value == st.keyDownValue)
            ++downs;
    // T is a single dash, hence one key-down. An N from the dialogue that got keyed would add two
    // more.
    EXPECT_EQ(downs, 1); // the T alone
    EXPECT_EQ(rowAt(3, 1, 3), "ET ");
}

TEST_F(ExitTest, LeaveQuestionStandsOnRow24WithTheCursorOnTheN) {
    start(0);
    // Stops the run while the question is still open; the result of leaves() does not matter here.
    sim::setStopMs(sim::nowMs() + 100);
    leaves({kEsc});
    EXPECT_EQ(rowAt(24, 1, 40), "Do you want to leave VORN ?  < Y / N > N");
    // The text is 40 characters long, and its last is the preset N.
    EXPECT_EQ(cursorCol(), 40);
}

TEST_F(ExitTest, FinalWaitOfThe40EditionEndsOnAnyKey) {
    start(0);
    sim::keyAt(5000, f(1));
    // Gives F1 a text to send, so that a final key wrongly taken as a function key would show up
    // as CQ on the screen.
    st.standardTexts[1] = "CQ";
    EXPECT_TRUE(leaves({kEsc, "y", kEnter}));
    // The clock can have reached 5000 only if the program waited for the F1 scheduled there.
    EXPECT_GE(sim::nowMs(), 5000);
    bool pressAnyKey = false;
    for (int r = 1; r <= 25; ++r) {
        pressAnyKey = pressAnyKey || row(r).find("Press any key ") != std::string::npos;
        EXPECT_EQ(row(r).find("CQ"), std::string::npos) << r;
    }
    EXPECT_TRUE(pressAnyKey);
    // Log off: no save question, no farewell.
    EXPECT_EQ(row(24).find("save"), std::string::npos);
    for (int r = 1; r <= 25; ++r)
        EXPECT_EQ(row(r).find("73's"), std::string::npos) << r;
}

TEST_F(ExitTest, The34EditionEndsWithoutAFinalWait) {
    useEdition(kEdition34E);
    start(0);
    sim::keyAt(5000, "x");
    EXPECT_TRUE(leaves({kEsc, "y", kEnter}));
    // The program was gone before the key at 5000 came.
    EXPECT_LT(sim::nowMs(), 5000);
    for (int r = 1; r <= 25; ++r)
        EXPECT_EQ(row(r).find("Press any key"), std::string::npos);
}

TEST_F(ExitTest, TheSavedLogEndsWithTheLogSavedLine) {
    start(70);
    // The second Enter accepts the preset answer to the save question, and the x ends the final
    // wait.
    EXPECT_TRUE(leaves({kEsc, "y", kEnter, kEnter, "x"}));
    std::string log = readFile("240315.LOG");
    EXPECT_NE(log.find("Log opened 24-03-15  14:05:09 UTC\r\n"), std::string::npos);
    EXPECT_NE(log.find("\r\nLog saved  24-03-15  14:05:09 UTC\r\n\r\n"), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 4), "\r\n\r\n");
}

TEST_F(ExitTest, LeavingReleasesALockedKey) {
    start(0);
    // Alt+L holds the key down, and it stays down when this run's script ends.
    EXPECT_FALSE(leaves({alt('l')}));
    EXPECT_TRUE(st.keyLocked);
    EXPECT_EQ(lastWrite(st.keyingPort), st.keyDownValue);
    EXPECT_TRUE(leaves({kEsc, "y", kEnter, "x"}));
    EXPECT_EQ(lastWrite(st.keyingPort), st.keyUpValue);
    EXPECT_EQ(lastWrite(0x61), st.speakerIdle);
}

TEST_F(ExitTest, ErrorTrapReportsOnly52) {
    start(0);
    struct Case {
        int error;
        bool printed;
    };
    for (Case c : {Case{52, true}, Case{53, false}, Case{76, false}, Case{61, false}}) {
        // The row is blanked and the cursor put back, so that text left by the previous case
        // cannot pass for a message.
        locate(5, 1);
        print(std::string(80, ' '));
        locate(5, 1);
        setColour(9);
        // True means no error so far; the trap lowers the flag, so it has to be raised again
        // before each case.
        st.fileErrorFlag = true;
        raiseError(c.error);
        EXPECT_FALSE(st.fileErrorFlag) << c.error;
        EXPECT_EQ(rowAt(5, 1, 11), c.printed ? "File error " : std::string(11, ' ')) << c.error;
        // The message ends its line, which takes the cursor from row 5 to 6; a silent error leaves
        // it where it was.
        EXPECT_EQ(cursorRow(), c.printed ? 6 : 5) << c.error;
        EXPECT_EQ(cursorCol(), 1) << c.error;
        if (c.printed) {
            EXPECT_EQ(colourAt(5, 1), 9); // the current colour
        }
    }
}

TEST_F(ExitTest, ErrorTrapClosesFilesAndSilencesALockedKeyButKeepsItDown) {
    start(0);
    writeFile("A.TXT", "abc");
    EXPECT_FALSE(leaves({alt('l')}));
    openInput(1, "A.TXT");
    // Forgets the key-down write of Alt+L, so that -1 below proves the trap did not touch the
    // keying port.
    sim::clearRecords();
    st.fileErrorFlag = true;
    raiseError(53);
    EXPECT_EQ(lastWrite(0x61), st.speakerIdle);
    EXPECT_EQ(lastWrite(st.keyingPort), -1);
    EXPECT_TRUE(st.keyLocked);
    st.fileErrorFlag = true;
    // Opening a channel that is still open is error 52 and would lower the flag.
    openInput(1, "A.TXT"); // channel 1 was closed by the trap
    EXPECT_TRUE(st.fileErrorFlag);
}

TEST_F(ExitTest, HangUpSavesTheLogUnattendedAndReleasesTheKey) {
    start(70);
    st.logDir = "NOSUCH\\"; // the retry on A: must not wait for a key either
    EXPECT_FALSE(leaves({"c", "q", alt('l')}));
    sim::requestShutdown();
    // No keys are given: the pending request alone has to end the main loop.
    EXPECT_TRUE(leaves({}));
    // Drive A: is the home folder, so the retry leaves the log there.
    std::string log = readFile("home/240315.LOG");
    EXPECT_NE(log.find("CQ"), std::string::npos);
    EXPECT_NE(log.find("Log saved  24-03-15"), std::string::npos);
    EXPECT_EQ(lastWrite(st.keyingPort), st.keyUpValue);
    EXPECT_EQ(lastWrite(0x61), st.speakerIdle);
}

TEST_F(ExitTest, HangUpWithTheLogOffWritesNothing) {
    start(0);
    EXPECT_FALSE(leaves({"c"}));
    sim::requestShutdown();
    EXPECT_TRUE(leaves({}));
    EXPECT_EQ(readFile("240315.LOG"), "");
}

// A hang-up that comes while the exit dialogue waits for a key later than the save
// question: the log is written once, and not at all when the operator declined.
TEST_F(ExitTest, HangUpInTheLaterWaitsOfTheExitDialogue) {
    struct Case {
        const char* what;
        std::string saveAnswer;
        std::string logDir;
        const char* file;
        bool written;
    };
    const Case cases[] = {
        {"final wait after saving", "y", "", "240315.LOG", true},
        {"final wait after declining", "n", "", "240315.LOG", false},
        {"waiting to save on A:", "y", "NOSUCH\\", "home/240315.LOG", true},
    };
    for (const Case& c : cases) {
        // Each round must start without the log of the round before: the second case expects no
        // 240315.LOG just after the first has written one.
        useEdition(kEdition40E);
        start(70);
        st.logDir = c.logDir;
        // The signal arrives at 10 s, and the key after it wakes the wait.
        armTimerEvent(10, [] {
            sim::requestShutdown();
            sim::keyAt(sim::nowMs() + 1, "x");
        });
        sim::keyAt(20000, "x");
        sim::keyAt(20001, "x");
        // At 1 ms a key, all seven are used up within 6 ms, so the program is already in the wait
        // under test when the hang-up comes.
        EXPECT_TRUE(leaves({"c", "q", kEsc, "y", kEnter, c.saveAnswer, kEnter})) << c.what;
        EXPECT_EQ(timerEventAt(), 0u) << c.what; // disarmed: the hang-up ended the program
        std::string log = readFile(c.file);
        EXPECT_EQ(!log.empty(), c.written) << c.what;
        size_t saved = log.find("Log saved  ");
        EXPECT_EQ(saved == std::string::npos, !c.written) << c.what;
        if (saved != std::string::npos) {
            // A second closing line would mean that the hang-up saved a log the dialogue had
            // already saved.
            EXPECT_EQ(log.find("Log saved  ", saved + 1), std::string::npos) << c.what;
            EXPECT_EQ(log.find("Log opened", log.find("Log opened") + 1), std::string::npos)
                << c.what;
        }
    }
}

} // namespace
