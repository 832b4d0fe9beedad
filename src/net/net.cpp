// Requests from a logger, carried out in the order they came with the typed keys: a text is
// keyed as if typed, behind a mark that tells it apart on the screen and in the log; a
// setting takes effect when everything received before it has been keyed, as with the
// tone queue of cwdaemon; an abort acts at once. The socket itself belongs to the platform.
#include "net/net.h"

#include <algorithm>

#include "net/request.h"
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

// The mark that begins every received text on the screen and in the log.
const std::string kReceivedMark = "\xAF";

// Item kinds in a network key: NUL, kNetworkKeyScan, kind, data.
constexpr char kText = 'T';
constexpr char kSpeed = 'S';
constexpr char kTone = 'P';
constexpr char kWeighting = 'W';
constexpr char kReset = 'R';
constexpr char kPttOn = 'A';
constexpr char kPttDelay = 'D';
constexpr char kTune = 'C';
constexpr char kNotice = 'N';

// Marks inside a text being sent: NUL, ESC, length, body. The first byte of the body says
// what it is. Received text never holds NUL or ESC, typed keys neither.
constexpr char kMarkStart = 'M';  // body: M and the stop count at the time it was taken
constexpr char kMarkEnd = 'E';
constexpr char kMarkSpeedStep = 'V';  // body: V and a signed step count
constexpr char kMarkGap = 'G';
constexpr char kMarkSymbol = 'Y';  // body: Y and the character
constexpr char kMarkItem = 'Q';    // body: Q, the kind and the data of a network key

struct Reply {
    bool armed = false;
    std::string text;
    std::string peer;
};

struct Net {
    NetworkCounts counts;
    bool used = false;  // some request was taken: marks in texts are read only then
    Reply reply;
    bool soundOffByRequest = false;
    bool weightsTaken = false;
    float baseWeights[3] = {0, 0, 0};
    uint64_t lastNoticeAt = 0;
    bool noticeWaiting = false;
    bool reminderArmed = false;
    uint32_t countsShown = 0;  // ignored and dropped at the last notice
    bool inside = false;  // a received text is being sent, taken when the stop count was:
    uint32_t insideStops = 0;
} logger;

struct Prosign {
    char shown;
    const char* pattern;
};

// The procedural characters cwdaemon's libcw keys that the table of typed keys lacks.
constexpr Prosign kProsigns[] = {
    {'<', "SSSLSL"}, {'(', "LSLLS"}, {'!', "SSSLS"}, {'&', "SLSSS"}, {'>', "LSSSLSL"},
};

const char* prosignPattern(char c) {
    for (const Prosign& p : kProsigns)
        if (p.shown == c) return p.pattern;
    return nullptr;
}

std::string networkKey(char kind, const std::string& data) {
    std::string key;
    key.push_back('\0');
    key.push_back(static_cast<char>(kNetworkKeyScan));
    key.push_back(kind);
    key.append(data);
    return key;
}

char kindOf(const std::string& key) { return key.size() >= 3 ? key[2] : 0; }

bool isTextKey(const std::string& key) { return kindOf(key) == kText || kindOf(key) == kTune; }
bool anyKey(const std::string&) { return true; }

std::string mark(char what, const std::string& data = "") {
    std::string m;
    m.push_back('\0');
    m.push_back('\x1B');
    m.push_back(static_cast<char>(data.size() + 1));
    m.push_back(what);
    m.append(data);
    return m;
}

int toInt(const std::string& digits) {
    long v = 0;
    bool negative = !digits.empty() && digits[0] == '-';
    for (size_t i = negative ? 1 : 0; i < digits.size() && v < 100000000L; ++i)
        v = v * 10 + (digits[i] - '0');
    return static_cast<int>(negative ? -v : v);
}

void countIgnored();

void queueItem(char kind, const std::string& data) {
    size_t bytes = 0;
    size_t items = keyboardCountNetwork(anyKey, bytes);
    std::string key = networkKey(kind, data);
    if (kind != kNotice && (items >= kMaxQueuedItems || bytes + key.size() > kMaxQueuedBytes)) {
        ++logger.counts.dropped;
        countIgnored();
        return;
    }
    keyboardDeliver(key);
}

void queueCountNotice() {
    if (logger.noticeWaiting || logger.counts.ignored + logger.counts.dropped == logger.countsShown)
        return;
    logger.lastNoticeAt = fineCounts();
    logger.noticeWaiting = true;
    queueItem(kNotice, "");
}

