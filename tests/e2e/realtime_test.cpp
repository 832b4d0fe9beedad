// Real-time priority for an operator who runs the program as himself: a private system bus
// with polkit and RealtimeKit, the services of a desktop session, grant the keying thread
// SCHED_RR; without them the program keys at ordinary priority and says so once.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "cw_trace.h"
#include "helpers.h"
#include "station.h"
#include "terminal.h"

namespace {

using e2e::HelperProcess;
using e2e::Station;

constexpr const char* kUser = "vornrtkit";  // an ordinary user of the test's own
constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kPolkitd = "/usr/lib/polkit-1/polkitd";
constexpr const char* kRtkitDaemon = "/usr/libexec/rtkit-daemon";
constexpr int kSchedFifo = 1, kSchedRr = 2;

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The scheduling policy of a thread: field 41 of its stat line, counted after the name.
int policyOf(pid_t pid, pid_t tid) {
    std::string stat = slurp("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    for (int n = 3; n <= 41 && fields >> f; ++n)
        if (n == 41) return std::atoi(f.c_str());
    return -1;
}

bool ensureUser() {
    if (getpwnam(kUser)) return true;
    std::string add = std::string("useradd -M -s /usr/sbin/nologin ") + kUser;
    return std::system(add.c_str()) == 0 && getpwnam(kUser);
}

// The system bus of a desktop, private to the test: its own socket, the installed services'
// policies; polkit with a rule that allows the test user RealtimeKit's actions (what an
// active login session has by default); RealtimeKit without its canary thread, which fails
// on virtual machines. Everything stops, and the rule goes, with the scope.
class DesktopServices {
  public:
    explicit DesktopServices(const std::string& folder) : folder_(folder) {
        // The services leave root for users of their own, who must reach the socket.
        chmod(folder.c_str(), 0755);
        const std::string socket = folder + "/system_bus_socket";
        address_ = "unix:path=" + socket;
        std::string conf = slurp("/usr/share/dbus-1/system.conf");
        replace(conf, "<listen>unix:path=/run/dbus/system_bus_socket</listen>",
                "<listen>" + address_ + "</listen>");
        replace(conf, "<pidfile>/run/dbus/pid</pidfile>", "");
        replace(conf, "<includedir>system.d</includedir>",
                "<includedir>/usr/share/dbus-1/system.d</includedir>");
        std::ofstream(folder + "/system.conf") << conf;
        bus_ = std::make_unique<HelperProcess>(
            std::vector<std::string>{kDbusDaemon, "--config-file=" + folder + "/system.conf", "--nofork"},
            std::map<std::string, std::string>{});
        for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        rule_ = "/etc/polkit-1/rules.d/49-vorn-e2e-" + std::to_string(getpid()) + ".rules";
        std::filesystem::create_directories("/etc/polkit-1/rules.d");
        std::ofstream(rule_) << "polkit.addRule(function(action, subject) { if "
                                "(action.id.indexOf(\"org.freedesktop.RealtimeKit1.\") == 0 && "
                                "subject.user == \""
                             << kUser << "\") return polkit.Result.YES; });\n";
        polkit_ = std::make_unique<HelperProcess>(std::vector<std::string>{kPolkitd, "--no-debug"}, env());
        rtkit_ = std::make_unique<HelperProcess>(std::vector<std::string>{kRtkitDaemon, "--no-canary"}, env());
    }
    ~DesktopServices() {
        rtkit_.reset();
        polkit_.reset();
        bus_.reset();
        std::filesystem::remove(rule_);
    }
    std::map<std::string, std::string> env() const { return {{"DBUS_SYSTEM_BUS_ADDRESS", address_}}; }
    // Until both services have their names on the bus.
    bool ready() const {
        for (int i = 0; i < 250; ++i) {
            if (hasOwner("org.freedesktop.PolicyKit1") && hasOwner("org.freedesktop.RealtimeKit1"))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void stopRealtimeKit() { rtkit_.reset(); }

  private:
    static void replace(std::string& s, const std::string& from, const std::string& to) {
        size_t at = s.find(from);
        if (at != std::string::npos) s.replace(at, from.size(), to);
    }
    bool hasOwner(const char* name) const {
        std::string ask = "DBUS_SYSTEM_BUS_ADDRESS='" + address_ +
                          "' dbus-send --system --print-reply --dest=org.freedesktop.DBus "
                          "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:" +
                          name + " 2>/dev/null | grep -q 'boolean true'";
        return std::system(ask.c_str()) == 0;
    }
    std::string folder_, address_, rule_;
    std::unique_ptr<HelperProcess> bus_, polkit_, rtkit_;
};

// The program's folder handed to the test user, and the program run as that user.
std::unique_ptr<e2e::Terminal> runAsUser(Station& s, const std::map<std::string, std::string>& extra) {
    const passwd* pw = getpwnam(kUser);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(s.folder))
        chown(entry.path().c_str(), pw->pw_uid, pw->pw_gid);
    chown(s.folder.c_str(), pw->pw_uid, pw->pw_gid);
    std::map<std::string, std::string> env = s.env;
    for (const auto& [k, v] : extra) env[k] = v;
    const std::string id = std::to_string(pw->pw_uid);
    return std::make_unique<e2e::Terminal>(
        std::vector<std::string>{"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + std::to_string(pw->pw_gid),
                                 "--clear-groups", e2e::program("vorn40e")},
        env, s.folder);
}

const char* const kNotice = "Keying runs without real-time priority";

TEST(RealtimeKit, GrantsAnOrdinaryUserRealTimeAndWithoutItTheNoticeSaysSo) {
    if (geteuid() != 0) GTEST_SKIP() << "starting a system bus, polkit and RealtimeKit needs root";
    for (const char* p : {kDbusDaemon, kPolkitd, kRtkitDaemon})
        ASSERT_EQ(access(p, X_OK), 0) << p << " is missing (scripts/install-deps.sh test)";
    ASSERT_TRUE(ensureUser());

    DesktopServices services(e2e::scratchFolder());
    ASSERT_TRUE(services.ready()) << "the private bus, polkitd or rtkit-daemon did not come up";
    {
        Station s(cwtrace::configText(20, "COM2", "TXD"));
        s.t = runAsUser(s, services.env());
        e2e::Terminal* t = s.t.get();
        ASSERT_TRUE(t->waitFor("Print your CW")) << t->screenText();
        EXPECT_EQ(t->screenText().find(kNotice), std::string::npos) << t->screenText();
        const int policy = policyOf(t->pid(), t->pid());
        EXPECT_TRUE(policy == kSchedRr || policy == kSchedFifo)
            << "the keying thread's policy is " << policy;
        t->text("e");
        EXPECT_EQ(s.waitForMarks(1, 5000).size(), 1u) << "and it keys";
        t->signal(SIGTERM);
        EXPECT_NE(t->waitExit(5000), -1);
    }

    services.stopRealtimeKit();
    {
        Station s(cwtrace::configText(20, "COM2", "TXD"));
        s.t = runAsUser(s, services.env());
        e2e::Terminal* t = s.t.get();
        ASSERT_TRUE(t->waitFor("Print your CW")) << t->screenText();
        EXPECT_TRUE(t->waitFor(kNotice, 2000)) << t->screenText();
        EXPECT_EQ(policyOf(t->pid(), t->pid()), 0) << "SCHED_OTHER";
        const std::string screen = t->screenText();
        EXPECT_EQ(screen.find(kNotice), screen.rfind(kNotice)) << "one notice";
        t->text("e");
        EXPECT_EQ(s.waitForMarks(1, 5000).size(), 1u) << "it keys all the same";
        t->signal(SIGTERM);
        EXPECT_NE(t->waitExit(5000), -1);
    }
}

}  // namespace
