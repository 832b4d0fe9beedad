// Requests from a logger, carried out in the order they came with the typed keys: a text is
// keyed as if typed, behind a mark that tells it apart on the screen and in the log; a
// setting takes effect when everything received before it has been keyed, as with the
// tone queue of cwdaemon; an abort acts at once. The socket itself belongs to the platform.
#include "net/net.h"

#include <algorithm>

#include "platform/backend.h"
#include "platform/pc/cp437.h"
#include "platform/pc/pc.h"
#include "platform/pc/scan_codes.h"
#include "vorn.h"

namespace {

// At most this much received text waits in the key queue, and a text being sent grows by
// network text only while it is shorter than kMaxSendingBytes: a flood cannot fill memory.
constexpr size_t kMaxQueuedItems = 64;
constexpr size_t kMaxQueuedBytes = 4096;
constexpr size_t kMaxSendingBytes = 8192;
constexpr uint64_t kNoticeSpacingCounts = 10ull * pc::kFineClockHz;
// A tune's wait ends on any new key or datagram; this only bounds it besides.
constexpr uint64_t kTunePollCounts = 100ull * pc::kFineCountsPerMs;
constexpr int kSpeedStepWpm = 2;
// Weighting moves each mark by 1.2 % of a unit per step (libcw's 0.6 x 2 %), and the gap
// after it by as much the other way, so that the speed stays what it is.
constexpr float kWeightingPerStep = 0.012f;
// A UTF-8 non-breaking space in a logger's message arrives as code page 437's 255, which the
// key map keys as the error sign: a logger means a space by it.
constexpr unsigned char kNoBreakSpace = 0xFF;

// The mark that begins every received text on the screen and in the log.
const std::string kReceivedMark = "\xAF";

struct Reply {
    bool armed = false;
    std::string text;
    std::string peer;
    uint32_t stops = 0;  // the stop count when it was asked
};

// At most one notice of a kind every ten seconds however many requests cause it.
struct NoticeSpacing {
    bool shown = false;  // at least once: lastAt holds when
    uint64_t lastAt = 0;
    bool waiting = false;  // queued and not yet shown
    bool due(uint64_t now) const { return !waiting && (!shown || now - lastAt >= kNoticeSpacingCounts); }
};

struct Net {
    NetworkCounts counts;
    Reply reply;
    NoticeSpacing exitNotice;
    NoticeSpacing countsNotice;
    bool reminderArmed = false;
    uint64_t countsShown = 0;  // the sum of the counts at the last notice
} logger;

struct ProtocolProsign {
    char shown;
    const char* pattern;
};

// The procedural characters of the protocol (libcw's, which cwdaemon keys) that the key
// map's table gives no sign.
constexpr ProtocolProsign kProtocolProsigns[] = {
    {'<', "SSSLSL"}, {'(', "LSLLS"}, {'!', "SSSLS"}, {'&', "SLSSS"}, {'>', "LSSSLSL"},
};

const char* protocolProsign(unsigned char c) {
    for (const ProtocolProsign& p : kProtocolProsigns)
        if (static_cast<unsigned char>(p.shown) == c) return p.pattern;
    return nullptr;
}

uint64_t countsSum() {
    const NetworkCounts& c = logger.counts;
    return uint64_t{c.ignored} + c.dropped + c.lost + c.skipped;
}

std::shared_ptr<NetworkItem> noticeItem(LoggerNotice which) {
    auto item = std::make_shared<NetworkItem>();
    item->notice = which;
    return item;
}

void queueCountNotice() {
    if (!logger.countsNotice.due(fineCounts()) || countsSum() == logger.countsShown) return;
    logger.countsNotice.waiting = true;
    logger.countsNotice.shown = true;
    logger.countsNotice.lastAt = fineCounts();
    keyboardDeliverNetwork(noticeItem(LoggerNotice::Counts));
}

// The operator learns of ignored, dropped and skipped requests from a notice, at most one
// every ten seconds; the last of a burst is shown when its ten seconds are over.
void counted() {
    if (logger.countsNotice.due(fineCounts())) {
        queueCountNotice();
    } else if (!logger.reminderArmed) {
        logger.reminderArmed = true;
        armReminder(logger.countsNotice.lastAt + kNoticeSpacingCounts, [] {
            logger.reminderArmed = false;
            queueCountNotice();
        });
    }
}

void countDropped() {
    ++logger.counts.dropped;
    counted();
}

bool waitsInQueue(const NetworkItem& item) { return item.notice == LoggerNotice::None; }

void queueItem(std::shared_ptr<NetworkItem> item) {
    size_t items = 0, bytes = 0;
    keyboardEachNetwork([&](const NetworkItem& queued) {
        if (!waitsInQueue(queued)) return;
        ++items;
        bytes += queued.bytes;
    });
    if (items >= kMaxQueuedItems || bytes + item->bytes > kMaxQueuedBytes) {
        countDropped();
        return;
    }
    keyboardDeliverNetwork(std::move(item));
}

void queueSetting(net::Kind kind, int value) {
    auto item = std::make_shared<NetworkItem>();
    item->kind = kind;
    item->value = value;
    item->bytes = 1;
    queueItem(std::move(item));
}

// The received text as the sender takes it, parsed once: each character with the sign it
// keys, the protocol's speed steps and pauses. A character without a sign is skipped and
// counted: nothing a logger sends acts as one of the operator's control keys.
std::shared_ptr<NetworkItem> receivedText(const std::string& utf8OrCp437) {
    std::string text = cp437FromText(utf8OrCp437);
    upperCaseText(text);
    auto item = std::make_shared<NetworkItem>();
    item->kind = net::Kind::Text;
    item->bytes = std::max<size_t>(1, utf8OrCp437.size());
    bool pauseAfterNext = false;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '+' || c == '-') {
            ReceivedStep step;
            step.what = ReceivedStep::What::SpeedStep;
            for (; i < text.size() && (text[i] == '+' || text[i] == '-'); ++i)
                step.steps += text[i] == '+' ? 1 : -1;
            --i;
            item->text.push_back(step);
            continue;
        }
        if (c == '~') {
            pauseAfterNext = true;
            continue;
        }
        if (c == kNoBreakSpace) c = ' ';
        if (c == '*') c = '+';  // AR, as the key map has it
        ReceivedStep step;
        step.shown = static_cast<char>(c);
        if (const char* prosign = protocolProsign(c)) {
            step.pattern = prosign;
        } else {
            int16_t index = c >= ' ' ? morseIndexOf(c) : 0;
            if (index == 0 || st.morseTable[static_cast<size_t>(index)].empty()) {
                ++logger.counts.skipped;
                continue;
            }
            step.pattern = st.morseTable[static_cast<size_t>(index)];
        }
        item->text.push_back(step);
        if (pauseAfterNext) item->text.push_back({ReceivedStep::What::Pause, 0, "", 0});
        pauseAfterNext = false;
    }
    return item;
}

