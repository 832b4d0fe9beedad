#include "station.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace e2e {

std::string standinLibrary() {
    return VORN_STANDIN;
}

Station::Station(const std::string& config, const std::string& com, std::string inFolder,
                 const std::map<std::string, std::string>& moreEnv, const std::string& configName)
    : folder(std::move(inFolder)), trace(folder + "/serial.trace"), device(folder + "/ttyKEY") {
    if (!config.empty()) std::ofstream(folder + "/" + configName) << config;
    std::filesystem::create_directories(folder + "/a");
    env = {{"LD_PRELOAD", standinLibrary()},
           {"VORN_STANDIN_DEVICE", device},
           {"VORN_STANDIN_TRACE", trace},
           {"VORN_" + com, device},
           {"VORN_SIDETONE", "off"},
           {"VORN_DRIVE_A", folder + "/a"}};
    // Assigned rather than inserted, so a caller's entry replaces the default of the same name,
    // such as VORN_SIDETONE.
    for (const auto& [k, v] : moreEnv)
        env[k] = v;
}

bool Station::start(const std::string& program, const std::string& ready, int readyRow,
                    int quietMs, int timeoutMs) {
    t = std::make_unique<Terminal>(std::vector<std::string>{e2e::program(program)}, env, folder);
    bool shown = readyRow ? t->waitForRow(readyRow, ready, timeoutMs) : t->waitFor(ready, timeoutMs);
    t->settle(quietMs);
    return shown;
}

bool Station::openShell() {
    env["PS1"] = kShellPrompt;
    env["HISTFILE"] = "/dev/null";
    t = std::make_unique<Terminal>(std::vector<std::string>{"/bin/bash", "--norc", "-i"}, env,
                                   folder);
    return t->waitFor(kShellPrompt);
}

pid_t Station::runInShell(const std::string& program, const std::string& ready) {
    if (!openShell()) return -1;
    t->type(e2e::program(program) + "\r");
    if (!t->waitFor(ready)) return -1;
    return t->childPid();
}

std::vector<cwtrace::Edge> Station::edges() const {
    return cwtrace::readTrace(trace);
}

std::vector<cwtrace::Edge> Station::keyEdges() const {
    std::vector<cwtrace::Edge> e = edges();
    // A complete opening leaves five edges: the open, two lines raised, two cleared. A shorter
    // trace, or none, gives an empty list instead of erasing past the end.
    e.erase(e.begin(), e.begin() + std::min<size_t>(5, e.size()));
    return e;
}

std::vector<cwtrace::Mark> Station::marks(const std::string& line) const {
    return cwtrace::marksOf(keyEdges(), line);
}

std::vector<cwtrace::Mark> Station::waitForMarks(size_t count, int timeoutMs,
                                                 const std::string& line, int restMs) {
    // Waiting through the terminal keeps the program's output flowing while the trace is polled.
    // After a timeout the result may hold fewer than count marks.
    t->waitUntil([&] { return markCount(line) >= count; }, timeoutMs);
    t->settle(restMs);
    return marks(line);
}

bool Station::lineDown(const std::string& line) const {
    int down = 0;
    // Later edges overwrite earlier ones; a line with no edge since the opening counts as up.
    for (const cwtrace::Edge& e : keyEdges())
        if (e.what == line) down = e.value;
    return down != 0;
}

bool Station::rowHas(int r, const std::string& s) const {
    return t->row(r).find(s) != std::string::npos;
}

} // namespace e2e
