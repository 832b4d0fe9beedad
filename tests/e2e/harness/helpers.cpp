/*
 * Starts child processes with a chosen environment and builds the private sound server and system
 * bus on top of them. HelperProcess and runToEnd fork and hand the child to execWith; SoundServer
 * and DesktopServices write configuration into a folder, start their daemons as HelperProcess
 * members and poll until these answer. What ties client to server is the environment map: the same
 * addresses go to the daemons and to the programs meant to find them. Before main, a static
 * initializer clears the operator's settings from this process, so children inherit the cleaned
 * environment plus what their map adds.
 */
#include "helpers.h"

#include <arpa/inet.h>
#include <pwd.h>
#include <sched.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace e2e {

namespace {

// The programs under test read the operator's settings from the environment: a VORN_COM2 of
// a real keying interface would key a transmitter, and a VORN_SIDETONE, NO_COLOR, LINES or a
// locale of their own would change what the tests expect to see. The tests run with none of
// them, and name in each test what it wants.
bool isOperatorSetting(const std::string& name) {
    // LANG is absent because the initializer below overwrites it rather than removing it.
    static const char* const exact[] = {"LANGUAGE", "NO_COLOR", "LINES", "COLUMNS", "ESCDELAY",
                                        "TERMINFO", "TERMINFO_DIRS", "TMUX", "STY",
                                        "PULSE_SERVER", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR"};
    for (const char* e : exact)
        if (name == e) return true;
    // rfind with position 0 can match only at the start, so this is a prefix test: VORN_COM2
    // matches, MY_VORN_COM2 does not.
    return name.rfind("VORN_", 0) == 0 || name.rfind("LC_", 0) == 0;
}

// Initialized before main, so code run from there finds the environment already settled. With the
// LC_ variables gone, LANG alone decides the locale.
const bool operatorSettingsCleared = [] {
    // Names are copied first because unsetenv rearranges the environ array, and removing entries
    // while walking it could skip some.
    std::vector<std::string> names;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq) names.emplace_back(*e, static_cast<size_t>(eq - *e));
    }
    for (const std::string& name : names)
        if (isOperatorSetting(name)) unsetenv(name.c_str());
    setenv("LANG", "C.UTF-8", 1);
    return true;
}();

} // namespace

Scheduling schedulingOf(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(in, line);
    Scheduling s;
    // The last parenthesis ends the name even when the name holds one: in "12 (a) b) S 1" the
    // search lands after "b", and two characters on stands "S", which is field 3. An unreadable
    // file gives an empty line and the default result.
    const size_t name = line.rfind(')');
    if (name == std::string::npos || name + 2 > line.size()) return s;
    std::istringstream fields(line.substr(name + 2));
    std::string field;
    // n is the field's number in the stat line, starting at 3 because the pid and the name lie
    // before the cut.
    for (int n = 3; n <= 41 && fields >> field; ++n) {
        if (n == 40) s.priority = std::atoi(field.c_str());
        if (n == 41) s.policy = std::atoi(field.c_str());
    }
    return s;
}

const char* policyName(int policy) {
    return policy == SCHED_FIFO ? "FIFO" : policy == SCHED_RR ? "RR" : "OTHER";
}

// Port 0, left by the zeroed address, asks the system to choose; getsockname then tells which port
// it took. The socket is closed before returning so that the caller can bind the port itself.
int freeUdpPort() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

void execWith(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              bool searchPath) {
    for (const auto& [k, v] : env)
        setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    // exec wants pointers to non-const char; they point into argv's strings, which stay alive
    // because this function never returns.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (searchPath)
        execvp(args[0], args.data());
    else
        execv(args[0], args.data());
    // Reached only when exec failed. _exit skips the exit handlers and stdio buffers the child
    // copied from the test process, which would otherwise run or be written twice.
    _exit(127);
}

