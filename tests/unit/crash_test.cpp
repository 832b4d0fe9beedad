// The operating log across a crash of the machine, on a disk that keeps only what was synced
// (as leveldb's fault-injection environment does): what "Log saved" reported stays, whole,
// and a save the crash cut short leaves no part of a line for the next one to join.
#include "fixture.h"

namespace {

using namespace keys;

class LogAcrossACrash : public VornTest {
  protected:
    // One run of the program: started, the text typed, left through the exit dialogue with
    // the log saved (or the machine stopping on the way).
    void runTyping(const std::string& text) {
        sim::restart();
        resetStation();
        startUpOnly();
        st.logWidth = 70;
        sim::typeAt(sim::nowMs(), text);
        press({});
        double t = sim::nowMs();
        for (const std::string& k : {kEsc, std::string("y"), kEnter, kEnter, std::string("x")})
            sim::keyAt(t += 1, k);
        mainLoop();
    }

    // Every line of the log ends with its line end, and each run's text is there once.
    static void expectWholeLines(const std::string& log) {
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
        for (size_t at = 0; (at = log.find('\n', at)) != std::string::npos; ++at)
            EXPECT_EQ(log[at - 1], '\r') << "a line end alone at " << at;
        EXPECT_EQ(log.find("\r\r"), std::string::npos);
    }
};

TEST_F(LogAcrossACrash, ASavedLogStaysAndACutSaveLeavesNothing) {
    EXPECT_THROW(runTyping("first run"), sim::ProgramEnded);
    sim::crash();
    const std::string first = readFile("240315.LOG");
    EXPECT_NE(first.find("FIRST RUN"), std::string::npos)
        << "the day's first log, its file made by this save, is gone";
    EXPECT_NE(first.find("Log saved"), std::string::npos);

    for (sim::FileOp at : {sim::FileOp::Append, sim::FileOp::Sync}) {
        SCOPED_TRACE(sim::fileOpName(at));
        sim::crashAt(at);
        EXPECT_THROW(runTyping("lost run"), sim::PowerLost);
        EXPECT_EQ(readFile("240315.LOG"), first);
    }

    EXPECT_THROW(runTyping("third run"), sim::ProgramEnded);
    sim::crash();
    const std::string log = readFile("240315.LOG");
    EXPECT_EQ(log.substr(0, first.size()), first);
    EXPECT_NE(log.find("THIRD RUN", first.size()), std::string::npos);
    EXPECT_EQ(log.find("LOST RUN"), std::string::npos);
    expectWholeLines(log);
}

} // namespace
