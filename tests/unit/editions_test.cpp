// What differs between the three editions, one table run for each: texts, their columns,
// the widths of the fields, and the behaviours that differ.
#include <cstring>

#include "fixture.h"

namespace {

std::string padded(const std::string& text, size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

struct HelpLine {
    const char* key;
    const char* meaning;
};

const std::vector<HelpLine> kHelp40 = {
    {"Alt/H", "This help menu"},
    {"Up-arrow", "Freq up"},
    {"Down-arrow", "Freq down"},
    {"End", "Freq normal"},
    {"Right-arrow", "Wpm up"},
    {"Left-arrow", "Wpm down"},
    {"Home", "Wpm normal"},
    {"Ins key", "No sound"},
    {"Del key", "Receive - No sound"},
    {"Function keys", "Check standardtexts"},
    {"Shift/Function keys", "Send standardtexts"},
    {"BackSpace", "Error sign"},
    {"Ctrl/K, Ctrl/O, Ctrl/B", "K,Kn,Bk + time mark in log"},
    {"Ctrl/U (also !)", "Understood sign"},
    {"Ctrl/R", "Rinse screen"},
    {"Ctrl/Pause", "Erase TX buffer"},
    {"Alt/B", "Beacon function"},
    {"Alt/F", "File sending"},
    {"Alt/L", "Locked key"},
    {"ALT/X (also Esc)", "Exit program"},
    {" ", " "},
};

const std::vector<HelpLine> kHelp34E = {
    {"Alt/H", "This help menu"},
    {"Up-arrow", "Freq up"},
    {"Down-arrow", "Freq down"},
    {"End", "Freq normal"},
    {"Right-arrow", "Wpm up"},
    {"Left-arrow", "Wpm down"},
    {"Home", "Wpm normal"},
    {"Del key - Ins key", "Receive - No sound"},
    {"Shift/Function keys", "Send standardtexts"},
    {"BackSpace", "Error sign"},
    {"Ctrl/K, Ctrl/O, Ctrl/B", "K,Kn,Bk + time mark in log"},
    {"FREE SPACE", "FREE SPACE"},
    {"FREE SPACE", "FREE SPACE"},
    {"Ctrl/U (also !)", "Understood sign"},
    {"Ctrl/R", "Rinse screen"},
    {"Ctrl/Pause", "Erase TX buffer"},
    {"Alt/B", "Beacon function"},
    {"Alt/F", "File sending"},
    {"Alt/L", "Locked key"},
    {"ALT/X (also Esc)", "Exit program"},
};

// Code page 437: \x84 a-umlaut, \x86 a-ring, \x94 o-umlaut, \x8F A-ring.
const std::vector<HelpLine> kHelp34S = {
    {"Alt/H", "Denna hj\x84lpmeny"},
    {"Upp-pil", "Freq upp"},
    {"Ner-pil", "Freq ner"},
    {"End", "Freq normal"},
    {"H\x94ger-pil", "Wpm upp"},
    {"V\x84nster-pil", "Wpm ner"},
    {"Home", "Wpm normal"},
    {"Insert", "Inget ljud"},
    {"Delete", "Inget ljud - Mottagning"},
    {"Funktionstangenter", "L\x84sa standardtexter"},
    {"Shift/Funktionstang.", "S\x84nda standardtexter"},
    {"BackSpace", "Felslagningstecken"},
    {"Ctrl/K, Ctrl/O, Ctrl/B", "K,Kn,Bk + tidm\x84rke i loggen"},
    {"Ctrl/U (ocks\x86 !)", "Uppfattat-tecken"},
    {"Ctrl/R", "Rensa sk\x84rmen"},
    {"Ctrl/Pause", "Sudda TX buffert"},
    {"Alt/B", "Beacon-funktion"},
    {"Alt/F", "Fils\x84ndning"},
    {"Alt/L", "L\x86st nyckel"},
    {"ALT/X (ocks\x86 Esc)", "Exit program"},
};

struct EditionCase {
    const Edition* e;
    const char* configFile;
    const char* title;
    int logCol;
    const char* logOn;
    const char* logOff;
    const char* row2WithConfig;
    const char* row2WithoutConfig;
    const char* row25;
    const char* lockedKey;
    const char* rx;
    const char* tx;
    const char* noSound;
    const char* esc;
    const char* speed16; // the speed field after one Right, columns 4.. and 21..
    const char* cpm80;
    const char* leave;
    int leaveCol;
    const char* save;
    int saveCol;
    const char* logSaved;
    const char* lengthOf;
    const char* lengthIs;
    const char* lengthBytes;
    const char* farewell25;
    const char* farewell8;
    bool finalKeyWait;
    bool endOfFileInLog;
    const char* beaconTextPrompt;
    int beaconTextCol;
    const char* beaconIntervalPrompt;
    int beaconIntervalCol;
    const char* stopHint;
    const char* fileNamePrompt;
    const char* noFileName;
    const char* moreThan10kb;
    const char* noSuchFile;
    const char* fileError;
    const std::vector<HelpLine>* help;
};

const EditionCase kCases[] = {
    {&kEdition40E,
     "VORN40E.CFG",
     "Welcome to VORN Vers. 4.0 by QX6ZRV",
     39,
     "Log is ON",
     "Log is OFF",
     "Program data successfully captured from CFG default file. Print your CW !",
     "Configuration file was not available in this directory.",
     "Wpm 15.0 (chr:s/min  75.0) < Left Home Right > Del RX/TX  Alt/F File  Esc  STOP",
     "LOCKED KEY - Alt/L",
     "  RX  ",
     "RX/TX ",
     "No Snd",
     " Esc",
     " 16.0",
     " 80.0",
     "Do you want to leave VORN ?  < Y / N > N",
     40,
     "Do you want to save log file?     < Y / N > Y",
     45,
     "Log saved",
     "Length of ",
     " is ",
     " bytes",
     "73's from QX6ZRV",
     " 73's from QX6ZRV           ",
     true,
     false,
     "Beacon text (1 to 40 characters) ",
     34,
     "Beacon interval, seconds (5 to 3600) ",
     38,
     "STOP with Alt/B",
     "Filename? (file max 10 Kbyte) ",
     "No filename",
     "More than 10 kb",
     "No such file",
     "File error",
     &kHelp40},
    {&kEdition34E,
     "VORN34E.CFG",
     "Welcome to VORN Vers. 3.4 E by QX6ZRV",
     39,
     "Log is ON",
     "Log is OFF",
     "Program data successfully captured from CFG default file. Print your CW !",
     "Configuration file was not available in this directory.",
     "Wpm 15.0 (chr:s/min  75.0) < Left Home Right > Del RX/TX  Alt/F File  Esc  STOP",
     "LOCKED KEY - Alt/L",
     "  RX  ",
     "RX/TX ",
     "No Snd",
     " Esc",
     " 16.0",
     " 80.0",
     "Do you want to leave VORN ?  < Y / N > N",
     40,
     "Do you want to save log file?     < Y / N > Y",
     45,
     "Log saved",
     "Length of ",
     " is ",
     " bytes",
     "73's from QX6ZRV",
     " 73's from QX6ZRV           ",
     false,
     true,
     "Beacon text (1 to 40 characters) ",
     34,
     "Beacon interval, seconds (5 to 3600) ",
     38,
     "STOP with Alt/B",
     "Filename? (file max 10 Kbyte) ",
     "No filename",
     "More than 10 kb",
     "No such file",
     "File error",
     &kHelp34E},
    {&kEdition34S,
     "VORN34SV.CFG",
     "V\x84lkommen  till VORN Vers. 3.4 av QX6ZRV",
     42,
     "Logg P\x8F",
     "Logg AV",
     "Data till programmet har h\x84mtats fr\x86n .CFG defaultfil.          Skriv din CW !",
     "Konfigurationsfilen saknades i detta bibliotek.",
     "Wpm 15   (Tkn/min    75 ) < V-pil Home H-pil > Del  RX/TX  Alt/F File  Esc STOPP",
     "L\x8FST NYCKEL - Alt/L",
     "  RX   ",
     " RX/TX ",
     "Ej ljud",
     "  Esc",
     " 16",
     " 80",
     "Vill du avsluta VORN ?    < J / N >  N",
     38,
     "Vill du spara loggfilen?  < J / N >  J",
     38,
     "Logg sparad",
     "L\x84ngden av ",
     " \x84r ",
     " byte",
     "73 fr\x86n QX6ZRV",
     " 73 fr\x86n QX6ZRV           ",
     false,
     true,
     "Beacontext (1 till 40 tecken) ",
     31,
     "Beaconintervall, sek (5 till 3600) ",
     36,
     "STOPP med Alt/B",
     "Filnamn? (Filen max 10 Kbyte) ",
     "Filnamn saknas",
     "Mera \x84n 10 kb",
     "Fil saknas",
     "Filproblem",
     &kHelp34S},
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

TEST_F(EditionsTest, StartUpScreen) {
    for (const EditionCase& c : kCases) {
        SCOPED_TRACE(c.e->version);
        start(c, 60);
        EXPECT_EQ(row(1), padded(c.title, c.logCol - 1) + padded(c.logOn, 70 - c.logCol) +
                              padded("Freq 800 ", 11));
        EXPECT_EQ(colourAt(1, 1), 3);
        EXPECT_EQ(row(2), padded(c.row2WithConfig, 80));
        EXPECT_EQ(row(25), padded(c.row25, 80));
        EXPECT_EQ(cursorRow(), 3);
        EXPECT_EQ(cursorCol(), 1);

        start(c, 0);
        EXPECT_EQ(rowAt(1, c.logCol, 12), padded(c.logOff, 12));

        start(c);
        EXPECT_EQ(row(1), padded(c.title, 69) + padded("Freq 800 ", 11));
        EXPECT_EQ(row(2), padded(c.row2WithoutConfig, 80));
        EXPECT_EQ(sim::screen().pages[1].cells, TextPage{}.cells);

        // Started on a machine left showing page 1: 4.0 takes page 0, 3.4 stays where it is.
        useEdition(*c.e);
        setPages(1, 1);
        startUpOnly();
        int page = c.e == &kEdition40E ? 0 : 1;
        EXPECT_EQ(sim::screen().activePage, page);
        EXPECT_EQ(sim::screen().visiblePage, page);
        EXPECT_EQ(row(1, page), padded(c.title, 69) + padded("Freq 800 ", 11));
    }
}

TEST_F(EditionsTest, StatusFieldsOfRows1And25) {
    for (const EditionCase& c : kCases) {
        SCOPED_TRACE(c.e->version);
        start(c);
        size_t rxWidth = std::strlen(c.rx);
        press({keys::alt('l')});
        EXPECT_EQ(rowAt(1, 50, std::strlen(c.lockedKey)), c.lockedKey);
        press({keys::alt('l')});
        EXPECT_EQ(rowAt(1, 50, 20), std::string(20, ' '));
        press({keys::kDel});
        EXPECT_EQ(rowAt(25, 52, rxWidth), c.rx);
        EXPECT_EQ(colourAt(25, 54), st.accentColour);
        press({keys::kDel});
        EXPECT_EQ(rowAt(25, 52, rxWidth), c.tx);
        EXPECT_EQ(colourAt(25, 54), st.normalColour);
        press({keys::kIns});
        EXPECT_EQ(rowAt(25, 52, rxWidth), c.noSound);
        press({keys::kIns});
        EXPECT_EQ(row(25), padded(c.row25, 80));
        press({keys::kRight});
        EXPECT_EQ(rowAt(25, 4, std::strlen(c.speed16)), c.speed16);
        EXPECT_EQ(rowAt(25, 21, std::strlen(c.cpm80)), c.cpm80);
        EXPECT_EQ(rowAt(25, 1, 3), "Wpm");

        st.standardTexts[1] = "EEEEE";
        sim::setStopMs(sim::nowMs() + 100);
        press({keys::shiftF(1)}); // stopped inside the sending
        EXPECT_EQ(rowAt(25, 70, std::strlen(c.esc)), c.esc);
        EXPECT_EQ(colourAt(25, 72), st.accentColour);
    }
}

TEST_F(EditionsTest, ExitQuestionsAndAnswerLetters) {
    for (const EditionCase& c : kCases) {
        SCOPED_TRACE(c.e->version);
        start(c, 60);
        press({keys::kEsc});
        EXPECT_EQ(row(24), padded(c.leave, 80));
        EXPECT_EQ(cursorRow(), 24);
        EXPECT_EQ(cursorCol(), c.leaveCol);

        start(c, 60);
        press({keys::kEsc, "y", keys::kEnter});
        EXPECT_EQ(row(24), padded(c.save, 80));
        EXPECT_EQ(cursorCol(), c.saveCol);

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
        start(c, 60);
        press({"a"});
        bool ended = ends({keys::kEsc, "Y", keys::kEnter, keys::kEnter});
        EXPECT_EQ(ended, !c.finalKeyWait);
        EXPECT_EQ(rowAt(7, 1, std::strlen(c.logSaved)), c.logSaved);
        std::string log = readFile("240315.LOG");
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(rowAt(9, 1, 60),
                  padded(std::string(c.lengthOf) + "240315.LOG" + c.lengthIs + " " +
                             std::to_string(log.size()) + " " + c.lengthBytes,
                         60));
        EXPECT_EQ(rowAt(8, 47, std::strlen(c.farewell8)), c.farewell8);
        EXPECT_EQ(colourAt(8, 48), 4);
        EXPECT_EQ(log.size() >= 3 && log.compare(log.size() - 3, 3, "\x1A\r\n") == 0,
                  c.endOfFileInLog);
        EXPECT_EQ(log.find('\x1A') != std::string::npos, c.endOfFileInLog);
        if (c.finalKeyWait) {
            EXPECT_EQ(rowAt(10, 1, 14), "Press any key ");
            start(c, 60);
            sim::removeFile("240315.LOG");
            EXPECT_TRUE(ends({keys::kEsc, "Y", keys::kEnter, keys::kEnter, "x"}));
        } else {
            EXPECT_EQ(row(10), std::string(80, ' '));
        }

        start(c, 60);
        ended = ends({keys::kEsc, "Y", keys::kEnter, "N", keys::kEnter});
        EXPECT_EQ(ended, !c.finalKeyWait);
        EXPECT_EQ(rowAt(25, 1, 45 + std::strlen(c.farewell25)),
                  std::string(45, ' ') + c.farewell25);
        EXPECT_EQ(colourAt(25, 47), 4);
        EXPECT_FALSE(fileThere("240315.LOG"));
    }
}

TEST_F(EditionsTest, BeaconPromptsAndStopHint) {
    for (const EditionCase& c : kCases) {
        SCOPED_TRACE(c.e->version);
        start(c);
        press({keys::alt('b')});
        EXPECT_EQ(row(23), padded(c.beaconTextPrompt, 80));
        EXPECT_EQ(cursorCol(), c.beaconTextCol);

        start(c);
        press({keys::alt('b'), "e", keys::kEnter});
        EXPECT_EQ(rowAt(23, 1, c.beaconTextCol), std::string(c.beaconTextPrompt) + "E");
        EXPECT_EQ(row(24), padded(c.beaconIntervalPrompt, 80));
        EXPECT_EQ(cursorCol(), c.beaconIntervalCol);

        start(c);
        press({keys::alt('b'), "e", keys::kEnter, "4", keys::kEnter});
        EXPECT_EQ(row(24),
                  padded(padded(std::string(c.beaconIntervalPrompt) + "4", 63) + c.stopHint, 80));
        EXPECT_EQ(cursorCol(), c.beaconIntervalCol);
    }
}

TEST_F(EditionsTest, FileSendingTexts) {
    struct Way {
        const char* answer;
        const char* EditionCase::*message;
    } ways[] = {{"", &EditionCase::noFileName},
                {"NONE.TXT", &EditionCase::noSuchFile},
                {"BIG.TXT", &EditionCase::moreThan10kb},
                {"A?B", &EditionCase::fileError}};
    for (const EditionCase& c : kCases) {
        for (const Way& w : ways) {
            SCOPED_TRACE(std::string(c.e->version) + ", answer \"" + w.answer + "\"");
            start(c);
            writeFile("BIG.TXT", std::string(20000, 'x'));
            std::vector<std::string> ks = keysOf(w.answer);
            ks.push_back(keys::kEnter);
            for (const std::string& k : ks)
                sim::keyAt(sim::nowMs(), k);
            sendFile();
            int prompt = 0;
            for (int r = 1; r <= 24 && !prompt; ++r)
                if (rowAt(r, 1, std::strlen(c.fileNamePrompt)) == c.fileNamePrompt) prompt = r;
            ASSERT_GT(prompt, 0);
            EXPECT_EQ(row(prompt + 1), padded(c.*(w.message), 80));
        }
    }
}

TEST_F(EditionsTest, HelpKeyLists) {
    for (const EditionCase& c : kCases) {
        SCOPED_TRACE(c.e->version);
        start(c);
        press({keys::alt('h')});
        int page = c.e == &kEdition40E ? 1 : 0;
        EXPECT_EQ(st.helpRowCount, static_cast<int>(c.help->size()));
        for (size_t i = 0; i < c.help->size(); ++i) {
            const HelpLine& h = (*c.help)[i];
            int r = static_cast<int>(i) + 3;
            EXPECT_EQ(rowAt(r, 12, 53, page),
                      padded(padded(std::string(" ") + h.key, 26) + h.meaning, 53))
                << r;
        }
        EXPECT_EQ(sim::cell(2, 11, page).ch, 218);
        EXPECT_EQ(sim::cell(static_cast<int>(c.help->size()) + 3, 11, page).ch, 192);
    }
}

} // namespace
