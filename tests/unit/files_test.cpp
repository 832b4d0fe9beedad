// DOS files on the simulated disk: names without regard to case, backslashes, drive
// letters, masks, and the DOS error number each failure of the host brings to the error trap.
#include <fnmatch.h>

#include <cerrno>
#include <functional>

#include "fixture.h"
#include "platform/pc/dos_names.h"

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
        sim::setEnv("VORN_DRIVE_E", sim::folder() + "/no-disk-in-e");
    }

    // The channels are free again and the files as the set-up made them.
    void expectEverythingAsBefore() {
        EXPECT_EQ(readFile("CQ.TXT"), "cq\r\n");
        EXPECT_EQ(sim::folderListing(""),
                  (std::vector<std::string>{"CQ.TXT", "Texts", "drive-c", "home", "lower.txt"}));
        st.fileErrorFlag = true;
        openInput(1, "CQ.TXT");
        openInput(2, "CQ.TXT");
        EXPECT_TRUE(st.fileErrorFlag) << "a channel was left open";
        closeAll();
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
        {"E:\\CQ.TXT", "error 71"},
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

// Every DOS number of the README's table, from the failures of the DOS layer itself and
// from each failure the host can report, injected at the call that meets it; the files
// stay as they were and no channel stays open.
TEST_F(FilesTest, EveryFailureReachesTheTrapAsItsDosNumber) {
    using sim::FileOp;
    const std::function<void()> input = [] { openInput(1, "CQ.TXT"); };
    const std::function<void()> append = [] {
        openAppend(1, "CQ.TXT");
        writeLine(1, "more text");
    };
    const std::function<void()> close = [] {
        openInput(2, "CQ.TXT");
        closeFile(2);
    };
    const std::function<void()> remove = [] { deleteFile("CQ.TXT"); };
    const std::function<void()> list = [] { listFiles("*.TXT"); };
    const std::function<void()> noDrive = [] { openInput(1, "D:\\CQ.TXT"); };
    const std::function<void()> noDisk = [] { openInput(1, "E:\\CQ.TXT"); };
    const std::function<void()> badName = [] { openAppend(1, "BAD|NAME.LOG"); };
    const std::function<void()> notOpen = [] { writeLine(2, "x"); };
    const std::function<void()> pastEnd = [] {
        openInput(1, "CQ.TXT");
        readLine(1);
        readLine(1);
    };
    const std::function<void()> noMatch = [] { listFiles("*.NONE"); };
    const std::function<void()> noFolder = [] { listFiles("NODIR\\*.*"); };
    const FileOp none = FileOp::Status;
    struct Row {
        const char* what;
        FileOp op;
        int err;
        const std::function<void()>& action;
        int dos;
    };
    const Row rows[] = {
        {"a drive this PC does not have", none, 0, noDrive, 68},
        {"a drive without its disk", none, 0, noDisk, 71},
        {"a character no DOS name has", none, 0, badName, 52},
        {"a channel not open", none, 0, notOpen, 52},
        {"reading on at the end", none, 0, pastEnd, 62},
        {"nothing matches the mask", none, 0, noMatch, 53},
        {"the mask's folder is not there", none, 0, noFolder, 76},
        {"open: no such file", FileOp::Open, ENOENT, input, 53},
        {"open: a folder on the way is a file", FileOp::Open, ENOTDIR, input, 76},
        {"open: permission denied", FileOp::Open, EACCES, input, 70},
        {"open: operation not permitted", FileOp::Open, EPERM, input, 70},
        {"open: read-only file system", FileOp::Open, EROFS, input, 70},
        {"open: a folder", FileOp::Open, EISDIR, input, 75},
        {"open: name too long", FileOp::Open, ENAMETOOLONG, input, 52},
        {"open: device error", FileOp::Open, EIO, input, 75},
        {"read: device error", FileOp::Read, EIO, input, 75},
        {"read: out of memory", FileOp::Read, ENOMEM, input, 7},
        {"append: disk full", FileOp::Append, ENOSPC, append, 61},
        {"append: quota exceeded", FileOp::Append, EDQUOT, append, 61},
        {"append: file too large", FileOp::Append, EFBIG, append, 61},
        {"append: device error", FileOp::Append, EIO, append, 75},
        {"append: read-only file system", FileOp::Append, EROFS, append, 70},
        {"size before a line: device error", FileOp::Size, EIO, append, 75},
        {"sync: disk full", FileOp::Sync, ENOSPC, append, 61},
        {"sync: device error", FileOp::Sync, EIO, append, 75},
        {"close: device error", FileOp::Close, EIO, close, 75},
        {"delete: permission denied", FileOp::Remove, EACCES, remove, 70},
        {"delete: read-only file system", FileOp::Remove, EROFS, remove, 70},
        {"list: folder unreadable", FileOp::List, EACCES, list, 53},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.err) sim::failFileOp(r.op, r.err, 1, 4);
        st.fileErrorFlag = true;
        r.action();
        EXPECT_FALSE(st.fileErrorFlag);
        EXPECT_EQ(lastErrorNumber(), r.dos);
        expectEverythingAsBefore();
    }
}