// The operator learns of ignored and dropped requests from a notice, at most one every ten
// seconds however many come; the last of a burst is shown when its ten seconds are over.
void countIgnored() {
    uint64_t now = fineCounts();
    if (!logger.lastNoticeAt || now - logger.lastNoticeAt >= kNoticeSpacingCounts)
        queueCountNotice();
    else if (!logger.reminderArmed) {
        logger.reminderArmed = true;
        armReminder(logger.lastNoticeAt + kNoticeSpacingCounts, [] {
            logger.reminderArmed = false;
            queueCountNotice();
        });
    }
}

const char* const kExitNotice =
    "A logger asked VORN to end (ESC 5): only the operator ends it (Esc or Alt/X).";

void showExitNotice() {
    logger.noticeWaiting = false;
    platformNotice(kExitNotice);
}

void showCounts() {
    logger.noticeWaiting = false;
    logger.countsShown = logger.counts.ignored + logger.counts.dropped;
    platformNotice("Logger requests: " + std::to_string(logger.counts.ignored) +
                   " ignored (bad or out of range), " +
                   std::to_string(logger.counts.dropped) + " dropped (queue full).");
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
}

void takeBaseWeights() {
    if (logger.weightsTaken) return;
    logger.weightsTaken = true;
    logger.baseWeights[0] = st.ditWeight;
    logger.baseWeights[1] = st.dahWeight;
    logger.baseWeights[2] = st.elementGapWeight;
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
    st.ditWeight = logger.baseWeights[0] + k;
    st.dahWeight = logger.baseWeights[1] + k;
    st.elementGapWeight = std::max(0.0f, logger.baseWeights[2] - k);
    computeElementTimes();
}

void soundBackOn() {
    if (logger.soundOffByRequest && !st.soundOn) toggleSound();
    logger.soundOffByRequest = false;
}

void setTone(int hz) {
    if (hz == 0) {
        if (st.soundOn && st.transmitOn) {
            toggleSound();
            logger.soundOffByRequest = true;
        }
        return;
    }
    st.toneHz = static_cast<int16_t>(hz);
    setToneFrequency();
    soundBackOn();
}

void reset() {
    st.currentWpm = st.normalWpm;
    if (logger.weightsTaken) setWeighting(0);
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

void runItem(char kind, const std::string& data) {
    switch (kind) {
    case kSpeed: setSpeed(toInt(data)); break;
    case kTone: setTone(toInt(data)); break;
    case kWeighting: setWeighting(toInt(data)); break;
    case kReset: reset(); break;
    case kPttOn: pttOnRequest(toInt(data) != 0); break;
    case kPttDelay: pttSetLeadMs(toInt(data)); break;
    case kTune: tune(toInt(data)); break;
    case kNotice:
        if (data == "exit")
            showExitNotice();
        else
            showCounts();
        break;
    default: break;
    }
}

// Shown, logged and keyed like a typed character, with a pattern of its own.
void keySymbol(char shown, const char* pattern) {
    setColour(st.transmitOn ? st.accentColour : st.normalColour);
    st.keyString.assign(1, shown);
    if (st.logWidth > 0) appendToLog();
    st.elementPattern = pattern;
    print(st.keyString);
    pollEvents();
    playPattern(st.elementPattern);
    st.keyString.clear();
}

void showReceivedMark() {
    setColour(st.transmitOn ? st.accentColour : st.normalColour);
    st.keyString = kReceivedMark;
    if (st.logWidth > 0) appendToLog();
    print(st.keyString);
    st.keyString.clear();
}

// The text of a received request as the sender takes it: characters as typed, and marks for
// what the protocol gives a meaning.
std::string sendable(const std::string& text) {
    std::string out = mark(kMarkStart, std::to_string(networkStopCount()));
    bool gapAfterNext = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+' || c == '-') {
            int steps = 0;
            for (; i < text.size() && (text[i] == '+' || text[i] == '-'); ++i)
                steps += text[i] == '+' ? 1 : -1;
            --i;
            out += mark(kMarkSpeedStep, std::to_string(steps));
            continue;
        }
        if (c == '~') {
            gapAfterNext = true;
            continue;
        }
        if (c == '*')
            out += '+';
        else if (prosignPattern(c))
            out += mark(kMarkSymbol, std::string(1, c));
        else
            out += c;
        if (gapAfterNext) out += mark(kMarkGap);
        gapAfterNext = false;
    }
    out += mark(kMarkEnd);
    return out;
}

std::string sendableKey(const std::string& key) {
    if (kindOf(key) == kText) return sendable(key.substr(3));
    return mark(kMarkItem, key.substr(2));
}

// Network text still to come after the place `from` of the text being sent, or waiting.
bool moreNetworkText(const std::string& text, size_t from) {
    for (size_t i = text.find('\0', from); i != std::string::npos; i = text.find('\0', i + 1))
        if (i + 3 < text.size() && text[i + 1] == '\x1B' && text[i + 3] == kMarkStart) return true;
    size_t bytes = 0;
    return keyboardCountNetwork(isTextKey, bytes) > 0;
}

