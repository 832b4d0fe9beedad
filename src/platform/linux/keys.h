// Terminal input to PC keys: UTF-8 text and the escape sequences of xterm, VTE, Konsole,
// tmux, rxvt and the Linux console become the key strings a PC BIOS delivers (one code page
// 437 character, or NUL and a scan code). A pure function of the bytes and their arrival
// times, so that it can be tested and fuzzed without a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keys {

// A lone Esc is told from the start of a sequence (or an Alt chord) by this much quiet.
constexpr uint64_t kEscDelayUs = 25000;

struct Key {
    std::string pc;     // the PC key string; empty for the erase key
    bool erase = false; // the erase-TX-buffer key (Ctrl/Pause on the PC)
    bool operator==(const Key&) const = default;
};

class Decoder {
  public:
    // Bytes read from the terminal at `nowUs` (any monotonic microsecond count). Returns
    // the keys they complete; a prefix that may still grow waits for more bytes or expiry.
    std::vector<Key> feed(std::string_view bytes, uint64_t nowUs);
    // Decides whatever waits once its delay has run out by `nowUs`.
    std::vector<Key> expire(uint64_t nowUs);
    // When a waiting prefix must be decided, 0 when nothing waits.
    uint64_t deadline() const;

  private:
    void decode(bool final, std::vector<Key>& out);

    std::string pending_;
    uint64_t lastArrival_ = 0;
    bool afterCr_ = false;     // a LF right after CR belongs to the same Enter
    bool skippingCsi_ = false; // the tail of an overlong sequence is being dropped
};

} // namespace keys
