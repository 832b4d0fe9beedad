// Keying from a logger: the request table, and the requests carried out in their order with
// the typed keys on the simulated PC. At the built-in 15 wpm the unit is 77 ms.
#include <cmath>
#include <tuple>

#include "fixture.h"
#include "net/net.h"
#include "net/request.h"
#include "port_record.h"

namespace {

using namespace keys;
using net::Kind;

const std::string kEscReq = "\x1b";

TEST(RequestTable, EachRequestIsReadAsTheProtocolHasIt) {
    struct Case {
        std::string datagram;
        Kind kind;
        int value;
        std::string text;
    } cases[] = {
        {"", Kind::Nothing, 0, ""},
        {"\r\n", Kind::Nothing, 0, ""},
        {"cq de n0call\r\n", Kind::Text, 0, "cq de n0call"},
        {"caf\xe9", Kind::Text, 0, "caf\xe9"},
        {"ab^cd", Kind::Text, 0, "ab"},
        {kEscReq + "0", Kind::Reset, 0, ""},
        {kEscReq + "225", Kind::Speed, 25, ""},
        {kEscReq + "2 25", Kind::Speed, 25, ""},
        {kEscReq + "2+4", Kind::Speed, 4, ""},
        {kEscReq + "260", Kind::Speed, 60, ""},
        {kEscReq + "20", Kind::Rejected, 0, ""},
        {kEscReq + "23", Kind::Rejected, 0, ""},
        {kEscReq + "261", Kind::Rejected, 0, ""},
        {kEscReq + "225 ", Kind::Rejected, 0, ""},
        {kEscReq + "2", Kind::Rejected, 0, ""},
        {kEscReq + "2x", Kind::Rejected, 0, ""},
        {kEscReq + "299999999999999999999", Kind::Rejected, 0, ""},
        {kEscReq + "3600", Kind::Tone, 600, ""},
        {kEscReq + "30", Kind::Tone, 0, ""},
        {kEscReq + "34001", Kind::Rejected, 0, ""},
        {kEscReq + "3-1", Kind::Rejected, 0, ""},
        {kEscReq + "4", Kind::Abort, 0, ""},
        {kEscReq + "5", Kind::Exit, 0, ""},
        {kEscReq + "6", Kind::Ignored, 0, ""},
        {kEscReq + "7-50", Kind::Weighting, -50, ""},
        {kEscReq + "750", Kind::Weighting, 50, ""},
        {kEscReq + "751", Kind::Rejected, 0, ""},
        {kEscReq + "8ttyS0", Kind::Ignored, 0, ""},
        {kEscReq + "96789", Kind::Ignored, 0, ""},
        {kEscReq + "a1", Kind::PttOnRequest, 1, ""},
        {kEscReq + "a7", Kind::PttOnRequest, 1, ""},
        {kEscReq + "a0", Kind::PttOnRequest, 0, ""},
        {kEscReq + "ax", Kind::Rejected, 0, ""},
        {kEscReq + "b1", Kind::Ignored, 0, ""},
        {kEscReq + "c10", Kind::Tune, 10, ""},
        {kEscReq + "c11", Kind::Rejected, 0, ""},
        {kEscReq + "c-1", Kind::Rejected, 0, ""},
        {kEscReq + "d30", Kind::PttDelay, 30, ""},
        {kEscReq + "d80", Kind::PttDelay, 50, ""},
        {kEscReq + "d-3", Kind::Rejected, 0, ""},
        {kEscReq + "e9", Kind::Ignored, 0, ""},
        {kEscReq + "fp", Kind::Ignored, 0, ""},
        {kEscReq + "g70", Kind::Ignored, 0, ""},
        {kEscReq + "hcat", Kind::Reply, 0, "cat"},
        {kEscReq + "h", Kind::Reply, 0, ""},
        {kEscReq + "z", Kind::Rejected, 0, ""},
        {kEscReq, Kind::Rejected, 0, ""},
        {"a\x01" "b", Kind::Rejected, 0, ""},
        {"a" + kEscReq + "225", Kind::Rejected, 0, ""},
        {"del\x7f", Kind::Rejected, 0, ""},
        {std::string(256, 'e'), Kind::Text, 0, std::string(256, 'e')},
        {std::string(257, 'e'), Kind::Rejected, 0, ""},
    };
    for (const Case& c : cases) {
        net::Request r = net::parseRequest(c.datagram);
        EXPECT_EQ(static_cast<int>(r.kind), static_cast<int>(c.kind)) << c.datagram;
        if (r.kind == c.kind && c.kind != Kind::Rejected) {
            EXPECT_EQ(r.value, c.value) << c.datagram;
            EXPECT_EQ(r.text, c.text) << c.datagram;
        }
    }
    // A datagram the socket cut to its buffer is still known as too long.
    EXPECT_EQ(net::parseRequest("short", 300).kind, Kind::Rejected);
    net::Request caret = net::parseRequest("ab^cd");
    EXPECT_TRUE(caret.caret);
    EXPECT_EQ(caret.caretReply, "ab");
}

class NetTest : public VornTest {
  protected:
    void SetUp() override {
        VornTest::SetUp();
        startUpOnly();
        st.logWidth = 70;
        locate(3, 1);
        t0 = sim::nowMs();
    }

