#include <map>

#include "platform/linux/linux.h"
#include "platform/pc/cp437.h"
#include "platform/pc/scan_codes.h"

namespace keys {

namespace {

constexpr char kEsc = 0x1B;
constexpr size_t kLongestSequence = 32;
constexpr char32_t kPauseKeyCode = 57362; // the Pause key in the kitty keyboard protocol

// The navigation keys' PC scan codes, in the order of Nav: plain, with Ctrl and with Alt.
constexpr int kNavPlain[] = {scan::kHome, scan::kUp,   scan::kPgUp, scan::kLeft, scan::kRight,
                             scan::kEnd,  scan::kDown, scan::kPgDn, scan::kIns,  scan::kDel};
constexpr int kNavCtrl[] = {scan::kCtrlHome,  scan::kCtrlUp,  scan::kCtrlPgUp, scan::kCtrlLeft,
                            scan::kCtrlRight, scan::kCtrlEnd, scan::kCtrlDown, scan::kCtrlPgDn,
                            scan::kCtrlIns,   scan::kCtrlDel};
constexpr int kNavAlt[] = {scan::kAltHome,  scan::kAltUp,  scan::kAltPgUp, scan::kAltLeft,
                           scan::kAltRight, scan::kAltEnd, scan::kAltDown, scan::kAltPgDn,
                           scan::kAltIns,   scan::kAltDel};

Key extended(int scan) {
    return {std::string(1, '\0') + static_cast<char>(scan), false};
}
Key character(int code) {
    return {std::string(1, static_cast<char>(code)), false};
}
Key eraseKey() {
    return {"", true};
}

// The PC keyboard's scan codes of the letter rows.
int letterScanCode(char32_t c) {
    static const std::string_view rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const int firstScan[] = {scan::kAltQ, scan::kAltA, scan::kAltZ};
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (c < 'a' || c > 'z') return 0;
    for (int r = 0; r < 3; ++r)
        if (size_t at = rows[r].find(static_cast<char>(c)); at != std::string_view::npos)
            return firstScan[r] + static_cast<int>(at);
    return 0;
}

// The function key a digit-row key stands for with Alt: 1..9, 0, - and = are F1..F12.
int digitRowNumber(char32_t c) {
    if (c >= '1' && c <= '9') return static_cast<int>(c - '0');
    if (c == '0') return 10;
    if (c == '-') return 11;
    if (c == '=') return 12;
    return 0;
}

// Alt+E has no command of its own, and every common terminal delivers it: it stands for
// the PC's Ctrl/Pause where the terminal does not report Pause. Alt on the digit row sends
// the standard texts of Shift+F1..F12, for the terminals whose Shift+F1 is F11.
void altKey(char32_t c, std::vector<Key>& out) {
    if (int n = digitRowNumber(c)) {
        out.push_back(extended(scan::shiftFunctionKey(n)));
        return;
    }
    int code = letterScanCode(c);
    if (code == scan::kAltE)
        out.push_back(eraseKey());
    else if (code)
        out.push_back(extended(code));
}

void functionKey(int n, int mods, std::vector<Key>& out) {
    if (n < 1 || n > 12) return;
    switch (mods) {
    case 0: out.push_back(extended(scan::functionKey(n))); break;
    case kShift: out.push_back(extended(scan::shiftFunctionKey(n))); break;
    case kCtrl: out.push_back(extended(scan::ctrlFunctionKey(n))); break;
    case kAlt: out.push_back(extended(scan::altFunctionKey(n))); break;
    default: break;
    }
}

// Shift changes nothing on a PC's navigation keys.
void navKey(Nav k, int mods, std::vector<Key>& out) {
    mods &= ~kShift;
    if (mods == 0)
        out.push_back(extended(kNavPlain[k]));
    else if (mods == kCtrl)
        out.push_back(extended(kNavCtrl[k]));
    else if (mods == kAlt)
        out.push_back(extended(kNavAlt[k]));
}

// A byte of plain ASCII input as the PC keyboard gives it.
void asciiKey(unsigned char c, std::vector<Key>& out) {
    if (c == 127 || c == ctl::kBackSpace)
        out.push_back(character(ctl::kBackSpace));
    else if (c == 10 || c == ctl::kEnter)
        out.push_back(character(ctl::kEnter));
    else if (c == 0)
        out.push_back(extended(scan::kCtrl2)); // Ctrl+@, as the PC's Ctrl+2
    else
        out.push_back(character(c));
}

// Characters beyond ASCII: only what code page 437 has above 127; its glyphs for control
// codes are not keys.
void unicodeKey(char32_t u, std::vector<Key>& out) {
    if (u < 128) {
        asciiKey(static_cast<unsigned char>(u), out);
        return;
    }
    int code = cp437FromUnicode(u);
    if (code >= 128 && code <= 255) out.push_back(character(code));
}

// A key reported by its character and modifiers (xterm's modifyOtherKeys, the kitty protocol).
void codedKey(char32_t code, int mods, std::vector<Key>& out) {
    if (code == kPauseKeyCode) {
        out.push_back(eraseKey());
        return;
    }
    if (mods == kAlt) {
        altKey(code, out);
    } else if (mods == kCtrl || mods == (kCtrl | kShift)) {
        if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'))
            out.push_back(character(static_cast<int>(code & 31)));
    } else if (mods == 0 || mods == kShift) {
        if (code <= 0x10FFFF) unicodeKey(code, out);
    }
}

struct Params {
    int value[3] = {-1, -1, -1};
    int count = 0;
    bool privateMarker = false;
    bool bad = false;
    int at(int i, int fallback) const { return i < count && value[i] >= 0 ? value[i] : fallback; }
};

Params parseParams(std::string_view p) {
    Params out;
    if (p.empty()) return out;
    if (p[0] >= '<' && p[0] <= '?') {
        out.privateMarker = true;
        return out;
    }
    out.count = 1;
    for (char c : p) {
        if (c == ';') {
            if (out.count == 3) {
                out.bad = true;
                return out;
            }
            ++out.count;
        } else if (c >= '0' && c <= '9') {
            int& v = out.value[out.count - 1];
            v = v < 0 ? 0 : v;
            if (v > 10000000) {
                out.bad = true;
                return out;
            }
            v = v * 10 + (c - '0');
        } else {
            out.bad = true; // intermediates and sub-parameters: nothing a key sends here
            return out;
        }
    }
    return out;
}

// xterm's modifier parameter: 1 + a bit each for Shift, Alt, Ctrl, Meta.
int modifiersOf(int param) {
    return param >= 1 && param <= 16 ? param - 1 : -1;
}

// How the terminal being read sends what the built-in forms cannot tell apart.
struct Context {
    int extraMods = 0;    // Alt, when an Esc came before the sequence
    bool console = false; // the Linux console: ESC [ P is its Pause key
};

// What a sequence is looked up by: its introducer, its final byte (~ for rxvt's endings as
// well) and a number: n of ESC [ n ~, or whether a CSI letter came bare or as 1;_.
enum class Intro : char { Csi, Ss3, ConsoleFunction };
struct Shape {
    Intro intro;
    char final;
    int code;
    auto operator<=>(const Shape&) const = default;
};
constexpr int kBare = 0, kModified = 1;

// The shape of a sequence and the modifiers its parameters carry; false when no key sends
// such parameters.
bool shapeOf(Intro intro, const Params& p, char final, Shape& shape, int& mods) {
    if (p.privateMarker || p.bad) return false;
    shape = {intro, final, 0};
    if (intro == Intro::ConsoleFunction) {
        mods = 0;
        return true;
    }
    if (intro == Intro::Ss3) {
        // Old xterm and Konsole put the modifier alone after SS3 (\EO2P).
        mods = modifiersOf(p.count == 1 ? p.at(0, 1) : p.at(1, 1));
        return mods >= 0;
    }
    mods = modifiersOf(p.at(1, 1));
    if (mods < 0) return false;
    for (const TildeEnding& e : kTildeEndings)
        if (final == e.final) {
            shape = {intro, '~', p.at(0, 0)};
            mods |= e.adds;
            return true;
        }
    // A letter ends a key's sequence only bare or as 1;modifiers: anything else (a cursor
    // report) is no key of this map.
    bool bare = p.count == 0;
    if (!bare && !(p.count == 2 && p.at(0, 1) == 1)) return false;
    shape.code = bare ? kBare : kModified;
    return true;
}

// The shape of a row's form, its '_' standing for no modifier.
bool shapeOfForm(std::string_view form, Shape& shape) {
    std::string bytes(form);
    for (char& c : bytes)
        if (c == '_') c = '1';
    if (bytes.size() < 3 || bytes[0] != kEsc) return false;
    Intro intro = Intro::Csi;
    size_t at = 2;
    if (bytes[1] == '[' && bytes[2] == '[')
        intro = Intro::ConsoleFunction, at = 3;
    else if (bytes[1] == 'O')
        intro = Intro::Ss3;
    else if (bytes[1] != '[')
        return false;
    if (bytes.size() <= at) return false;
    int mods = 0;
    Params p = parseParams(std::string_view(bytes).substr(at, bytes.size() - at - 1));
    return shapeOf(intro, p, bytes.back(), shape, mods) && mods == 0;
}

struct Meaning {
    Target key;
    int adds;
    bool consoleOnly;
};

// The rows by shape, built once. The first row of a shape holds; a bare CSI letter form is
// taken as 1;_ too where no row has that form.
const std::map<Shape, Meaning>& meanings() {
    static const std::map<Shape, Meaning> byShape = [] {
        std::map<Shape, Meaning> m;
        std::vector<std::pair<Shape, Meaning>> modifiedLetters;
        for (const KeyForm& row : kKeyForms) {
            Shape shape;
            if (!shapeOfForm(row.form, shape)) continue;
            Meaning meaning{row.key, row.adds, (row.from & kConsoleOnly) != 0};
            m.emplace(shape, meaning);
            if (shape.intro == Intro::Csi && shape.final != '~' && shape.code == kBare)
                modifiedLetters.push_back({{shape.intro, shape.final, kModified}, meaning});
        }
        for (const auto& [shape, meaning] : modifiedLetters)
            m.emplace(shape, meaning);
        return m;
    }();
    return byShape;
}

// The PC key of a target with `mods`; nothing where the PC has no such key.
void targetKey(Target t, int mods, std::vector<Key>& out) {
    switch (t.kind) {
    case Target::Function: functionKey(t.number, mods, out); break;
    case Target::ShiftedFunction:
        if ((mods & kShift) == 0) functionKey(t.number, mods | kShift, out);
        break;
    case Target::Navigation: navKey(static_cast<Nav>(t.number), mods, out); break;
    case Target::BackTab:
        if (mods == 0) out.push_back(extended(scan::kShiftTab));
        break;
    case Target::Character:
        if (mods == 0) out.push_back(character(t.number));
        break;
    case Target::Erase:
        if (mods == 0) out.push_back(eraseKey());
        break;
    }
}

// A sequence of the built-in forms, by its shape.
void formKey(Intro intro, const Params& p, char final, const Context& cx, std::vector<Key>& out) {
    Shape shape;
    int mods = 0;
    if (!shapeOf(intro, p, final, shape, mods)) return;
    auto it = meanings().find(shape);
    if (it == meanings().end()) return;
    const Meaning& m = it->second;
    if (m.consoleOnly && !cx.console) return;
    targetKey(m.key, mods | m.adds | cx.extraMods, out);
}

void csiKey(const Params& p, char final, const Context& cx, std::vector<Key>& out) {
    if (p.privateMarker || p.bad) return;
    // xterm's modifyOtherKeys (ESC [ 27 ; m ; c ~) and the kitty protocol (ESC [ c ; m u)
    // report a key by its character.
    int mods = modifiersOf(p.at(1, 1));
    if (final == '~' && p.at(0, 0) == 27 && p.count == 3) {
        if (mods >= 0) codedKey(static_cast<char32_t>(p.at(2, 0)), mods | cx.extraMods, out);
        return;
    }
    if (final == 'u') {
        if (mods >= 0) codedKey(static_cast<char32_t>(p.at(0, 0)), mods | cx.extraMods, out);
        return;
    }
    formKey(Intro::Csi, p, final, cx, out);
}

bool isFinalByte(unsigned char c) {
    return (c >= 0x40 && c <= 0x7E) || c == '$';
}
bool isParamByte(unsigned char c) {
    return c >= 0x20 && c <= 0x3F && c != '$';
}

constexpr size_t kWait = 0; // the prefix may still grow: wait for more bytes

// One escape sequence starting at s[0] == ESC. Returns the bytes it takes, or kWait.
size_t escapeSequence(std::string_view s, bool final, const Context& cx, bool& skipTail,
                      std::vector<Key>& out) {
    int extraMods = cx.extraMods;
    if (s.size() < 2) {
        if (!final) return kWait;
        if (extraMods == 0) out.push_back(character(ctl::kEsc));
        return 1;
    }
    unsigned char intro = static_cast<unsigned char>(s[1]);
    if (intro == '[') {
        if (s.size() == 2) return final ? 2 : kWait;
        if (s[2] == '[') { // the Linux console's F1..F5
            if (s.size() == 3) return final ? 3 : kWait;
            char c = s[3];
            if (c < 0x20 || c > 0x7E) return 3;
            formKey(Intro::ConsoleFunction, Params{}, c, cx, out);
            return 4;
        }
        size_t i = 2;
        while (i < s.size() && isParamByte(static_cast<unsigned char>(s[i])))
            ++i;
        if (i - 2 > kLongestSequence) {
            skipTail = true;
            return i;
        }
        if (i == s.size()) return final ? i : kWait;
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (!isFinalByte(c)) return i; // broken off: drop what came of it
        csiKey(parseParams(s.substr(2, i - 2)), static_cast<char>(c), cx, out);
        return i + 1;
    }
    if (intro == 'O') {
        if (s.size() == 2) {
            if (!final) return kWait;
            if (extraMods == 0) altKey('o', out);
            return 2;
        }
        size_t i = 2;
        while (i < s.size() && i < 8 && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';'))
            ++i;
        if (i == s.size()) return final ? i : kWait;
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x40 || c > 0x7E) {
            if (i > 2) return i;
            if (extraMods == 0) altKey('o', out);
            return 2;
        }
        formKey(Intro::Ss3, parseParams(s.substr(2, i - 2)), static_cast<char>(c), cx, out);
        return i + 1;
    }
    if (extraMods) return 1;
    if (intro == static_cast<unsigned char>(kEsc)) {
        // Esc before a sequence is how many terminals send Alt with a special key;
        // otherwise it was Esc pressed twice.
        if (s.size() == 2) {
            if (!final) return kWait;
            out.push_back(character(ctl::kEsc));
            return 1;
        }
        if (s[2] == '[' || s[2] == 'O') {
            Context alt = cx;
            alt.extraMods = kAlt;
            size_t n = escapeSequence(s.substr(1), final, alt, skipTail, out);
            return n == kWait ? kWait : n + 1;
        }
        out.push_back(character(ctl::kEsc));
        return 1;
    }
    if (intro < 0x80) {
        altKey(intro, out); // Alt with other keys has no PC key here
        return 2;
    }
    return 2;
}

