// What differs between the three editions, one table run for each: where each edition's
// texts stand, that they fit their fields, and the behaviours that differ.
#include <cstring>

#include "fixture.h"

namespace {

std::string padded(const std::string& text, size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// What each edition does differently, as behaviour; its texts come from its catalogue.
struct EditionCase {
    const Edition* e;
    const char* configFile;
    const char* speed16; // the speed field after one Right, columns 4.. and 21..
    const char* cpm80;
    const char* yes;     // the answer letter of the edition's language
    bool finalKeyWait;
    bool endOfFileInLog;
    int helpPage;
    int helpRows;
};

const EditionCase kCases[] = {
    {&kEdition40E, "VORN40E.CFG", " 16.0", " 80.0", "Y", true, false, 1, 21},
    {&kEdition34E, "VORN34E.CFG", " 16.0", " 80.0", "Y", false, true, 0, 20},
    {&kEdition34S, "VORN34SV.CFG", " 16", " 80", "J", false, true, 0, 20},
};

class EditionsTest : public VornTest {
  protected:
    // The 52 items, one a line, after a comment line, as the operator would write them.
    void writeConfig(const EditionCase& c, int logWidth) {
        std::vector<std::string> items = {
            "1", "3", "1", "3", "7", "800", "15", "0", "14", "7", std::to_string(logWidth),
            "0", "0"};
        for (int i = 14; i <= 35; ++i)
            items.push_back("SLSLSL");
        for (int i = 36; i <= 47; ++i)
            items.push_back("CQ CQ");
        items.push_back("*.TXT");
        items.push_back(sim::folder() + "/");
        items.push_back("COM2");
        items.push_back("TXD");
        items.push_back("_");
        std::string text = "# station settings\r\n";
        for (const std::string& item : items)
            text += item + "\r\n";
        writeFile(c.configFile, text);
    }

    void start(const EditionCase& c, int logWidth = -1) {
        useEdition(*c.e);
        if (logWidth >= 0) writeConfig(c, logWidth);
        startUpOnly();
    }

    // True when the keys end the program.
    bool ends(const std::vector<std::string>& ks) {
        try {
            press(ks);
        } catch (const sim::ProgramEnded& end) {
            EXPECT_EQ(end.code, 0);
            return true;
        }
        return false;
    }

    std::vector<std::string> keysOf(const std::string& text) {
        std::vector<std::string> ks;
        for (char c : text)
            ks.push_back(std::string(1, c));
        return ks;
    }
};

// Row 1 holds the title, the log field and the pitch field side by side, row 2 the
// outcome of reading the configuration, row 25 the labels and values of the bottom line.
TEST_F(EditionsTest, StartUpScreen) {
    for (const EditionCase& c : kCases) {
        SCOPED_TRACE(c.e->version);
        const Edition& e = *c.e;
        const std::string freq = std::string(e.freqLabel) + " 800 ";
        start(c, 60);
        EXPECT_EQ(row(1), padded(e.titleLine, e.logFieldCol - 1) +
                              padded(e.logOn, 70 - e.logFieldCol) + padded(freq, 11));
        EXPECT_EQ(colourAt(1, 1), 3);
        EXPECT_EQ(row(2), padded(std::string(e.configRead) + e.printYourCw, 80));
        for (size_t col = 1; col <= std::strlen(e.configRead); ++col)
            EXPECT_EQ(colourAt(2, static_cast<int>(col)), 7) << col;
        EXPECT_EQ(cursorRow(), 3);
        EXPECT_EQ(cursorCol(), 1);

        // Row 25: each label and value in its columns, every one ending before the next.
        EXPECT_EQ(rowAt(25, 1, 3), e.wpmLabel);
        EXPECT_EQ(rowAt(25, 10, std::strlen(e.cpmLabel)), e.cpmLabel);
        EXPECT_LE(10 + std::strlen(e.cpmLabel), 21u);
        EXPECT_EQ(rowAt(25, e.keyReminderCol, std::strlen(e.keyReminder)), e.keyReminder);
        EXPECT_LE(e.keyReminderCol - 1 + std::strlen(e.keyReminder), 80u);
        EXPECT_EQ(rowAt(25, e.keyReminderCol + static_cast<int>(std::strlen(e.keyReminder)),
                        81 - e.keyReminderCol - static_cast<int>(std::strlen(e.keyReminder))),
                  std::string(81 - e.keyReminderCol - std::strlen(e.keyReminder), ' '));
        // The fields drawn over the reminder later say there what the reminder says.
        EXPECT_EQ(rowAt(25, 52, std::strlen(e.rxTxField)), e.rxTxField);
        EXPECT_EQ(rowAt(25, 70, std::strlen(e.escField)), e.escField);

        start(c, 0);
        EXPECT_EQ(rowAt(1, e.logFieldCol, 12), padded(e.logOff, 12));
        EXPECT_LE(e.logFieldCol + std::strlen(e.logOn), 50u) << "ends before the locked key";

        start(c);
        EXPECT_EQ(row(1), padded(e.titleLine, 69) + padded(freq, 11));
        EXPECT_EQ(row(2), padded(e.configMissing, 80));
        EXPECT_EQ(sim::screen().pages[1].cells, TextPage{}.cells);

        // Started on a machine left showing page 1: 4.0 takes page 0, 3.4 stays where it is.
        useEdition(*c.e);
        setPages(1, 1);
        startUpOnly();
        int page = c.e == &kEdition40E ? 0 : 1;
        EXPECT_EQ(sim::screen().activePage, page);
        EXPECT_EQ(sim::screen().visiblePage, page);
        EXPECT_EQ(row(1, page), padded(e.titleLine, 69) + padded(freq, 11));
    }
}

// The fields that take one another's place are as wide as one another and fit their room.
TEST_F(EditionsTest, StatusFieldsOfRows1And25) {
    for (const EditionCase& c : kCases) {
        SCOPED_TRACE(c.e->version);
        const Edition& e = *c.e;
        start(c);
        std::string row25 = row(25);
        size_t rxWidth = std::strlen(e.rxField);
        EXPECT_EQ(std::strlen(e.rxTxField), rxWidth);
        EXPECT_EQ(std::strlen(e.noSoundField), rxWidth);
        EXPECT_LE(std::strlen(e.lockedKey), static_cast<size_t>(e.lockedKeyEraseWidth));
        EXPECT_LE(50 + e.lockedKeyEraseWidth, 70) << "the locked key ends before the pitch";
        press({keys::alt('l')});
        EXPECT_EQ(rowAt(1, 50, std::strlen(e.lockedKey)), e.lockedKey);
        press({keys::alt('l')});
        EXPECT_EQ(rowAt(1, 50, 20), std::string(20, ' '));
        press({keys::kDel});
        EXPECT_EQ(rowAt(25, 52, rxWidth), e.rxField);
        EXPECT_EQ(colourAt(25, 54), st.accentColour);
        press({keys::kDel});
        EXPECT_EQ(rowAt(25, 52, rxWidth), e.rxTxField);
        EXPECT_EQ(colourAt(25, 54), st.normalColour);
        press({keys::kIns});
        EXPECT_EQ(rowAt(25, 52, rxWidth), e.noSoundField);
        press({keys::kIns});
        EXPECT_EQ(row(25), row25);
        press({keys::kRight});
        EXPECT_EQ(rowAt(25, 4, std::strlen(c.speed16)), c.speed16);
        EXPECT_EQ(rowAt(25, 21, std::strlen(c.cpm80)), c.cpm80);
        EXPECT_EQ(rowAt(25, 1, 3), "Wpm");

        st.standardTexts[1] = "EEEEE";
        sim::setStopMs(sim::nowMs() + 100);
        press({keys::shiftF(1)}); // stopped inside the sending
        EXPECT_EQ(rowAt(25, 70, std::strlen(e.escField)), e.escField);
        EXPECT_EQ(colourAt(25, 72), st.accentColour);
    }
}

// A question's cursor stands on its default answer, the last letter of the question: N to
// leaving, the edition's yes to saving the log.
TEST_F(EditionsTest, ExitQuestionsAndAnswerLetters) {
    for (const EditionCase& c : kCases) {
        SCOPED_TRACE(c.e->version);
        const Edition& e = *c.e;
        EXPECT_EQ(std::string(e.leavePrompt).back(), 'N');
        EXPECT_EQ(std::string(1, std::string(e.savePrompt).back()), c.yes);
        start(c, 60);
        press({keys::kEsc});
        EXPECT_EQ(row(24), padded(e.leavePrompt, 80));
        EXPECT_EQ(cursorRow(), 24);
        EXPECT_EQ(cursorCol(), static_cast<int>(std::strlen(e.leavePrompt)));

        start(c, 60);
        press({keys::kEsc, "y", keys::kEnter});
        EXPECT_EQ(row(24), padded(e.savePrompt, 80));
        EXPECT_EQ(cursorCol(), static_cast<int>(std::strlen(e.savePrompt)));

        struct Answer {
            const char* typed;
            bool leaves;
        } answers[] = {{"Y", true}, {"J", true},  {"y", true}, {"j", true},
                       {"", false}, {"N", false}, {"X", false}};
        for (const Answer& a : answers) {
            SCOPED_TRACE(std::string("answer \"") + a.typed + "\"");
            start(c);
            std::vector<std::string> ks{keys::kEsc};
            for (const std::string& k : keysOf(a.typed))
                ks.push_back(k);
            ks.push_back(keys::kEnter);
            ks.push_back("e"); // the final key wait's key, or typed on
            EXPECT_EQ(ends(ks), a.leaves);
            if (!a.leaves) {
                EXPECT_EQ(row(24), std::string(80, ' '));
                EXPECT_EQ(rowAt(3, 1, 2), "E ");
            }
        }
    }
}

TEST_F(EditionsTest, FarewellsLengthLineAndFinalKeyWait) {
    for (const EditionCase& c : kCases) {
        SCOPED_TRACE(c.e->version);
        const Edition& e = *c.e;
        start(c, 60);
        press({"a"});
        bool ended = ends({keys::kEsc, "Y", keys::kEnter, keys::kEnter});
        EXPECT_EQ(ended, !c.finalKeyWait);
        EXPECT_EQ(rowAt(7, 1, std::strlen(e.logSaved)), e.logSaved);
        std::string log = readFile("240315.LOG");
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(rowAt(9, 1, 60),
                  padded(std::string(e.lengthOf) + "240315.LOG" + e.lengthIs + " " +
                             std::to_string(log.size()) + " " + e.lengthBytes,
                         60));
        EXPECT_LE(46 + std::strlen(e.farewellRow8), 80u);
        EXPECT_EQ(rowAt(8, 47, std::strlen(e.farewellRow8)), e.farewellRow8);
        EXPECT_EQ(colourAt(8, 48), 4);
        EXPECT_EQ(log.size() >= 3 && log.compare(log.size() - 3, 3, "\x1A\r\n") == 0,
                  c.endOfFileInLog);
        EXPECT_EQ(log.find('\x1A') != std::string::npos, c.endOfFileInLog);
        if (c.finalKeyWait) {
            EXPECT_EQ(rowAt(10, 1, std::strlen(e.pressAnyKey)), e.pressAnyKey);
            start(c, 60);
            sim::removeFile("240315.LOG");
            EXPECT_TRUE(ends({keys::kEsc, "Y", keys::kEnter, keys::kEnter, "x"}));
        } else {
            EXPECT_EQ(row(10), std::string(80, ' '));
        }

        start(c, 60);
        ended = ends({keys::kEsc, "Y", keys::kEnter, "N", keys::kEnter});
        EXPECT_EQ(ended, !c.finalKeyWait);
        EXPECT_LE(45 + std::strlen(e.farewellRow25), 80u);
        EXPECT_EQ(rowAt(25, 1, 45 + std::strlen(e.farewellRow25)),
                  std::string(45, ' ') + e.farewellRow25);
        EXPECT_EQ(colourAt(25, 47), 4);
        EXPECT_FALSE(fileThere("240315.LOG"));
    }
}

// Each prompt's cursor stands right after it; the stop hint at column 64 leaves room for
// the longest interval.
TEST_F(EditionsTest, BeaconPromptsAndStopHint) {
    for (const EditionCase& c : kCases) {
        SCOPED_TRACE(c.e->version);
        const Edition& e = *c.e;
        const int textCol = static_cast<int>(std::strlen(e.beaconTextPrompt)) + 1;
        const int intervalCol = static_cast<int>(std::strlen(e.beaconIntervalPrompt)) + 1;
        EXPECT_LE(intervalCol + 4, 64) << "room for 3600 before the hint";
        EXPECT_LE(63 + std::strlen(e.beaconStopHint), 80u);
        start(c);
        press({keys::alt('b')});
        EXPECT_EQ(row(23), padded(e.beaconTextPrompt, 80));
        EXPECT_EQ(cursorCol(), textCol);

        start(c);
        press({keys::alt('b'), "e", keys::kEnter});
        EXPECT_EQ(rowAt(23, 1, textCol), std::string(e.beaconTextPrompt) + "E");
        EXPECT_EQ(row(24), padded(e.beaconIntervalPrompt, 80));
        EXPECT_EQ(cursorCol(), intervalCol);

        start(c);
        press({keys::alt('b'), "e", keys::kEnter, "4", keys::kEnter});
        EXPECT_EQ(row(24), padded(padded(std::string(e.beaconIntervalPrompt) + "4", 63) +
                                      e.beaconStopHint,
                                  80));
        EXPECT_EQ(cursorCol(), intervalCol);
    }
}

TEST_F(EditionsTest, FileSendingTexts) {
    struct Way {
        const char* answer;
        const char* Edition::*message;
    } ways[] = {{"", &Edition::noFileName},
                {"NONE.TXT", &Edition::noSuchFile},
                {"BIG.TXT", &Edition::moreThan10kb},
                {"A?B", &Edition::fileError}};
    for (const EditionCase& c : kCases) {
        const Edition& e = *c.e;
        for (const Way& w : ways) {
            SCOPED_TRACE(std::string(e.version) + ", answer \"" + w.answer + "\"");
            start(c);
            writeFile("BIG.TXT", std::string(20000, 'x'));
            std::vector<std::string> ks = keysOf(w.answer);
            ks.push_back(keys::kEnter);
            for (const std::string& k : ks)
                sim::keyAt(sim::nowMs(), k);
            sendFile();
            int prompt = 0;
            for (int r = 1; r <= 24 && !prompt; ++r)
                if (rowAt(r, 1, std::strlen(e.fileNamePrompt)) == e.fileNamePrompt) prompt = r;
            ASSERT_GT(prompt, 0);
            EXPECT_EQ(row(prompt + 1), padded(e.*(w.message), 80));
        }
    }
}

// Every row of the key list inside the frame: the key from column 13 with a blank before
// the meaning at column 38, the meaning ending inside the frame at column 65, the rows
// filling the frame.
TEST_F(EditionsTest, HelpKeyLists) {
    for (const EditionCase& c : kCases) {
        SCOPED_TRACE(c.e->version);
        start(c);
        press({keys::alt('h')});
        const int page = c.helpPage;
        ASSERT_EQ(st.helpRowCount, c.helpRows);
        for (int i = 0; i < st.helpRowCount; ++i) {
            const HelpRow& h = st.helpRows[i];
            const int r = i + 3;
            EXPECT_LE(std::strlen(h.key), 24u) << r;
            EXPECT_LE(std::strlen(h.meaning), 27u) << r;
            EXPECT_EQ(rowAt(r, 11, 55, page),
                      "\xB3" + padded(std::string(" ") + h.key, 26) + padded(h.meaning, 27) +
                          "\xB3")
                << r;
        }
        EXPECT_EQ(sim::cell(2, 11, page).ch, 218);
        EXPECT_EQ(sim::cell(st.helpRowCount + 3, 11, page).ch, 192);
    }
}

} // namespace