// The same numbers where the disk itself is in the state that fails.
TEST_F(FilesTest, DiskStatesThatFailAreTheirDosNumbers) {
    struct Row {
        const char* what;
        void (*arrange)();
        const char* name; // appended to, one line
        int dos;
    };
    const Row rows[] = {
        {"a protected folder", [] { sim::protect("Texts"); }, "TEXTS\\NEW.LOG", 70},
        {"a protected file", [] { sim::protect("CQ.TXT"); }, "CQ.TXT", 70},
        {"a read-only file system", [] { sim::mountReadOnly("Texts"); }, "TEXTS\\NEW.LOG", 70},
        {"a full disk", [] { sim::setFreeBytes(3); }, "CQ.TXT", 61},
        {"the file size limit", [] { sim::setFileSizeLimit(6); }, "CQ.TXT", 61},
        {"a name longer than the host takes", [] {}, "N234567890123456789012345678901234567890"
                                                      "1234567890123456789012345678901234567890"
                                                      "1234567890123456789012345678901234567890"
                                                      "1234567890123456789012345678901234567890"
                                                      "1234567890123456789012345678901234567890"
                                                      "1234567890123456789012345678901234567890"
                                                      "1234567890123456789012345678901234567890",
         52},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        r.arrange();
        st.fileErrorFlag = true;
        openAppend(1, r.name);
        if (st.fileErrorFlag) writeLine(1, "more text");
        EXPECT_FALSE(st.fileErrorFlag);
        EXPECT_EQ(lastErrorNumber(), r.dos);
        sim::setFreeBytes(1 << 20);
        sim::setFileSizeLimit(UINT64_MAX);
        expectEverythingAsBefore();
        EXPECT_FALSE(fileThere("Texts/NEW.LOG"));
    }
}

// A line that does not all go in is taken out again; a file made for it is taken away. A
// file whose length cannot be read first is not written to at all: a torn line could not
// be taken out again.
TEST_F(FilesTest, ALineThatFailsLeavesTheFileAsItWas) {
    struct Row {
        const char* what;
        const char* name;
        sim::FileOp op;
        int err;
        int dosNumber;
    };
    for (const Row& r : {Row{"a full disk, the file there", "CQ.TXT", sim::FileOp::Append, ENOSPC, 61},
                         Row{"a full disk, the file new", "NEW.LOG", sim::FileOp::Append, ENOSPC, 61},
                         Row{"past the size limit, the file there", "CQ.TXT", sim::FileOp::Append, EFBIG, 61},
                         Row{"past the size limit, the file new", "NEW.LOG", sim::FileOp::Append, EFBIG, 61},
                         Row{"its length unknown", "CQ.TXT", sim::FileOp::Size, EIO, 75}}) {
        SCOPED_TRACE(r.what);
        SetUp();
        const std::string before = readFile(r.name);
        sim::failFileOp(r.op, r.err, 1, 5);
        st.fileErrorFlag = true;
        openAppend(1, r.name);
        writeLine(1, "a line of the log");
        EXPECT_FALSE(st.fileErrorFlag);
        EXPECT_EQ(lastErrorNumber(), r.dosNumber);
        EXPECT_EQ(readFile(r.name), before);
        EXPECT_EQ(fileThere(r.name), !before.empty());
        expectEverythingAsBefore();
    }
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

// Masks against the C library's matcher (with case folded, no escapes, no brackets), and
// the DOS rule that "*.*" and "NAME.*" take names without a dot too. Ten stars against a
// long name make an exponential matcher run for minutes.
TEST_F(FilesTest, MasksMatchAsTheLibraryMatcherAndDos) {
    const std::string longName(60, 'a');
    const char* masks[] = {"*.TXT", "*.txt", "C?.TXT", "*", "?", "*Q*", "A*B*C", "**", "*.", "",
                           "*a*a*a*a*a*a*a*a*a*a", "*a*a*a*a*a*a*a*a*a*b", "LOWER.???", "?*?*?"};
    const std::string names[] = {"CQ.TXT", "cq.txt", "CQ", "X", "", "ABC", "AxBxC", "lower.txt",
                                 "LOWER.TX", longName, "a.b.c", "Q", "NO_DOT"};
    for (const char* mask : masks)
        for (const std::string& name : names) {
            if (std::string(mask) == "*.*") continue;
            bool expected = fnmatch(mask, name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0;
            EXPECT_EQ(dos::matchesMask(mask, name), expected) << mask << " against " << name;
        }
    struct Case {
        const char* mask;
        const char* name;
        bool matches;
    };
    for (const Case& c : {Case{"*.*", "NO_DOT", true}, Case{"*.*", "", true},
                          Case{"NO_DOT.*", "NO_DOT", true}, Case{"N*.*", "NO_DOT", true},
                          Case{"*.T*", "NO_DOT", false}, Case{"A.*", "A.B", true},
                          Case{"A.*", "AB", false}})
        EXPECT_EQ(dos::matchesMask(c.mask, c.name), c.matches) << c.mask << " against " << c.name;
}

// A request to end the program (SIGTERM, the terminal closed) is served within 100 ms
// even while a folder of many files is being listed: the listing stops, the program takes
// its way out and the log is saved.
TEST_F(FilesTest, AShutdownIsServedInsideALongListing) {
    st.logWidth = 70;
    for (int i = 0; i < 3000; ++i)
        writeFile("MANY/F" + std::to_string(i) + ".TXT", "");
    st.fileMask = "MANY\\*.TXT";
    sim::setFileCallMs(0.1);
    double start = sim::nowMs();
    sim::keyAt(start, keys::alt('f'));
    sim::requestShutdownAt(start + 50);
    EXPECT_THROW(
        {
            try {
                mainLoop();
            } catch (const sim::ScriptEnded&) {
            }
        },
        sim::ProgramEnded);
    EXPECT_LT(sim::nowMs(), start + 150);
    EXPECT_NE(readFile("240315.LOG").find("Log saved"), std::string::npos);
}

} // namespace
