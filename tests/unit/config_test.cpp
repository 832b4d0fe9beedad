// The configuration file: items by position, comments, trimming, the range rules and the
// choices for values that cannot be used, the start-up screen, and damaged files.
#include <functional>
#include <random>

#include "fixture.h"
#include "platform/pc/io.h"
#include "port_record.h"

namespace {

// A complete file's items, each one valid, to be varied one at a time.
std::vector<std::string> baseItems() {
    // The position in this list is the meaning of an item, so the order must not change. The first
    // 13 are single settings, 14 to 35 Morse patterns, 36 to 47 the standard texts 1 to 12, and 48
    // to 52 the file mask, log folder, port, line and separator.
    std::vector<std::string> items = {"1", "3",  "1", "3", "7", "800", "15",
                                      "0", "14", "7", "0", "0", "0"};
    for (int i = 14; i <= 35; ++i)
        items.push_back("SL");
    for (int i = 1; i <= 12; ++i)
        items.push_back("TEXT " + std::to_string(i));
    for (const char* s : {"*.TXT", ".\\", "COM2", "TXD", "_"})
        items.push_back(s);
    return items;
}

// Every line gets the line end, the last one too. The lines are std::string, so a NUL inside one
// reaches the file.
std::string fileOf(const std::vector<std::string>& lines, const char* eol = "\r\n") {
    std::string out;
    for (const std::string& l : lines)
        out += l + eol;
    return out;
}

class ConfigTest : public VornTest {
  protected:
    // The file has to be written first, since the start-up is what reads it. The name must be one
    // that the edition in use looks for.
    void load(const std::string& bytes, const std::string& name = "VORN40E.CFG") {
        writeFile(name, bytes);
        startUpOnly();
    }

    // Items are numbered from 1 as in the file, so item 36, the first standard text, is items[35].
    // The other 51 keep their valid base values, which leaves the changed item as the only cause
    // of a different result.
    void loadWith(int item, const std::string& text) {
        std::vector<std::string> items = baseItems();
        items[item - 1] = text;
        load(fileOf(items));
    }

    // Searches row by row, so a text that runs over from one row into the next is not found.
    bool screenHas(const std::string& text) {
        for (int r = 1; r <= 25; ++r)
            if (row(r).find(text) != std::string::npos) return true;
        return false;
    }

