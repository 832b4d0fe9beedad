/*
 * Runs a program on a pseudo-terminal and feeds its output to a libvterm screen that tests can
 * read. Output reaches that screen only through Impl::pump, which the waiting and exit methods and
 * the paced typing call; row, fg and the cursor methods show the state as of the last pump. The
 * same pumping keeps the program from blocking on a full terminal buffer. Whichever of running and
 * waitExit reaps the child stores its status in Impl, because waitpid yields it only once.
 */
#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "helpers.h"

namespace e2e {

namespace {

// The bytes an xterm sends for the named keys (normal cursor mode).
const std::map<std::string, std::string>& namedKeys() {
    static const std::map<std::string, std::string> keys = [] {
        std::map<std::string, std::string> k = {
            {"Up", "\x1b[A"},      {"Down", "\x1b[B"},    {"Right", "\x1b[C"},
            {"Left", "\x1b[D"},    {"Home", "\x1b[H"},    {"End", "\x1b[F"},
            {"Ins", "\x1b[2~"},    {"Del", "\x1b[3~"},    {"PgUp", "\x1b[5~"},
            {"PgDn", "\x1b[6~"},   {"Esc", "\x1b"},       {"Enter", "\r"},
            {"BSpace", "\x7f"},    {"Tab", "\t"},         {"F1", "\x1bOP"},
            {"F2", "\x1bOQ"},      {"F3", "\x1bOR"},      {"F4", "\x1bOS"},
            {"S-F1", "\x1b[1;2P"}, {"S-F2", "\x1b[1;2Q"}, {"S-F3", "\x1b[1;2R"},
            {"S-F4", "\x1b[1;2S"}, {"M-F1", "\x1b[1;3P"}, {"M-F2", "\x1b[1;3Q"},
            {"M-F3", "\x1b[1;3R"}, {"M-F4", "\x1b[1;3S"},
        };
        // The codes for F5 to F12 are not consecutive, hence the table: i = 0 gives F5 as ESC
        // [15~, i = 1 gives F6 as ESC [17~, and i = 7 gives F12 as ESC [24~.
        const int tilde[] = {15, 17, 18, 19, 20, 21, 23, 24};
        for (int i = 0; i < 8; ++i) {
            std::string n = std::to_string(i + 5);
            std::string code = std::to_string(tilde[i]);
            k["F" + n] = "\x1b[" + code + "~";
            k["S-F" + n] = "\x1b[" + code + ";2~";
            if (i + 5 <= 10) k["M-F" + n] = "\x1b[" + code + ";3~";
        }
        for (char c = 'a'; c <= 'z'; ++c) {
            k[std::string("M-") + c] = std::string("\x1b") + c;
            // Ctrl maps a letter to its place in the alphabet, so C-c is byte 3. C-i and C-m thus
            // send the same bytes as Tab and Enter.
            k[std::string("C-") + c] = std::string(1, static_cast<char>(c - 'a' + 1));
        }
        return k;
    }();
    return keys;
}

// Deadlines use the monotonic clock, so setting the system time during a test neither shortens nor
// lengthens a wait.
long long nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Appends one code point as one to four bytes. U+00E9 takes the second branch: 0xE9 >> 6 is 3,
// giving C3, and the low six bits are 0x29, giving A9.
void appendUtf8(std::string& out, uint32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// Terminal colour numbers (red first) back to the PC's (blue first).
int pcColourOf(int terminalIndex) {
    // The low three bits are looked up and the bright bit is carried over: terminal 1 (red)
    // becomes 4, and 9 (bright red) becomes 12. Numbers outside 0..15 pass through unchanged.
    static const int pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (terminalIndex < 0 || terminalIndex > 15) return terminalIndex;
    return pc[terminalIndex & 7] + (terminalIndex & 8);
}

std::vector<std::string> scratchFolders;

void removeScratchFolders() {
    for (const std::string& f : scratchFolders) {
        // With an error code remove_all reports failure without a filesystem exception, which must
        // not escape from an exit handler; one folder that can't be removed doesn't stop the rest.
        std::error_code ec;
        std::filesystem::remove_all(f, ec);
    }
}

} // namespace

std::string scratchFolder() {
    char tmpl[] = "/tmp/vorn-e2e-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    // An empty list means this is the first folder, so the handler is registered once and later
    // removes them all.
    if (scratchFolders.empty()) std::atexit(removeScratchFolders);
    scratchFolders.push_back(tmpl);
    return tmpl;
}

struct Terminal::Impl {
    int master = -1;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    bool cursorVisible = true;
    bool exited = false;
    int status = -1;

    std::string title;

    // libvterm calls this while pump feeds it bytes; user is the Impl that the constructor
    // registered.
    static int setTermProp(VTermProp prop, VTermValue* val, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE)
            static_cast<Impl*>(user)->cursorVisible = val->boolean;
        if (prop == VTERM_PROP_TITLE && val->string)
            static_cast<Impl*>(user)->title = val->string;
        return 1;
    }

