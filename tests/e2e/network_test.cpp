// Keying from a logger over UDP: the real program listening on the loopback, driven by a
// small client with every request of the protocol, compared with Debian's cwdaemon where it
// runs here, by Tlf (a logger nobody here wrote), and by a flood. The keyed line is read
// from the recording serial stand-in and decoded with libcw.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "cw_trace.h"
#include "helpers.h"
#include "station.h"
#include "terminal.h"

namespace {

using cwtrace::Mark;
using e2e::Terminal;

const std::string kEsc = "\x1b";

// A logger's end of the protocol on 127.0.0.1.
class Client {
  public:
    Client() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~Client() { close(fd_); }
    void send(int port, const std::string& request) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(port));
        sendto(fd_, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The next reply, "" when none comes in time.
    std::string receive(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return "";
        char buf[512];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    }

  private:
    int fd_ = -1;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The configuration with the log on, so that received text can be looked for in it.
std::string configWithLog(int wpm) {
    std::string c = cwtrace::configText(wpm, "COM2", "TXD");
    return std::regex_replace(c, std::regex("\n0   # log off\n"), "\n70   # log width\n");
}

// VORN listening (VORN_LISTEN) on a free loopback port, keying the stand-in.
struct Station : e2e::Station {
    int port;

    explicit Station(int wpm, std::map<std::string, std::string> moreEnv = {},
                     int listenPort = e2e::freeUdpPort())
        : e2e::Station(configWithLog(wpm), "COM2", e2e::scratchFolder(),
                       withListen(moreEnv, listenPort)),
          port(listenPort) {
        EXPECT_TRUE(start()) << t->screenText();
    }

    static std::map<std::string, std::string> withListen(std::map<std::string, std::string> env,
                                                         int port) {
        env["VORN_LISTEN"] = std::to_string(port);
        return env;
    }

    // Until `count` marks have been keyed and the line has rested `restMs` since the last.
    std::vector<Mark> settledMarks(size_t count, int timeoutMs = 20000, int restMs = 600,
                                   const std::string& line = "BREAK") {
        t->waitUntil([&] { return markCount(line) >= count; }, timeoutMs);
        for (size_t n = markCount(line);; n = markCount(line)) {
            t->settle(restMs);
            if (markCount(line) == n) break;
        }
        return marks(line);
    }
    bool shows(const std::string& text) { return t->screenText().find(text) != std::string::npos; }
};

// Esc, Y, and the log saved (Enter) or not ("n"), then the last key: the exit status.
int leave(Terminal& t, bool save) {
    t.key("Esc");
    EXPECT_TRUE(t.waitForRow(24, "Do you want to leave VORN ?")) << t.screenText();
    t.text("y");
    t.key("Enter");
    EXPECT_TRUE(t.waitForRow(24, "Do you want to save log file?")) << t.screenText();
    if (!save) t.text("n");
    t.key("Enter");
    EXPECT_TRUE(t.waitFor("Press any key", 10000)) << t.screenText();
    t.text("q");
    return t.waitExit();
}

std::vector<Mark> slice(const std::vector<Mark>& m, size_t from, size_t to = SIZE_MAX) {
    return {m.begin() + static_cast<long>(std::min(from, m.size())),
            m.begin() + static_cast<long>(std::min(to, m.size()))};
}

// The socket inodes a process holds that are UDP sockets, with their local addresses.
std::set<std::string> udpSocketsOf(pid_t pid) {
    std::set<std::string> inodes;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code ec;
        std::string link = std::filesystem::read_symlink(e.path(), ec).string();
        if (link.rfind("socket:[", 0) == 0) inodes.insert(link.substr(8, link.size() - 9));
    }
    std::set<std::string> found;
    for (const char* table : {"/net/udp", "/net/udp6"}) {
        std::ifstream in("/proc/" + std::to_string(pid) + table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string sl, local, remote, st, queues, tr, retr, uid, timeout, inode;
            f >> sl >> local >> remote >> st >> queues >> tr >> retr >> uid >> timeout >> inode;
            if (inodes.count(inode)) found.insert(local);
        }
    }
    return found;
}

std::string hexPort(int port) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", port);
    return b;
}