const char* const kExitNotice =
    "A logger asked VORN to end (ESC 5): only the operator ends it (Esc or Alt/X).";

void showCounts() {
    logger.countsNotice.waiting = false;
    logger.countsShown = countsSum();
    const NetworkCounts& c = logger.counts;
    std::string text = "Logger requests: ";
    text += std::to_string(c.ignored);
    text += " ignored (bad or out of range), ";
    text += std::to_string(c.dropped);
    text += " dropped (queue full)";
    if (c.lost) {
        text += ", ";
        text += std::to_string(c.lost);
        text += " lost by the system (socket buffer full)";
    }
    text += ".";
    if (c.skipped) {
        text += " ";
        text += std::to_string(c.skipped);
        text += " characters without a Morse sign skipped.";
    }
    platformNotice(text);
}

void showNotice(LoggerNotice which) {
    if (which == LoggerNotice::Exit) {
        logger.exitNotice.waiting = false;
        platformNotice(kExitNotice);
    } else {
        showCounts();
    }
}

void sendReply(const std::string& text) {
    if (!logger.reply.armed) return;
    logger.reply.armed = false;
    backend::networkSend(logger.reply.peer, text + "\r\n");
}

void arm(const std::string& text, const std::string& peer) {
    logger.reply.armed = true;
    logger.reply.text = text;
    logger.reply.peer = peer;
    logger.reply.stops = networkStopCount();
}

