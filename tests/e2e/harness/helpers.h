// Helper programs beside the program under test: a process with its own environment that
// ends with its scope, and a private sound server (PulseAudio, or PipeWire with its
// PulseAudio service) with a null sink for the sidetone.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

// In a child after fork: the environment's variables set over the inherited ones, then the
// program run (found on PATH when `searchPath`); 127 when it cannot be.
[[noreturn]] void execWith(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env, bool searchPath);

// A UDP port on the loopback that nobody holds right now: the system picks it for a moment.
int freeUdpPort();

// How a thread is scheduled, from its stat line (fields 40 and 41, counted from after the
// name, which may hold spaces and parentheses); policy -1 where the thread cannot be read.
struct Scheduling {
    int policy = -1;
    int priority = 0;
};
Scheduling schedulingOf(pid_t pid, pid_t tid);
// A policy as ps names it: FIFO, RR, or OTHER for the rest.
const char* policyName(int policy);

class HelperProcess {
  public:
    // Standard input from /dev/null, standard output to `output`, diagnostics dropped.
    HelperProcess(const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& env,
                  const std::string& output = "/dev/null");
    ~HelperProcess() { stop(); }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;
    bool running();
    pid_t pid() const { return pid_; }
    void stop(int sig = 15); // that signal, then SIGKILL after a second
  private:
    pid_t pid_ = -1;
};

// Runs a helper program to its end; its exit status, or -1.
int runToEnd(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);

enum class SoundKind { PulseAudio, PipeWire };

// A sound server of the test's own in `folder`, found through env(): PulseAudio, or
// PipeWire with pipewire-pulse and WirePlumber on a session bus of its own, each serving
// the PulseAudio interface with a null sink "vorn_sink" as the default. up() is false where
// none can be started (the server is not installed, for example).
class SoundServer {
  public:
    explicit SoundServer(const std::string& folder, SoundKind kind = SoundKind::PulseAudio);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;
    bool up() const { return up_; }
    const char* name() const { return kind_ == SoundKind::PipeWire ? "PipeWire" : "PulseAudio"; }
    const std::map<std::string, std::string>& env() const { return env_; }
    // An idle null sink sleeps on a long timer, as a sound card's sink does not; a silent
    // stream keeps it awake while it lives.
    std::unique_ptr<HelperProcess> keepAwake() const;
    // What the sink plays, as raw 16-bit mono samples at `rate` into `path`, until stopped
    // (SIGINT lets it write out what it holds).
    std::unique_ptr<HelperProcess> record(const std::string& path, int rate) const;
    // The server's processes killed at once, as in a crash; then started again as before,
    // true once it serves the sink.
    void kill();
    bool restart();
    std::vector<pid_t> pids() const;  // the server's processes

  private:
    bool launch();
    SoundKind kind_;
    std::string home_, runtime_;
    std::map<std::string, std::string> env_;
    std::unique_ptr<HelperProcess> bus_;
    std::vector<std::unique_ptr<HelperProcess>> servers_;
    bool up_ = false;
};

// The system bus of a desktop session, private to its owner: its own socket in `folder`,
// the installed services' policies; polkit with a rule that allows `user` RealtimeKit's
// actions (what an active login session has by default); RealtimeKit without its canary
// thread, which fails on virtual machines. Root only. Everything stops, and the rule goes,
// with the scope.
class DesktopServices {
  public:
    DesktopServices(const std::string& folder, const std::string& user);
    ~DesktopServices();
    DesktopServices(const DesktopServices&) = delete;
    DesktopServices& operator=(const DesktopServices&) = delete;
    // DBUS_SYSTEM_BUS_ADDRESS for a program that is to find them.
    std::map<std::string, std::string> env() const { return {{"DBUS_SYSTEM_BUS_ADDRESS", address_}}; }
    bool ready() const;  // until both services have their names on the bus, or 5 s
    void stopRealtimeKit();
    // The installed programs, empty when all are there; else what is missing.
    static std::string missing();

  private:
    bool hasOwner(const char* name) const;
    std::string address_, rule_;
    std::unique_ptr<HelperProcess> bus_, polkit_, rtkit_;
};

// An ordinary user of the tests' own (created when absent); false when it cannot be.
bool ensureUser(const std::string& name);

// What every benchmark is told: the build folder (--build) and the stand-in library
// (--standin), made absolute, since the program runs in a folder of its own. `other` takes
// each of the benchmark's own options by its name and value.
struct BenchPaths {
    std::string buildDir = "build";
    std::string standin;
};
void takeBenchOptions(int argc, char** argv, BenchPaths& paths,
                      const std::function<void(const std::string&, const char*)>& other);

} // namespace e2e
