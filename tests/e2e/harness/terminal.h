// A built program running in a pseudo-terminal, its screen seen through libvterm: type as
// a person would, wait for what the screen shows, read cells with their colours.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// Path of a built program, e.g. "vorn40e"; the tests are compiled with the build folder.
#ifdef VORN_BUILD_DIR
inline std::string program(const std::string& name) {
    return std::string(VORN_BUILD_DIR) + "/" + name;
}
// The programs of that folder carry the address and undefined-behaviour sanitizers.
constexpr bool kProgramsSanitized = VORN_PROGRAMS_SANITIZED;
#endif
std::string scratchFolder(); // a fresh empty folder for one test
// A time the test waits at most for the program, stretched by VORN_E2E_TIME_SCALE (the
// sanitized programs run several times slower); bounds that a test is about are not.
int scaledMs(int ms);

class Terminal {
  public:
    Terminal(const std::vector<std::string>& argv,
             const std::map<std::string, std::string>& env = {}, const std::string& cwd = "",
             int rows = 25, int cols = 80);
    ~Terminal(); // ends the program if it still runs
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void type(const std::string& bytes); // bytes as a keyboard would send them
    void text(const std::string& utf8);  // printable text, a little time between keys
    // Named keys with the bytes an xterm sends: "F1".."F12", "S-F1".."S-F12", "Up", "Down",
    // "Left", "Right", "Home", "End", "PgUp", "PgDn", "Ins", "Del", "Esc", "Enter", "BSpace",
    // "Tab", "M-a".."M-z" (Alt+letter), "C-a".."C-z" (Ctrl+letter), "M-F1".."M-F10".
    void key(const std::string& name);

    bool waitFor(const std::string& utf8, int timeoutMs = 5000); // until the screen shows it
    bool waitForRow(int row, const std::string& utf8Prefix, int timeoutMs = 5000);
    bool waitUntil(const std::function<bool()>& ready, int timeoutMs = 5000);
    void settle(int quietMs = 200); // read output until the program is quiet that long

    std::string row(int r); // UTF-8 text of row r (1-based), trailing blanks kept
    std::string screenText();
    // Foreground of a cell as a PC colour 0..15 (the terminal's colour order translated
    // back, bold on the low eight counted as bright), -1 for the terminal's default.
    int fg(int r, int c);
    int cursorRow();
    int cursorCol();
    bool cursorVisible() const;
    std::string title() const; // the window title the program's output has set, if any
    bool ttyModes(termios& out) const; // the pseudo-terminal's current modes
    void resize(int rows, int cols);

    pid_t pid() const { return pid_; }
    // The process that the program in the terminal (a shell) started last, -1 for none.
    pid_t childPid() const;
    void signal(int sig);
    void closeTerminal(); // the terminal window goes away: the pty's master side closes
    int waitExit(int timeoutMs = 5000); // exit status (or 128 + signal), -1 on timeout
    bool running();

    // The usual way out when no log is kept: Esc, "Y", Enter, one more key; the exit status.
    int leave(int timeoutMs = 10000);

  private:
    struct Impl;
    Impl* impl_;
    pid_t pid_ = -1;
};

} // namespace e2e