TEST(NetworkListener, NotListeningUnlessAsked) {
    std::string folder = e2e::scratchFolder();
    Terminal t({e2e::program("vorn40e")}, {{"VORN_SIDETONE", "off"}}, folder);
    ASSERT_TRUE(t.waitForRow(25, "Wpm")) << t.screenText();
    EXPECT_TRUE(udpSocketsOf(t.pid()).empty());
    EXPECT_EQ(t.screenText().find("Listening"), std::string::npos);
    EXPECT_EQ(t.leave(), 0);
}

TEST(NetworkListener, ABarePortIsTheLoopbackAndANamedAddressIsAnnounced) {
    Station s(20);
    std::set<std::string> sockets = udpSocketsOf(s.t->pid());
    EXPECT_EQ(sockets, (std::set<std::string>{"0100007F:" + hexPort(s.port)}));
    EXPECT_TRUE(s.shows("this computer only")) << s.t->screenText();
    // A port another program holds: the reason, and no session.
    Terminal taken({e2e::program("vorn40e"), "--listen", std::to_string(s.port)}, {},
                   e2e::scratchFolder());
    EXPECT_EQ(taken.waitExit(), 1);
    EXPECT_NE(taken.screenText().find("cannot listen on 127.0.0.1:" + std::to_string(s.port)),
              std::string::npos)
        << taken.screenText();
    EXPECT_EQ(leave(*s.t, false), 0);

    // In a network namespace of its own, where nothing can reach it, all addresses: the
    // notice says what that would mean on a real network. Without root the namespace comes
    // with a user namespace of the operator's own, as the plain one needs root.
    std::string folder = e2e::scratchFolder();
    const char* alone = geteuid() == 0 ? "-n" : "-cn";
    Terminal open({"/usr/bin/unshare", alone, e2e::program("vorn40e"), "--listen", "0.0.0.0:6789"},
                  {{"VORN_SIDETONE", "off"}}, folder);
    ASSERT_TRUE(open.waitForRow(25, "Wpm")) << open.screenText();
    EXPECT_NE(open.screenText().find("Every host that can reach this"),
              std::string::npos)
        << open.screenText();
    EXPECT_EQ(open.leave(), 0);

    Terminal bad({e2e::program("vorn40e"), "--listen", "localhost:99999"}, {}, folder);
    EXPECT_EQ(bad.waitExit(), 2);
    EXPECT_NE(bad.screenText().find("port must be a number"), std::string::npos)
        << bad.screenText();
}

// The replies a protocol peer sends back to the same requests: ESC h, '^', and an abort
// with a reply waiting.
std::vector<std::string> replyExchange(int port, Client& c) {
    std::vector<std::string> replies;
    c.send(port, kEsc + "hcat");
    c.send(port, "e");
    replies.push_back(c.receive(5000));
    c.send(port, "ee^tail");
    replies.push_back(c.receive(5000));
    c.send(port, kEsc + "h");
    c.send(port, "t");
    replies.push_back(c.receive(5000));
    c.send(port, "eeeeeeeeeeeeeeeeeeee^");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c.send(port, kEsc + "4");
    replies.push_back(c.receive(5000));
    return replies;
}

TEST(NetworkKeying, RepliesAndKeyedTextAsDebiansCwdaemonGivesThem) {
    const std::string text = "cq de n0call = < ( ! & > *";
    Station s(30);
    Client c;
    std::vector<std::string> vorn = replyExchange(s.port, c);
    EXPECT_EQ(vorn, (std::vector<std::string>{"hcat\r\n", "ee\r\n", "h\r\n", "break\r\n"}));
    // The aborted text stopped within a character or two of the abort.
    std::vector<Mark> m = s.settledMarks(4);
    size_t beforeText = m.size();
    EXPECT_LT(beforeText, 4u + 12u);
    c.send(s.port, text);
    m = s.settledMarks(beforeText + 30);
    std::string keyed = cwtrace::decode(slice(m, beforeText), 30);
    EXPECT_TRUE(s.shows("\u00bbCQ DE N0CALL = < ( ! & > +")) << s.t->screenText();

    if (std::system("command -v cwdaemon >/dev/null 2>&1 || test -x /usr/sbin/cwdaemon") != 0) {
        GTEST_SKIP() << "cwdaemon is not installed: VORN's replies and keying checked alone, "
                     << "keyed \"" << keyed << "\"";
    }
    std::string folder = e2e::scratchFolder();
    std::string trace = folder + "/cwdaemon.trace";
    int port = e2e::freeUdpPort();
    e2e::HelperProcess daemon({"/usr/sbin/cwdaemon", "-n", "-x", "n", "-d", "ttyS7", "-p",
                               std::to_string(port), "-s", "30"},
                              {{"LD_PRELOAD", e2e::standinLibrary()},
                               {"VORN_STANDIN_DEVICE", "/dev/ttyS7"},
                               {"VORN_STANDIN_TRACE", trace}},
                              folder + "/cwdaemon.out");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!daemon.running()) GTEST_SKIP() << "cwdaemon does not run here: " << readFile(folder + "/cwdaemon.out");
    Client d;
    EXPECT_EQ(replyExchange(port, d), vorn);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    size_t before = cwtrace::marksOf(cwtrace::readTrace(trace), "DTR").size();
    d.send(port, kEsc + "hdone");
    d.send(port, text);
    EXPECT_EQ(d.receive(20000), "hdone\r\n");
    std::vector<Mark> theirs = cwtrace::marksOf(cwtrace::readTrace(trace), "DTR");
    EXPECT_EQ(keyed, cwtrace::decode(slice(theirs, before), 30));
}