// From a start mark taken before the last stop, past its end mark.
size_t skipStoppedText(const std::string& text, size_t from) {
    const std::string end = mark(kMarkEnd);
    size_t at = text.find(end, from);
    return at == std::string::npos ? text.size() : at + end.size();
}

}  // namespace

void networkReceive(const std::string& datagram, size_t size, const std::string& peer) {
    net::Request r = net::parseRequest(datagram, size);
    switch (r.kind) {
    case net::Kind::Nothing: return;
    case net::Kind::Rejected:
        ++logger.counts.ignored;
        countIgnored();
        return;
    case net::Kind::Ignored: break;
    case net::Kind::Text: {
        std::string text = cp437FromText(r.text);
        upperCaseText(text);
        if (r.caret) arm(r.caretReply, peer);
        if (!text.empty()) queueItem(kText, text);
        break;
    }
    case net::Kind::Reset: queueItem(kReset, ""); break;
    case net::Kind::Speed: queueItem(kSpeed, std::to_string(r.value)); break;
    case net::Kind::Tone: queueItem(kTone, std::to_string(r.value)); break;
    case net::Kind::Weighting: queueItem(kWeighting, std::to_string(r.value)); break;
    case net::Kind::PttOnRequest: queueItem(kPttOn, std::to_string(r.value)); break;
    case net::Kind::PttDelay: queueItem(kPttDelay, std::to_string(r.value)); break;
    case net::Kind::Tune: queueItem(kTune, std::to_string(r.value)); break;
    case net::Kind::Reply: arm("h" + r.text, peer); break;
    case net::Kind::Abort:
        keyboardDropNetwork(isTextKey);
        if (logger.reply.armed) sendReply("break");
        break;
    case net::Kind::Exit:
        if (!logger.noticeWaiting) {
            logger.noticeWaiting = true;
            keyboardDeliver(networkKey(kNotice, "exit"));
        }
        break;
    }
    ++logger.counts.accepted;
    logger.used = true;
}

void networkLost(uint32_t datagrams) {
    if (datagrams == 0) return;
    logger.counts.dropped += datagrams;
    countIgnored();
}

void runNetworkKey() {
    const std::string key = st.keyString;
    st.keyString.clear();
    if (kindOf(key) == kText) {
        sendString(sendable(key.substr(3)));
    } else {
        runItem(kindOf(key), key.substr(3));
    }
    st.keyString.clear();
}

void appendNetworkKey(std::string& text) {
    const std::string key = st.keyString;
    st.keyString.clear();
    if (isTextKey(key) && text.size() + key.size() > kMaxSendingBytes) {
        ++logger.counts.dropped;
        countIgnored();
        return;
    }
    text += sendableKey(key);
}

bool networkTextStep(const std::string& text, size_t& position) {
    if (!logger.used) return false;
    size_t i = position - 1;
    bool isMark = i + 2 < text.size() && text[i] == '\0' && text[i + 1] == '\x1B';
    size_t length = isMark ? static_cast<unsigned char>(text[i + 2]) : 0;
    if (length == 0 || i + 3 + length > text.size()) {
        // An abort or the erase key stops a received text between two of its characters.
        if (!logger.inside || networkStopCount() == logger.insideStops) return false;
        logger.inside = false;
        position = skipStoppedText(text, i);
        return true;
    }
    const std::string body = text.substr(i + 3, length);
    position = i + 3 + length;
    switch (body[0]) {
    case kMarkStart:
        if (body.substr(1) != std::to_string(networkStopCount())) {
            position = skipStoppedText(text, position);
        } else {
            logger.inside = true;
            logger.insideStops = networkStopCount();
            showReceivedMark();
        }
        break;
    case kMarkEnd:
        logger.inside = false;
        if (logger.reply.armed && !moreNetworkText(text, position)) sendReply(logger.reply.text);
        break;
    case kMarkSpeedStep: stepSpeed(toInt(body.substr(1))); break;
    case kMarkGap: fineDelay(static_cast<int16_t>(2 * st.elementTimes.ditMs)); break;
    case kMarkSymbol:
        if (body.size() == 2) {
            if (const char* pattern = prosignPattern(body[1])) keySymbol(body[1], pattern);
        }
        break;
    case kMarkItem:
        if (body.size() >= 2) runItem(body[1], body.substr(2));
        break;
    default: break;
    }
    return true;
}

NetworkCounts networkCounts() { return logger.counts; }

void resetNetwork() { logger = Net{}; }