    void at(double ms, const std::string& datagram, const std::string& peer = "logger") {
        sim::datagramAt(t0 + ms, datagram, peer);
    }

    void runFor(double ms) {
        sim::setStopMs(t0 + ms);
        press({});
    }

    // The keyed marks as S (up to two units) and L, a blank for each gap of more than
    // four units, and '|' for a gap of two units more than a character gap.
    std::string pattern(int unitMs) {
        std::string out;
        uint64_t lastUp = 0;
        for (const KeyMark& m : keyMarks()) {
            if (lastUp) {
                double gap = (m.at - lastUp) / sim::kCountsPerMs / unitMs;
                if (gap > 7.5) out += "  ";
                else if (gap > 4.5) out += '|';
                else if (gap > 2) out += ' ';
            }
            out += m.ms() <= 2.0 * unitMs ? 'S' : 'L';
            lastUp = m.at + m.length;
        }
        return out;
    }

    std::vector<int> marks() {
        std::vector<int> out;
        for (const KeyMark& m : keyMarks()) out.push_back(static_cast<int>(m.ms() + 0.5));
        return out;
    }

    double t0 = 0;
};

TEST_F(NetTest, ReceivedTextIsKeyedShownAndLoggedLikeTypedTextBehindAMark) {
    at(0, "et\r\n");
    runFor(2000);
    EXPECT_EQ(marks(), (std::vector<int>{77, 231}));
    EXPECT_EQ(rowAt(3, 1, 4), "\xAF" "ET ");
    EXPECT_NE(st.logBuffer.find("\xAF" "ET"), std::string::npos);
    EXPECT_EQ(colourAt(3, 2), st.accentColour);
}

TEST_F(NetTest, TypedAndReceivedTextGoOutInArrivalOrder) {
    sim::keyAt(t0, "e");
    at(1, "t");
    sim::keyAt(t0 + 2, "i");
    at(3, "m");
    sim::keyAt(t0 + 4, "s");
    runFor(6000);
    EXPECT_EQ(pattern(77), "S L SS LL SSS");
    EXPECT_EQ(rowAt(3, 1, 7), "E\xAFTI\xAFMS");
}

TEST_F(NetTest, InTextCharactersOfTheProtocol) {
    struct Case {
        const char* text;
        int wpmAfter;
        const char* keyed;  // at 15 wpm, 77 ms units, before any step
        const char* shown;
    } cases[] = {
        {"*", 15, "SLSLS", "\xAF+"},
        {"=", 15, "LSSSL", "\xAF="},
        {"<", 15, "SSSLSL", "\xAF<"},
        {"(", 15, "LSLLS", "\xAF("},
        {"!", 15, "SSSLS", "\xAF!"},
        {"&", 15, "SLSSS", "\xAF&"},
        {">", 15, "LSSSLSL", "\xAF>"},
        {"e~ee", 15, "S S|S", "\xAF" "EEE"},
        {"e++", 19, "S", "\xAF" "E"},
        {"e-+-", 13, "S", "\xAF" "E"},
    };
    for (const Case& c : cases) {
        SetUp();
        at(0, c.text);
        runFor(8000);
        EXPECT_EQ(pattern(77), c.keyed) << c.text;
        EXPECT_EQ(st.currentWpm, c.wpmAfter) << c.text;
        EXPECT_EQ(rowAt(3, 1, static_cast<int>(std::string(c.shown).size())), c.shown) << c.text;
    }
}

TEST_F(NetTest, SpeedStepsApplyFromTheNextCharacterAndStayInTheProtocolRange) {
    at(0, "t+t");
    runFor(3000);
    // 17 wpm: unit 68 ms
    EXPECT_EQ(marks(), (std::vector<int>{231, 204}));
    EXPECT_EQ(rowAt(25, 5, 4), "17.0");
    SetUp();
    at(0, kEscReq + "259");
    at(1, "e+++e");
    runFor(3000);
    EXPECT_EQ(st.currentWpm, 60);
}

TEST_F(NetTest, SettingsTakeEffectInOrderAndResetRestoresTheConfiguredOnes) {
    at(0, "t");
    at(1, kEscReq + "225");
    at(2, kEscReq + "3600");
    at(3, "t");
    runFor(3000);
    // the first T at 15 wpm, the second at 25 (unit 46)
    EXPECT_EQ(marks(), (std::vector<int>{231, 138}));
    EXPECT_EQ(rowAt(25, 5, 4), "25.0");
    EXPECT_EQ(st.toneHz, 600);
    EXPECT_EQ(rowAt(1, 70, 10), "Freq 600  ");

    at(3000 + 0, kEscReq + "30");
    runFor(3100);
    EXPECT_FALSE(st.soundOn);
    at(3100, kEscReq + "3700");
    runFor(3200);
    EXPECT_TRUE(st.soundOn);
    EXPECT_EQ(st.toneHz, 700);

    at(3200, kEscReq + "750");
    runFor(3300);
    EXPECT_FLOAT_EQ(st.ditWeight, 1.6f);
    EXPECT_FLOAT_EQ(st.dahWeight, 3.6f);
    EXPECT_FLOAT_EQ(st.elementGapWeight, 0.4f);

    at(3300, kEscReq + "0");
    runFor(3400);
    EXPECT_EQ(st.currentWpm, 15);
    EXPECT_EQ(st.toneHz, 800);
    EXPECT_FLOAT_EQ(st.ditWeight, 1.0f);
    EXPECT_FLOAT_EQ(st.elementGapWeight, 1.0f);
}

TEST_F(NetTest, RepliesComeBackWhenTheTextBeforeThemHasBeenKeyed) {
    // Idle: the reply of ESC h waits for the next text and comes after it.
    at(0, kEscReq + "hcat", "peer1");
    at(10, "e");
    // '^': the text before the caret is keyed, the rest dropped, and it comes back.
    at(1000, "ee^tail", "peer2");
    runFor(4000);
    ASSERT_EQ(sim::replies().size(), 2u);
    EXPECT_EQ(sim::replies()[0].bytes, "hcat\r\n");
    EXPECT_EQ(sim::replies()[0].peer, "peer1");
    // after the E and its character gap: 10 + 77 + 231 ms
    EXPECT_NEAR(sim::replies()[0].at / sim::kCountsPerMs - t0, 318, 1);
    EXPECT_EQ(sim::replies()[1].bytes, "ee\r\n");
    EXPECT_EQ(sim::replies()[1].peer, "peer2");
    EXPECT_EQ(pattern(77), "S  S S");

    // Busy: the reply comes when everything queued before it is keyed.
    SetUp();
    at(0, "ee");
    at(1, "e");
    at(2, kEscReq + "hdog");
    runFor(4000);
    ASSERT_EQ(sim::replies().size(), 1u);
    EXPECT_EQ(sim::replies()[0].bytes, "hdog\r\n");
    EXPECT_NEAR(sim::replies()[0].at / sim::kCountsPerMs - t0, 3 * 308, 1);
}

TEST_F(NetTest, AbortStopsReceivedTextAndDropsItsQueueButKeepsTypedKeysAndSettings) {
    at(0, kEscReq + "hx");
    at(1, "eeeeeeeeee");
    at(2, "tttttttttt");
    sim::keyAt(t0 + 3, "m");
    at(4, kEscReq + "220");
    at(700, kEscReq + "4");
    runFor(6000);
    // Three E before the abort, no T, the typed M; the speed it had asked after the M stays.
    EXPECT_EQ(marks(), (std::vector<int>{77, 77, 77, 231, 231}));
    ASSERT_EQ(sim::replies().size(), 1u);
    EXPECT_EQ(sim::replies()[0].bytes, "break\r\n");
    EXPECT_EQ(st.currentWpm, 20);
}

TEST_F(NetTest, EscAndAltQStopReceivedText) {
    for (const std::string& stop : {kEsc, alt('q')}) {
        SetUp();
        at(0, "eeeeeeeeee");
        at(1, "tttttttttt");
        sim::keyAt(t0 + 500, stop);
        runFor(8000);
        EXPECT_EQ(marks().size(), 2u);
        EXPECT_EQ(rowAt(24, 1, 10), std::string(10, ' '));  // it stopped; it did not ask to leave
    }
}

TEST_F(NetTest, TuneHoldsTheKeyForItsTimeAndEscReleasesItEarly) {
    at(0, kEscReq + "c1");
    runFor(3000);
    EXPECT_EQ(marks(), (std::vector<int>{1000}));
    EXPECT_FALSE(st.keyLocked);

    SetUp();
    at(0, kEscReq + "c10");
    sim::keyAt(t0 + 2000, kEsc);
    sim::keyAt(t0 + 2100, "e");
    runFor(4000);
    ASSERT_EQ(marks().size(), 2u);
    EXPECT_NEAR(marks()[0], 2000, 25);
    EXPECT_EQ(marks()[1], 77);
    EXPECT_EQ(rowAt(24, 1, 10), std::string(10, ' '));

    // Keys and text that come during a tune wait for its end.
    SetUp();
    at(0, kEscReq + "c2");
    at(10, "e");
    sim::keyAt(t0 + 20, "t");
    runFor(5000);
    EXPECT_EQ(pattern(77), "L S L");

    SetUp();
    at(0, kEscReq + "c10");
    at(1500, kEscReq + "4");
    runFor(4000);
    ASSERT_EQ(marks().size(), 1u);
    EXPECT_NEAR(marks()[0], 1500, 25);
}

TEST_F(NetTest, ExitIsNotObeyedAndBadRequestsAreCountedAndShown) {
    at(0, kEscReq + "5");
    at(10, kEscReq + "299");
    at(10, "\x01\x02\x03");
    at(10, std::string(300, 'e'));
    at(40, kEscReq + "fp");
    runFor(1000);
    EXPECT_NE(row(3).find("only the operator ends it"), std::string::npos) << row(3);
    EXPECT_NE(row(4).find("Logger requests: 3 ignored"), std::string::npos) << row(4);
    EXPECT_EQ(networkCounts().ignored, 3u);
    // Within ten seconds of a notice, more bad requests wait for the next one, which comes
    // when the ten seconds are over even if nothing more arrives.
    at(2000, kEscReq + "z");
    runFor(10005);
    EXPECT_EQ(row(5).find("Logger requests"), std::string::npos) << row(5);
    runFor(10100);
    EXPECT_NE(row(5).find("Logger requests: 4 ignored"), std::string::npos) << row(5);
    EXPECT_TRUE(marks().empty());
}

TEST_F(NetTest, AFloodIsBoundedAndLosesNoTypedKey) {
    for (int i = 0; i < 2000; ++i) at(i * 0.1, "e");
    sim::typeAt(t0 + 50, "tm", 50);
    runFor(400000);
    NetworkCounts c = networkCounts();
    EXPECT_EQ(c.accepted, 2000u);
    EXPECT_GT(c.dropped, 1800u);
    std::string p = pattern(77);
    EXPECT_EQ(std::count(p.begin(), p.end(), 'S'), 2000 - static_cast<long>(c.dropped));
    EXPECT_EQ(std::count(p.begin(), p.end(), 'L'), 3);
    size_t t = st.logBuffer.find('T');
    EXPECT_NE(t, std::string::npos);
    EXPECT_NE(st.logBuffer.find('M', t), std::string::npos);
}

TEST_F(NetTest, APromptHoldsReceivedTextUntilItCloses) {
    sim::keyAt(t0, alt('b'));
    at(100, "e");
    sim::keyAt(t0 + 200, kEsc);
    runFor(3000);
    EXPECT_EQ(marks(), (std::vector<int>{77}));
    EXPECT_EQ(row(23).find("E"), std::string::npos);
}

// The waits for the operator's key (the help page, the exit's last key, the log's disk
// question) are the operator's: a received request waits behind them, never ends them.
TEST_F(NetTest, AWaitForTheOperatorsKeyHoldsReceivedText) {
    sim::keyAt(t0, alt('h'));
    at(100, "e");
    sim::keyAt(t0 + 1000, " ");
    runFor(3000);
    ASSERT_EQ(marks(), (std::vector<int>{77}));
    EXPECT_GE((keyMarks()[0].at - sim::kCountsPerMs * t0) / sim::kCountsPerMs, 1000);
}

TEST_F(NetTest, ABeaconNestsIntoReceivedTextAsIntoTyping) {
    std::vector<std::string> ks{alt('b'), "t", kEnter, "5", kEnter};
    for (size_t i = 0; i < ks.size(); ++i) sim::keyAt(t0 + i, ks[i]);
    at(500, std::string(20, 'e'));
    runFor(7500);
    std::string p = pattern(77);
    // The first transmission at once, the second at 5 s among the received E's, every E keyed.
    EXPECT_EQ(std::count(p.begin(), p.end(), 'S'), 20) << p;
    ASSERT_EQ(std::count(p.begin(), p.end(), 'L'), 2) << p;
    size_t second = p.find('L', 1);
    EXPECT_NE(p.find('S', second), std::string::npos) << p;
    EXPECT_NE(p.rfind('S', second), std::string::npos) << p;
}

class PttTest : public NetTest {
  protected:
    void SetUp() override {
        sim::reset();
        resetStation();
        edition = &kEdition40E;
        sim::setEnv("VORN_PTT", "rts");
        sim::setEnv("VORN_PTT_LEAD", "30");
        startUp();
        sim::clearRecords();
        st.logWidth = 70;
        t0 = sim::nowMs();
    }