// Length of the UTF-8 sequence a lead byte starts, 0 for a byte that cannot lead.
size_t utf8Length(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF) return 2;
    if (c >= 0xE0 && c <= 0xEF) return 3;
    if (c >= 0xF0 && c <= 0xF4) return 4;
    return 0;
}

// One UTF-8 character at s[0]; returns the bytes it takes, or kWait.
size_t utf8Character(std::string_view s, bool final, std::vector<Key>& out) {
    size_t n = utf8Length(static_cast<unsigned char>(s[0]));
    if (n == 0) return 1;
    for (size_t k = 1; k < n; ++k) {
        if (k >= s.size()) return final ? k : kWait;
        if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) return k;
    }
    char32_t u = static_cast<unsigned char>(s[0]) & (0x7F >> n);
    for (size_t k = 1; k < n; ++k)
        u = (u << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
    static const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    bool valid = u >= minimum[n] && u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF);
    if (valid) unicodeKey(u, out);
    return n;
}

// The description's names for the keys of the map. Shift changes nothing on the PC's
// navigation keys, so the shifted names give the same keys.
struct NamedNav {
    const char* name;
    Nav key;
};
constexpr NamedNav kNavNames[] = {
    {"khome", kHome}, {"kcuu1", kUp},   {"kpp", kPgUp},  {"kcub1", kLeft}, {"kcuf1", kRight},
    {"kend", kEnd},   {"kcud1", kDown}, {"knp", kPgDn},  {"kich1", kIns},  {"kdch1", kDel},
    {"kHOM", kHome},  {"kri", kUp},     {"kPRV", kPgUp}, {"kLFT", kLeft},  {"kRIT", kRight},
    {"kEND", kEnd},   {"kind", kDown},  {"kNXT", kPgDn}, {"kIC", kIns},    {"kDC", kDel},
};
constexpr int kDescribedFunctionKeys = 24;

