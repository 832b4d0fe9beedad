// The visible text page on the terminal, drawn with ncursesw. Every cell goes out as the
// Unicode glyph of its code-page-437 code, so no byte of program text reaches the terminal
// raw and a file cannot send escape sequences.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>

#include "platform/pc/cp437.h"
#include "platform/linux/linux.h"
#include "platform/pc/video.h"

namespace {

// PC colour order (blue first) to the terminal's (red first).
constexpr short kTerminalColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                      COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct Display {
    SCREEN* screen = nullptr;
    bool up = false;
    bool colours = false;
    bool sixteenColours = false;
    bool tooSmall = false;
    bool drawnOnce = false;
    bool left = false;  // given back for a stop, to be taken again
    uint64_t drawnChanges = 0;
    int drawnPage = -1;
    std::array<std::array<Cell, kCols>, kRows> shown{};
    std::array<std::array<bool, kCols>, kRows> valid{};
    termios original{};
} d;

wchar_t glyphOf(uint8_t code) {
    wchar_t g = static_cast<wchar_t>(cp437Glyph(code));
    if (!std::iswprint(static_cast<wint_t>(g)) || ::wcwidth(g) != 1) return L'?';
    return g;
}

void setColours() {
    d.colours = has_colors() && start_color() == OK;
    if (!d.colours) return;
    d.sixteenColours = COLORS >= 16 && COLOR_PAIRS > 16;
    for (short c = 0; c < (d.sixteenColours ? 16 : 8); ++c) {
        short fg = kTerminalColour[c & 7];
        if (c >= 8) fg = static_cast<short>(fg + 8);
        init_pair(static_cast<short>(c + 1), fg, COLOR_BLACK);
    }
}

// On an 8-colour terminal the bright half is the normal colour drawn bold.
void cellStyle(uint8_t colour, attr_t& attrs, short& pair) {
    colour &= 15;
    attrs = A_NORMAL;
    pair = 0;
    if (d.colours) pair = static_cast<short>((d.sixteenColours ? colour : colour & 7) + 1);
    if (colour >= 8 && !d.sixteenColours) attrs |= A_BOLD;
}

void drawCell(int row, int col, const Cell& cell) {
    wchar_t text[2] = {glyphOf(cell.ch), L'\0'};
    attr_t attrs;
    short pair;
    cellStyle(cell.colour, attrs, pair);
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

void drawTooSmall() {
    char text[160];
    std::snprintf(text, sizeof text,
                  "VORN needs a terminal of at least 80 x 25 characters; this one is %d x %d. "
                  "Please make it larger.",
                  COLS, LINES);
    erase();
    int width = COLS > 0 ? COLS : 1;
    int row = 0;
    for (const char* p = text; *p && row < LINES; p += width, ++row) {
        mvaddnstr(row, 0, p, width);
        if (static_cast<int>(std::char_traits<char>::length(p)) <= width) break;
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

std::string leaveSequence() {
    std::string seq;
    for (const char* cap : {"sgr0", "cnorm", "rmcup"}) {
        char* s = tigetstr(cap);
        if (s && s != reinterpret_cast<char*>(-1)) seq += s;
    }
    return seq + "\r\n";
}

} // namespace

bool displayStart() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "VORN runs in a terminal: standard input and output must be one.\n");
        return false;
    }
    tcgetattr(STDIN_FILENO, &d.original);
    d.screen = newterm(nullptr, stdout, stdin);
    if (!d.screen) {
        const char* term = std::getenv("TERM");
        std::fprintf(stderr,
                     "VORN cannot use the terminal type \"%s\". Set TERM to the type of this "
                     "terminal, for example xterm-256color or tmux-256color.\n",
                     term ? term : "");
        return false;
    }
    set_term(d.screen);
    d.up = true;
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    typeahead(-1); // a key arriving must not cut a screen update short
    set_escdelay(25);
    setColours();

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
    signalsRememberTerminal(d.original, leaveSequence());
    displayEnter();
    clear();
    refresh();
    return true;
}

void displayDraw(const TextScreen& s, bool resized) {
    if (!d.up || d.left) return;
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
    if (d.up && !d.left) beep();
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

void displayLeave() {
    if (!d.up || d.left) return;
    d.left = true;
    endwin();
    tcsetattr(STDIN_FILENO, TCSANOW, &d.original);
}

// After a stop the terminal may hold anything (the shell's lines, its modes, another
// size): the program's modes are set again, the screen cleared and every cell redrawn.
void displayEnter() {
    if (!d.up) return;
    d.left = false;
    reset_prog_mode();
    clearok(curscr, TRUE);
    forgetShown();
}

void displayStop() {
    if (!d.up) return;
    displayLeave();
    d.up = false;
}