TEST(NetworkKeying, EveryRequestActsAsTheProtocolHasIt) {
    Station s(20, {{"VORN_PTT", "RTS"}, {"VORN_PTT_TAIL", "200"}});
    Terminal& t = *s.t;
    Client c;
    c.send(s.port, kEsc + "225");
    EXPECT_TRUE(t.waitForRow(25, "Wpm 25.0")) << t.row(25);
    c.send(s.port, kEsc + "3600");
    EXPECT_TRUE(t.waitFor("Freq 600")) << t.row(1);
    c.send(s.port, kEsc + "30");
    EXPECT_TRUE(t.waitFor("No Snd")) << t.row(25);
    c.send(s.port, kEsc + "3700");
    EXPECT_TRUE(t.waitFor("Freq 700")) << t.row(1);
    EXPECT_TRUE(t.waitUntil([&] { return !s.shows("No Snd"); })) << t.row(25);

    // Weighting 50 at 25 wpm (unit 46 ms): a dit of 1.6 units and a gap of 0.4.
    c.send(s.port, kEsc + "750");
    c.send(s.port, "ee");
    std::vector<Mark> m = s.settledMarks(2);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_NEAR((m[0].up - m[0].down) / 1e6, 74, 3);
    c.send(s.port, kEsc + "70");

    // The PTT line: up the lead (ESC d) before the first element, down the tail after.
    std::vector<Mark> ptt = s.marks("RTS");
    ASSERT_FALSE(ptt.empty());
    EXPECT_NEAR((m[0].down - ptt.back().down) / 1e6, 20, 3);  // VORN_PTT_LEAD's 20 ms
    EXPECT_NEAR((ptt.back().up - m[1].up) / 1e6, 200, 5);
    c.send(s.port, kEsc + "d45");
    c.send(s.port, "e");
    m = s.settledMarks(3);
    ptt = s.marks("RTS");
    EXPECT_NEAR((m[2].down - ptt.back().down) / 1e6, 45, 3);
    c.send(s.port, kEsc + "a1");
    EXPECT_TRUE(t.waitUntil([&] {
        auto e = cwtrace::readTrace(s.trace);
        return !e.empty() && e.back().what == "RTS" && e.back().value == 1;
    }));
    c.send(s.port, kEsc + "a0");
    EXPECT_TRUE(t.waitUntil([&] {
        auto e = cwtrace::readTrace(s.trace);
        return !e.empty() && e.back().what == "RTS" && e.back().value == 0;
    }));

    // Tune: the key held a second.
    size_t before = s.marks().size();
    c.send(s.port, kEsc + "c1");
    m = s.settledMarks(before + 1);
    ASSERT_EQ(m.size(), before + 1);
    EXPECT_NEAR((m.back().up - m.back().down) / 1e6, 1000, 30);
    // ... and Esc ends a longer one.
    c.send(s.port, kEsc + "c10");
    t.waitUntil([&] { return t.row(1).find("LOCKED KEY") != std::string::npos; });
    t.key("Esc");
    m = s.settledMarks(before + 2);
    EXPECT_LT((m.back().up - m.back().down) / 1e6, 2000);
    EXPECT_EQ(t.row(24).find("leave"), std::string::npos);

    // The erase key stops received text as it throws away typed keys.
    before = s.marks().size();
    c.send(s.port, "eeeeeeeeeeeeeeee");
    t.waitUntil([&] { return s.marks().size() >= before + 2; });
    t.key("M-e");
    m = s.settledMarks(before + 2);
    EXPECT_LE(m.size(), before + 4);
    const size_t afterErase = m.size();

    // Exit is not obeyed; reset; the requests VORN has no use for; bad ones are counted.
    c.send(s.port, kEsc + "5");
    EXPECT_TRUE(t.waitFor("only the operator ends it")) << t.screenText();
    c.send(s.port, kEsc + "0");
    EXPECT_TRUE(t.waitForRow(25, "Wpm 20.0")) << t.row(25);
    EXPECT_TRUE(t.waitFor("Freq 800")) << t.row(1);
    for (const char* r : {"6", "8ttyS0", "91234", "b1", "e3", "fp", "g50"}) c.send(s.port, kEsc + r);
    // Sent while a text is keyed, the bad ones are all read at one poll and counted together.
    c.send(s.port, "eeee");
    c.send(s.port, kEsc + "299");
    c.send(s.port, "\x01\x02");
    c.send(s.port, std::string(300, 'e'));
    c.send(s.port, kEsc + "z");
    EXPECT_TRUE(t.waitFor("Logger requests: 4 ignored")) << t.screenText();
    EXPECT_TRUE(t.running());
    EXPECT_EQ(s.settledMarks(afterErase + 4).size(), afterErase + 4);
    EXPECT_EQ(leave(t, false), 0);
    // Every element went out inside a PTT period, and the line dropped the tail after the last.
    std::vector<Mark> keyed = s.marks();
    ptt = s.marks("RTS");
    for (const Mark& k : keyed)
        EXPECT_TRUE(std::any_of(ptt.begin(), ptt.end(), [&](const Mark& p) {
            return p.down <= k.down && k.up <= p.up;
        })) << "an element at " << k.down / 1e6 << " ms keyed without PTT";
    EXPECT_NEAR((ptt.back().up - keyed.back().up) / 1e6, 200, 5);
}

