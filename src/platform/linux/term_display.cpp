// The visible text page on the terminal, drawn with ncursesw. Every cell goes out as the
// glyph of its code-page-437 code in the terminal's own character set (a frame character
// the set lacks from the terminal's line-drawing set, a letter it lacks as "?"), so no byte
// of program text reaches the terminal raw and a file cannot send escape sequences.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"
#include "platform/linux/linux.h"
#include "platform/pc/video.h"

namespace {

// PC colour order (blue first) to the terminal's (red first).
constexpr short kTerminalColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                      COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct Display {
    SCREEN* screen = nullptr;
    FILE* out = nullptr;
    bool up = false;
    bool haveOriginal = false;
    bool colours = false;
    bool sixteenColours = false;
    bool tooSmall = false;
    bool drawnOnce = false;
    uint64_t drawnChanges = 0;
    int drawnPage = -1;
    std::array<std::array<Cell, kCols>, kRows> shown{};
    std::array<std::array<bool, kCols>, kRows> valid{};
    termios original{};
} d;

// Frame and block characters by the letter of the VT100 line-drawing set that draws them,
// and the plain character that stands for them where there is none.
struct LineDrawing {
    char32_t glyph;
    char acs;
    char plain;
};
constexpr LineDrawing kLineDrawing[] = {
    {U'─', 'q', '-'}, {U'│', 'x', '|'}, {U'┌', 'l', '+'}, {U'┐', 'k', '+'}, {U'└', 'm', '+'},
    {U'┘', 'j', '+'}, {U'├', 't', '+'}, {U'┤', 'u', '+'}, {U'┬', 'w', '+'}, {U'┴', 'v', '+'},
    {U'┼', 'n', '+'}, {U'═', 'q', '='}, {U'║', 'x', '|'}, {U'╔', 'l', '+'}, {U'╗', 'k', '+'},
    {U'╚', 'm', '+'}, {U'╝', 'j', '+'}, {U'╠', 't', '+'}, {U'╣', 'u', '+'}, {U'╦', 'w', '+'},
    {U'╩', 'v', '+'}, {U'╬', 'n', '+'}, {U'╒', 'l', '+'}, {U'╓', 'l', '+'}, {U'╕', 'k', '+'},
    {U'╖', 'k', '+'}, {U'╘', 'm', '+'}, {U'╙', 'm', '+'}, {U'╛', 'j', '+'}, {U'╜', 'j', '+'},
    {U'╞', 't', '+'}, {U'╟', 't', '+'}, {U'╡', 'u', '+'}, {U'╢', 'u', '+'}, {U'╤', 'w', '+'},
    {U'╥', 'w', '+'}, {U'╧', 'v', '+'}, {U'╨', 'v', '+'}, {U'╪', 'n', '+'}, {U'╫', 'n', '+'},
    {U'░', 'h', '#'}, {U'▒', 'a', '#'}, {U'▓', 'a', '#'}, {U'█', '0', '#'}, {U'▄', '0', '#'},
    {U'▌', '0', '#'}, {U'▐', '0', '#'}, {U'▀', '0', '#'}, {U'·', '~', '.'}, {U'∙', '~', '.'},
    {U'°', 'f', 'o'}, {U'±', 'g', '+'}, {U'≤', 'y', '<'}, {U'≥', 'z', '>'}, {U'π', '{', 'p'},
    {U'£', '}', 'L'}, {U'←', ',', '<'}, {U'→', '+', '>'}, {U'↑', '-', '^'}, {U'↓', '.', 'v'},
};

const LineDrawing* lineDrawingOf(char32_t g) {
    for (const LineDrawing& l : kLineDrawing)
        if (l.glyph == g) return &l;
    return nullptr;
}

// Whether the terminal's character set has the character.
bool representable(wchar_t g) {
    char buf[MB_LEN_MAX];
    std::mbstate_t state{};
    return std::wcrtomb(buf, g, &state) != static_cast<size_t>(-1);
}

// The glyph of a code as the terminal's character set has it: 0 when it lacks it.
wchar_t shownGlyph(uint8_t code) {
    wchar_t g = static_cast<wchar_t>(cp437Glyph(code));
    if (!representable(g)) return 0;
    if (!std::iswprint(static_cast<wint_t>(g)) || ::wcwidth(g) != 1) return L'?';
    return g;
}

wchar_t glyphOf(uint8_t code) {
    if (wchar_t g = shownGlyph(code)) return g;
    const LineDrawing* l = lineDrawingOf(cp437Glyph(code));
    return static_cast<wchar_t>(l ? l->plain : '?');
}

// The characters of bytes 128..255 in the terminal's character set, when that set has one
// byte a character and is not UTF-8; empty otherwise.
std::vector<char32_t> singleByteCharacters() {
    const char* codeset = nl_langinfo(CODESET);
    if (!codeset || std::strcmp(codeset, "UTF-8") == 0 || MB_CUR_MAX != 1) return {};
    std::vector<char32_t> table(128, 0);
    iconv_t cd = iconv_open("UTF-32LE", codeset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return table;
    for (int b = 128; b < 256; ++b) {
        char in = static_cast<char>(b);
        unsigned char outBytes[4] = {};
        char* ip = &in;
        char* op = reinterpret_cast<char*>(outBytes);
        size_t inLeft = 1, outLeft = sizeof outBytes;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &ip, &inLeft, &op, &outLeft) != static_cast<size_t>(-1) && outLeft == 0)
            table[b - 128] = static_cast<char32_t>(outBytes[0] | outBytes[1] << 8 |
                                                   outBytes[2] << 16 | outBytes[3] << 24);
    }
    iconv_close(cd);
    return table;
}