HelperProcess::HelperProcess(const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& env,
                             const std::string& output) {
    // The parent returns at once with the child's pid, without knowing whether the program could
    // be run; the child never leaves this constructor, since execWith does not return.
    pid_ = fork();
    if (pid_ != 0) return;
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out, 1);
    dup2(null, 2);
    execWith(argv, env, true);
}

// waitpid gives 0 only while the child lives. The call that first sees it ended also reaps it, and
// later calls get -1, which is false as well.
bool HelperProcess::running() {
    return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
}

void HelperProcess::stop(int sig) {
    if (pid_ <= 0) return;
    kill(pid_, sig);
    // 50 waits of 20 ms make the second of grace. If the child is reaped here, the waitpid after
    // the loop returns -1 and SIGKILL is left out.
    for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
        usleep(20000);
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // Makes a further stop, such as the destructor's, do nothing.
    pid_ = -1;
}

int runToEnd(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execWith(argv, env, true);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    // A program that cannot be run gives 127 from execWith; one ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SoundServer::SoundServer(const std::string& folder, SoundKind kind) : kind_(kind) {
    home_ = folder + (kind == SoundKind::PipeWire ? "/pipewire" : "/pulse");
    mkdir(home_.c_str(), 0700);
    if (kind == SoundKind::PulseAudio) {
        runtime_ = home_;
        // The server is started with -n, so this script alone decides its modules. The socket path
        // must stay the same as the one in PULSE_SERVER below, or clients would not find it.
        std::ofstream(home_ + "/default.pa")
            << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << home_
            << "/native\nload-module module-null-sink sink_name=vorn_sink\n"
               "set-default-sink vorn_sink\n";
        env_ = {{"HOME", home_}, {"XDG_RUNTIME_DIR", home_}, {"PULSE_SERVER", "unix:" + home_ + "/native"}};
    } else {
        runtime_ = home_ + "/run";
        // The bus puts its socket in this directory, so it must exist before the daemon starts.
        mkdir(runtime_.c_str(), 0700);
        // The session manager of the test's own leaves the machine's sound cards, cameras
        // and Bluetooth to the desktop's: it serves only the null sink.
        std::string wireplumber = home_ + "/config/wireplumber";
        std::filesystem::create_directories(wireplumber + "/main.lua.d");
        std::filesystem::create_directories(wireplumber + "/bluetooth.lua.d");
        std::ofstream(wireplumber + "/main.lua.d/51-vorn-no-devices.lua")
            << "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\n"
               "libcamera_monitor.enabled = false\n";
        std::ofstream(wireplumber + "/bluetooth.lua.d/51-vorn-no-devices.lua")
            << "bluez_monitor.enabled = false\n";
        std::string bus = "unix:path=" + runtime_ + "/bus";
        env_ = {{"HOME", home_},
                {"XDG_RUNTIME_DIR", runtime_},
                {"XDG_CONFIG_HOME", home_ + "/config"},
                {"PULSE_SERVER", "unix:" + runtime_ + "/pulse/native"},
                {"DBUS_SESSION_BUS_ADDRESS", bus}};
        // Started once here and not in launch(), so the bus outlives kill() and restart(), which
        // touch only servers_.
        bus_ = std::make_unique<HelperProcess>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=" + bus},
            env_);
    }
    // Comes last because launch() hands the finished env_ to each process.
    up_ = launch();
}

// Last started, first stopped: WirePlumber and pipewire-pulse go before the PipeWire they are
// connected to. The session bus ends after them, when its member is destroyed.
SoundServer::~SoundServer() {
    for (auto it = servers_.rbegin(); it != servers_.rend(); ++it)
        (*it)->stop();
}

