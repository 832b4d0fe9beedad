// The program in a folder of its own, keying the recording serial stand-in: the folder
// with its configuration and drive A, the environment that routes the serial device to the
// stand-in, the program's terminal once started, and the keyed line read back from the
// stand-in's trace.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cw_trace.h"
#include "terminal.h"

namespace e2e {

constexpr const char* kShellPrompt = "shell$ ";

// The stand-in library the programs are started with (built beside them).
std::string standinLibrary();

class Station {
  public:
    // `config` is written as `configName` (no file when empty); the stand-in takes the
    // place of the device named for `com`, A: is the folder's "a", the sidetone is off.
    explicit Station(const std::string& config = "", const std::string& com = "COM2",
                     std::string inFolder = scratchFolder(),
                     const std::map<std::string, std::string>& moreEnv = {},
                     const std::string& configName = "VORN40E.CFG");
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;
    virtual ~Station() = default;

    std::string folder, trace, device;
    std::map<std::string, std::string> env;
    std::unique_ptr<Terminal> t; // once started

    // Starts the program in the folder with `env`; true once the screen shows `ready` (at
    // the start of `readyRow` unless 0), then reads its output until quiet for `quietMs`.
    bool start(const std::string& program = "vorn40e", const std::string& ready = "Print your CW",
               int readyRow = 0, int quietMs = 200, int timeoutMs = 5000);

    // An interactive job-control shell in the folder with `env` as `t`, its prompt
    // kShellPrompt up; true once it shows. The program is then started by typing, so that
    // it can be stopped, sent to the background and brought back as from an operator's shell.
    bool openShell();
    // The same, with `program` started from it and showing `ready`; the program's pid, or -1.
    pid_t runInShell(const std::string& program = "vorn40e", const std::string& ready = "Print your CW");

    std::vector<cwtrace::Edge> edges() const; // everything the stand-in recorded
    // What the program did to the lines after opening: the stand-in's raising of DTR and
    // RTS and the program's clearing of them are left out.
    std::vector<cwtrace::Edge> keyEdges() const;
    std::vector<cwtrace::Mark> marks(const std::string& line = "BREAK") const;
    size_t markCount(const std::string& line = "BREAK") const { return marks(line).size(); }
    // Until `count` marks in all have been keyed, then until the program has been quiet
    // `restMs`; the marks.
    std::vector<cwtrace::Mark> waitForMarks(size_t count, int timeoutMs = 15000,
                                            const std::string& line = "BREAK", int restMs = 300);
    // The line's last recorded state: true while it is held down.
    bool lineDown(const std::string& line = "BREAK") const;
    bool keyDown() const { return lineDown(); }
    bool rowHas(int r, const std::string& s) const;
};

} // namespace e2e