bool noColourWanted() {
    const char* v = std::getenv("NO_COLOR");
    return v && *v;
}

void setColours() {
    d.colours = !noColourWanted() && has_colors() && start_color() == OK;
    if (!d.colours) return;
    d.sixteenColours = COLORS >= 16 && COLOR_PAIRS > 16;
    for (short c = 0; c < (d.sixteenColours ? 16 : 8); ++c) {
        short fg = kTerminalColour[c & 7];
        if (c >= 8) fg = static_cast<short>(fg + 8);
        init_pair(static_cast<short>(c + 1), fg, COLOR_BLACK);
    }
}

// On an 8-colour terminal the bright half is the normal colour drawn bold. Without colour
// (NO_COLOR, or a terminal that has none) what colour marks still shows: a bright colour,
// as the accent of changed values, modes and prompts is, is bold, and a dark colour other
// than grey is reversed.
void cellStyle(uint8_t colour, attr_t& attrs, short& pair) {
    colour &= 15;
    attrs = A_NORMAL;
    pair = 0;
    if (d.colours) pair = static_cast<short>((d.sixteenColours ? colour : colour & 7) + 1);
    if (colour >= 8 && !d.sixteenColours) attrs |= A_BOLD;
    if (!d.colours && colour >= 1 && colour <= 6) attrs |= A_REVERSE;
}

void drawCell(int row, int col, const Cell& cell) {
    attr_t attrs;
    short pair;
    cellStyle(cell.colour, attrs, pair);
    wchar_t text[2] = {shownGlyph(cell.ch), L'\0'};
    if (!text[0]) {
        const LineDrawing* l = lineDrawingOf(cp437Glyph(cell.ch));
        if (l) {
            mvaddch(row - 1, col - 1, NCURSES_ACS(l->acs) | attrs | COLOR_PAIR(pair));
            return;
        }
        text[0] = L'?';
    }
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvadd_wch(row - 1, col - 1, &cc);
}

void forgetShown() {
    for (auto& r : d.valid)
        r.fill(false);
    d.drawnOnce = false;
}

void takeNewSize() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resizeterm(ws.ws_row, ws.ws_col);
    clear();
    forgetShown();
}

// Lines of at most `width` characters, broken between words; a word longer than a line
// is cut.
std::vector<std::string> wrapWords(const std::string& text, size_t width) {
    std::vector<std::string> wrapped;
    std::string line;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(pos, end - pos);
        pos = end + 1;
        if (word.empty()) continue;
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            wrapped.push_back(line);
            line.clear();
        }
        while (word.size() > width) {
            wrapped.push_back(word.substr(0, width));
            word.erase(0, width);
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) wrapped.push_back(line);
    return wrapped;
}

