// libFuzzer target: any terminal input, cut into bursts with their arrival times, through the
// key decoder. Whatever the bytes, every key is a string the PC keyboard could deliver, no
// more keys come out than bytes went in, a waiting prefix is always decided within the Esc
// delay and nothing is left over once it has run out. The same bytes read in one piece or a
// byte at a time, at the same moment, give the same keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/linux.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

struct Burst {
    uint64_t atUs;
    std::string bytes;
};

// Input layout: bursts of [gap in ms][length][bytes]; a gap of 0 reads in the same moment.
std::vector<Burst> burstsOf(const uint8_t* data, size_t size) {
    std::vector<Burst> bursts;
    uint64_t now = 1000000;
    size_t i = 0;
    while (i + 2 <= size) {
        now += static_cast<uint64_t>(data[i]) * 1000;
        size_t n = std::min<size_t>(data[i + 1], size - i - 2);
        bursts.push_back({now, std::string(reinterpret_cast<const char*>(data + i + 2), n)});
        i += 2 + n;
    }
    return bursts;
}

void checkKey(const keys::Key& k) {
    if (k.erase) {
        require(k.pc.empty());
        return;
    }
    require(k.pc.size() == 1 || k.pc.size() == 2);
    if (k.pc.size() == 1) {
        require(k.pc[0] != '\0'); // NUL alone is no PC key: Ctrl+@ comes as NUL, 3
    } else {
        require(k.pc[0] == '\0');
        unsigned scan = static_cast<unsigned char>(k.pc[1]);
        require(scan >= 1 && scan <= 166);
    }
}

struct Run {
    std::vector<keys::Key> keys;
    size_t bytes = 0;
};

// A decoder as the Linux console's description and a Latin-1 character set make it: the
// described strings take the place of built-in forms, and every byte above 127 is a letter.
keys::Decoder describedDecoder() {
    keys::Description d;
    d.strings = {{"kf1", "\x1b[[A"},  {"kf5", "\x1b[[E"},  {"kf11", "\x1b[23~"},
                 {"kf13", "\x1b[25~"}, {"kf20", "\x1b[34~"}, {"khome", "\x1b[1~"},
                 {"kend", "\x1b[4~"},  {"kcbt", "\x1b\t"},  {"kcuu1", "\x1b[A"},
                 {"kdch1", "\x1b[3~"}, {"kf2", "\x1b"},      {"kf3", "x"}};
    for (int b = 128; b < 256; ++b)
        d.highBytes.push_back(static_cast<char32_t>(b));
    return keys::Decoder(d);
}

// Feeds the bursts, each whole or a byte at a time, and lets the last prefix run out.
Run decodeAll(const std::vector<Burst>& bursts, bool byteByByte, const keys::Decoder& fresh) {
    keys::Decoder d = fresh;
    Run run;
    auto take = [&run](const std::vector<keys::Key>& ks) {
        for (const keys::Key& k : ks) {
            checkKey(k);
            run.keys.push_back(k);
        }
    };
    for (const Burst& b : bursts) {
        take(d.expire(b.atUs));
        if (byteByByte) {
            for (char c : b.bytes)
                take(d.feed(std::string_view(&c, 1), b.atUs));
            if (b.bytes.empty()) take(d.feed("", b.atUs));
        } else {
            take(d.feed(b.bytes, b.atUs));
        }
        run.bytes += b.bytes.size();
        require(run.keys.size() <= run.bytes);
        uint64_t due = d.deadline();
        require(due == 0 || (due > b.atUs && due <= b.atUs + keys::kEscDelayUs));
        // Nothing is decided before its time.
        if (due) {
            take(d.expire(due - 1));
            require(d.deadline() == due);
        }
    }
    uint64_t due = d.deadline();
    if (due) take(d.expire(due));
    require(d.deadline() == 0);
    require(d.expire(UINT64_MAX / 2).empty());
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Burst> bursts = burstsOf(data, size);
    static const keys::Decoder described = describedDecoder();
    for (const keys::Decoder& d : {keys::Decoder(), described}) {
        Run whole = decodeAll(bursts, false, d);
        Run single = decodeAll(bursts, true, d);
        require(whole.keys == single.keys);
    }
    return 0;
}
