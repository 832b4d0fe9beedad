#include <cstdlib>
#include <ctime>

#include "platform/backend.h"
#include "platform/linux/linux.h"

namespace backend {

void waitForKey(uint64_t) {}
void pumpKeys() {}
void localTime(std::tm& out) {
    std::time_t now = std::time(nullptr);
    localtime_r(&now, &out);
}
std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}
void showScreen(const TextScreen&) {}
void bell() {}
bool shutdownRequested() { return false; }
[[noreturn]] void exitProgram(int code) {
    hardwareStop();
    std::exit(code);
}

}  // namespace backend