// A tune and the PTT line are let go on a way out that is not the exit dialogue.
TEST(NetworkKeying, ATerminateDuringATuneReleasesTheKeyAndThePttLine) {
    Station s(20, {{"VORN_PTT", "RTS"}});
    Client c;
    c.send(s.port, kEsc + "c10");
    ASSERT_TRUE(s.t->waitUntil([&] { return s.lineDown() && s.lineDown("RTS"); }));
    s.t->signal(SIGTERM);
    EXPECT_EQ(s.t->waitExit(), 0);
    EXPECT_FALSE(s.lineDown());
    EXPECT_FALSE(s.lineDown("RTS"));
    ASSERT_EQ(s.marks().size(), 1u);
    EXPECT_LT((s.marks()[0].up - s.marks()[0].down) / 1e6, 5000);
}

// Ten thousand datagrams in a second while the operator types: the typed text is keyed in
// full and in time, what does not fit the queue is dropped and counted, and an abort after
// the flood leaves only the typed text to key.
TEST(NetworkKeying, AFloodKeepsTheKeyboardAndTheKeyingWorking) {
    Station s(20);
    Terminal& t = *s.t;
    std::atomic<bool> done = false;
    int port = s.port;
    std::thread flood([&] {
        Client c;
        const std::string kinds[] = {kEsc + "220", "\x01junk", std::string(300, 'x'), kEsc + "299",
                                     "e"};
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 10000; ++i) {
            c.send(port, kinds[i % 5]);
            std::this_thread::sleep_until(start + std::chrono::microseconds(100 * (i + 1)));
        }
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    t.text("paris cq");
    flood.join();
    EXPECT_TRUE(done);
    // The socket's buffer overflowed in the flood: the abort comes once it has room again.
    Client logger;
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        logger.send(port, kEsc + "4");
    }
    std::vector<Mark> m = s.settledMarks(14 + 8, 30000);
    // The typed text in full and in order among the received E's taken before the abort.
    std::string keyed = cwtrace::decode(m, 20);
    std::string typed;
    for (char c : keyed)
        if (c != 'E' && c != ' ') typed += c;
    EXPECT_EQ(typed, "PARISCQ") << keyed;
    EXPECT_LT(m.size(), 14u + 8u + 60u) << keyed;
    // Every element within a quarter unit of its length (58 ms at 20 wpm).
    const double unitMs = std::round(1150.0 / 20);
    for (const Mark& k : m) {
        double ms = (k.up - k.down) / 1e6;
        EXPECT_NEAR(ms, ms < 2 * unitMs ? unitMs : 3 * unitMs, unitMs / 4);
    }
    std::string shown = std::regex_replace(t.screenText(), std::regex("\u00bbE|\n"), "");
    EXPECT_NE(shown.find("PARIS CQ"), std::string::npos) << t.screenText();
    // The counts of a burst are shown once its ten seconds are over (the notice may break
    // between the count and its word).
    EXPECT_TRUE(t.waitUntil(
        [&] { return std::regex_search(t.screenText(), std::regex("[1-9][0-9]*\\s+dropped")); },
        15000))
        << t.screenText();
    EXPECT_EQ(leave(t, false), 0);
}

