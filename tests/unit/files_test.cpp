// DOS files on both disks: the in-memory one of the behaviour tests and the host's file
// system in a fresh temporary folder, through the same file calls and the same cases. Names
// without regard to case, backslashes, drive letters and masks; each call's answer where
// the kernel gives it; the DOS error number each failure brings to the error trap. The
// faults only the in-memory disk can be made to have follow, on it alone.
#include <fnmatch.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "fixture.h"
#include "platform/disk_calls.h"
#include "platform/pc/dos_names.h"

namespace {

namespace fs = std::filesystem;

enum class Disk { Memory, Real };

// A folder of the set-up's files on one disk, the current folder while a case runs, with
// the test's own hand on its files beside the program's.
class FilesOnDisk : public VornTest, public ::testing::WithParamInterface<Disk> {
  protected:
    void SetUp() override {
        VornTest::SetUp();
        if (real()) {
            char tmpl[] = "/tmp/vorn-files-XXXXXX";
            ASSERT_NE(::mkdtemp(tmpl), nullptr);
            tempFolder = tmpl;
            before = fs::current_path();
            fs::current_path(tempFolder);
            sim::useDisk(&linuxdisk::calls());
            sim::setEnv("HOME", tempFolder + "/home");
        }
        folder("home");
        startUpOnly();
        folder("Texts/Old");
        place("Texts/Old/Qso.Txt", "qso\r\n");
        place("CQ.TXT", "cq\r\n");
        place("lower.txt", "lower\r\n");
        folder("drive-c/LOGS");
        place("drive-c/LOGS/C.TXT", "c\r\n");
        place("home/A.TXT", "a\r\n");
        sim::setEnv("VORN_DRIVE_C", root() + "/drive-c");
        sim::setEnv("VORN_DRIVE_E", root() + "/no-disk-in-e");
    }

    void TearDown() override {
        closeAll();
        sim::useDisk(nullptr);
        if (real()) {
            fs::current_path(before);
            fs::remove_all(tempFolder);
        }
    }

    // The disk of the case: its parameter, or the one a fixture of a single disk names.
    virtual Disk disk() const { return GetParam(); }
    bool real() const { return disk() == Disk::Real; }
    std::string root() const { return real() ? tempFolder : sim::folder(); }
    std::string at(const std::string& name) const { return root() + "/" + name; }