    // (ms after t0, line, on) of every change of the keying and PTT lines.
    std::vector<std::tuple<long, int, bool>> lines() {
        std::vector<std::tuple<long, int, bool>> out;
        for (const sim::LineChange& l : sim::lineChanges())
            out.emplace_back(std::lround(l.at / sim::kCountsPerMs - t0), l.ptt ? -l.line : l.line,
                             l.on);
        return out;
    }
};

TEST_F(PttTest, ThePttLineLeadsTheFirstElementAndFollowsTheLastByItsTail) {
    sim::keyAt(t0, "e");
    sim::keyAt(t0 + 10, "e");
    runFor(2000);
    using L = std::tuple<long, int, bool>;
    // RTS (-2) up at once, the first E 30 ms later; the second E right after the first;
    // RTS down 300 ms after the last element.
    EXPECT_EQ(lines(), (std::vector<L>{{0, -2, true}, {30, 0, true}, {107, 0, false},
                                        {338, 0, true}, {415, 0, false}, {715, -2, false}}));
}

TEST_F(PttTest, RequestsSwitchItAndEveryWayOutReleasesIt) {
    at(0, kEscReq + "d50");
    at(1, kEscReq + "a1");
    at(100, "e");
    runFor(2000);
    using L = std::tuple<long, int, bool>;
    EXPECT_EQ(lines(), (std::vector<L>{{1, -2, true}, {100, 0, true}, {177, 0, false}}));
    try {
        endProgram();
    } catch (const sim::ProgramEnded&) {
    }
    EXPECT_EQ(lines().size(), 4u);
    EXPECT_EQ(lines().back(), (L{408, -2, false}));
}

TEST(Ptt, ThePttLineIsRefusedWhenItIsTheKeyingLine) {
    sim::reset();
    resetStation();
    edition = &kEdition40E;
    sim::setEnv("VORN_PTT", "DTR");
    connectSerialPort(0x2FC);
    pttConfigure(0x2FC, pc::kModemControlDtr);
    EXPECT_FALSE(pttConfigured());
    EXPECT_NE(sim::rowText(1).find("DTR is the keying line"), std::string::npos) << sim::rowText(1);
}

}  // namespace
