// The hardware's life: sidetone and real-time scheduling at start, the notices of what
// cannot work shown once the screen is up, and the key released on every way out.
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/linux/linux.h"
#include "platform/pc/pc.h"

namespace {

constexpr size_t kScreenWidth = 80;

std::vector<std::string> pendingNotices;

// A notice is broken between words so that no word is split at the screen's edge.
std::vector<std::string> screenLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.size() + 1 + word.size() >= kScreenWidth) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

} // namespace

void queueHardwareNotice(const std::string& text) {
    pendingNotices.push_back(text);
}

std::string takeHardwareNotices() {
    std::string all;
    for (const std::string& n : pendingNotices)
        all += n + "\n";
    pendingNotices.clear();
    return all;
}

bool keyingActive() {
    return serialKeyDown() || sidetoneSounding();
}

namespace backend {

void announce() {
    for (const std::string& notice : pendingNotices)
        for (const std::string& line : screenLines(notice))
            platformNotice(line);
    pendingNotices.clear();
}

} // namespace backend

void hardwareStart() {
    // The audio threads start first, at ordinary priority: only the keying thread runs
    // in real time, so sound can never hold up a key edge. They take no signal from
    // outside: a request to end or stop must cut the keying thread's wait short.
    signalsWithheld(sidetoneStart);
    requestRealtimeScheduling();
}

void hardwareStop() {
    serialReleaseAndClose();
    sidetoneStop();
}

void hardwareEmergencyRelease() {
    serialEmergencyRelease();
    sidetoneEmergencySilence();
}