    // The message fills columns 1 to 73 of row 2, and the cursor must be left at the start of row
    // 3, where typing begins.
    void expectReadMessages(const char* what) {
        EXPECT_EQ(rowAt(2, 1, 73),
                  "Program data successfully captured from CFG default file. Print your CW !")
            << what;
        EXPECT_FALSE(screenHas("was not available")) << what;
        EXPECT_EQ(cursorRow(), 3) << what;
        EXPECT_EQ(cursorCol(), 1) << what;
    }
};

TEST_F(ConfigTest, ItemLinesAndTheSettingTheyGive) {
    struct Case {
        const char* what;
        int item;
        std::string text;
        // Called only after the load, so it sees the settings that this case's file produced.
        std::function<bool()> holds;
    };
    // Out-of-range values are treated in two ways. Log width, indent and UTC offset go to the
    // nearest limit (width 200 gives 140, indent 15 gives 10), while a speed or pitch of 0 falls
    // back to 15 wpm or 800 Hz; a pitch of 5 is raised to 20. Halves round to the even number, so
    // 17.5 and 18.5 both give 18. An unknown port or line falls back to COM2 or TXD by itself. TXD
    // is keyed through base + 3, bit 0x40, and RTS and DTR through base + 4, which for COM2 at
    // 0x2F8 gives 0x2FB and 0x2FC.
    const Case cases[] = {
        {"blanks, number, comment", 9, "   9     # accent", [] { return st.accentColour == 9; }},
        {"tab kept inside", 36, "CQ\tDE", [] { return st.standardTexts[1] == "CQ\tDE"; }},
        {"# inside a standard text", 36, "CQ CQ DE QX6ZRV   # my call",
         [] { return st.standardTexts[1] == "CQ CQ DE QX6ZRV"; }},
        {"com1 not recognised, txd is", 50, "com1", [] { return st.keyingPort == 0x2FB; }},
        {"COM1", 50, "COM1", [] { return st.keyingPort == 0x3F8 + 3 && st.keyingMask == 0x40; }},
        {"txd in lower case", 51, "txd",
         [] { return st.keyingPort == 0x2FB && st.keyingMask == 0x40; }},
        {"Rts", 51, "Rts", [] { return st.keyingPort == 0x2FC && st.keyingMask == 0x02; }},
        {"DTR", 51, "DTR", [] { return st.keyingPort == 0x2FC && st.keyingMask == 0x01; }},
        {"line unknown, port known", 51, "CTS",
         [] { return st.keyingPort == 0x2FB && st.keyingMask == 0x40; }},
        {"log width -5", 11, "-5", [] { return st.logWidth == 0; }},
        {"log width 200", 11, "200", [] { return st.logWidth == 140; }},
        {"log width 60", 11, "60", [] { return st.logWidth == 60; }},
        {"log width 1 kept", 11, "1", [] { return st.logWidth == 1; }},
        {"indent 15", 12, "15", [] { return st.logIndent == 10; }},
        {"indent -1", 12, "-1", [] { return st.logIndent == 0; }},
        {"speed 17.5", 7, "17.5", [] { return st.normalWpm == 18 && st.currentWpm == 18; }},
        {"speed 18.5", 7, "18.5", [] { return st.normalWpm == 18; }},
        {"speed 0", 7, "0", [] { return st.normalWpm == 15; }},
        {"speed -3", 7, "-3", [] { return st.normalWpm == 15; }},
        {"speed not a number", 7, "fast", [] { return st.normalWpm == 15; }},
        {"pitch 0", 6, "0", [] { return st.normalToneHz == 800 && st.toneHz == 800; }},
        {"pitch 5", 6, "5", [] { return st.normalToneHz == 20; }},
        {"pitch 650 Hz", 6, "650 Hz", [] { return st.normalToneHz == 650 && st.toneHz == 650; }},
        {"weight 1.5", 1, "1.5", [] { return st.ditWeight == 1.5f; }},
        {"weight with exponent", 2, "3.5E0", [] { return st.dahWeight == 3.5f; }},
        {"weight beyond float", 3, "1e300", [] { return st.elementGapWeight > 1e30f; }},
        {"UTC offset beyond 16 bits", 13, "99999", [] { return st.utcOffsetHours == 32767; }},
        {"UTC offset below 16 bits", 13, "-1e9", [] { return st.utcOffsetHours == -32768; }},
        {"separator ==", 52, "==", [] { return st.separatorChar == "=="; }},
        {"pattern of !", 14, "LSLSLL", [] { return st.morseTable[2] == "LSLSLL"; }},
        {"pattern of @", 30, "SLLSLS", [] { return st.morseTable[33] == "SLLSLS"; }},
        {"pattern of the last letter", 35, "LLLS", [] { return st.morseTable[65] == "LLLS"; }},
        {"F12 text", 47, "TEST", [] { return st.standardTexts[12] == "TEST"; }},
        {"file mask", 48, "C:\\TEXTS\\*.TXT", [] { return st.fileMask == "C:\\TEXTS\\*.TXT"; }},
    };
    for (const Case& c : cases) {
        useEdition(kEdition40E);
        loadWith(c.item, c.text);
        EXPECT_TRUE(c.holds()) << c.what;
    }
}

TEST_F(ConfigTest, CommentLinesAndBlankLinesAreNotCounted) {
    std::vector<std::string> items = baseItems();
    items[5] = "650";
    std::vector<std::string> lines = {"# VORN settings", "", "    ", "   # indented comment"};
    for (size_t i = 0; i < items.size(); ++i) {
        lines.push_back(items[i]);
        if (i == 2) lines.insert(lines.end(), {"#", "", "  "});
    }
    load(fileOf(lines));
    EXPECT_EQ(st.normalToneHz, 650);
    EXPECT_EQ(st.separatorChar, "_");
    EXPECT_EQ(st.standardTexts[12], "TEXT 12");
}

// A file that is present but too short still counts as read: the success message appears, patterns
// and texts are empty, and the separator, port and line take their fallbacks. This differs from
// having no file, where the separator stays empty.
TEST_F(ConfigTest, MissingItemsReadEmpty) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"only comments", "# one\r\n   # two\r\n\r\n#\r\n"},
        {"13 items",
         fileOf({"1", "3", "1", "3", "7", "800", "20", "0", "14", "7", "70", "0", "0"})},
    };
    for (const Case& c : cases) {
        useEdition(kEdition40E);
        load(c.bytes);
        expectReadMessages(c.what);
        EXPECT_EQ(st.separatorChar, "_") << c.what;
        EXPECT_EQ(st.keyingPort, 0x2FB) << c.what;
        EXPECT_EQ(st.keyingMask, 0x40) << c.what;
        EXPECT_EQ(st.standardTexts[1], "") << c.what;
        EXPECT_EQ(st.morseTable[2], "") << c.what;
        EXPECT_EQ(st.morseTable[62], "") << c.what;
        // Only a lower bound, because the third case sets 20 and the other two give no speed at
        // all.
        EXPECT_GE(st.normalWpm, 15) << c.what;
        EXPECT_EQ(st.currentWpm, st.normalWpm) << c.what;
        EXPECT_EQ(st.normalToneHz, 800) << c.what;
    }
    // These look at what the last case left behind, so the 13-item file must stay at the end of
    // the table.
    EXPECT_EQ(st.normalWpm, 20);
    EXPECT_EQ(st.logWidth, 70);
    EXPECT_EQ(st.ditWeight, 1.0f);
}

