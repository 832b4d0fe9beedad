// A graphical logger from Debian, xlog, with its keyer window driving VORN: its F-keys send
// their messages, its Esc aborts. xlog sends to 127.0.0.1:6789 and nowhere else, so VORN
// and xlog share a network namespace of their own, where that port is theirs; xlog draws on
// a private X server and is typed into with xdotool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "cw_trace.h"
#include "helpers.h"
#include "station.h"
#include "terminal.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool have(const std::string& command) {
    return std::system(("command -v " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// An X server of its own, on the first free display.
class XServer {
  public:
    explicit XServer(const std::string& folder)
        : out_(folder + "/xvfb.out"),
          server_({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
                  {}, out_) {
        for (int waited = 0; waited < 10000 && display_.empty(); waited += 20) {
            std::string number = readFile(out_);
            if (!number.empty() && number.back() == '\n') {
                number.pop_back();
                display_.assign(1, ':').append(number);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    const std::string& display() const { return display_; }

    // xdotool on this display; its output.
    std::string xdotool(const std::string& args) const {
        std::string out = out_ + ".xdotool";
        std::system(("DISPLAY=" + display_ + " timeout 20 xdotool " + args + " >" + out + " 2>/dev/null").c_str());
        return readFile(out);
    }
    // The window shown with this name, once it shows; "" when none does in time.
    std::string window(const std::string& name) const {
        std::string ids = xdotool("search --sync --onlyvisible --name '" + name + "'");
        return ids.substr(0, ids.find('\n'));
    }
    void key(const std::string& window, const std::string& key) const {
        xdotool("windowfocus --sync " + window + " key " + key);
    }

  private:
    std::string out_;
    e2e::HelperProcess server_;
    std::string display_;
};

TEST(GuiLogger, XlogsKeyerKeysItsMessagesAndItsEscAborts) {
    if (geteuid() != 0) GTEST_SKIP() << "a network namespace of VORN's and xlog's own needs root";
    for (const char* c : {"xlog", "Xvfb", "xdotool", "unshare", "nsenter", "ip"})
        if (!have(c)) GTEST_SKIP() << c << " is not installed";

    const int wpm = 20;
    e2e::Station s(cwtrace::configText(wpm, "COM2", "TXD"));
    s.t = std::make_unique<e2e::Terminal>(
        std::vector<std::string>{"/usr/bin/unshare", "-n", "/bin/sh", "-c",
                                 "ip link set lo up && exec " + e2e::program("vorn40e") + " --listen 6789"},
        s.env, s.folder);
    ASSERT_TRUE(s.t->waitFor("Print your CW")) << s.t->screenText();
    ASSERT_TRUE(s.t->waitFor("127.0.0.1:6789")) << s.t->screenText();

    XServer x(s.folder);
    ASSERT_FALSE(x.display().empty()) << readFile(s.folder + "/xvfb.out");
    e2e::HelperProcess xlog({"nsenter", "-t", std::to_string(s.t->pid()), "-n", "xlog"},
                            {{"HOME", s.folder}, {"DISPLAY", x.display()}}, s.folder + "/xlog.out");
    // A first start: xlog says where it keeps its logs.
    std::string setup = x.window("xlog - setup");
    ASSERT_FALSE(setup.empty());
    x.key(setup, "Return");
    std::string main = x.window("^xlog$");
    ASSERT_FALSE(main.empty());
    x.key(main, "ctrl+r");
    std::string keyer = x.window("xlog - keyer");
    ASSERT_FALSE(keyer.empty());
    // The keyer sends its speed when it opens.
    EXPECT_TRUE(s.t->waitForRow(25, "Wpm 24.0", 10000)) << s.t->row(25);

    x.key(keyer, "F4");  // "tu 73": 14 marks
    std::vector<cwtrace::Mark> m = s.waitForMarks(14, 15000, "BREAK", 800);
    EXPECT_EQ(cwtrace::decode(m, 24), "TU 73");
    EXPECT_TRUE(s.t->waitFor("\u00bbTU 73")) << s.t->screenText();

    // "cq de n0call n0call test", 60 marks, stopped by Esc after a few.
    const size_t before = m.size();
    x.key(keyer, "F1");
    s.t->waitUntil([&] { return s.markCount() >= before + 4; }, 10000);
    x.key(keyer, "Escape");
    m = s.waitForMarks(before + 4, 10000, "BREAK", 800);
    EXPECT_GE(m.size(), before + 4);
    EXPECT_LT(m.size(), before + 20) << "the second message ran on after the abort";
    EXPECT_EQ(s.t->leave(), 0);
}

}  // namespace