    void place(const std::string& name, const std::string& bytes) {
        if (!real()) return sim::writeFile(name, bytes);
        fs::create_directories(fs::path(at(name)).parent_path());
        std::ofstream(at(name), std::ios::binary) << bytes;
    }
    std::string contents(const std::string& name) {
        if (!real()) return sim::readFile(name);
        std::ifstream in(at(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool there(const std::string& name) {
        return real() ? fs::exists(fs::symlink_status(at(name))) : sim::fileThere(name);
    }
    void folder(const std::string& name) {
        if (real())
            fs::create_directories(at(name));
        else
            sim::makeFolder(name);
    }
    // Neither a file nor a folder: a named pipe on the host, which would block a reader.
    void device(const std::string& name) {
        if (real())
            ASSERT_EQ(::mkfifo(at(name).c_str(), 0600), 0);
        else
            sim::makeDevice(name);
    }
    std::vector<std::string> listing(const std::string& name) {
        if (!real()) return sim::folderListing(name);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(at(name)))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The channels are free again and the files as the set-up made them.
    void expectEverythingAsBefore() {
        EXPECT_EQ(contents("CQ.TXT"), "cq\r\n");
        EXPECT_EQ(listing(""),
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

    std::string tempFolder;
    fs::path before;
};

INSTANTIATE_TEST_SUITE_P(, FilesOnDisk, ::testing::Values(Disk::Memory, Disk::Real),
                         [](const ::testing::TestParamInfo<Disk>& info) {
                             return std::string(info.param == Disk::Real ? "RealFolder"
                                                                        : "MemoryDisk");
                         });

// Each file call's answer to what it is asked, straight from the disk: the errno values
// the Linux kernel gives, the in-memory disk giving the same.
TEST_P(FilesOnDisk, EachCallAnswersAsTheKernelDoes) {
    using backend::OpenFor;
    device("PIPE");
    const std::string longName(256, 'n');
    int handle = -1;
    backend::FileStatus status;
    std::vector<std::string> names;
    uint64_t freeBytes = 0;
    struct Row {
        const char* what;
        std::function<int()> call;
        int err;
    };
    const Row rows[] = {
        {"status: missing", [&] { return backend::fileStatus("NONE", status); }, ENOENT},
        {"status: through a file", [&] { return backend::fileStatus("CQ.TXT/X", status); }, ENOTDIR},
        {"status: a name too long", [&] { return backend::fileStatus(longName, status); }, ENAMETOOLONG},
        {"status: a path too long",
         [&] { return backend::fileStatus(std::string(4096, 'p'), status); }, ENAMETOOLONG},
        {"list: missing", [&] { return backend::listFolder("NONE", names); }, ENOENT},
        {"list: a file", [&] { return backend::listFolder("CQ.TXT", names); }, ENOTDIR},
        {"read: missing", [&] { return backend::fileOpen("NONE", OpenFor::Reading, handle); }, ENOENT},
        {"read: a folder", [&] { return backend::fileOpen("Texts", OpenFor::Reading, handle); }, EISDIR},
        {"append: a folder", [&] { return backend::fileOpen("Texts", OpenFor::Appending, handle); }, EISDIR},
        {"append: a new name ending as a folder",
         [&] { return backend::fileOpen("NEW/", OpenFor::Appending, handle); }, EISDIR},
        {"append: through a file",
         [&] { return backend::fileOpen("CQ.TXT/X", OpenFor::Appending, handle); }, ENOTDIR},
        {"append: in a missing folder",
         [&] { return backend::fileOpen("NONE/X", OpenFor::Appending, handle); }, ENOENT},
        {"create: a name too long",
         [&] { return backend::fileOpen(longName, OpenFor::Creating, handle); }, ENAMETOOLONG},
        {"remove: missing", [&] { return backend::fileRemove("NONE"); }, ENOENT},
        {"remove: a folder", [&] { return backend::fileRemove("Texts"); }, EISDIR},
        {"free space: missing", [&] { return backend::freeSpace("NONE", freeBytes); }, ENOENT},
        {"a handle never opened: read",
         [&] {
             char c;
             size_t got;
             return backend::fileRead(999, &c, 1, got);
         },
         EBADF},
        {"a handle never opened: append", [&] { return backend::fileAppend(999, "x", 1); }, EBADF},
        {"a handle never opened: sync", [&] { return backend::fileSync(999); }, EBADF},
        {"a handle never opened: close", [&] { return backend::fileClose(999); }, EBADF},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.call(), r.err) << r.what;
    EXPECT_FALSE(there("NEW")) << "a failed open made a file";

    ASSERT_EQ(backend::fileStatus("CQ.TXT", status), 0);
    EXPECT_TRUE(status.plain);
    EXPECT_FALSE(status.folder);
    EXPECT_EQ(status.size, 4);
    ASSERT_EQ(backend::fileStatus("Texts/", status), 0);
    EXPECT_TRUE(status.folder);
    EXPECT_FALSE(status.plain);
    ASSERT_EQ(backend::fileStatus("PIPE", status), 0);
    EXPECT_FALSE(status.plain);
    EXPECT_FALSE(status.folder);
    ASSERT_EQ(backend::listFolder(".", names), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CQ.TXT", "PIPE", "Texts", "drive-c", "home",
                                               "lower.txt"}));
    EXPECT_EQ(backend::freeSpace(".", freeBytes), 0);
    EXPECT_GT(freeBytes, 0u);
}

// A file's life through the calls: made by an append, written only at its end, read back in
// pieces to its end, cut and lengthened (with zeros), synced, and still read through a
// handle after its name is removed.
TEST_P(FilesOnDisk, AFileThroughEveryCall) {
    using backend::OpenFor;
    int w = -1, w2 = -1, r = -1, c = -1;
    ASSERT_EQ(backend::fileOpen("Texts/NEW.LOG", OpenFor::Appending, w), 0);
    EXPECT_TRUE(there("Texts/NEW.LOG"));
    EXPECT_EQ(backend::fileAppend(w, "one\r\n", 5), 0);
    ASSERT_EQ(backend::fileOpen("Texts/NEW.LOG", OpenFor::Appending, w2), 0);
    EXPECT_EQ(backend::fileAppend(w2, "two\r\n", 5), 0);
    EXPECT_EQ(backend::fileAppend(w, "three\r\n", 7), 0);
    EXPECT_EQ(backend::fileSync(w), 0);
    int64_t size = 0;
    EXPECT_EQ(backend::fileSize(w, size), 0);
    EXPECT_EQ(size, 17);
    EXPECT_EQ(contents("Texts/NEW.LOG"), "one\r\ntwo\r\nthree\r\n");
    char c1;
    size_t got = 9;
    EXPECT_EQ(backend::fileRead(w, &c1, 1, got), EBADF) << "read through a handle for appending";
    EXPECT_EQ(backend::fileTruncate(w, 10), 0);
    EXPECT_EQ(backend::fileAppend(w, "4\r\n", 3), 0);
    EXPECT_EQ(contents("Texts/NEW.LOG"), "one\r\ntwo\r\n4\r\n");
    EXPECT_EQ(backend::fileTruncate(w, 16), 0);
    EXPECT_EQ(contents("Texts/NEW.LOG"), std::string("one\r\ntwo\r\n4\r\n\0\0\0", 16));
    EXPECT_EQ(backend::fileClose(w2), 0);

    ASSERT_EQ(backend::fileOpen("Texts/NEW.LOG", OpenFor::Reading, r), 0);
    EXPECT_EQ(backend::fileAppend(r, "x", 1), EBADF) << "append through a handle for reading";
    std::string read;
    char piece[5];
    do {
        ASSERT_EQ(backend::fileRead(r, piece, sizeof piece, got), 0);
        read.append(piece, got);
    } while (got > 0);
    EXPECT_EQ(read, contents("Texts/NEW.LOG"));
    EXPECT_EQ(backend::fileRemove("Texts/NEW.LOG"), 0);
    EXPECT_FALSE(there("Texts/NEW.LOG"));
    EXPECT_EQ(backend::fileSize(w, size), 0);
    EXPECT_EQ(size, 16) << "an open file outlives its name";
    EXPECT_EQ(backend::fileClose(w), 0);
    EXPECT_EQ(backend::fileClose(r), 0);
    EXPECT_EQ(backend::fileClose(r), EBADF) << "closed twice";

    ASSERT_EQ(backend::fileOpen("EMPTY.TXT", OpenFor::Creating, c), 0);
    EXPECT_EQ(backend::fileRead(c, piece, sizeof piece, got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(backend::fileClose(c), 0);
    EXPECT_TRUE(there("EMPTY.TXT"));
    EXPECT_EQ(contents("EMPTY.TXT"), "");
    ASSERT_EQ(backend::fileOpen("CQ.TXT", OpenFor::Creating, c), 0);
    EXPECT_EQ(backend::fileRead(c, piece, sizeof piece, got), 0);
    EXPECT_EQ(std::string(piece, got), "cq\r\n") << "a file there is opened as it is";
    EXPECT_EQ(backend::fileClose(c), 0);
}

TEST_P(FilesOnDisk, NamesAreResolvedLikeDos) {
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

TEST_P(FilesOnDisk, AppendCreatesInAFolderFoundWithoutRegardToCase) {
    st.fileErrorFlag = true;
    openAppend(2, "TEXTS\\OLD\\NEW.LOG");
    writeLine(2, "one");
    EXPECT_EQ(length(2), 5);
    closeAll();
    openAppend(2, "texts\\old\\new.log");
    writeLine(2, "two");
    closeAll();
    EXPECT_TRUE(st.fileErrorFlag);
    EXPECT_EQ(contents("Texts/Old/NEW.LOG"), "one\r\ntwo\r\n");
}

TEST_P(FilesOnDisk, ChannelMisuseIs52) {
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

TEST_P(FilesOnDisk, ReadingPastTheEndFails) {
    st.fileErrorFlag = true;
    openInput(1, "CQ.TXT");
    EXPECT_EQ(readLine(1), "cq");
    EXPECT_TRUE(atEnd(1));
    EXPECT_TRUE(st.fileErrorFlag);
    readLine(1);
    EXPECT_FALSE(st.fileErrorFlag);
    EXPECT_EQ(lastErrorNumber(), 62);
}

TEST_P(FilesOnDisk, ListFilesShowsTheMatchesAndTheFreeSpace) {
    place("Texts/B.TXT", "b");
    place("Texts/A.TXT", "a");
    place("Texts/C.DAT", "c");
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

// Devices, folders named as files and paths through files, and names found without regard to
// case below folders whose own case differs.
TEST_P(FilesOnDisk, NamesListingsAndDevices) {
    place("Texts/B.TXT", "b");
    place("Texts/A.TXT", "a");
    folder("Texts/SUB.TXT");
    device("Texts/PIPE.TXT");
    device("PIPE");
    EXPECT_EQ(open(root() + "\\TEXTS\\OLD\\QSO.TXT"), "qso");

    locate(5, 1);
    st.fileErrorFlag = true;
    listFiles(root() + "\\TEXTS\\*.TXT");
    EXPECT_TRUE(st.fileErrorFlag);
    EXPECT_EQ(rowAt(5, 1, 48), "A.TXT           B.TXT           PIPE.TXT        ")
        << "a folder is no file to list";
    EXPECT_EQ(cursorRow(), 7);

    st.fileErrorFlag = true;
    openBinary(2, "PIPE");
    EXPECT_FALSE(st.fileErrorFlag);
    EXPECT_EQ(lastErrorNumber(), 75);
    EXPECT_EQ(open("PIPE"), "error 75");
    EXPECT_EQ(open(root() + "/MISSING.TXT"), "error 53");
    EXPECT_EQ(open(root() + "/TEXTS/B.TXT/X"), "error 76");
}

// A file that may grow no further takes what fits and fails (the kernel answers EFBIG past
// RLIMIT_FSIZE once SIGXFSZ is ignored): the line is taken out again, a file made for it
// removed, and the failure is a full disk.
TEST_P(FilesOnDisk, FileSizeLimitFailsALineAsAFullDisk) {
    place("OLD.LOG", std::string(8000, 'x'));
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    rlimit unlimited{};
    if (real()) {
        sigaction(SIGXFSZ, &ignore, &saved);
        getrlimit(RLIMIT_FSIZE, &unlimited);
        rlimit small = unlimited;
        small.rlim_cur = 8020;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    } else {
        sim::setFileSizeLimit(8020);
    }
    const std::string line(100, 'y');
    st.fileErrorFlag = true;
    openAppend(1, "old.log");
    writeLine(1, line);
    int oldFile = st.fileErrorFlag ? 0 : lastErrorNumber();
    st.fileErrorFlag = true;
    openAppend(2, "NEW.LOG");
    writeLine(2, std::string(9000, 'z'));
    int newFile = st.fileErrorFlag ? 0 : lastErrorNumber();
    if (real()) {
        setrlimit(RLIMIT_FSIZE, &unlimited);
        sigaction(SIGXFSZ, &saved, nullptr);
    }
    EXPECT_EQ(oldFile, 61);
    EXPECT_EQ(newFile, 61);
    EXPECT_EQ(contents("OLD.LOG"), std::string(8000, 'x'));
    EXPECT_FALSE(there("NEW.LOG"));
}

// The faults that only the in-memory disk can be made to have, and its own accounting, on
// the same set-up of files.
class FilesOnTheMemoryDisk : public FilesOnDisk {
  protected:
    Disk disk() const override { return Disk::Memory; }

    uint64_t freeBytes() {
        uint64_t bytes = 0;
        EXPECT_EQ(backend::freeSpace(".", bytes), 0);
        return bytes;
    }
};

// Every DOS number of the README's table, from the failures of the DOS layer itself and
// from each failure the host can report, injected at the call that meets it; the files
// stay as they were and no channel stays open.
TEST_F(FilesOnTheMemoryDisk, EveryFailureReachesTheTrapAsItsDosNumber) {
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
TEST_F(FilesOnTheMemoryDisk, DiskStatesThatFailAreTheirDosNumbers) {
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
TEST_F(FilesOnTheMemoryDisk, ALineThatFailsLeavesTheFileAsItWas) {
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

// Masks against the C library's matcher (with case folded, no escapes, no brackets), and
// the DOS rule that "*.*" and "NAME.*" take names without a dot too. Ten stars against a
// long name make an exponential matcher run for minutes.
TEST_F(FilesOnTheMemoryDisk, MasksMatchAsTheLibraryMatcherAndDos) {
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
TEST_F(FilesOnTheMemoryDisk, AShutdownIsServedInsideALongListing) {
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

// The free space is what the program's own writes may take: a file the test placed gives
// nothing back when the program removes it, while the program's appends are given back as
// they are cut off, removed, or lost at a crash.
TEST_F(FilesOnTheMemoryDisk, FreeSpaceCountsOnlyWhatTheProgramWrote) {
    sim::setFreeBytes(100);
    writeFile("BIG.TXT", std::string(1000, 'b'));
    EXPECT_EQ(freeBytes(), 100u);
    deleteFile("BIG.TXT");
    EXPECT_EQ(freeBytes(), 100u) << "bytes never taken were given back";

    writeFile("PLACED.LOG", "placed\r\n");
    openAppend(1, "PLACED.LOG");
    writeLine(1, "12345678");  // ten bytes with the line end
    closeAll();
    EXPECT_EQ(freeBytes(), 90u);
    deleteFile("PLACED.LOG");
    EXPECT_EQ(freeBytes(), 100u) << "only the appended bytes come back";

    st.fileErrorFlag = true;
    openAppend(1, "NEW.LOG");
    writeLine(1, std::string(200, 'n'));
    EXPECT_FALSE(st.fileErrorFlag);
    EXPECT_EQ(lastErrorNumber(), 61);
    EXPECT_FALSE(fileThere("NEW.LOG"));
    EXPECT_EQ(freeBytes(), 100u) << "the part of a failed line that went in came back";

    int handle = -1;
    ASSERT_EQ(backend::fileOpen("UNSYNCED.LOG", backend::OpenFor::Appending, handle), 0);
    ASSERT_EQ(backend::fileAppend(handle, "0123456789", 10), 0);
    EXPECT_EQ(freeBytes(), 90u);
    sim::crash();
    EXPECT_FALSE(fileThere("UNSYNCED.LOG"));
    EXPECT_EQ(freeBytes(), 100u) << "what a crash dropped came back";

    writeFile("CQ.TXT", "replaced by the test");
    EXPECT_EQ(freeBytes(), 100u);
}

// A crash drops what was written since a file's last sync, and a file the program made and
// never synced; what a sync put on the disk stays, name and bytes.
TEST_F(FilesOnTheMemoryDisk, ACrashKeepsWhatWasSynced) {
    using backend::OpenFor;
    int old = -1, made = -1, never = -1;
    ASSERT_EQ(backend::fileOpen("CQ.TXT", OpenFor::Appending, old), 0);
    ASSERT_EQ(backend::fileOpen("MADE.LOG", OpenFor::Appending, made), 0);
    ASSERT_EQ(backend::fileOpen("NEVER.LOG", OpenFor::Appending, never), 0);
    ASSERT_EQ(backend::fileAppend(old, "synced\r\n", 8), 0);
    ASSERT_EQ(backend::fileAppend(made, "synced\r\n", 8), 0);
    ASSERT_EQ(backend::fileAppend(never, "never\r\n", 7), 0);
    ASSERT_EQ(backend::fileSync(old), 0);
    ASSERT_EQ(backend::fileSync(made), 0);
    ASSERT_EQ(backend::fileAppend(old, "lost\r\n", 6), 0);
    ASSERT_EQ(backend::fileTruncate(made, 2), 0);
    sim::crash();
    EXPECT_EQ(readFile("CQ.TXT"), "cq\r\nsynced\r\n");
    EXPECT_EQ(readFile("MADE.LOG"), "synced\r\n");
    EXPECT_FALSE(fileThere("NEVER.LOG"));
    EXPECT_EQ(readFile("lower.txt"), "lower\r\n") << "what the test placed counts as synced";
    EXPECT_EQ(backend::fileClose(old), EBADF) << "a handle outlived the crash";
}

} // namespace