void takeBaseWeights() {
    if (st.loggerWeightsTaken) return;
    st.loggerWeightsTaken = true;
    st.loggerBaseDitWeight = st.ditWeight;
    st.loggerBaseDahWeight = st.dahWeight;
    st.loggerBaseGapWeight = st.elementGapWeight;
}

void showSpeed() {
    computeElementTimes();
    showBottomStatus(BottomField::Speed);
}

void setSpeed(int wpm) {
    st.currentWpm = static_cast<int16_t>(wpm);
    showSpeed();
}

// A step never takes the speed out of the protocol's range from inside it, nor further out
// from a speed the operator set outside it.
void stepSpeed(int steps) {
    int wpm = st.currentWpm + steps * kSpeedStepWpm;
    int low = std::min<int>(net::kMinWpm, st.currentWpm);
    int high = std::max<int>(net::kMaxWpm, st.currentWpm);
    setSpeed(std::clamp(wpm, low, high));
}

void setWeighting(int weighting) {
    takeBaseWeights();
    float k = kWeightingPerStep * static_cast<float>(weighting);
    st.ditWeight = st.loggerBaseDitWeight + k;
    st.dahWeight = st.loggerBaseDahWeight + k;
    st.elementGapWeight = std::max(0.0f, st.loggerBaseGapWeight - k);
    computeElementTimes();
}

void soundBackOn() {
    if (st.soundOffByRequest && !st.soundOn) toggleSound();
    st.soundOffByRequest = false;
}

void setTone(int hz) {
    if (hz == 0) {
        if (st.soundOn && st.transmitOn) {
            toggleSound();
            st.soundOffByRequest = true;
        }
        return;
    }
    st.toneHz = static_cast<int16_t>(hz);
    setToneFrequency();
    soundBackOn();
}

void reset() {
    st.currentWpm = st.normalWpm;
    if (st.loggerWeightsTaken) setWeighting(0);
    showSpeed();
    st.toneHz = st.normalToneHz;
    setToneFrequency();
    soundBackOn();
    pttOnRequest(false);
    pttResetLead();
    logger.reply.armed = false;
}

// The locked key for the time asked, released early by Esc or Alt/L, by an abort or the
// erase key; a shutdown ends it through the program's own release.
void tune(int seconds) {
    if (seconds <= 0 || !st.transmitOn) return;
    uint32_t stops = networkStopCount();
    bool lockedHere = !st.keyLocked;
    if (lockedHere) toggleLockedKey();
    const uint64_t end = fineCounts() + static_cast<uint64_t>(seconds) * pc::kFineClockHz;
    const std::string escKey(1, static_cast<char>(ctl::kEsc));
    const std::string altL = std::string(1, '\0') + static_cast<char>(scan::kAltL);
    for (uint64_t now = fineCounts(); now < end; now = fineCounts()) {
        if (shutdownRequested()) hangUp();
        if (keyboardTake(escKey) || keyboardTake(altL) || networkStopCount() != stops) break;
        idleUntilInputOrCount(std::min(end, now + kTunePollCounts));
    }
    // A character gap after the carrier, so that what comes next is not run into it.
    if (lockedHere && st.keyLocked) {
        toggleLockedKey();
        fineDelay(st.elementTimes.charGapMs);
    }
}

void runSetting(const NetworkItem& item) {
    if (item.notice != LoggerNotice::None) {
        showNotice(item.notice);
        return;
    }
    switch (item.kind) {
    case net::Kind::Speed: setSpeed(item.value); break;
    case net::Kind::Tone: setTone(item.value); break;
    case net::Kind::Weighting: setWeighting(item.value); break;
    case net::Kind::Reset: reset(); break;
    case net::Kind::PttOnRequest: pttOnRequest(item.value != 0); break;
    case net::Kind::PttDelay: pttSetLeadMs(item.value); break;
    case net::Kind::Tune: tune(item.value); break;
    default: break;
    }
}

bool textWaits() {
    bool found = false;
    keyboardEachNetwork([&](const NetworkItem& item) { found = found || item.kind == net::Kind::Text; });
    return found;
}

