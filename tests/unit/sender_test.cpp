// The text sender: standard texts keyed like typed keys, and the keys taken between two
// characters while a text goes out. At the built-in 15 wpm the dit unit is 77 ms: E is
// keyed 77 ms and followed by a 231 ms gap, so the second character starts at 308 ms.
#include "fixture.h"
#include "port_record.h"

namespace {

using namespace keys;

class SenderTest : public VornTest {
  protected:
    void SetUp() override {
        VornTest::SetUp();
        startUpOnly();
        st.logWidth = 70;
        t0 = sim::nowMs();
    }

    // Keys at times relative to the start of the test, then the main loop until all are used.
    void keysAt(const std::vector<std::pair<double, std::string>>& script) {
        for (const auto& [ms, key] : script)
            sim::keyAt(t0 + ms, key);
        press({});
    }

    // Lengths of the key-down periods on the keying line, in whole milliseconds.
    std::vector<int> marks() {
        std::vector<int> out;
        for (const KeyMark& m : keyMarks())
            out.push_back(static_cast<int>(m.ms() + 0.5));
        return out;
    }

    std::string typed() { return rowAt(3, 1, 20); }
    std::string logTail(size_t n) {
        return st.logBuffer.substr(st.logBuffer.size() - std::min(n, st.logBuffer.size()));
    }

    double t0 = 0;
};

TEST_F(SenderTest, StandardTextIsKeyedInTxAndOnlyShownAndLoggedInRx) {
    st.standardTexts[1] = "ET";
    keysAt({{0, shiftF(1)}});
    EXPECT_EQ(typed().substr(0, 3), "ET ");
    EXPECT_EQ(logTail(2), "ET");
    EXPECT_EQ(marks(), (std::vector<int>{77, 231}));
    EXPECT_EQ(colourAt(25, 71), st.normalColour); // the " Esc" field back to normal

    sim::clearRecords();
    keysAt({{1000, kDel}, {1001, shiftF(1)}});
    EXPECT_FALSE(st.transmitOn);
    EXPECT_EQ(logTail(2), "ET");
    EXPECT_TRUE(marks().empty());
}

TEST_F(SenderTest, EmptyStandardTextDoesNothing) {
    locate(25, 70);
    print("XXXX");
    locate(3, 1);
    std::string before = st.logBuffer;
    keysAt({{0, shiftF(5)}});
    EXPECT_EQ(rowAt(25, 70, 4), "XXXX");
    EXPECT_EQ(st.logBuffer, before);
    EXPECT_TRUE(sim::portWrites().empty());
    EXPECT_EQ(cursorCol(), 1);
}

TEST_F(SenderTest, EscCompletesTheCurrentCharacterAndLaterKeysGoToTheMainLoop) {
    st.standardTexts[1] = "EEEEE";
    keysAt({{0, shiftF(1)}, {100, kEsc}, {150, "t"}});
    EXPECT_EQ(marks(), (std::vector<int>{77, 231}));
    EXPECT_EQ(typed().substr(0, 3), "ET ");
    EXPECT_EQ(rowAt(24, 1, 10), std::string(10, ' ')); // Esc stopped, it did not ask to leave
}

TEST_F(SenderTest, DelDuringSendingSwitchesOnceAtTheEnd) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, std::string>> keys;
        size_t keyed;
    };
    const Case cases[] = {
        {"to the end", {{0, shiftF(1)}, {10, kDel}, {20, kDel}}, 3},
        {"stopped by Esc", {{0, shiftF(1)}, {10, kDel}, {20, kDel}, {30, kEsc}}, 1},
    };
    for (const Case& c : cases) {
        useEdition(kEdition40E);
        SetUp();
        st.standardTexts[1] = "EEE";
        keysAt(c.keys);
        EXPECT_EQ(marks().size(), c.keyed) << c.what;
        EXPECT_FALSE(st.transmitOn) << c.what;
        size_t rx = st.logBuffer.find("\rRX ");
        EXPECT_NE(rx, std::string::npos) << c.what;
        EXPECT_EQ(st.logBuffer.find("\rRX ", rx + 1), std::string::npos) << c.what;
        EXPECT_EQ(st.logBuffer.find("\rTX "), std::string::npos) << c.what;
    }
}

TEST_F(SenderTest, KeysTypedDuringSendingAreSentAfterwardsInOrder) {
    st.standardTexts[1] = "CQ";
    st.standardTexts[2] = "DE";
    keysAt({{0, shiftF(1)}, {10, "e"}, {20, shiftF(2)}, {30, "t"}});
    EXPECT_EQ(typed().substr(0, 7), "CQEDET ");
    EXPECT_EQ(logTail(6), "CQEDET");
}

