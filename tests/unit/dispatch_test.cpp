// The key map: pitch and speed keys with their fields, the three modes, the control keys'
// screen and log texts, and the characters that arrive from a text.
#include <string>
#include <vector>

#include "fixture.h"
#include "port_record.h"

namespace {

// Drives the character dispatcher on a simulated machine and checks four results together: the
// text cells and their colours, the cursor, the log buffer, and the port writes with the simulated
// time they took. Set-up runs the start-up alone, so a test begins with the cursor at row 3,
// column 1, below the two start-up rows. Keys go in through press(), or through fromText() for
// codes handed straight to the dispatcher. Cases in a table either run on from one another or
// reset the machine first, so their order can matter. Start-up itself may write to the log and the
// ports, so tests take the log, the clock or cleared records as a baseline just before the keys.
class Dispatch : public VornTest {
  protected:
    void SetUp() override {
        VornTest::SetUp();
        startUpOnly();
    }
    // One character as the text sender hands it over: not upper-cased.
    void fromText(const std::string& ch) {
        st.keyString = ch;
        // The cast keeps codes above 127 positive: where char is signed, "\x9D" would otherwise
        // become -99 instead of 157.
        st.keyCode = static_cast<unsigned char>(ch[0]);
        dispatchCharacter();
    }
    // Counts closings of the key, one for each Morse element sent: K, dah dit dah, gives 3. The
    // write of 0x03 that opens the key again is not counted.
    static int keyDowns(uint64_t since) {
        int n = 0;
        for (const Write& w : writesSince(since))
            n += w.port == kLcr2 && w.value == 0x43;
        return n;
    }
    void expectCursor(int r, int c, const std::string& what = "") {
        EXPECT_EQ(cursorRow(), r) << what;
        EXPECT_EQ(cursorCol(), c) << what;
    }
};

// The step depends on the pitch: 20 Hz below 200 and 200 Hz from there up, so 180 goes to 200 and
// then to 400. Going down, 400 gives 200 and then 180. Results are held to 20..20000, so 210 less
// 200 stops at 20, not 10.
TEST_F(Dispatch, PitchKeys) {
    struct Case {
        int fromHz;
        std::vector<std::string> ks;
        int hz;
    } cases[] = {
        {180, {keys::kUp}, 200},     {180, {keys::kUp, keys::kUp}, 400},
        {190, {keys::kUp}, 210},     {190, {keys::kUp, keys::kUp}, 410},
        {400, {keys::kDown}, 200},   {400, {keys::kDown, keys::kDown}, 180},
        {210, {keys::kDown}, 20},    {20, {keys::kDown}, 20},
        {20000, {keys::kUp}, 20000}, {19900, {keys::kUp}, 20000},
        {800, {keys::kPgUp}, 20000}, {800, {keys::kPgDn}, 20},
        {3000, {keys::kEnd}, 800},   {600, {keys::kUp}, 800},
    };
    for (const Case& c : cases) {
        st.toneHz = static_cast<int16_t>(c.fromHz);
        // Cleared for every case, so that writesSince(0) below holds only the writes this case's
        // keys caused.
        sim::clearRecords();
        press(c.ks);
        std::string what = "from " + std::to_string(c.fromHz);
        EXPECT_EQ(st.toneHz, c.hz) << what;
        std::string field = "Freq " + std::to_string(c.hz) + " ";
        EXPECT_EQ(rowAt(1, 70, static_cast<int>(field.size())), field) << what;
        // The field owns columns 70 to 80, and what the text leaves over must be blanked. After
        // "Freq 20000 " the next case shows "Freq 20 ", 8 characters, so columns 78 to 80 are
        // checked for leftover zeros.
        int rest = 11 - static_cast<int>(field.size());
        EXPECT_EQ(rowAt(1, 81 - rest, rest), std::string(rest, ' ')) << what;
        // Grey marks the default of 800 Hz and yellow any other pitch, however it was reached.
        int colour = c.hz == 800 ? 7 : 14;
        for (size_t col = 70; col < 70 + field.size(); ++col)
            EXPECT_EQ(colourAt(1, static_cast<int>(col)), colour) << what << " column " << col;
        // The divisor goes out low byte first, as the last two writes. For 800 Hz it is 1190000 /
        // 800 = 1487, hex 5CF, so CF and then 05. The lowest pitch, 20 Hz, gives 59500, which
        // still fits in the two bytes.
        unsigned divisor = static_cast<unsigned>(1190000 / c.hz);
        std::vector<Write> w = writesSince(0);
        ASSERT_GE(w.size(), 3u);
        EXPECT_EQ(w[w.size() - 2].value, static_cast<int>(divisor & 0xFF)) << what;
        EXPECT_EQ(w[w.size() - 1].value, static_cast<int>(divisor >> 8)) << what;
        expectCursor(3, 1, what);
    }
}

// The expected dit is 1150 / wpm rounded to the nearest millisecond: 1150 / 16 = 71.9 gives 72.
// Characters a minute are five times the words, and the speed stops at 1 and 199.
TEST_F(Dispatch, SpeedKeys) {
    struct Case {
        int fromWpm;
        std::string key;
        int wpm;
        const char *words, *chars;
        int ditMs;
    } cases[] = {
        {199, keys::kRight, 199, "199.0", "995.0", 6},
        {198, keys::kRight, 199, "199.0", "995.0", 6},
        {1, keys::kLeft, 1, "  1.0", "  5.0", 1150},
        {2, keys::kLeft, 1, "  1.0", "  5.0", 1150},
        {15, keys::kRight, 16, " 16.0", " 80.0", 72},
        {16, keys::kLeft, 15, " 15.0", " 75.0", 77},
        {40, keys::kHome, 15, " 15.0", " 75.0", 77},
    };
    for (const Case& c : cases) {
        st.currentWpm = static_cast<int16_t>(c.fromWpm);
        press({c.key});
        std::string what = "from " + std::to_string(c.fromWpm);
        EXPECT_EQ(st.currentWpm, c.wpm) << what;
        EXPECT_EQ(st.elementTimes.ditMs, c.ditMs) << what;
        EXPECT_EQ(rowAt(25, 1, 26), std::string("Wpm") + c.words + " (chr:s/min " + c.chars + ")")
            << what;
        int colour = c.wpm == 15 ? 7 : 14;
        // These are the two five-column numbers; the labels around them are not checked for
        // colour.
        for (int col : {4, 5, 6, 7, 8, 21, 22, 23, 24, 25})
            EXPECT_EQ(colourAt(25, col), colour) << what << " column " << col;
        expectCursor(3, 1, what);
    }
}

// The steps run on one station, each starting from the mode the last one left. Ins switches the
// sound only while transmitting and does nothing in RX. Del enters RX, and on the way back
// restores the sound setting from before: on at the fifth step, off at the last.
TEST_F(Dispatch, ModesThroughInsAndDel) {
    struct Case {
        std::string key;
        bool transmitOn, soundOn;
        const char* field;
        int fieldColour;
    } cases[] = {
        {keys::kIns, true, false, "No Snd", 14},  {keys::kIns, true, true, "RX/TX ", 7},
        {keys::kDel, false, false, "  RX  ", 14}, {keys::kIns, false, false, "  RX  ", 14},
        {keys::kDel, true, true, "RX/TX ", 7},    {keys::kIns, true, false, "No Snd", 14},
        {keys::kDel, false, false, "  RX  ", 14}, {keys::kDel, true, false, "No Snd", 14},
    };
    int step = 0;
    for (const Case& c : cases) {
        press({c.key});
        std::string what = "step " + std::to_string(step++);
        EXPECT_EQ(st.transmitOn, c.transmitOn) << what;
        EXPECT_EQ(st.soundOn, c.soundOn) << what;
        EXPECT_EQ(rowAt(25, 52, 6), c.field) << what;
        for (int col = 52; col <= 57; ++col)
            EXPECT_EQ(colourAt(25, col), c.fieldColour) << what;
        EXPECT_EQ(rowAt(25, 70, 4), " Esc") << what;
    }
}

TEST_F(Dispatch, DelPrintsTheModeLinesAndLogsThem) {
    st.logWidth = 60;
    std::string log = st.logBuffer;
    uint64_t t0 = sim::now();
    press({keys::kDel, "E"});
    const std::string dashes(30, '-');
    EXPECT_EQ(row(3), std::string(80, ' '));
    EXPECT_EQ(rowAt(4, 1, 31), dashes + " ");
    EXPECT_EQ(rowAt(5, 1, 6), "Rx\x10 E ");
    for (int col = 1; col <= 5; ++col)
        EXPECT_EQ(colourAt(5, col), 7) << "RX text in grey";
    EXPECT_EQ(colourAt(4, 1), 7);
    // The E takes up the time mark that Del left pending, so it starts a new log line with the
    // time and the countdown is back at 0. The second Del below has no character after it, so its
    // countdown stays at 1.
    EXPECT_EQ(st.logBuffer, log + "\rRX " + dashes + "\r" + st.stampTime + " E");
    EXPECT_TRUE(writesSince(t0).empty()) << "nothing is keyed in RX";
    EXPECT_EQ(msSince(t0), 0) << "RX costs no time";
    EXPECT_EQ(st.timeMarkCountdown, 0);

    log = st.logBuffer;
    press({keys::kDel});
    EXPECT_EQ(rowAt(6, 1, 31), dashes + " ");
    EXPECT_EQ(rowAt(7, 1, 5), "Tx\x10  ");
    for (int col = 1; col <= 4; ++col)
        EXPECT_EQ(colourAt(7, col), 14) << "TX text in yellow";
    EXPECT_EQ(st.logBuffer, log + "\rTX " + dashes);
    EXPECT_EQ(st.timeMarkCountdown, 1);
    expectCursor(7, 5);
}

// Signs that end an over leave the countdown at 1, so the next text gets a time mark. Codes 157,
// 158 and 159 from a text act as Ctrl/K, Ctrl/O and Ctrl/T do when typed. Code 255 sends the eight
// dits of BackSpace but is logged as itself, not as RubOut. Letters from a text keep their case
// and key nothing here.
TEST_F(Dispatch, ControlKeysWriteTheirTexts) {
    struct Case {
        const char* name;
        std::string key;
        bool typed; // false: handed over from a text
        bool rx;
        std::string shown; // from row 3, column 1
        int row, col;      // cursor afterwards
        std::string logged;
        int countdown, downs;
    } cases[] = {
        {"Ctrl/B", keys::ctrl('B'), true, false, "Bk\x10", 4, 1, "Bk", 1, 7},
        {"Ctrl/K", keys::ctrl('K'), true, false, "K\x10", 4, 1, "K ", 1, 3},
        {"Ctrl/O", keys::ctrl('O'), true, false, "KN\x10", 4, 1, "Kn", 1, 5},
        {"Ctrl/U", keys::ctrl('U'), true, false, "Ok!", 3, 4, "Ok!", 0, 5},
        {"Ctrl/T", keys::ctrl('T'), true, false, "\x10", 4, 1, "", 1, 0},
        {"BackSpace", keys::kBackSpace, true, false, " Rub\x11", 4, 1, " RubOut\r", 0, 8},
        {"BackSpace in RX", keys::kBackSpace, true, true, " Rub\x11", 4, 1, " RubOut\r", 0, 0},
        {"Ctrl/G", keys::ctrl('G'), true, false, "", 3, 1, "", 0, 0},
        {"Ctrl/L", keys::ctrl('L'), true, false, "", 3, 1, "", 0, 0},
        {"Ctrl/A", keys::ctrl('A'), true, false, "\x01", 3, 2, "\x01", 0, 0},
        {"Ctrl/Y", keys::ctrl('Y'), true, false, "\x19", 3, 2, "\x19", 0, 0},
        {"157", "\x9D", false, false, "K\x10", 4, 1, "K ", 1, 3},
        {"158", "\x9E", false, false, "KN\x10", 4, 1, "Kn", 1, 5},
        {"159", "\x9F", false, false, "\x10", 4, 1, "", 1, 0},
        {"255", "\xFF", false, false, " Rub\x11", 4, 2, "\xFF", 0, 8},
        {"a from a text", "a", false, false, "a", 3, 2, "a", 0, 0},
        {"z from a text", "z", false, false, "z", 3, 2, "z", 0, 0},
    };
    for (const Case& c : cases) {
        sim::reset();
        resetStation();
        startUpOnly();
        st.logWidth = 60;
        // RX is set directly because Del would print and log its mode lines, moving the cursor
        // away from row 3.
        if (c.rx) st.transmitOn = st.soundOn = false;
        std::string log = st.logBuffer;
        uint64_t t0 = sim::now();
        if (c.typed)
            press({c.key});
        else
            fromText(c.key);
        // One column more than the text is read, so a stray character after it shows, and a key
        // that prints nothing is checked for a blank.
        EXPECT_EQ(rowAt(3, 1, static_cast<int>(c.shown.size()) + 1), c.shown + " ") << c.name;
        if (!c.shown.empty()) {
            EXPECT_EQ(colourAt(3, 1), c.rx ? 7 : 14) << c.name;
        }
        expectCursor(c.row, c.col, c.name);
        EXPECT_EQ(st.logBuffer, log + c.logged) << c.name;
        EXPECT_EQ(st.timeMarkCountdown, c.countdown) << c.name;
        EXPECT_EQ(keyDowns(t0), c.downs) << c.name;
        if (c.rx) {
            EXPECT_EQ(msSince(t0), 0) << c.name;
        }
    }
}

// The table above reads row 3 only; it sees the cursor end at row 4, column 2, but not the
// character that moved it there.
TEST_F(Dispatch, EchoOfCode255FromATextFollowsTheRubLine) {
    fromText("\xFF");
    EXPECT_EQ(rowAt(4, 1, 1), "\xFF");
}

TEST_F(Dispatch, SignsWriteASeparatorLineUnlessItIsTheUnderscore) {
    struct Case {
        const char* separator;
        std::string line;
    } cases[] = {{"=", "\r" + std::string(15, '=')},
                 {"_", ""},
                 {"", ""},
                 {"*", "\r" + std::string(15, '*')}};
    for (const Case& c : cases) {
        sim::reset();
        resetStation();
        startUpOnly();
        st.logWidth = 60;
        st.separatorChar = c.separator;
        std::string log = st.logBuffer;
        // The letter after the sign brings out the time mark, which shows that the separator line
        // comes between the sign and the stamped line.
        press({keys::ctrl('K'), "a"});
        EXPECT_EQ(st.logBuffer, log + "K " + c.line + "\r" + st.stampTime + " A")
            << "separator \"" << c.separator << "\"";
    }
}

TEST_F(Dispatch, CtrlRRinsesRows2To24Only) {
    std::string top = row(1), bottom = row(25);
    for (int r = 2; r <= 24; ++r) {
        locate(r, 1);
        // Eighty characters fill the row exactly. The wrap waits for the next character, so even
        // row 24 is filled without scrolling.
        print(std::string(80, 'x'));
    }
    // Puts the cursor far from row 2, column 1, so the check below proves that the key moved it.
    locate(24, 80);
    press({keys::ctrl('R')});
    EXPECT_EQ(row(1), top);
    EXPECT_EQ(row(25), bottom);
    for (int r = 2; r <= 24; ++r)
        EXPECT_EQ(row(r), std::string(80, ' ')) << "row " << r;
    expectCursor(2, 1);
    press({"E"});
    EXPECT_EQ(rowAt(2, 1, 1), "E");
    EXPECT_EQ(colourAt(2, 1), 14);
}

// The mode line puts A on row 5, so after 30 letters and Enters the cursor would stand on row 35;
// 35 - 24 makes eleven scrolls. Row 1 then shows what was row 12, the eighth letter, H. Row 23
// shows the thirtieth, D, as the alphabet starts again after 26.
TEST_F(Dispatch, LongRxCopyScrollsTheTextAreaButNotRow25) {
    std::string bottom = row(25);
    press({keys::kDel});
    uint64_t t0 = sim::now();
    std::vector<std::string> ks;
    for (int i = 0; i < 30; ++i) {
        ks.push_back(std::string(1, static_cast<char>('A' + i % 26)));
        ks.push_back(keys::kEnter);
    }
    press(ks);
    // Only columns 1 to 51 are compared, as Del redraws the mode field from column 52.
    EXPECT_EQ(row(25).substr(0, 51), bottom.substr(0, 51));
    EXPECT_EQ(rowAt(25, 52, 6), "  RX  ");
    EXPECT_EQ(rowAt(1, 1, 2), "H ") << "eleven scrolls: the title and the mode lines are gone";
    EXPECT_EQ(rowAt(23, 1, 2), "D ");
    EXPECT_EQ(row(24), std::string(80, ' '));
    EXPECT_EQ(msSince(t0), 0);
}

TEST_F(Dispatch, KeysWithoutMeaningDoNothing) {
    std::string log = st.logBuffer;
    uint64_t t0 = sim::now();
    press({keys::ext(0), keys::ext(1), keys::ext(99), keys::alt('z'), keys::alt('q')});
    EXPECT_TRUE(writesSince(t0).empty());
    EXPECT_EQ(msSince(t0), 0);
    EXPECT_EQ(st.logBuffer, log);
    for (int r = 3; r <= 24; ++r)
        EXPECT_EQ(row(r), std::string(80, ' ')) << "row " << r;
    expectCursor(3, 1);
}

// Locking in TX writes the gate before closing the key; in RX the gate is left alone. Releasing
// opens the key first and then writes 0 to the gate, in both modes.
TEST_F(Dispatch, AltLLocksInBothModesAndKeepsTheCursor) {
    struct Case {
        bool rx;
        std::vector<Write> lockWrites;
    } cases[] = {{false, {{0, kGate, 3}, {0, kLcr2, 0x43}}}, {true, {{0, kLcr2, 0x43}}}};
    for (const Case& c : cases) {
        sim::reset();
        resetStation();
        startUpOnly();
        if (c.rx) press({keys::kDel});
        locate(10, 1);
        // Leaves the cursor at the end of row 10 with its wrap still pending. Drawing the field on
        // row 1 must bring back that state as well as the position, or the E below would land in
        // column 80 instead of on row 11.
        print(std::string(80, 'w'));
        sim::clearRecords();
        press({keys::alt('l')});
        EXPECT_EQ(writesSince(0), c.lockWrites) << (c.rx ? "RX" : "TX");
        EXPECT_EQ(rowAt(1, 50, 18), "LOCKED KEY - Alt/L");
        sim::clearRecords();
        press({keys::alt('l')});
        EXPECT_EQ(writesSince(0), (std::vector<Write>{{0, kLcr2, 0x03}, {0, kGate, 0}}));
        EXPECT_EQ(rowAt(1, 50, 18), std::string(18, ' '));
        press({"E"});
        EXPECT_EQ(rowAt(11, 1, 2), "E ") << "a pending wrap survives the field";
    }
}

} // namespace
