// The request table of the protocol, with cwdaemon's ranges and its reading of numbers:
// leading blanks and a sign are taken, anything after the digits makes the value malformed.
#include "net/request.h"

#include <climits>

#include "vorn.h"

namespace net {

namespace {

constexpr char kEsc = 27;

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The digits are held below a billion, so that no value can overflow; every range of the
// protocol lies far inside that.
bool parseNumber(std::string_view s, long& out) {
    size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    size_t first = i;
    long value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (value < 100000000L) value = value * 10 + (s[i] - '0');
    }
    if (i == first || i != s.size()) return false;
    out = negative ? -value : value;
    return true;
}

Request rejected(const char* why) {
    Request r;
    r.kind = Kind::Rejected;
    r.why = why;
    return r;
}

Request ignored(const char* what) {
    Request r;
    r.kind = Kind::Ignored;
    r.why = what;
    return r;
}

Request valued(Kind kind, std::string_view arg, long low, long high) {
    long v = 0;
    if (!parseNumber(arg, v)) return rejected("malformed value");
    if (v < low || v > high) return rejected("value out of range");
    Request r;
    r.kind = kind;
    r.value = static_cast<int>(v);
    return r;
}

Request text(std::string_view body) {
    for (unsigned char c : body)
        if (c < 32 || c == 127) return rejected("control characters in a text");
    Request r;
    r.kind = Kind::Text;
    size_t caret = body.find('^');
    // As cwdaemon does, the text after a caret is dropped: the reply is the text before it.
    if (caret != std::string_view::npos) {
        r.caret = true;
        body = body.substr(0, caret);
        r.caretReply = std::string(body);
    }
    r.text = std::string(body);
    return r;
}

Request escaped(std::string_view body) {
    if (body.size() < 2) return rejected("ESC without a request");
    std::string_view arg = body.substr(2);
    switch (body[1]) {
    case '0': {
        Request r;
        r.kind = Kind::Reset;
        return r;
    }
    case '2': return valued(Kind::Speed, arg, kMinWpm, kMaxWpm);
    case '3': {
        Request r = valued(Kind::Tone, arg, 0, kMaxToneHz);
        // The floor the pitch keys and the configuration keep; 0 is the sidetone off.
        if (r.kind == Kind::Tone && r.value != 0 && r.value < kLowestPitchHz) return rejected("value out of range");
        return r;
    }
    case '4': {
        Request r;
        r.kind = Kind::Abort;
        return r;
    }
    case '5': {
        Request r;
        r.kind = Kind::Exit;
        return r;
    }
    case '6': return ignored("word mode");
    case '7': return valued(Kind::Weighting, arg, kMinWeighting, kMaxWeighting);
    case '8': return ignored("keying device");
    case '9': return ignored("network port");
    case 'a': {
        Request r = valued(Kind::PttOnRequest, arg, LONG_MIN, LONG_MAX);
        if (r.kind == Kind::PttOnRequest) r.value = r.value != 0;
        return r;
    }
    case 'b': return ignored("SSB way");
    case 'c': return valued(Kind::Tune, arg, 0, kMaxTuneSeconds);
    case 'd': {
        // The one value cwdaemon holds within its range instead of refusing it.
        long v = 0;
        if (!parseNumber(arg, v)) return rejected("malformed value");
        if (v < 0) return rejected("value out of range");
        Request r;
        r.kind = Kind::PttDelay;
        r.value = static_cast<int>(v > kMaxPttDelayMs ? kMaxPttDelayMs : v);
        return r;
    }
    case 'e': return ignored("band switch");
    case 'f': return ignored("sound system");
    case 'g': return ignored("volume");
    case 'h': {
        Request r;
        r.kind = Kind::Reply;
        r.text = std::string(arg);
        return r;
    }
    default: return rejected("unknown request");
    }
}

}  // namespace

Request parseRequest(std::string_view datagram, size_t size) {
    size_t nul = datagram.find('\0');
    if (nul != std::string_view::npos) {
        datagram = datagram.substr(0, nul);
        size = nul;
    }
    if (size > kMaxRequestBytes || datagram.size() > kMaxRequestBytes)
        return rejected("longer than 256 bytes");
    while (!datagram.empty() && (datagram.back() == '\n' || datagram.back() == '\r'))
        datagram.remove_suffix(1);
    if (datagram.empty()) return Request{};
    if (datagram[0] == kEsc) return escaped(datagram);
    return text(datagram);
}

}  // namespace net
