// DOS files over the Linux file system: names without regard to case, backslashes, drive
// letters, and the DOS error numbers that reach the error trap.
#include "fixture.h"

namespace {

class FilesTest : public VornTest {
  protected:
    void SetUp() override {
        VornTest::SetUp();
        startUpOnly();
        makeFolder("Texts/Old");
        writeFile("Texts/Old/Qso.Txt", "qso\r\n");
        writeFile("CQ.TXT", "cq\r\n");
        writeFile("lower.txt", "lower\r\n");
        makeFolder("drive-c/LOGS");
        writeFile("drive-c/LOGS/C.TXT", "c\r\n");
        writeFile("home/A.TXT", "a\r\n");
        sim::setEnv("VORN_DRIVE_C", sim::folder() + "/drive-c");
    }

    // Opens a name for input on channel 1: the first line read, or the error number.
    std::string open(const std::string& name) {
        st.fileErrorFlag = true;
        openInput(1, name);
        if (!st.fileErrorFlag) return "error " + std::to_string(lastErrorNumber());
        std::string line = readLine(1);
        closeFile(1);
        return line;
    }
};

TEST_F(FilesTest, NamesAreResolvedLikeDos) {
    struct Case {
        const char* name;
        const char* result;
    };
    const Case cases[] = {
        {"CQ.TXT", "cq"},
        {"cq.txt", "cq"},
        {"LOWER.TXT", "lower"},
        {"TEXTS\\OLD\\QSO.TXT", "qso"},
        {"texts/old/qso.txt", "qso"},
        {".\\Texts\\Old\\QSO.TXT", "qso"},
        {"C:\\LOGS\\C.TXT", "c"},
        {"c:logs\\c.txt", "c"},
        {"A:A.TXT", "a"},
        {"a:\\a.txt", "a"},
        {"MISSING.TXT", "error 53"},
        {"NODIR\\CQ.TXT", "error 76"},
        {"CQ.TXT\\X.TXT", "error 76"},
        {"D:\\CQ.TXT", "error 68"},
        {"BAD*NAME.TXT", "error 52"},
        {"BAD\x01NAME", "error 52"},
        {"", "error 52"},
        {"TEXTS", "error 75"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(open(c.name), c.result) << "name " << c.name;
}

TEST_F(FilesTest, AppendCreatesInAFolderFoundWithoutRegardToCase) {
    st.fileErrorFlag = true;
    openAppend(2, "TEXTS\\OLD\\NEW.LOG");
    writeLine(2, "one");
    EXPECT_EQ(length(2), 5);
    closeAll();
    openAppend(2, "texts\\old\\new.log");
    writeLine(2, "two");
    closeAll();
    EXPECT_TRUE(st.fileErrorFlag);
    EXPECT_EQ(readFile("Texts/Old/NEW.LOG"), "one\r\ntwo\r\n");
}

TEST_F(FilesTest, PermissionDeniedIs70) {
    makeFolder("locked");
    sim::protect("locked");
    st.fileErrorFlag = true;
    openAppend(1, "locked/X.LOG");
    EXPECT_FALSE(st.fileErrorFlag);
    EXPECT_EQ(lastErrorNumber(), 70);
}

TEST_F(FilesTest, ChannelMisuseIs52) {
    struct Case {
        const char* what;
        void (*op)();
    };
    const Case cases[] = {
        {"read from a closed channel", [] { readLine(1); }},
        {"write to a closed channel", [] { writeLine(2, "x"); }},
        {"channel 3", [] { openInput(3, "CQ.TXT"); }},
        {"channel already open",
         [] {
             openInput(1, "CQ.TXT");
             openInput(1, "CQ.TXT");
         }},
    };
    for (const Case& c : cases) {
        closeAll();
        st.fileErrorFlag = true;
        c.op();
        EXPECT_FALSE(st.fileErrorFlag) << c.what;
        EXPECT_EQ(lastErrorNumber(), 52) << c.what;
    }
}

TEST_F(FilesTest, ReadingPastTheEndFails) {
    st.fileErrorFlag = true;
    openInput(1, "CQ.TXT");
    EXPECT_EQ(readLine(1), "cq");
    EXPECT_TRUE(atEnd(1));
    EXPECT_TRUE(st.fileErrorFlag);
    readLine(1);
    EXPECT_FALSE(st.fileErrorFlag);
    EXPECT_EQ(lastErrorNumber(), 62);
}

TEST_F(FilesTest, ListFilesShowsTheMatchesAndTheFreeSpace) {
    writeFile("Texts/B.TXT", "b");
    writeFile("Texts/A.TXT", "a");
    writeFile("Texts/C.DAT", "c");
    locate(5, 1);
    st.fileErrorFlag = true;
    listFiles("TEXTS\\*.TXT");
    EXPECT_TRUE(st.fileErrorFlag);
    EXPECT_EQ(row(5), "A.TXT" + std::string(11, ' ') + "B.TXT" + std::string(59, ' '));
    EXPECT_NE(row(6).find(" Bytes free"), std::string::npos);
    EXPECT_GE(row(6)[0], '0');
    EXPECT_LE(row(6)[0], '9');
    EXPECT_EQ(cursorRow(), 7);

    listFiles("*.NONE");
    EXPECT_FALSE(st.fileErrorFlag);
    EXPECT_EQ(lastErrorNumber(), 53);
}

} // namespace
