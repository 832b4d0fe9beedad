// The operating log: what is collected, how it is wrapped, and the dated file it goes to.
#include <cerrno>

#include "fixture.h"

namespace {

using namespace keys;

// Cases set st.logBuffer and st.logWidth directly or fill the buffer by simulated keys. They then
// check either the text from formatLog or the file and screen rows that the exit dialogue leaves.
class LogTest : public VornTest {
  protected:
    // Wraps a raw log at a text width (as saveLog hands it over) and an indent.
    std::string formatted(const std::string& raw, int textWidth, int indent = 0) {
        // formatLog takes its input from st.logBuffer and must leave it empty, so each call needs
        // the raw text put there first.
        st.logBuffer = raw;
        std::string text = formatLog(textWidth, indent);
        EXPECT_EQ(st.logBuffer, "");
        return text;
    }

    // Every character of the log that formatLog keeps, in order.
    static std::string kept(const std::string& text) {
        // Wrapping may add or drop line ends and blanks, so these are left out on both sides of a
        // comparison. What remains must match character for character.
        std::string out;
        for (char c : text)
            if (c != '\r' && c != '\n' && c != ' ') out += c;
        return out;
    }

    // Leaves through the exit dialogue, agreeing to save.
    void leaveAndSave() {
        // The keys are queued 1 ms apart before mainLoop runs, as the loop comes back only by the
        // ProgramEnded exception.
        double t = sim::nowMs();
        // The last two keys answer the wait before the retry on A: and the final wait.
        for (const std::string& k :
             {kEsc, std::string("y"), kEnter, kEnter, std::string("x"), std::string("x")})
            sim::keyAt(t += 1, k);
        EXPECT_THROW(mainLoop(), sim::ProgramEnded);
    }
};

TEST_F(LogTest, FormatLogCases) {
    // CR (13) is left out of the dropped controls because it ends a line in the raw log.
    std::string controls, kept26to31;
    for (int c = 1; c <= 25; ++c)
        if (c != 13) controls += static_cast<char>(c);
    for (int c = 26; c <= 31; ++c)
        kept26to31 += static_cast<char>(c);
    struct Case {
        const char* what;
        std::string raw;
        int width;
        int indent;
        std::string file;
    };
    // For the straddling word at width 10, the first ten characters are "CQ CQ DE Q". The line is
    // cut after the last blank, and QX6ZRV moves down whole. With width 5 - 10 = -5 and indent 10,
    // the sum of 5 becomes the line length and the indent is dropped. Width 0 without an indent
    // still moves forward, one character a line, and ends with an empty line.
    const Case cases[] = {
        {"CR at a line start", "\rAB\r", 70, 0, "\r\nAB\r\n"},
        {"indent", "\rAB\rCD\r", 68, 2, "  \r\n  AB\r\n  CD\r\n"},
        {"break sign ends a line", "AB=CD\r", 70, 0, "AB=\r\nCD\r\n"},
        {"controls 1..25 dropped, 26..31 kept", "A" + controls + "B" + kept26to31 + "\r", 70, 0,
         "AB" + kept26to31 + "\r\n"},
        {"word straddling the width", "CQ CQ DE QX6ZRV\r", 10, 0, "CQ CQ DE \r\nQX6ZRV\r\n"},
        {"no line begins with a blank", "AB   \r   CD\r", 70, 0, "AB   \r\nCD\r\n"},
        {"time-marked line", "CQ\r 14:06:00 UTC CQ CQ\r", 70, 0, "CQ\r\n14:06:00 UTC CQ CQ\r\n"},
        {"no blank: broken at the width", "ABCDEFGHIJKL\r", 5, 0, "ABCDE\r\nFGHIJ\r\nKL\r\n"},
        {"last line without CR still written", "AB CD", 70, 0, "AB CD\r\n"},
        {"width not above the indent", "ABCDEFG\r", 5 - 10, 10, "ABCDE\r\nFG\r\n"},
        {"width 0, no indent", "ABC\r", 0, 0, "A\r\nB\r\nC\r\n\r\n"},
        {"code page 437 kept", "\x8e\x99\xe1\r", 70, 0, "\x8e\x99\xe1\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatted(c.raw, c.width, c.indent), c.file) << c.what;
}

TEST_F(LogTest, LongLogsAndLongWordsLoseNothing) {
    std::string raw;
    // Every seventh word, the first included, ends in the break sign instead of a blank, so forced
    // line ends mix with wrapped ones. The 500 X that follow hold no blank and can only be broken
    // at the width.
    for (int i = 0; raw.size() < 40000; ++i)
        raw += "WORD" + std::to_string(i) + (i % 7 ? " " : "=");
    raw += std::string(500, 'X') + "\r";
    for (int width : {1, 2, 7, 30, 130}) {
        std::string out = formatted(raw, width, 3);
        EXPECT_EQ(kept(out), kept(raw)) << width;
        // Each line is measured without its CR LF, and the limit includes the indent of 3: at
        // width 1 a line may hold 4 characters.
        size_t start = 0;
        for (size_t end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2)
            ASSERT_LE(end - start, static_cast<size_t>(width + 3)) << width;
    }
}

TEST_F(LogTest, TimeStamps) {
    struct Case {
        int hour, minute, second, offset;
        const char* time;
    };
    // The offset is added to the hour without wrapping at midnight: 23 + 2 gives 25 and 0 - 1
    // gives -1, while the date stays that of the clock. A minus sign takes the place of the
    // leading blank.
    const Case cases[] = {
        {14, 5, 9, 0, " 14:05:09 UTC"},  {9, 5, 9, 0, " 9:05:09 UTC"},
        {0, 10, 0, -1, "-1:10:00 UTC"},  {23, 0, 0, 2, " 25:00:00 UTC"},
        {10, 0, 0, -12, "-2:00:00 UTC"},
    };
    for (const Case& c : cases) {
        sim::setDateTime(2024, 3, 15, c.hour, c.minute, c.second);
        st.utcOffsetHours = static_cast<int16_t>(c.offset);
        makeTimeStamp();
        EXPECT_EQ(st.stampTime, c.time);
        EXPECT_EQ(st.stampDate, "24-03-15");
    }
    sim::setDateTime(2009, 12, 1, 8, 0, 0);
    makeTimeStamp();
    EXPECT_EQ(st.stampDate, "09-12-01");
}

TEST_F(LogTest, HeaderTimeMarksAndSeparators) {
    startUpOnly();
    EXPECT_EQ(st.logBuffer, "Log opened 24-03-15  14:05:09 UTC\r");
    st.logWidth = 70;
    struct Case {
        const char* separator;
        std::string logged;
    };
    // Only the asterisk draws a line of its own before the time mark. The underscore and the empty
    // string give the mark alone.
    const Case cases[] = {
        {"*", "K \r***************\r 14:06:00 UTC CQ CQ"},
        {"_", "K \r 14:06:00 UTC CQ CQ"},
        {"", "K \r 14:06:00 UTC CQ CQ"},
    };
    for (const Case& c : cases) {
        st.separatorChar = c.separator;
        st.logBuffer.clear();
        double t = sim::nowMs();
        sim::keyAt(t, ctrl('k'));
        sim::typeAt(t + 10000, "cq cq"); // after Ctrl/K is keyed, and a second later
        // The seconds are set back by the simulated time already gone plus the 10 s before typing,
        // so the mark reads 14:06:00. With t at 2500 ms the argument is -2 - 10 = -12.
        sim::setDateTime(2024, 3, 15, 14, 6, -static_cast<int>(t / 1000) - 10);
        press({});
        EXPECT_EQ(st.logBuffer, c.logged) << "separator " << c.separator;
    }
    st.logBuffer = "CQ\r 14:06:00 UTC CQ CQ\r";
    // The buffer itself is passed here, so the assignment in formatted is a self-assignment and
    // leaves the text as it is. The blank before the time is lost because no line begins with one.
    EXPECT_NE(formatted(st.logBuffer, 70).find("\r\n14:06:00 UTC CQ CQ\r\n"), std::string::npos);
}

TEST_F(LogTest, TimeMarkAfterTheRxTxSwitchComesBeforeTheVeryNextKey) {
    startUpOnly();
    st.logWidth = 70;
    st.logBuffer.clear();
    // No time passes between the two keys, so the mark is due to the switch and not to a pause in
    // typing.
    press({kDel, "a"});
    EXPECT_EQ(st.logBuffer, "\rRX " + std::string(30, '-') + "\r 14:05:09 UTC A");
}

TEST_F(LogTest, NothingIsCollectedWithTheLogOff) {
    startUpOnly();
    // st.logWidth is not set in this case. The letters leave no trace, yet the opening header and
    // the "Ok!" still reach the buffer.
    press({"a", "b", ctrl('u')});
    EXPECT_EQ(st.logBuffer, "Log opened 24-03-15  14:05:09 UTC\rOk!");
}

TEST_F(LogTest, TwoRunsOnOneDayAppendToOneFile) {
    std::string dir = sim::folder() + "-logs";
    sim::makeFolder(dir);
    std::string cfg = "1\r\n3\r\n1\r\n3\r\n7\r\n800\r\n15\r\n0\r\n14\r\n7\r\n40\r\n4\r\n0\r\n";
    for (int i = 14; i <= 48; ++i)
        cfg += "x\r\n";
    cfg += dir + "/\r\n";
    std::string afterFirst;
    for (const char* text : {"first run", "second run"}) {
        // The log folder lies beside the simulated folder, not inside it, and the configuration is
        // written again after each restart.
        sim::restart();
        resetStation();
        writeFile("VORN40E.CFG", cfg);
        startUpOnly();
        sim::typeAt(sim::nowMs(), text);
        press({});
        leaveAndSave();
        std::string log = readFile(dir + "/240315.LOG");
        if (afterFirst.empty()) {
            afterFirst = log;
        } else {
            // The second run must leave the first run's bytes untouched at the front, so its own
            // text is searched for only beyond them.
            EXPECT_EQ(log.substr(0, afterFirst.size()), afterFirst);
            EXPECT_NE(log.find("SECOND RUN", afterFirst.size()), std::string::npos);
        }
        std::string lengthLine =
            "Length of 240315.LOG is  " + std::to_string(log.size()) + "  bytes";
        // The reported length is that of the whole file, both runs together on the second pass.
        // The blank after it catches digits left over from a longer text.
        EXPECT_EQ(row(9).substr(0, lengthLine.size() + 1), lengthLine + " ");
        EXPECT_EQ(rowAt(7, 1, 10), "Log saved ");
        EXPECT_EQ(log.substr(0, 4), "    "); // the indent
    }
}

TEST_F(LogTest, SaveFallsBackToDriveA) {
    writeFile("VORN40E.CFG", "1\r\n3\r\n1\r\n3\r\n7\r\n800\r\n15\r\n0\r\n14\r\n7\r\n70\r\n");
    startUpOnly();
    // Set after start-up, this replaces the configured folder with one that does not exist. The
    // save then goes to A:, which is the home folder here, and st.logDir is changed to match.
    st.logDir = "NOSUCH\\";
    leaveAndSave();
    EXPECT_NE(readFile("home/240315.LOG").find("Log saved  24-03-15"), std::string::npos);
    EXPECT_EQ(rowAt(7, 1, 16), "Log saved on A: ");
    EXPECT_EQ(rowAt(9, 1, 24), "Length of 240315.LOG is ");
    EXPECT_EQ(st.logDir, "A:");
}

// A folder that takes a new file but not its text (a full disk, or past the file size
// limit) keeps no empty log of the day: the file made for the text is taken away again.
TEST_F(LogTest, AnEmptyLogMadeInAFullFolderIsTakenAway) {
    for (int err : {ENOSPC, EFBIG}) {
        SCOPED_TRACE(err == ENOSPC ? "disk full" : "file too large");
        useEdition(kEdition40E);
        startUpOnly();
        st.logWidth = 70;
        st.logDir = "logs/";
        makeFolder("logs");
        // Only the first append fails, so the retry on A: succeeds and its file must hold the log.
        sim::failFileOp(sim::FileOp::Append, err, 1, 0);
        leaveAndSave();
        EXPECT_FALSE(fileThere("logs/240315.LOG"));
        EXPECT_NE(readFile("home/240315.LOG").find("Log saved  24-03-15"), std::string::npos);
        EXPECT_EQ(rowAt(7, 1, 15), "Log saved on A:");
    }
}

TEST_F(LogTest, BothPlacesFullLeaveNoFileBehind) {
    startUpOnly();
    st.logWidth = 70;
    st.logDir = "logs/";
    makeFolder("logs");
    sim::failFileOp(sim::FileOp::Append, ENOSPC, 1, 10);
    // The second append is the retry on A:, so with both failing neither folder may keep a partly
    // written log.
    sim::failFileOp(sim::FileOp::Append, ENOSPC, 2, 10);
    leaveAndSave();
    EXPECT_EQ(rowAt(7, 1, 64), "Log NOT saved. Check your CFG file for a correct directory path.");
    EXPECT_FALSE(fileThere("logs/240315.LOG"));
    EXPECT_FALSE(fileThere("home/240315.LOG"));
}

TEST_F(LogTest, ConfiguredDriveAReportsSavedOnA) {
    startUpOnly();
    st.logWidth = 70;
    // A: is the first choice here, not the fallback, yet the message is the same.
    st.logDir = "A:";
    leaveAndSave();
    EXPECT_FALSE(readFile("home/240315.LOG").empty());
    EXPECT_EQ(rowAt(7, 1, 15), "Log saved on A:");
}

TEST_F(LogTest, BothPlacesFailing) {
    startUpOnly();
    st.logWidth = 70;
    st.logDir = "NOSUCH\\";
    // Drive A is pointed at a missing folder, so the retry fails as well. Neither a length nor a
    // file error may then show on any of the 25 rows.
    sim::setEnv("VORN_DRIVE_A", sim::folder() + "/no-such-drive");
    leaveAndSave();
    EXPECT_EQ(rowAt(7, 1, 64), "Log NOT saved. Check your CFG file for a correct directory path.");
    for (int r = 1; r <= 25; ++r) {
        EXPECT_EQ(row(r).find("Length of"), std::string::npos) << r;
        EXPECT_EQ(row(r).find("File error"), std::string::npos) << r;
    }
}

TEST_F(LogTest, The34EditionsEndEachRunWithAnEndOfFileCharacter) {
    useEdition(kEdition34E);
    startUpOnly();
    st.logWidth = 70;
    press({"a"});
    leaveAndSave();
    std::string log = readFile("240315.LOG");
    // The size is unsigned, so a shorter log would make the subtraction below wrap to a huge
    // position and substr throw.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.substr(log.size() - 3), "\x1a\r\n");
    // find gives the first occurrence, so a match at this position also shows that the character
    // stands nowhere earlier in the file.
    EXPECT_EQ(log.find('\x1a'), log.size() - 3);
}

} // namespace