// The 52nd item is the separator. Had reading gone on, one of the 28 extra lines could have
// replaced it or disturbed the port found just before.
TEST_F(ConfigTest, ItemsAfterThe52ndAreIgnored) {
    std::vector<std::string> items = baseItems();
    for (int i = 53; i <= 80; ++i)
        items.push_back("EXTRA " + std::to_string(i));
    load(fileOf(items));
    EXPECT_EQ(st.separatorChar, "_");
    EXPECT_EQ(st.keyingPort, 0x2FB);
    expectReadMessages("80 items");
}

TEST_F(ConfigTest, StartUpScreenWithAConfigurationFile) {
    std::vector<std::string> items = baseItems();
    // The base set has a log width of 0; this test needs a real width for the log notice it
    // expects in row 1.
    items[10] = "70";
    load(fileOf(items));
    EXPECT_EQ(rowAt(1, 1, 35), "Welcome to VORN Vers. 4.0 by QX6ZRV");
    EXPECT_EQ(colourAt(1, 1), 3);
    EXPECT_EQ(rowAt(1, 39, 9), "Log is ON");
    EXPECT_EQ(colourAt(2, 1), 7);
    expectReadMessages("full file");
    press({"a"});
    EXPECT_EQ(rowAt(3, 1, 2), "A ");
}

// Nothing is written before the start-up here. The defaults for port and speed match the fallbacks
// for a short file, but the separator is empty instead of "_".
TEST_F(ConfigTest, StartUpScreenWithoutAConfigurationFile) {
    startUpOnly();
    EXPECT_EQ(rowAt(2, 1, 56), "Configuration file was not available in this directory. ");
    EXPECT_FALSE(screenHas("Program data"));
    EXPECT_EQ(st.keyingPort, 0x2FB);
    EXPECT_EQ(st.normalWpm, 15);
    EXPECT_EQ(st.separatorChar, "");
    EXPECT_EQ(cursorRow(), 3);
}

TEST_F(ConfigTest, FileNameCaseLineEndsAndUtf8) {
    struct Case {
        const char* what;
        std::string name;
        const char* eol;
        std::string text36;
        std::string expected36;
    };
    // UTF-8 text is turned into code page 437, one byte per character: C3 85 becomes 8F, and a
    // character the code page lacks becomes a question mark. Bytes that are already code page 437
    // must come through unchanged; 8F cannot begin a UTF-8 character, so the two can be told
    // apart.
    const Case cases[] = {
        {"lower-case name", "vorn40e.cfg", "\r\n", "CQ", "CQ"},
        {"LF line ends", "VORN40E.CFG", "\n", "CQ", "CQ"},
        {"CR line ends", "VORN40E.CFG", "\r", "CQ", "CQ"},
        {"UTF-8", "VORN40E.CFG", "\r\n",
         "SM \xc3\x85"
         "\xc3\x84\xc3\x96 \xe2\x82\xac",
         "SM \x8f\x8e\x99 ?"},
        {"code page 437", "VORN40E.CFG", "\r\n", "SM \x8f\x8e\x99", "SM \x8f\x8e\x99"},
    };
    // The byte order mark stands in front of the #, so it has to be dropped before the line is
    // tested for being a comment. Otherwise the line would count as item 1, the twelfth text would
    // read "TEXT 11" and the separator "TXD".
    std::vector<std::string> withBom = baseItems();
    withBom.insert(withBom.begin(), "\xEF\xBB\xBF# saved by an editor that marks UTF-8");
    for (const Case& c : cases) {
        useEdition(kEdition40E);
        std::vector<std::string> items = baseItems();
        items[35] = c.text36;
        load(fileOf(items, c.eol), c.name);
        expectReadMessages(c.what);
        EXPECT_EQ(st.standardTexts[1], c.expected36) << c.what;
        EXPECT_EQ(st.separatorChar, "_") << c.what;
    }
    useEdition(kEdition40E);
    load(fileOf(withBom));
    EXPECT_EQ(st.ditWeight, 1.0f);
    EXPECT_EQ(st.separatorChar, "_");
    EXPECT_EQ(st.standardTexts[12], "TEXT 12");
}