    // Reads what the program has written, waiting up to timeoutMs for the first bytes.
    // Returns false when nothing came.
    bool pump(int timeoutMs) {
        if (master < 0) return false;
        pollfd p{master, POLLIN, 0};
        // A timeout and a poll error both count as nothing read, so callers see just a false.
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        bool got = false;
        for (;;) {
            char buf[8192];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                vterm_input_write(vt, buf, static_cast<size_t>(n));
                got = true;
                pollfd again{master, POLLIN, 0};
                // More output is taken only if it is there already: timeoutMs applies to the first
                // bytes, and the rest of a burst is read without waiting.
                if (poll(&again, 1, 0) > 0) continue;
            }
            break;
        }
        return got;
    }

    // The master is non-blocking, so a write may take part of the bytes or none. The loop goes on
    // from where it stopped; an error other than EINTR or EAGAIN drops the remainder silently.
    void writeAll(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
                return;
            } else {
                pump(5); // the program is busy: keep its output flowing meanwhile
            }
        }
    }
};

Terminal::Terminal(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env, const std::string& cwd, int rows,
                   int cols)
    : impl_(new Impl) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    // The size is passed to forkpty so that the program finds it already set when it first asks.
    pid_ = forkpty(&impl_->master, nullptr, nullptr, &ws);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        // _exit skips the exit handlers inherited from the test process; a plain exit here could
        // run removeScratchFolders and delete folders the tests still use.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1); // the terminal's character set, unless a test names one
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        unsetenv("TMUX");
        execWith(argv, env, false);
    }
    // Without this, the read in pump and the write in writeAll could hang the test.
    fcntl(impl_->master, F_SETFL, fcntl(impl_->master, F_GETFL) | O_NONBLOCK);
    impl_->vt = vterm_new(rows, cols);
    vterm_set_utf8(impl_->vt, 1);
    impl_->screen = vterm_obtain_screen(impl_->vt);
    // Static because libvterm keeps the pointer, not a copy of the table.
    static const VTermScreenCallbacks callbacks = {
        nullptr, nullptr, nullptr, &Impl::setTermProp, nullptr, nullptr, nullptr, nullptr,
    };
    vterm_screen_set_callbacks(impl_->screen, &callbacks, impl_);
    vterm_screen_enable_altscreen(impl_->screen, 1);
    vterm_screen_reset(impl_->screen, 1);
}

Terminal::~Terminal() {
    // The program gets a chance to end by itself before SIGKILL. Both waits still pump into the
    // emulator, so it and impl_ are freed only afterwards.
    if (running()) {
        ::kill(pid_, SIGTERM);
        if (waitExit(3000) < 0) {
            ::kill(pid_, SIGKILL);
            waitExit(3000);
        }
    }
    if (impl_->master >= 0) close(impl_->master);
    vterm_free(impl_->vt);
    delete impl_;
}

void Terminal::type(const std::string& bytes) {
    impl_->writeAll(bytes);
}

void Terminal::text(const std::string& utf8) {
    // The lead byte tells the length of each character, so that its bytes go out in one piece:
    // 0xC3 starts two bytes, 0xE2 three.
    for (size_t i = 0; i < utf8.size();) {
        size_t n = 1;
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        impl_->writeAll(utf8.substr(i, n));
        i += n;
        impl_->pump(30); // about a typist's pace, and whatever the program shows meanwhile
    }
}

void Terminal::key(const std::string& name) {
    auto it = namedKeys().find(name);
    if (it == namedKeys().end()) throw std::invalid_argument("unknown key name " + name);
    impl_->writeAll(it->second);
    // A lone Esc is only told from a sequence by the quiet after it.
    if (name == "Esc") {
        // pump returns as soon as output arrives, so it is repeated until the full 60 ms are over.
        long long until = nowMs() + 60;
        while (nowMs() < until)
            impl_->pump(static_cast<int>(until - nowMs()));
    }
}

bool Terminal::waitFor(const std::string& utf8, int timeoutMs) {
    // screenText ends each row with a newline, so text that wraps onto the next row is not found.
    // Text already on the screen matches at once.
    return waitUntil([&] { return screenText().find(utf8) != std::string::npos; }, timeoutMs);
}

bool Terminal::waitForRow(int r, const std::string& utf8Prefix, int timeoutMs) {
    return waitUntil([&] { return row(r).compare(0, utf8Prefix.size(), utf8Prefix) == 0; },
                     timeoutMs);
}

int scaledMs(int ms) {
    // Read once per process. A scale of 4 turns 5000 ms into 20000; values below 1, and text atof
    // can't parse, leave times as they are.
    static const double scale = [] {
        const char* v = std::getenv("VORN_E2E_TIME_SCALE");
        double f = v ? std::atof(v) : 1.0;
        return f >= 1.0 ? f : 1.0;
    }();
    return static_cast<int>(ms * scale);
}