// Up once the server answers: a socket left by a killed server is no sign.
bool SoundServer::launch() {
    if (kind_ == SoundKind::PulseAudio) {
        servers_.push_back(std::make_unique<HelperProcess>(
            std::vector<std::string>{"pulseaudio", "-n", "-F", home_ + "/default.pa",
                                     "--daemonize=no", "--exit-idle-time=-1"},
            env_));
    } else {
        // WirePlumber links the streams to the sink; without it a recording stays empty.
        for (const char* program : {"pipewire", "pipewire-pulse", "wireplumber"})
            servers_.push_back(
                std::make_unique<HelperProcess>(std::vector<std::string>{program}, env_));
    }
    bool answers = false;
    // Up to 100 tries with 50 ms between them, about 5 s plus the time pactl itself takes.
    for (int i = 0; i < 100 && !answers; ++i) {
        answers = runToEnd({"pactl", "info"}, env_) == 0;
        if (!answers) usleep(50000);
    }
    if (!answers) return false;
    // An answer proves only that the PulseAudio interface is served; a WirePlumber that could not
    // be run would show up here as ended.
    for (const auto& s : servers_)
        if (!s->running()) return false;
    // PulseAudio has its sink from default.pa. PipeWire gets it by request, which works only once
    // the server answers, and again after each restart because the module dies with the process.
    if (kind_ == SoundKind::PipeWire &&
        (runToEnd({"pactl", "load-module", "module-null-sink", "sink_name=vorn_sink"}, env_) != 0 ||
         runToEnd({"pactl", "set-default-sink", "vorn_sink"}, env_) != 0))
        return false;
    return true;
}

void SoundServer::kill() {
    for (auto it = servers_.rbegin(); it != servers_.rend(); ++it)
        (*it)->stop(SIGKILL);
    // The processes are already reaped, so destroying the objects sends no second signal; the
    // emptied list lets launch() fill it anew.
    servers_.clear();
    up_ = false;
}

bool SoundServer::restart() {
    kill();
    up_ = launch();
    return up_;
}

std::vector<pid_t> SoundServer::pids() const {
    std::vector<pid_t> all;
    for (const auto& s : servers_)
        all.push_back(s->pid());
    return all;
}

std::unique_ptr<HelperProcess> SoundServer::keepAwake() const {
    return std::make_unique<HelperProcess>(
        std::vector<std::string>{"pacat", "--latency-msec=10", "/dev/zero"}, env_);
}

std::unique_ptr<HelperProcess> SoundServer::record(const std::string& path, int rate) const {
    // parec writes raw samples to standard output, which HelperProcess directs into the file; the
    // sink's monitor is the source that carries what is played to it.
    return std::make_unique<HelperProcess>(
        std::vector<std::string>{"parec", "--device=vorn_sink.monitor", "--format=s16le",
                                 "--channels=1", "--rate=" + std::to_string(rate),
                                 "--latency-msec=20"},
        env_, path);
}

void takeBenchOptions(int argc, char** argv, BenchPaths& paths,
                      const std::function<void(const std::string&, const char*)>& other) {
    // Options come in pairs, and a last name without a value is passed over: with "--build out
    // --x" argc is 4, so i = 1 is read and i = 3 stops the loop.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--build")
            paths.buildDir = argv[i + 1];
        else if (name == "--standin")
            paths.standin = argv[i + 1];
        else
            other(name, argv[i + 1]);
    }
    // Resolved against the current directory, so this has to happen before anything changes it.
    paths.buildDir = std::filesystem::absolute(paths.buildDir);
    paths.standin = std::filesystem::absolute(paths.standin);
}

} // namespace e2e

namespace {

constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kPolkitd = "/usr/lib/polkit-1/polkitd";
constexpr const char* kRtkitDaemon = "/usr/libexec/rtkit-daemon";

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Leaves the text as it is when the pattern does not occur.
void replaceOnce(std::string& s, const std::string& from, const std::string& to) {
    size_t at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
}

}  // namespace