// tmux's status line and screen's caption take a row of a 25-row window. The mode that
// makes Alt arrive as Esc and the key reaches the multiplexer, not the terminal around it.
std::string multiplexerAdvice() {
    auto outerXterm = [](const char* multiplexer) {
        return std::string(" When ") + multiplexer +
               " runs in xterm, Alt arrives as the eighth bit (Alt+E types a letter instead of "
               "erasing) unless xterm's own resource XTerm*metaSendsEscape: true is set (in "
               "~/.Xresources), or another terminal holds " + multiplexer + ".";
    };
    if (std::getenv("TMUX"))
        return " Inside tmux: set -g status off (or give the window 26 rows); also set -sg "
               "escape-time 10, and a prefix other than C-b, which is BK here." +
               outerXterm("tmux");
    if (std::getenv("STY"))
        return " Inside GNU screen: turn the caption and hardstatus lines off (or give the "
               "window 26 rows); also set maptimeout 10." +
               outerXterm("screen");
    return "";
}

void drawTooSmall() {
    char size[160];
    std::snprintf(size, sizeof size,
                  "VORN needs a terminal of at least 80 x 25 characters; this one is %d x %d. "
                  "Please make it larger.",
                  COLS, LINES);
    erase();
    int row = 0;
    for (const std::string& line :
         wrapWords(size + multiplexerAdvice(), static_cast<size_t>(COLS > 0 ? COLS : 1))) {
        if (row >= LINES) break;
        mvaddnstr(row++, 0, line.c_str(), COLS);
    }
    curs_set(0);
    refresh();
}

// The cursor where the next character will go, a pending wrap included.
void placeCursor(const TextScreen& s) {
    const TextPage& p = s.pages[s.visiblePage & 1];
    int row = p.row;
    int col = p.col;
    if (p.wrapPending && row < kRows) {
        row = row < kScrollRows ? row + 1 : kScrollRows;
        col = 1;
    }
    move(row - 1, col - 1);
    curs_set(s.cursorVisible ? 1 : 0);
}

std::string capability(const char* name) {
    char* s = tigetstr(name);
    return s && s != reinterpret_cast<char*>(-1) ? s : "";
}

// xterm's meta-sends-escape, saved first and restored after, where the terminal can save
// its private modes; switched off after, where it cannot.
constexpr char kMetaSendsEscapeOn[] = "\x1b[?1036s\x1b[?1036h";
constexpr char kMetaSendsEscapeBack[] = "\x1b[?1036l\x1b[?1036r";

// The modes that make every key unambiguous: keypad transmit (the editing and cursor keys
// send what the description says) and Alt as an Esc before the key, not the eighth bit.
std::string enterSequence() {
    return capability("smkx") + kMetaSendsEscapeOn;
}

// Everything back as the terminal had it: the modes, colours, cursor and the normal screen.
std::string leaveSequence() {
    std::string seq = capability("rmkx") + kMetaSendsEscapeBack;
    for (const char* cap : {"sgr0", "cnorm", "rmcup"})
        seq += capability(cap);
    return seq + "\r\n";
}

// Written between drawings, when curses holds nothing back, straight to the terminal.
void writeRaw(const std::string& bytes) {
    if (!d.out) return;
    std::fflush(d.out);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fileno(d.out), bytes.data() + done, bytes.size() - done);
        if (n <= 0 && errno != EINTR) return;
        if (n > 0) done += static_cast<size_t>(n);
    }
}

} // namespace

bool displayOpen(FILE* out, FILE* in, const char* termName) {
    d.screen = newterm(termName, out, in);
    if (!d.screen) return false;
    set_term(d.screen);
    // A terminal that cannot place the cursor cannot show the screen.
    if (capability("cup").empty()) {
        endwin();
        delscreen(d.screen);
        d.screen = nullptr;
        return false;
    }
    d.out = out;
    d.up = true;
    setColours();
    return true;
}

