// File masks and a file far too large to send. The matcher is timed in this process on
// masks of ten stars against 60-character names that they do not match (the case that
// takes a backtracking matcher exponential time). Then vorn40e runs in a pseudo-terminal:
// Alt/F lists such a mask over a folder of 60-character names, timed from the key to the
// name prompt; and a sparse file of 1 GiB is asked for, timed from Enter to "More than
// 10 kb", with the peak resident set before and after, and once more with the address
// space limited to 800 000 kB (as `ulimit -v 800000`).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cw_trace.h"
#include "platform/pc/dos_names.h"
#include "station.h"
#include "terminal.h"

namespace {

struct Options {
    std::string buildDir = "build";
    std::string standin;
    int runs = 5;
};


long statusKb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n);
    return -1;
}

const char* const kMasks[] = {"**********.LOG", "*A*A*A*A*A*A*A*A*A*A*B", "?*?*?*?*?*?*?*?*?*?*X"};

// Sixty characters of a name that none of the masks takes.
std::string longName(int i) {
    char name[61];
    std::snprintf(name, sizeof name, "%s%04d.TXT", std::string(52, 'A').c_str(), i);
    return name;
}

void benchMatcher() {
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i)
        names.push_back(longName(i));
    for (const char* mask : kMasks) {
        const int rounds = 2000;
        int matched = 0;
        int64_t from = cwtrace::monotonicNs();
        for (int r = 0; r < rounds; ++r)
            for (const std::string& n : names)
                matched += dos::matchesMask(mask, n);
        double ns = double(cwtrace::monotonicNs() - from) / (double(rounds) * names.size());
        std::printf("  matcher: %-24s against 60-character names: %.0f ns a name%s\n", mask, ns,
                    matched ? " (MATCHED: wrong)" : "");
    }
}

// For comparison, the matcher that tries every split of the name at every star, as the
// program had it: its time grows exponentially with the name for the first mask.
bool backtrackingMatch(const char* pattern, const char* name) {
    for (; *pattern; ++pattern, ++name) {
        if (*pattern == '*') {
            for (const char* p = name;; ++p) {
                if (backtrackingMatch(pattern + 1, p)) return true;
                if (!*p) return false;
            }
        }
        if (!*name || (*pattern != '?' && *pattern != *name)) return false;
    }
    return *name == 0;
}

void benchBacktracking() {
    for (int length = 12; length <= 60; length += 4) {
        std::string name(size_t(length) - 4, 'A');
        name += ".TXT";
        int64_t from = cwtrace::monotonicNs();
        bool matched = backtrackingMatch(kMasks[0], name.c_str());
        double ms = double(cwtrace::monotonicNs() - from) / 1e6;
        std::printf("  backtracking matcher: %s against %d characters: %.1f ms%s\n", kMasks[0],
                    length, ms, matched ? " (MATCHED: wrong)" : "");
        if (ms > 2000) break;
    }
}

// The station's folder, configuration and environment; the stand-in records nothing, since
// its trace mapping would count in the program's resident set.
std::map<std::string, std::string> environmentOf(const e2e::Station& s, const Options& o) {
    std::map<std::string, std::string> env = s.env;
    env["LD_PRELOAD"] = o.standin;
    env.erase("VORN_STANDIN_TRACE");
    return env;
}

std::string configWithMask(const std::string& mask) {
    std::string text = cwtrace::configText(20, "COM2", "TXD");
    size_t at = text.find("*.TXT\n");
    text.replace(at, 5, mask);
    return text;
}

struct Figures {
    bool ok = false;
    double ms = 0;
    long hwmBeforeKb = 0, hwmAfterKb = 0, rssAfterKb = 0;
};

// Alt/F with the mask of the configuration: from the key to the name prompt.
Figures listingOnce(const Options& o, const std::string& mask, int files) {
    Figures f;
    std::string folder = e2e::scratchFolder();
    for (int i = 0; i < files; ++i)
        std::ofstream(folder + "/" + longName(i)) << "x";
    {
        e2e::Station s(configWithMask(mask), "COM2", folder);
        e2e::Terminal t({o.buildDir + "/vorn40e"}, environmentOf(s, o), folder);
        if (t.waitFor("Print your CW", 20000)) {
            t.settle(300);
            int64_t from = cwtrace::monotonicNs();
            t.key("M-f");
            f.ok = t.waitFor("Filename?", 30000);
            f.ms = double(cwtrace::monotonicNs() - from) / 1e6;
            t.key("Enter");
            t.settle(200);
            f.ok = f.ok && t.leave() == 0;
        }
        if (!f.ok) std::fprintf(stderr, "%s\n", t.screenText().c_str());
    }
    std::filesystem::remove_all(folder);
    return f;
}

