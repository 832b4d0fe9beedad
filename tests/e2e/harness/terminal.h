// A built program running in a pseudo-terminal, its screen seen through libvterm: type as
// a person would, wait for what the screen shows, read cells with their colours.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace e2e {

std::string program(const std::string& name);  // path of a built program, e.g. "vorn40e"
std::string scratchFolder();                   // a fresh empty folder for one test

class Terminal {
public:
    Terminal(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
             const std::string& cwd = "", int rows = 25, int cols = 80);
    ~Terminal();  // ends the program if it still runs
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void type(const std::string& bytes);  // bytes as a keyboard would send them
    void text(const std::string& utf8);   // printable text, a little time between keys
    // Named keys with the bytes an xterm sends: "F1".."F12", "S-F1".."S-F12", "Up", "Down",
    // "Left", "Right", "Home", "End", "PgUp", "PgDn", "Ins", "Del", "Esc", "Enter", "BSpace",
    // "Tab", "M-a".."M-z" (Alt+letter), "C-a".."C-z" (Ctrl+letter), "M-F1".."M-F10".
    void key(const std::string& name);

    bool waitFor(const std::string& utf8, int timeoutMs = 5000);  // until the screen shows it
    bool waitForRow(int row, const std::string& utf8Prefix, int timeoutMs = 5000);
    void settle(int quietMs = 200);  // read output until the program is quiet that long

    std::string row(int r);  // UTF-8 text of row r (1-based), trailing blanks kept
    std::string screenText();
    int fg(int r, int c);  // foreground colour index of a cell, -1 for the default
    int cursorRow();
    int cursorCol();
    void resize(int rows, int cols);

    pid_t pid() const { return pid_; }
    void signal(int sig);
    int waitExit(int timeoutMs = 5000);  // exit status (or 128 + signal), -1 on timeout
    bool running();

private:
    struct Impl;
    Impl* impl_;
    pid_t pid_ = -1;
};

}  // namespace e2e
