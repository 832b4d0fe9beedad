// File sending: the listing, the name prompt, the size limits, the byte translation of
// each edition, and what the sender then does with the text.
#include "fixture.h"
#include "port_record.h"

namespace {

std::string padded(const std::string& text, size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

const std::string kIsoLetters = "\xC5\xC4\xD6\xE5\xE4\xF6";
const std::string kUtf8Letters = "\xC3\x85\xC3\x84\xC3\x96\xC3\xA5\xC3\xA4\xC3\xB6";
const std::string kCp437Capitals = "\x8F\x8E\x99\x8F\x8E\x99";

class FileSendTest : public VornTest {
  protected:
    // sendFile alone, the answer typed at its prompt: what it leaves for the sender.
    std::string sendFileAnswering(const std::string& answer) {
        for (char c : answer)
            sim::keyAt(sim::nowMs(), std::string(1, c));
        sim::keyAt(sim::nowMs(), keys::kEnter);
        return sendFile();
    }

    int rowStarting(const std::string& text) {
        for (int r = 1; r <= 24; ++r)
            if (row(r).compare(0, text.size(), text) == 0) return r;
        return 0;
    }

    // Alt/F in the main loop with the answer typed at once.
    void altF(const std::string& answer, const std::vector<std::string>& more = {}) {
        std::vector<std::string> ks{keys::alt('f')};
        for (char c : answer)
            ks.push_back(std::string(1, c));
        ks.push_back(keys::kEnter);
        ks.insert(ks.end(), more.begin(), more.end());
        press(ks);
    }
};

TEST_F(FileSendTest, FileCasesInBothTranslations) {
    struct Case {
        const char* name;
        const char* fileName; // nullptr: no file is written
        std::string bytes;
        const char* answer;
        std::string for40, for34;
        const char* message; // on the row below the answer; nullptr: none
    } cases[] = {
        {"two lines, CR LF", "LINES.TXT", "cq de sm5\r\nname bo\r\n", "lines.txt",
         "CQ DE SM5\rNAME BO\r", "CQ DE SM5 NAME BO ", nullptr},
        {"tab", "TAB.TXT", "a\tb", "TAB.TXT", "A B", "AB", nullptr},
        {"only line feeds", "LF.TXT", "\n\n\n", "LF.TXT", "", "", nullptr},
        {"other control bytes", "CTRL.TXT",
         "\x01\x0b\x0c\x19\x1a"
         "a",
         "CTRL.TXT",
         "    \x1a"
         "A",
         "\x1a"
         "A",
         nullptr},
        {"exactly 10 241 bytes", "MAX.TXT", std::string(10241, 'e'), "MAX.TXT",
         std::string(10241, 'E'), std::string(10241, 'E'), nullptr},
        {"10 242 bytes", "BIG.TXT", std::string(10242, 'e'), "BIG.TXT", "\r", "\r",
         "More than 10 kb"},
        {"65 536 bytes", "HUGE.TXT", std::string(65536, 'e'), "HUGE.TXT", "\r", "\r",
         "More than 10 kb"},
        {"missing", nullptr, "", "NONE.TXT", "\r", "\r", "No such file"},
        {"existing and empty", "EMPTY.TXT", "", "EMPTY.TXT", "\r", "\r", "No such file"},
        {"typed in lower case, file in capitals", "UPPER.TXT", "ab", "upper.txt", "AB", "AB",
         nullptr},
        {"typed in capitals, file in lower case", "lower.txt", "ab", "LOWER.TXT", "AB", "AB",
         nullptr},
        {"ISO 8859-1 letters", "ISO.TXT", kIsoLetters, "ISO.TXT", kCp437Capitals, "", nullptr},
        {"UTF-8 letters", "UTF.TXT", kUtf8Letters, "UTF.TXT", kCp437Capitals, kCp437Capitals,
         nullptr},
        {"an Esc byte", "ESC.TXT",
         "ab\x1b"
         "c",
         "ESC.TXT",
         "AB\x1b"
         "C",
         "AB\x1b"
         "C",
         nullptr},
        {"no name", nullptr, "", "", "\r", "\r", "No filename"},
        {"a single blank", nullptr, "", " ", "\r", "\r", "No filename"},
        {"a bad name", nullptr, "", "A*B", "\r", "\r", "File error"},
    };
    // 3.4 passes the ISO letters as they are; the upper-case map then applies to them.
    std::string iso34 = kIsoLetters;
    upperCaseText(iso34);
    cases[11].for34 = iso34;

    for (const Case& c : cases) {
        for (const Edition* e : {&kEdition40E, &kEdition34E}) {
            SCOPED_TRACE(std::string(c.name) + " in " + e->version);
            useEdition(*e);
            startUpOnly();
            if (c.fileName) writeFile(c.fileName, c.bytes);
            std::vector<std::string> before = sim::folderListing(sim::folder());
            std::string sent = sendFileAnswering(c.answer);
            EXPECT_EQ(sent, e == &kEdition40E ? c.for40 : c.for34);
            EXPECT_FALSE(st.fileErrorFlag);
            int prompt = rowStarting("Filename? (file max 10 Kbyte) ");
            ASSERT_GT(prompt, 0);
            if (c.message) {
                EXPECT_EQ(rowAt(prompt + 1, 1, 80), padded(c.message, 80));
                EXPECT_EQ(colourAt(prompt + 1, 1), st.accentColour);
            }
            // Nothing is created, deleted or changed on the disk.
            EXPECT_EQ(sim::folderListing(sim::folder()), before);
            if (c.fileName) {
                EXPECT_EQ(readFile(c.fileName), c.bytes);
            }
        }
    }
}

TEST_F(FileSendTest, ListingOfTheMaskThenThePrompt) {
    startUpOnly();
    writeFile("A.TXT", "x");
    writeFile("B.TXT", "x");
    writeFile("C.DAT", "x");
    st.fileMask = "*.TXT";
    sim::keyAt(0, keys::kEnter);
    sendFile();
    // Start-up leaves typing on row 3; the listing starts on the row after it.
    EXPECT_EQ(rowAt(4, 1, 32), "A.TXT           B.TXT           ");
    EXPECT_EQ(colourAt(4, 1), st.normalColour);
    std::string freeLine = row(5);
    EXPECT_NE(freeLine.find(" Bytes free"), std::string::npos) << freeLine;
    EXPECT_EQ(row(4).find("C.DAT"), std::string::npos);
    EXPECT_EQ(rowAt(6, 1, 30), "Filename? (file max 10 Kbyte) ");
    EXPECT_EQ(colourAt(6, 1), st.accentColour);
    EXPECT_EQ(rowAt(7, 1, 12), "No filename ");
}

TEST_F(FileSendTest, NothingMatchingTheMaskStillAsksForAName) {
    startUpOnly();
    st.fileMask = "*.XYZ";
    writeFile("A.TXT", "ab");
    EXPECT_EQ(sendFileAnswering("A.TXT"), "AB");
    EXPECT_EQ(rowAt(4, 1, 30), "Filename? (file max 10 Kbyte) ");
}

// 4.0: a line end is a carriage return, a new row and nothing keyed (the empty pattern's
// character gap only); 3.4: a blank, a word space on the air.
TEST_F(FileSendTest, LineEndIsANewRowIn40AndAWordSpaceIn34) {
    struct Case {
        const Edition* e;
        double silenceMs; // between the last mark of B and the first of C, at 15 wpm
        const char* row4;
        const char* row5;
    } cases[] = {
        {&kEdition40E, 231 + 231, "AB", "CD"},
        {&kEdition34E, 231 + 539, "AB CD", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e->version);
        useEdition(*c.e);
        startUpOnly();
        writeFile("T.TXT", "ab\r\ncd");
        altF("T.TXT");
        std::vector<KeyMark> m = keyMarks();
        ASSERT_EQ(m.size(), 2u + 4u + 4u + 3u); // A B C D
        const KeyMark& lastOfB = m[5];
        EXPECT_NEAR(m[6].atMs() - lastOfB.atMs() - lastOfB.ms(), c.silenceMs, 0.2);
        int prompt = rowStarting("Filename?");
        EXPECT_EQ(rowAt(prompt + 1, 1, 6), padded(c.row4, 6));
        EXPECT_EQ(rowAt(prompt + 2, 1, 3), padded(c.row5, 3));
    }
}

// The size is known before any byte is read: a file of a gigabyte is refused at once and
// not a byte of it is read; one within the limit is read once, to its length.
TEST_F(FileSendTest, OnlyAFileWithinTheLimitIsRead) {
    struct Case {
        const char* name;
        uint64_t size;
        const char* message;
        size_t bytesRead;
    };
    for (const Case& c : {Case{"HUGE.TXT", 1ull << 30, "More than 10 kb", 0},
                          Case{"BIG.TXT", 10242, "More than 10 kb", 0},
                          Case{"MAX.TXT", 10241, nullptr, 10241}}) {
        SCOPED_TRACE(c.name);
        useEdition(kEdition40E);
        startUpOnly();
        sim::writeSparseFile(c.name, c.size);
        std::string sent = sendFileAnswering(c.name);
        EXPECT_EQ(sent.size(), c.message ? 1 : c.size);
        if (c.message) {
            EXPECT_EQ(rowAt(rowStarting("Filename?") + 1, 1, 15), c.message);
        }
        size_t read = 0;
        for (const sim::FileTouch& t : sim::fileTouches())
            if (t.op == sim::FileOp::Read) read += t.bytes;
        EXPECT_EQ(read, c.bytesRead);
        EXPECT_EQ(sim::fileSize(c.name), c.size);
    }
}

// A file to send is only read, so a disk that cannot be written does not stop it.
TEST_F(FileSendTest, AFileOnAReadOnlyDiskIsSent) {
    startUpOnly();
    writeFile("RO.TXT", "cq de sm5");
    sim::mountReadOnly("/");
    EXPECT_EQ(sendFileAnswering("RO.TXT"), "CQ DE SM5");
    EXPECT_TRUE(fileThere("RO.TXT"));
}

// A name that is not there is "No such file" also where no file can be made to try it.
TEST_F(FileSendTest, AMissingFileWhereNothingCanBeWrittenIsNoSuchFile) {
    void (*const readOnlyDisk)() = [] { sim::mountReadOnly("/"); };
    void (*const protectedFolder)() = [] { sim::protect(sim::folder()); };
    for (void (*arrange)() : {readOnlyDisk, protectedFolder}) {
        useEdition(kEdition40E);
        startUpOnly();
        arrange();
        std::vector<std::string> before = sim::folderListing(sim::folder());
        EXPECT_EQ(sendFileAnswering("NONE.TXT"), "\r");
        EXPECT_EQ(rowAt(rowStarting("Filename?") + 1, 1, 13), "No such file ");
        EXPECT_EQ(sim::folderListing(sim::folder()), before);
        EXPECT_FALSE(st.fileErrorFlag);
    }
}

TEST_F(FileSendTest, DeviceIsNotReadAsAFile) {
    startUpOnly();
    sim::makeDevice("/dev/null");
    EXPECT_EQ(sendFileAnswering("/dev/null"), "\r");
    EXPECT_FALSE(st.fileErrorFlag);
    int prompt = rowStarting("Filename?");
    EXPECT_EQ(row(prompt + 1), std::string(80, ' ')); // the error has no message of its own
}

TEST_F(FileSendTest, EscByteInTheFileOpensTheExitDialogue) {
    startUpOnly();
    writeFile("ESC.TXT", "ab\x1b"
                         "cd");
    altF("ESC.TXT");
    EXPECT_EQ(rowAt(24, 1, 40), "Do you want to leave VORN ?  < Y / N > N");
    EXPECT_EQ(cursorRow(), 24);
    EXPECT_EQ(cursorCol(), 40);
}

TEST_F(FileSendTest, EscKeyStopsTheSendingBeforeTheNextCharacter) {
    startUpOnly();
    writeFile("T.TXT", "eeee");
    sim::keyAt(400, keys::kEsc); // during the first E
    altF("T.TXT");
    EXPECT_EQ(keyMarks().size(), 2u);
}

// 3.4 redraws the bottom labels and "RX/TX " on each way out; 4.0 leaves the field as it was.
TEST_F(FileSendTest, BottomRowRedrawAtEachWayOut) {
    struct Way {
        const char* name;
        const char* answer;
    } ways[] = {{"no name", ""},
                {"open fails", "A*B"},
                {"missing", "NONE.TXT"},
                {"too long", "BIG.TXT"},
                {"read", "OK.TXT"}};
    struct Field {
        const Edition* e;
        std::string before; // the mode shown before Alt/F
        std::string key;    // the key that put it there
        std::string after;
        int afterColour;
    } fields[] = {
        {&kEdition40E, "  RX  ", keys::kDel, "  RX  ", 14},
        {&kEdition34E, "  RX  ", keys::kDel, "RX/TX ", 7},
        {&kEdition34E, "No Snd", keys::kIns, "RX/TX ", 7},
        {&kEdition34S, "  RX   ", keys::kDel, " RX/TX ", 7},
    };
    for (const Way& w : ways) {
        for (const Field& f : fields) {
            SCOPED_TRACE(std::string(w.name) + ", " + f.e->version + ", " + f.before);
            useEdition(*f.e);
            startUpOnly();
            writeFile("BIG.TXT", std::string(10242, 'x'));
            writeFile("OK.TXT", "e");
            press({f.key});
            ASSERT_EQ(rowAt(25, 52, f.before.size()), f.before);
            sendFileAnswering(w.answer);
            EXPECT_EQ(rowAt(25, 52, f.after.size()), f.after);
            EXPECT_EQ(colourAt(25, 53), f.afterColour);
            EXPECT_EQ(rowAt(25, 1, 3), "Wpm");
        }
    }
}

} // namespace