// Alt/F for a sparse file of 1 GiB: from Enter to the refusal, and the memory around it.
// With a limit, it applies to the program (set in the child that runs it).
Figures hugeFileOnce(const Options& o, rlim_t addressSpaceKb) {
    Figures f;
    int fds[2];
    if (pipe(fds) != 0) return f;
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string folder = e2e::scratchFolder();
        e2e::Station s(configWithMask("*.TXT"), "COM2", folder);
        int fd = ::open((folder + "/HUGE.TXT").c_str(), O_WRONLY | O_CREAT, 0644);
        bool made = fd >= 0 && ftruncate(fd, off_t(1) << 30) == 0;
        if (fd >= 0) close(fd);
        Figures r;
        {
            e2e::Terminal t({o.buildDir + "/vorn40e"}, environmentOf(s, o), folder);
            if (addressSpaceKb) {
                rlimit limit{addressSpaceKb * 1024, addressSpaceKb * 1024};
                prlimit(t.pid(), RLIMIT_AS, &limit, nullptr);
            }
            if (made && t.waitFor("Print your CW", 20000)) {
                t.settle(300);
                r.hwmBeforeKb = statusKb(t.pid(), "VmHWM:");
                t.key("M-f");
                if (t.waitFor("Filename?")) {
                    t.text("huge.txt");
                    t.settle(100);
                    int64_t from = cwtrace::monotonicNs();
                    t.key("Enter");
                    r.ok = t.waitFor("More than 10 kb", 30000);
                    r.ms = double(cwtrace::monotonicNs() - from) / 1e6;
                    r.hwmAfterKb = statusKb(t.pid(), "VmHWM:");
                    r.rssAfterKb = statusKb(t.pid(), "VmRSS:");
                }
                t.settle(300);
                r.ok = r.ok && t.running() && t.leave() == 0;
            }
        }
        std::filesystem::remove_all(folder);
        bool sent = write(fds[1], &r, sizeof r) == ssize_t(sizeof r);
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    bool got = read(fds[0], &f, sizeof f) == ssize_t(sizeof f);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    if (!got) f = Figures{};
    return f;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--build") o.buildDir = argv[i + 1];
        if (a == "--standin") o.standin = argv[i + 1];
        if (a == "--runs") o.runs = std::max(1, std::atoi(argv[i + 1]));
    }
    o.buildDir = std::filesystem::absolute(o.buildDir);
    o.standin = std::filesystem::absolute(o.standin);
    benchMatcher();
    benchBacktracking();
    for (const char* mask : kMasks) {
        std::vector<double> ms;
        int failed = 0;
        for (int r = 0; r < o.runs; ++r) {
            Figures f = listingOnce(o, mask, 200);
            if (f.ok)
                ms.push_back(f.ms);
            else
                ++failed;
        }
        std::printf("  Alt/F, mask %-24s over 200 names of 60 characters: prompt after %.1f ms "
                    "(median of %zu)%s\n",
                    mask, median(ms), ms.size(), failed ? " (some runs FAILED)" : "");
    }
    for (rlim_t limit : {rlim_t(0), rlim_t(800000)}) {
        std::vector<double> ms, before, after, rss;
        int failed = 0;
        for (int r = 0; r < o.runs; ++r) {
            Figures f = hugeFileOnce(o, limit);
            if (!f.ok) {
                ++failed;
                continue;
            }
            ms.push_back(f.ms);
            before.push_back(double(f.hwmBeforeKb));
            after.push_back(double(f.hwmAfterKb));
            rss.push_back(double(f.rssAfterKb));
        }
        std::printf("  Alt/F, sparse file of 1 GiB%s: refused after %.1f ms; VmHWM %.0f kB "
                    "before, %.0f kB after, VmRSS after %.0f kB (median of %zu)%s\n",
                    limit ? " under ulimit -v 800000" : "", median(ms), median(before),
                    median(after), median(rss), ms.size(), failed ? " (some runs FAILED)" : "");
    }
    return 0;
}
