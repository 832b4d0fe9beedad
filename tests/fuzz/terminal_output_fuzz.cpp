// libFuzzer target: any screen contents, on a choice of terminal types and character sets,
// with and without colour, large enough or too small, through the display that draws them
// with ncurses. Whatever the cells hold, the bytes that reach the terminal are the drawing
// and nothing else: no control character but those the drawing uses (CR, LF, BS, HT, ESC,
// and SO/SI for the line-drawing set), no DEL, no C1 control (as a byte or as a UTF-8
// character), only complete escape sequences of the kinds the drawing sends (CSI, character
// set choice, keypad mode), never an OSC, DCS, APC, PM or SOS string, and in an ASCII
// character set no byte above 127.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/linux/linux.h"
#include "platform/pc/video.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

std::string takeOutput(FILE* f) {
    std::fflush(f);
    std::string out;
    long end = std::ftell(f);
    std::rewind(f);
    out.resize(static_cast<size_t>(end > 0 ? end : 0));
    if (!out.empty()) require(std::fread(out.data(), 1, out.size(), f) == out.size());
    std::rewind(f);
    require(ftruncate(fileno(f), 0) == 0);
    return out;
}

// The length of the UTF-8 character at s[i], which must be valid and no C1 control.
size_t utf8Character(const std::string& s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    require(n != 0 && c <= 0xF4);
    require(i + n <= s.size());
    char32_t u = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        unsigned char t = static_cast<unsigned char>(s[i + k]);
        require((t & 0xC0) == 0x80);
        u = (u << 6) | (t & 0x3F);
    }
    require(!(u >= 0x80 && u <= 0x9F));
    return n;
}

// The escape sequence at s[i] == ESC: its length, if it is one the drawing may send.
size_t escapeSequence(const std::string& s, size_t i) {
    require(i + 1 < s.size());
    unsigned char kind = static_cast<unsigned char>(s[i + 1]);
    if (kind == '[') {
        size_t k = i + 2;
        while (k < s.size() && s[k] >= 0x30 && s[k] <= 0x3F)
            ++k;
        while (k < s.size() && s[k] >= 0x20 && s[k] <= 0x2F)
            ++k;
        require(k < s.size() && s[k] >= 0x40 && s[k] <= 0x7E);
        return k + 1 - i;
    }
    if (kind == '(' || kind == ')') {
        require(i + 2 < s.size() && (s[i + 2] == '0' || s[i + 2] == 'B'));
        return 3;
    }
    // Keypad modes, cursor save and restore, reverse index.
    require(kind == '=' || kind == '>' || kind == '7' || kind == '8' || kind == 'M');
    return 2;
}

void checkOutput(const std::string& out, bool utf8) {
    for (size_t i = 0; i < out.size();) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c == 0x1B) {
            i += escapeSequence(out, i);
        } else if (c < 0x20) {
            require(c == '\r' || c == '\n' || c == '\b' || c == '\t' || c == 0x0E || c == 0x0F);
            ++i;
        } else if (c == 0x7F) {
            require(false);
        } else if (c >= 0x80) {
            require(utf8);
            i += utf8Character(out, i);
        } else {
            ++i;
        }
    }
}

} // namespace

// Input: [settings][cursor row][cursor col] then (character, colour) pairs for the cells of
// the visible page, row by row; what is left over changes cells for a second drawing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const char* const kTypes[] = {"xterm-256color", "xterm", "linux", "vt100"};
    uint8_t settings = data[0];
    const char* type = kTypes[settings & 3];
    bool utf8 = (settings & 4) != 0;
    bool small = (settings & 8) != 0;
    if (settings & 16)
        setenv("NO_COLOR", "1", 1);
    else
        unsetenv("NO_COLOR");
    if (settings & 32)
        setenv("TMUX", "/tmp/tmux-0/default,1,0", 1);
    else
        unsetenv("TMUX");
    setenv("LINES", small ? "24" : "25", 1);
    setenv("COLUMNS", "80", 1);
    require(std::setlocale(LC_ALL, utf8 ? "C.UTF-8" : "C") != nullptr);

    static FILE* out = std::tmpfile();
    static FILE* in = std::fopen("/dev/null", "r");
    require(out && in);
    if (!displayOpen(out, in, type)) return 0;

    TextScreen screen;
    TextPage& page = screen.pages[0];
    page.row = 1 + data[1] % kRows;
    page.col = 1 + data[2] % kCols;
    page.wrapPending = (data[1] & 0x80) != 0;
    screen.cursorVisible = (data[2] & 0x80) != 0;
    size_t at = 3;
    for (int r = 0; r < kRows && at + 1 < size; ++r)
        for (int c = 0; c < kCols && at + 1 < size; ++c, at += 2)
            page.cells[r][c] = Cell{data[at], static_cast<uint8_t>(data[at + 1] & 15)};
    screen.changes = 1;
    displayDraw(screen, false);
    for (; at + 2 < size; at += 3) {
        page.cells[data[at] % kRows][data[at + 1] % kCols].ch = data[at + 2];
        ++screen.changes;
    }
    displayDraw(screen, false);
    displayStop();
    checkOutput(takeOutput(out), utf8);
    return 0;
}
