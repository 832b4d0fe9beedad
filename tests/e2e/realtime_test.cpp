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
#include <memory>
#include <string>
#include <thread>

#include "cw_trace.h"
#include "helpers.h"
#include "station.h"
#include "terminal.h"

namespace {

using e2e::Station;

constexpr const char* kUser = "vornrtkit";  // an ordinary user of the test's own
constexpr int kSchedFifo = 1, kSchedRr = 2;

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
    ASSERT_EQ(e2e::DesktopServices::missing(), "") << "is missing (scripts/install-deps.sh test)";
    ASSERT_TRUE(e2e::ensureUser(kUser));

    e2e::DesktopServices services(e2e::scratchFolder(), kUser);
    ASSERT_TRUE(services.ready()) << "the private bus, polkitd or rtkit-daemon did not come up";
    {
        Station s(cwtrace::configText(20, "COM2", "TXD"));
        s.t = runAsUser(s, services.env());
        e2e::Terminal* t = s.t.get();
        ASSERT_TRUE(t->waitFor("Print your CW")) << t->screenText();
        EXPECT_EQ(t->screenText().find(kNotice), std::string::npos) << t->screenText();
        const int policy = e2e::schedulingOf(t->pid(), t->pid()).policy;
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
        EXPECT_EQ(e2e::schedulingOf(t->pid(), t->pid()).policy, 0) << "SCHED_OTHER";
        const std::string screen = t->screenText();
        EXPECT_EQ(screen.find(kNotice), screen.rfind(kNotice)) << "one notice";
        t->text("e");
        EXPECT_EQ(s.waitForMarks(1, 5000).size(), 1u) << "it keys all the same";
        t->signal(SIGTERM);
        EXPECT_NE(t->waitExit(5000), -1);
    }
}

}  // namespace