// The description's string of `name`, or "" when it has none.
std::string_view stringOf(const Description& d, std::string_view name) {
    for (const auto& [n, bytes] : d.strings)
        if (n == name) return bytes;
    return {};
}

} // namespace

const std::vector<std::string>& descriptionNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (int n = 1; n <= kDescribedFunctionKeys; ++n)
            v.push_back("kf" + std::to_string(n));
        for (const NamedNav& k : kNavNames)
            v.push_back(k.name);
        v.push_back("kcbt");
        return v;
    }();
    return names;
}

Decoder::Decoder(const Description& d) {
    // The console's F1 is ESC [ [ A: no other terminal sends it.
    console_ = stringOf(d, "kf1") == "\x1b[[A";
    // rxvt and PuTTY number their keys as the VT220 did, F13 (ESC [ 25 ~) being Shift+F3;
    // the console's description has the same strings, but its keymap gives kf13 to
    // Shift+F1 as the ncurses convention has it.
    bool vt220 = !console_ && stringOf(d, "kf13") == "\x1b[25~";
    auto add = [this](std::string_view bytes, Described k) {
        // Only an escape sequence can be a key: a description never turns a letter or a
        // control character into something else.
        if (bytes.size() < 2 || bytes[0] != kEsc) return;
        for (const Described& e : described_)
            if (e.bytes == bytes) return; // the first name for a string holds
        k.bytes = std::string(bytes);
        described_.push_back(std::move(k));
    };
    for (int n = 1; n <= kDescribedFunctionKeys; ++n) {
        std::string_view bytes = stringOf(d, "kf" + std::to_string(n));
        if (n <= 12)
            add(bytes, {"", fn(n), 0});
        else if (vt220 && n <= 22)
            add(bytes, {"", fn(n - 10), kShift});
        else if (!vt220)
            add(bytes, {"", fn(n - 12), kShift});
    }
    for (const NamedNav& k : kNavNames)
        add(stringOf(d, k.name), {"", nav(k.key), 0});
    add(stringOf(d, "kcbt"), {"", kBackTab, 0});
    if (d.highBytes.size() == 128) {
        highBytes_ = d.highBytes;
        singleByte_ = true;
    }
}

