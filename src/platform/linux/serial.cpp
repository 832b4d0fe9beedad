#include "platform/backend.h"
#include "platform/linux/linux.h"

namespace backend {

bool serialConnect(int) { return false; }
void serialLine(int, SerialLine, bool) {}
void portWritten(int, int) {}
void announce() {}

}  // namespace backend

void hardwareStart() {}
void hardwareStop() {}
void hardwareEmergencyRelease() {}
std::string hardwareNotices() { return ""; }