bool displayStart() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "VORN runs in a terminal: standard input and output must be one.\n");
        return false;
    }
    d.haveOriginal = tcgetattr(STDIN_FILENO, &d.original) == 0;
    if (!displayOpen(stdout, stdin, nullptr)) {
        const char* term = std::getenv("TERM");
        std::fprintf(stderr,
                     "VORN cannot use the terminal type \"%s\". Set TERM to the type of this "
                     "terminal, for example xterm-256color or tmux-256color.\n",
                     term ? term : "");
        return false;
    }
    typeahead(-1); // a key arriving must not cut a screen update short

    // Ctrl+C, Ctrl+Z, Ctrl+\ and Ctrl+S/Q are keys of the program, never signals or flow
    // control, and CR arrives as CR.
    termios t{};
    if (tcgetattr(STDIN_FILENO, &t) == 0) {
        t.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | IEXTEN);
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
        def_prog_mode();
    }
    // After the first drawing, which sets the cursor keys to curses' idea of them.
    clear();
    refresh();
    writeRaw(enterSequence());
    forgetShown();
    return true;
}

const termios& displayOriginalModes() {
    return d.original;
}

std::string displayLeaveSequence() {
    return d.up ? leaveSequence() : "";
}

std::string displayEnterSequence() {
    return d.up ? enterSequence() : "";
}

keys::Description displayKeyDescription() {
    keys::Description desc;
    if (!d.up) return desc;
    for (const std::string& name : keys::descriptionNames()) {
        std::string bytes = capability(name.c_str());
        if (!bytes.empty()) desc.strings.push_back({name, bytes});
    }
    desc.highBytes = singleByteCharacters();
    return desc;
}

bool displayTooSmall() {
    return d.up && d.tooSmall;
}

void displayRetake() {
    if (!d.up) return;
    reset_prog_mode();
    clearok(curscr, TRUE);
    clear();
    refresh();
    writeRaw(capability("smcup") + enterSequence());
    forgetShown();
}

void displayDraw(const TextScreen& s, bool resized) {
    if (!d.up) return;
    if (resized) takeNewSize();
    int page = s.visiblePage & 1;
    if (!resized && d.drawnOnce && s.changes == d.drawnChanges && page == d.drawnPage) return;
    d.drawnChanges = s.changes;
    d.drawnPage = page;
    d.drawnOnce = true;
    if (LINES < kRows || COLS < kCols) {
        d.tooSmall = true;
        drawTooSmall();
        return;
    }
    if (d.tooSmall) {
        d.tooSmall = false;
        clear();
        forgetShown();
        d.drawnOnce = true;
    }
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
            const Cell& cell = s.at(page, r, c);
            if (d.valid[r - 1][c - 1] && d.shown[r - 1][c - 1] == cell) continue;
            drawCell(r, c, cell);
            d.shown[r - 1][c - 1] = cell;
            d.valid[r - 1][c - 1] = true;
        }
    }
    placeCursor(s);
    refresh();
}

void displayBell() {
    if (d.up) beep();
}

std::string displayFinalText(const TextScreen& s) {
    std::string out;
    std::string pendingBlankRows;
    for (int r = 1; r <= kRows; ++r) {
        std::string line;
        int last = 0;
        for (int c = 1; c <= kCols; ++c)
            if (s.at(s.visiblePage & 1, r, c).ch != ' ' && s.at(s.visiblePage & 1, r, c).ch != 0 &&
                s.at(s.visiblePage & 1, r, c).ch != 255)
                last = c;
        for (int c = 1; c <= last; ++c) {
            wchar_t g = glyphOf(s.at(s.visiblePage & 1, r, c).ch);
            char buf[MB_LEN_MAX];
            std::mbstate_t state{};
            size_t n = std::wcrtomb(buf, g, &state);
            line.append(n == static_cast<size_t>(-1) ? std::string("?") : std::string(buf, n));
        }
        if (line.empty()) {
            pendingBlankRows += "\n";
        } else {
            out += pendingBlankRows + line + "\n";
            pendingBlankRows.clear();
        }
    }
    return out;
}

void displaySuspend() {
    if (!d.up) return;
    writeRaw(capability("rmkx") + kMetaSendsEscapeBack);
    endwin();
    if (d.haveOriginal) tcsetattr(STDIN_FILENO, TCSANOW, &d.original);
}

void displayStop() {
    if (!d.up) return;
    displaySuspend();
    delscreen(d.screen);
    d = Display{};
}