void keyStep(const ReceivedStep& step) {
    switch (step.what) {
    case ReceivedStep::What::Character:
        setColour(st.transmitOn ? st.accentColour : st.normalColour);
        st.keyString.assign(1, step.shown);
        keyCharacter(step.pattern);
        st.keyString.clear();
        break;
    case ReceivedStep::What::SpeedStep: stepSpeed(step.steps); break;
    case ReceivedStep::What::Pause: fineDelay(static_cast<int16_t>(2 * st.elementTimes.ditMs)); break;
    }
}

// An abort or the erase key stops a received text between two of its characters, and one
// taken before it is not begun; the operator's Esc or Alt/Q ends the sending itself. The
// mark goes before the first character, so that a text stopped before it leaves none.
void sendText(const NetworkItem& item, uint32_t stops, const SenderTurn& turn) {
    if (networkStopCount() != stops) {
        receivedTextStopped(stops);
        return;
    }
    bool marked = false;
    for (const ReceivedStep& step : item.text) {
        if (!turn.goOn()) return;
        if (networkStopCount() != stops) {
            receivedTextStopped(stops);
            return;
        }
        if (!marked) {
            setColour(st.transmitOn ? st.accentColour : st.normalColour);
            st.keyString = kReceivedMark;
            echoAndLog();
            st.keyString.clear();
            marked = true;
        }
        keyStep(step);
    }
    if (logger.reply.armed && !turn.textFollows() && !textWaits()) sendReply(logger.reply.text);
}

}  // namespace

void networkReceive(const std::string& datagram, size_t size, const std::string& peer) {
    net::Request r = net::parseRequest(datagram, size);
    switch (r.kind) {
    case net::Kind::Nothing: return;
    case net::Kind::Rejected:
        ++logger.counts.ignored;
        counted();
        return;
    case net::Kind::Ignored: break;
    case net::Kind::Text: {
        const uint32_t skippedBefore = logger.counts.skipped;
        std::shared_ptr<NetworkItem> item = receivedText(r.text);
        if (r.caret) arm(r.caretReply, peer);
        // A text of nothing but a caret is still a text that ends: its reply comes in turn.
        if (!item->text.empty() || r.caret) queueItem(std::move(item));
        if (logger.counts.skipped != skippedBefore) counted();
        break;
    }
    case net::Kind::Reset:
    case net::Kind::Speed:
    case net::Kind::Tone:
    case net::Kind::Weighting:
    case net::Kind::PttOnRequest:
    case net::Kind::PttDelay:
    case net::Kind::Tune: queueSetting(r.kind, r.value); break;
    case net::Kind::Reply: arm("h" + r.text, peer); break;
    case net::Kind::Abort:
        keyboardDropNetwork(isReceivedText);
        sendReply("break");
        break;
    case net::Kind::Exit:
        if (logger.exitNotice.due(fineCounts())) {
            logger.exitNotice = {true, fineCounts(), true};
            keyboardDeliverNetwork(noticeItem(LoggerNotice::Exit));
        }
        break;
    }
    ++logger.counts.accepted;
}

void networkLost(uint32_t datagrams) {
    if (datagrams == 0) return;
    logger.counts.lost += datagrams;
    counted();
}

bool isReceivedText(const NetworkItem& item) {
    return item.kind == net::Kind::Text || item.kind == net::Kind::Tune;
}

bool networkItemFits(const NetworkItem& item, size_t& sendingBytes) {
    if (isReceivedText(item) && sendingBytes + item.bytes > kMaxSendingBytes) {
        countDropped();
        return false;
    }
    sendingBytes += item.bytes;
    return true;
}

void runNetworkKey() {
    st.keyString.clear();
    NetworkItemPtr item = keyboardTakeNetwork();
    if (!item) return;
    if (item->kind == net::Kind::Text)
        sendReceived(item);
    else
        runSetting(*item);
    st.keyString.clear();
}

void runNetworkItem(const NetworkItem& item, uint32_t stops, const SenderTurn& turn) {
    if (item.kind == net::Kind::Text)
        sendText(item, stops, turn);
    else if (!isReceivedText(item) || networkStopCount() == stops)
        runSetting(item);
}

// A reply asked after a later stop waits for a text of its own.
void receivedTextStopped(uint32_t stops) {
    if (static_cast<int32_t>(logger.reply.stops - stops) <= 0) sendReply("break");
}

NetworkCounts networkCounts() { return logger.counts; }

void resetNetwork() { logger = Net{}; }