bool Terminal::waitUntil(const std::function<bool()>& ready, int timeoutMs) {
    long long end = nowMs() + scaledMs(timeoutMs);
    for (;;) {
        // Tested before the deadline, so the condition is checked at least once even with a
        // timeout of 0.
        if (ready()) return true;
        long long left = end - nowMs();
        if (left <= 0) return false;
        // Slices of at most 50 ms let conditions that don't depend on output, such as marks in a
        // trace file, be noticed while the program is silent.
        impl_->pump(static_cast<int>(std::min<long long>(left, 50)));
    }
}

int Terminal::leave(int timeoutMs) {
    key("Esc");
    // A dialogue that never shows gives -1, the same result as a program that doesn't exit in
    // time.
    if (!waitFor("Do you want to leave VORN ?", timeoutMs)) return -1;
    text("y");
    key("Enter");
    settle(100);
    text("x");
    return waitExit(timeoutMs);
}

void Terminal::settle(int quietMs) {
    // Each burst of output starts the quiet period anew, so there is no overall limit; quietMs is
    // not scaled.
    while (impl_->pump(quietMs)) {
    }
}

std::string Terminal::row(int r) {
    int rows, cols;
    vterm_get_size(impl_->vt, &rows, &cols);
    std::string out;
    if (r < 1 || r > rows) return out;
    for (int c = 0; c < cols; ++c) {
        VTermScreenCell cell;
        vterm_screen_get_cell(impl_->screen, VTermPos{r - 1, c}, &cell);
        if (cell.width == 0) continue;
        // A cell never written to has no character; a space in its place keeps later text in its
        // column.
        if (cell.chars[0] == 0)
            out += ' ';
        else
            for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k]; ++k)
                appendUtf8(out, cell.chars[k]);
    }
    return out;
}

std::string Terminal::screenText() {
    int rows, cols;
    vterm_get_size(impl_->vt, &rows, &cols);
    std::string out;
    for (int r = 1; r <= rows; ++r)
        out += row(r) + "\n";
    return out;
}

int Terminal::fg(int r, int c) {
    VTermScreenCell cell;
    vterm_screen_get_cell(impl_->screen, VTermPos{r - 1, c - 1}, &cell);
    // Direct RGB colours also give -1, since they have no index to translate.
    if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) || !VTERM_COLOR_IS_INDEXED(&cell.fg)) return -1;
    int index = cell.fg.indexed.idx;
    // Bold 3 becomes 11, which pcColourOf turns into 14.
    if (cell.attrs.bold && index < 8) index += 8;
    return pcColourOf(index);
}

int Terminal::cursorRow() {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
    return pos.row + 1;
}

int Terminal::cursorCol() {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
    return pos.col + 1;
}

bool Terminal::cursorVisible() const {
    return impl_->cursorVisible;
}

std::string Terminal::title() const {
    return impl_->title;
}

void Terminal::resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    // The emulator and the kernel each keep a size; both must change, or the program would draw
    // for a screen other than the one being read.
    vterm_set_size(impl_->vt, rows, cols);
    ioctl(impl_->master, TIOCSWINSZ, &ws); // the kernel sends the program SIGWINCH
}

bool Terminal::ttyModes(termios& out) const {
    return tcgetattr(impl_->master, &out) == 0;
}

pid_t Terminal::childPid() const {
    std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) +
                           "/children");
    // Keeps the last pid listed; an unreadable or empty list leaves -1.
    pid_t child = -1, last = -1;
    while (children >> child)
        last = child;
    return last;
}

void Terminal::signal(int sig) {
    // running reaps a finished child first, so no signal goes to a pid that the system may have
    // given to another process.
    if (running()) ::kill(pid_, sig);
}

void Terminal::closeTerminal() {
    if (impl_->master >= 0) close(impl_->master);
    // The -1 makes pump return at once and keeps the destructor from closing the descriptor again.
    impl_->master = -1;
}

int Terminal::waitExit(int timeoutMs) {
    long long end = nowMs() + scaledMs(timeoutMs);
    while (!impl_->exited) {
        int status;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            impl_->exited = true;
            // A normal exit gives its own code, a death by signal 128 plus its number: SIGTERM,
            // 15, gives 143.
            impl_->status = WIFEXITED(status)     ? WEXITSTATUS(status)
                            : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                                  : -1;
            break;
        }
        long long left = end - nowMs();
        if (left <= 0) return -1;
        // With the master closed pump doesn't wait, so this sleep keeps the loop from spinning.
        if (!impl_->pump(static_cast<int>(std::min<long long>(left, 20))) && impl_->master < 0)
            usleep(5000);
    }
    while (impl_->pump(50)) { // what it wrote last, the final screen included
    }
    return impl_->status;
}

bool Terminal::running() {
    if (impl_->exited) return false;
    int status;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        impl_->exited = true;
        impl_->status = WIFEXITED(status)     ? WEXITSTATUS(status)
                        : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                              : -1;
        return false;
    }
    return true;
}

} // namespace e2e