namespace e2e {

std::string DesktopServices::missing() {
    std::string gone;
    for (const char* p : {kDbusDaemon, kPolkitd, kRtkitDaemon})
        if (access(p, X_OK) != 0) gone += std::string(gone.empty() ? "" : ", ") + p;
    return gone;
}

DesktopServices::DesktopServices(const std::string& folder, const std::string& user) {
    // The services leave root for users of their own, who must reach the socket.
    chmod(folder.c_str(), 0755);
    const std::string socket = folder + "/system_bus_socket";
    address_ = "unix:path=" + socket;
    // The installed configuration is copied with three changes: its own socket, no pid file that
    // the machine's bus may already hold, and an absolute path for system.d, since a relative one
    // would be looked up beside the copy.
    std::string conf = fileText("/usr/share/dbus-1/system.conf");
    replaceOnce(conf, "<listen>unix:path=/run/dbus/system_bus_socket</listen>",
                "<listen>" + address_ + "</listen>");
    replaceOnce(conf, "<pidfile>/run/dbus/pid</pidfile>", "");
    replaceOnce(conf, "<includedir>system.d</includedir>",
                "<includedir>/usr/share/dbus-1/system.d</includedir>");
    std::ofstream(folder + "/system.conf") << conf;
    bus_ = std::make_unique<HelperProcess>(
        std::vector<std::string>{kDbusDaemon, "--config-file=" + folder + "/system.conf", "--nofork"},
        std::map<std::string, std::string>{});
    // Both services connect to the bus as they start, so its socket must exist first; the wait is
    // at most 250 times 20 ms, or 5 s.
    for (int i = 0; i < 250 && access(socket.c_str(), F_OK) != 0; ++i) usleep(20000);
    // The pid keeps the rule files of simultaneous runs apart. The rule is written before polkitd
    // starts, so it is there when the rules are first read.
    rule_ = "/etc/polkit-1/rules.d/49-vorn-test-" + std::to_string(getpid()) + ".rules";
    mkdir("/etc/polkit-1", 0755);
    mkdir("/etc/polkit-1/rules.d", 0755);
    std::ofstream(rule_) << "polkit.addRule(function(action, subject) { if "
                            "(action.id.indexOf(\"org.freedesktop.RealtimeKit1.\") == 0 && "
                            "subject.user == \""
                         << user << "\") return polkit.Result.YES; });\n";
    polkit_ = std::make_unique<HelperProcess>(std::vector<std::string>{kPolkitd, "--no-debug"}, env());
    rtkit_ = std::make_unique<HelperProcess>(std::vector<std::string>{kRtkitDaemon, "--no-canary"}, env());
}

// The services stop before the bus they are connected to, and the rule is removed once polkitd no
// longer runs.
DesktopServices::~DesktopServices() {
    rtkit_.reset();
    polkit_.reset();
    bus_.reset();
    unlink(rule_.c_str());
}

bool DesktopServices::hasOwner(const char* name) const {
    std::string ask = "DBUS_SYSTEM_BUS_ADDRESS='" + address_ +
                      "' dbus-send --system --print-reply --dest=org.freedesktop.DBus "
                      "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:" +
                      name + " 2>/dev/null | grep -q 'boolean true'";
    // The shell returns the status of the last command in the pipe, so 0 means grep found "boolean
    // true"; a bus that does not answer prints nothing and counts as no owner.
    return std::system(ask.c_str()) == 0;
}

bool DesktopServices::ready() const {
    // The 5 s count only the pauses, 250 times 20 ms; the queries add their own time.
    for (int i = 0; i < 250; ++i) {
        if (hasOwner("org.freedesktop.PolicyKit1") && hasOwner("org.freedesktop.RealtimeKit1"))
            return true;
        usleep(20000);
    }
    return false;
}

void DesktopServices::stopRealtimeKit() { rtkit_.reset(); }

bool ensureUser(const std::string& name) {
    if (getpwnam(name.c_str())) return true;
    std::string add = "useradd -M -s /usr/sbin/nologin " + name;
    // The second lookup confirms that the new account can really be found, beyond useradd's exit
    // status. An existing user is used unchanged.
    return std::system(add.c_str()) == 0 && getpwnam(name.c_str());
}

}  // namespace e2e