TEST_F(SenderTest, ShiftF2DuringText1IsAppendedDirectly) {
    st.standardTexts[1] = "CQ";
    st.standardTexts[2] = "DE";
    keysAt({{0, shiftF(1)}, {10, shiftF(2)}});
    EXPECT_EQ(typed().substr(0, 5), "CQDE ");
}

TEST_F(SenderTest, F3DuringSendingIsFlashedBetweenTwoCharactersAndErased) {
    st.standardTexts[1] = "EE";
    st.standardTexts[3] = "XYZ";
    keysAt({{0, shiftF(1)}, {10, f(3)}});
    EXPECT_EQ(typed().substr(0, 5), "EE   ");
    // The flash stood for one dah (231 ms) between the two characters.
    const auto& w = sim::portWrites();
    std::vector<double> downs;
    for (const sim::PortWrite& p : w)
        if (p.port == st.keyingPort && p.value == st.keyDownValue)
            downs.push_back(p.at / sim::kCountsPerMs - t0);
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_NEAR(downs[1] - downs[0], 308 + 231, 1);
}

TEST_F(SenderTest, F3FlashIsVisibleWhileItStands) {
    st.standardTexts[1] = "EE";
    st.standardTexts[3] = "XYZ";
    sim::setStopMs(t0 + 400);
    keysAt({{0, shiftF(1)}, {10, f(3)}});
    EXPECT_EQ(typed().substr(0, 5), "EXYZ ");
}

TEST_F(SenderTest, AltCommandsAreIgnoredDuringSending) {
    st.standardTexts[1] = "EEE";
    keysAt({{0, shiftF(1)}, {10, alt('f')}, {20, alt('h')}, {30, alt('l')}, {40, alt('x')}});
    EXPECT_EQ(marks().size(), 3u);
    EXPECT_FALSE(st.keyLocked);
    EXPECT_EQ(sim::screen().visiblePage, 0);
    EXPECT_EQ(rowAt(23, 1, 10), std::string(10, ' '));
    EXPECT_EQ(rowAt(24, 1, 10), std::string(10, ' '));
    EXPECT_EQ(rowAt(1, 50, 6), std::string(6, ' '));
}

TEST_F(SenderTest, SpeedKeysApplyFromTheNextCharacter) {
    st.standardTexts[1] = "TTT";
    // T: 231 ms dah and 231 ms gap; the Right key waits until the second T begins.
    keysAt({{0, shiftF(1)}, {100, kRight}, {500, kRight}});
    // 16 wpm: unit 72, dah 216; 17 wpm: unit 68, dah 204
    EXPECT_EQ(marks(), (std::vector<int>{231, 216, 204}));
    EXPECT_EQ(st.currentWpm, 17);
}

TEST_F(SenderTest, F11AndF12BlankExactlyTheColumnsTheyShowed) {
    st.standardTexts[11] = "AB";
    st.standardTexts[12] = "CDE";
    for (int n : {11, 12}) {
        locate(3, 1);
        print("##########");
        locate(3, 1);
        press({f(n)});
        const std::string& text = st.standardTexts[n];
        EXPECT_EQ(typed().substr(0, 10),
                  std::string(text.size(), ' ') + std::string(10 - text.size(), '#'))
            << "F" << n;
        EXPECT_EQ(cursorCol(), 1) << "F" << n;
    }
}

// A flash wider than the rest of the row wraps from the cursor; at the bottom it scrolls
// the region, and the erasing follows the text and the typing place up.
TEST_F(SenderTest, WideFlashIsErasedWhereItWent) {
    st.standardTexts[1] = std::string(20, 'W');
    struct Case {
        int row;
        int typedRow; // where the typed text stands afterwards
    };
    for (Case c : {Case{10, 10}, Case{24, 23}}) {
        locate(c.row, 1);
        print(std::string(69, 'x'));
        press({f(1)});
        EXPECT_EQ(row(c.typedRow), std::string(69, 'x') + std::string(11, ' ')) << c.row;
        EXPECT_EQ(row(c.typedRow + 1), std::string(80, ' ')) << c.row;
        EXPECT_EQ(cursorRow(), c.typedRow) << c.row;
        EXPECT_EQ(cursorCol(), 70) << c.row;
    }
}

TEST_F(SenderTest, WideFlashStartsAtTheCursor) {
    st.standardTexts[1] = std::string(20, 'W');
    locate(10, 1);
    print(std::string(69, 'x'));
    sim::setStopMs(t0 + 100);
    keysAt({{0, f(1)}});
    EXPECT_EQ(row(10), std::string(69, 'x') + std::string(11, 'W'));
    EXPECT_EQ(rowAt(11, 1, 10), std::string(9, 'W') + " ");
}

} // namespace