// Tlf, a contest logger from Debian, with its network keyer pointed at VORN.
class Tlf {
  public:
    Tlf(int port, const std::string& folder) : folder_(folder), name_("vorn-tlf-" + std::to_string(port)) {
        std::string cfg = readFile("/usr/share/tlf/logcfg.dat");
        cfg = std::regex_replace(cfg, std::regex("\n#NETKEYERPORT=6789"), "\nNETKEYERPORT=" + std::to_string(port));
        cfg = std::regex_replace(cfg, std::regex("\n#NETKEYERHOST=127.0.0.1"), "\nNETKEYERHOST=127.0.0.1");
        cfg = std::regex_replace(cfg, std::regex("\nCALL=NOCALL"), "\nCALL=N0CALL");
        std::ofstream(folder_ + "/logcfg.dat") << cfg;
        tmux("new-session -d -x 80 -y 25 \"cd " + folder_ + " && TERM=tmux-256color tlf -n\"");
    }
    ~Tlf() { tmux("kill-server"); }
    void keys(const std::string& k) { tmux("send-keys " + k); }
    std::string screen() {
        std::string out = folder_ + "/tlf.screen";
        tmux("capture-pane -p > " + out);
        return readFile(out);
    }
    bool waitFor(const std::string& text, int timeoutMs = 10000) {
        for (int waited = 0; waited < timeoutMs; waited += 100) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

  private:
    int tmux(const std::string& args) {
        return std::system(("tmux -L " + name_ + " " + args + " 2>/dev/null").c_str());
    }
    std::string folder_, name_;
};

TEST(NetworkKeying, TlfsCqSpeedAndAbortReachVorn) {
    if (std::system("command -v tlf >/dev/null 2>&1 && command -v tmux >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tlf or tmux is not installed";
    Station s(20);
    Terminal& t = *s.t;
    std::string folder = e2e::scratchFolder();
    Tlf tlf(s.port, folder);
    ASSERT_TRUE(tlf.waitFor("Welcome to tlf")) << tlf.screen();
    tlf.keys("Enter");
    ASSERT_TRUE(tlf.waitFor("1=CQ")) << tlf.screen();
    // At its start Tlf sends its settings: its speed of 30 wpm shows on VORN.
    EXPECT_TRUE(t.waitForRow(25, "Wpm 30.0", 10000)) << t.row(25);

    tlf.keys("F1");
    // CQ DE N0CALL TEST: 39 marks.
    std::vector<Mark> m = s.settledMarks(39, 30000, 800);
    EXPECT_EQ(cwtrace::decode(m, 30), "CQ DE N0CALL TEST");
    EXPECT_TRUE(t.waitFor("\u00bbCQ DE N0CALL TEST")) << t.screenText();

    tlf.keys("PPage");
    EXPECT_TRUE(t.waitForRow(25, "Wpm 32.0", 5000)) << t.row(25);

    size_t before = m.size();
    tlf.keys("F1");
    t.waitUntil([&] { return s.marks().size() >= before + 6; }, 10000);
    tlf.keys("Escape");
    m = s.settledMarks(before + 6, 5000, 800);
    EXPECT_LT(m.size(), before + 20) << "the abort stopped the second CQ";

    // The received text is in the log, behind its mark.
    EXPECT_EQ(leave(t, true), 0);
    std::string log;
    for (const auto& e : std::filesystem::directory_iterator(s.folder))
        if (e.path().extension() == ".LOG") log = readFile(e.path());
    EXPECT_NE(log.find("\xAF" "CQ DE N0CALL TEST"), std::string::npos) << log;
}

}  // namespace
