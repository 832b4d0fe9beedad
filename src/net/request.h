// Requests of the network keying protocol that Linux loggers speak (cwdaemon's): one
// datagram each, either text to key or ESC and a letter with its value. Parsing is pure,
// so that the table of requests can be tested and fuzzed without a socket.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace net {

constexpr size_t kMaxRequestBytes = 256;

// Ranges of the protocol's values.
constexpr int kMinWpm = 4;
constexpr int kMaxWpm = 60;
constexpr int kMaxToneHz = 4000;
constexpr int kMinWeighting = -50;
constexpr int kMaxWeighting = 50;
constexpr int kMaxTuneSeconds = 10;
constexpr int kMaxPttDelayMs = 50;

enum class Kind {
    Nothing,      // an empty datagram, or only a line end: no request at all
    Text,         // text: the characters to key; caret: a reply asked by '^'
    Reset,        // ESC 0
    Speed,        // ESC 2, value in wpm
    Tone,         // ESC 3, value in Hz (20..4000), 0 the sidetone off
    Abort,        // ESC 4
    Exit,         // ESC 5
    Weighting,    // ESC 7, value -50..50
    PttOnRequest, // ESC a, value 0 or 1
    Tune,         // ESC c, value in seconds, 0..10
    PttDelay,     // ESC d, value in ms, held within 0..50
    Reply,        // ESC h, text the reply that follows "h"
    Ignored,      // accepted and ignored: word mode, device, port, SSB way, band, sound system, volume
    Rejected,     // malformed, oversized, binary, out of range or unknown
};

struct Request {
    Kind kind = Kind::Nothing;
    int value = 0;
    std::string text;
    bool caret = false;      // Text: a '^' asks for the text before it as a reply
    std::string caretReply;  // Text: that reply, as the logger sent it
    const char* why = "";    // Rejected: the reason, Ignored: what was asked
};

// A datagram as received; `size` may exceed the bytes given when the datagram was cut. A
// request ends at its first NUL, as C clients send it with its terminator or a whole buffer.
Request parseRequest(std::string_view datagram, size_t size);
inline Request parseRequest(std::string_view datagram) { return parseRequest(datagram, datagram.size()); }

}  // namespace net