TEST_F(ConfigTest, TheEditionsReadTheirOwnFile) {
    struct Case {
        const Edition* e;
        const char* name;
    };
    // Both files are present and differ only in speed, so 25 proves that the edition read its own
    // file; 20 would mean the other one, and 15 the default.
    for (Case c : {Case{&kEdition34E, "VORN34E.CFG"}, Case{&kEdition34S, "VORN34SV.CFG"}}) {
        useEdition(*c.e);
        writeFile("VORN40E.CFG", fileOf({"1", "3", "1", "3", "7", "800", "20"}));
        writeFile(c.name, fileOf({"1", "3", "1", "3", "7", "800", "25"}));
        startUpOnly();
        EXPECT_EQ(st.normalWpm, 25) << c.name;
    }
}

TEST_F(ConfigTest, DamagedFilesStillStartUp) {
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(4711);
    std::string noise;
    for (int i = 0; i < 20000; ++i)
        noise += static_cast<char>(random() & 0xFF);
    std::string manyLines;
    for (int i = 0; i < 10000; ++i)
        manyLines += "line " + std::to_string(i) + "\r\n";
    std::vector<std::string> withNul = baseItems();
    // The explicit length keeps what follows the NUL; without it the string would end at "CQ".
    withNul[35] = std::string("CQ\0DE", 5);
    // The literal is in two pieces because "\020" would be read as one octal escape, a single
    // character instead of a NUL followed by 20.
    withNul[6] = std::string("\0"
                             "20",
                             3);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"random bytes", noise},
        {"10 000 lines", manyLines},
        {"a line of 100 000 characters", fileOf({std::string(100000, 'S'), "3"})},
        {"a number of 100 000 digits",
         fileOf({"1", "3", "1", "3", "7", "800", std::string(100000, '9')})},
        {"NUL bytes", fileOf(withNul)},
    };
    for (const Case& c : cases) {
        useEdition(kEdition40E);
        load(c.bytes);
        EXPECT_EQ(rowAt(1, 1, 35), "Welcome to VORN Vers. 4.0 by QX6ZRV") << c.what;
        // Looked for anywhere on the screen and in two pieces, so the exact place of the message
        // does not matter here.
        EXPECT_TRUE(screenHas("Program data successfully captured")) << c.what;
        EXPECT_TRUE(screenHas("Print your CW !")) << c.what;
        // Whatever the file held, the settings must end up inside the limits that the single-item
        // cases check, such as 0 to 140 for the log width.
        EXPECT_GE(st.normalWpm, 1) << c.what;
        EXPECT_GE(st.normalToneHz, 20) << c.what;
        EXPECT_GE(st.logWidth, 0) << c.what;
        EXPECT_LE(st.logWidth, 140) << c.what;
        EXPECT_GE(st.logIndent, 0) << c.what;
        EXPECT_LE(st.logIndent, 10) << c.what;
        // The program still keys: an E is one mark on the keying line, a dit long (a weight
        // the file made 0 gives a dit of no whole millisecond).
        sim::clearRecords();
        press({"e"});
        std::vector<KeyMark> marks = keyMarks();
        // Has to be fatal, as marks[0] is read next. It ends the whole test, so the cases after a
        // failing one are not run.
        ASSERT_EQ(marks.size(), 1u) << c.what;
        if (st.elementTimes.ditMs > 0) {
            EXPECT_EQ(marks[0].length, uint64_t(st.elementTimes.ditMs) * pc::kFineCountsPerMs)
                << c.what;
        }
    }
    // Both checks rest on the NUL case being the last in the table. The NUL is kept inside a
    // standard text, but in front of a number it makes the item unreadable, so the speed is the
    // fallback 15 and not 20.
    EXPECT_EQ(st.standardTexts[1], std::string("CQ\0DE", 5));
    EXPECT_EQ(st.normalWpm, 15);
}

} // namespace