// A key of the description at s[0] (Alt when an Esc comes before it): the bytes it
// takes, kWait while the bytes may still grow into one, or npos when none matches.
size_t Decoder::describedKey(std::string_view s, bool final, std::vector<Key>& out) const {
    constexpr size_t kNone = std::string_view::npos;
    if (described_.empty()) return kNone;
    for (int alt = 0; alt <= 1; ++alt) {
        if (alt && (s.size() < 2 || s[1] != kEsc)) break;
        std::string_view rest = s.substr(static_cast<size_t>(alt));
        const Described* best = nullptr;
        bool longer = false;
        for (const Described& e : described_) {
            if (rest.size() >= e.bytes.size()) {
                if (rest.substr(0, e.bytes.size()) == e.bytes &&
                    (!best || e.bytes.size() > best->bytes.size()))
                    best = &e;
            } else if (std::string_view(e.bytes).substr(0, rest.size()) == rest) {
                longer = true;
            }
        }
        if (longer && !final) return kWait;
        if (!best) continue;
        targetKey(best->key, (alt ? kAlt : 0) | best->adds, out);
        return best->bytes.size() + static_cast<size_t>(alt);
    }
    return kNone;
}

void Decoder::decode(bool final, std::vector<Key>& out) {
    size_t pos = 0;
    std::string_view s = pending_;
    Context cx;
    cx.console = console_;
    while (pos < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[pos]);
        if (skippingCsi_) {
            if (isParamByte(c) || isFinalByte(c)) ++pos;
            if (!isParamByte(c)) skippingCsi_ = false;
            continue;
        }
        size_t taken = 1;
        if (c == static_cast<unsigned char>(kEsc)) {
            taken = describedKey(s.substr(pos), final, out);
            if (taken == std::string_view::npos)
                taken = escapeSequence(s.substr(pos), final, cx, skippingCsi_, out);
        } else if (c >= 0x80 && singleByte_) {
            if (char32_t u = highBytes_[c - 0x80]) unicodeKey(u, out);
        } else if (c >= 0x80) {
            taken = utf8Character(s.substr(pos), final, out);
        } else if (!(c == 10 && afterCr_)) {
            asciiKey(c, out);
        }
        if (taken == kWait) break;
        afterCr_ = c == ctl::kEnter;
        pos += taken;
    }
    pending_.erase(0, pos);
    if (final) {
        pending_.clear();
        skippingCsi_ = false;
    }
}

std::vector<Key> Decoder::feed(std::string_view bytes, uint64_t nowUs) {
    std::vector<Key> out;
    if (!pending_.empty() && nowUs >= deadline()) decode(true, out);
    // A read that ends between the CR and the LF of one Enter is followed at once by the
    // rest; an LF that comes later is a key of its own.
    if (nowUs >= lastArrival_ + kEscDelayUs) afterCr_ = false;
    pending_.append(bytes);
    lastArrival_ = nowUs;
    decode(false, out);
    return out;
}

std::vector<Key> Decoder::expire(uint64_t nowUs) {
    std::vector<Key> out;
    if (!pending_.empty() && nowUs >= deadline()) decode(true, out);
    return out;
}

uint64_t Decoder::deadline() const {
    return pending_.empty() ? 0 : lastArrival_ + kEscDelayUs;
}

} // namespace keys
