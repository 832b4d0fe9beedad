// libFuzzer target: any bytes as the configuration file, read by a full start-up on the
// simulated PC, then a typed key, a standard text sent and one shown, so that the values read
// are used. The settings must stay within the limits the program relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "edition/edition.h"
#include "platform/sim/sim.h"
#include "vorn.h"

namespace {

std::string ext(int scan) {
    return std::string(1, '\0') + static_cast<char>(scan);
}

void require(bool holds) {
    if (!holds) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sim::reset();
    resetStation();
    edition = &kEdition40E;
    sim::writeFile("VORN40E.CFG", std::string(reinterpret_cast<const char*>(data), size));
    sim::setStopMs(120000);
    try {
        startUp();
        require(st.logWidth >= 0 && st.logWidth <= 140);
        require(st.logIndent >= 0 && st.logIndent <= 10);
        require(st.normalWpm >= 1 && st.normalToneHz >= 20);
        require(!st.separatorChar.empty());
        sim::keyAt(0, "e");
        sim::keyAt(1, ext(84)); // Shift+F1
        sim::keyAt(2, ext(60)); // F2
        mainLoop();
    } catch (const sim::ScriptEnded&) {
    } catch (const sim::ProgramEnded&) {
    }
    return 0;
}
