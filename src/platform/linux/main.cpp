// The program entry on Linux: --help and --version as Linux users expect, every other
// argument ignored; then the terminal and the hardware up, and the system runs.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "edition/edition.h"
#include "platform/linux/linux.h"
#include "platform/pc/pc.h"

namespace {

std::string programName(const char* argv0) {
    std::string name = argv0 ? argv0 : "vorn";
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

void printUsage(const std::string& name, const Edition& e) {
    std::printf(
        "Usage: %s [--help | --version | --check-port [COMn]]\n"
        "VORN %s: a keyboard Morse (CW) sending terminal. Type, and what you type is keyed\n"
        "on a serial port's TXD break, RTS or DTR line, with a sidetone.\n"
        "\n"
        "Editions: vorn40e (4.0 English), vorn34e (3.4 English), vorn34s (3.4 Swedish).\n"
        "Run it in a terminal of at least 80 x 25 characters; it ends through Esc or Alt+X.\n"
        "Alt+E (or Pause) erases the keys typed ahead that have not been sent yet.\n"
        "\n"
        "  --check-port [COMn]     measure how fast the keying port (the configured one, or\n"
        "                          COMn) switches its lines, say what that means, and exit\n"
        "\n"
        "Environment:\n"
        "  VORN_COM1 .. VORN_COM4  device of COM1..COM4 (default /dev/ttyS0 .. /dev/ttyS3)\n"
        "  VORN_SIDETONE           auto (default), sound, pcspkr or off\n"
        "  VORN_DRIVE_<letter>     folder that stands for drive <letter>: (A: defaults to\n"
        "                          the home folder; other drives are not available)\n"
        "\n"
        "Files:\n"
        "  %-22s  configuration, read from the current folder\n"
        "  yymmdd.LOG              operating log, written on request at exit into the\n"
        "                          folder the configuration names\n",
        name.c_str(), e.version, e.configFileName);
}

// The program works in code page 437 and talks UTF-8 to the terminal.
void useUtf8Locale() {
    std::setlocale(LC_ALL, "");
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && std::strcmp(codeset, "UTF-8") == 0) return;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "en_US.UTF-8");
}

} // namespace

int linuxMain(int argc, char** argv, const Edition& chosen) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            printUsage(programName(argv[0]), chosen);
            return 0;
        }
        if (std::strcmp(argv[i], "--check-port") == 0) {
            edition = &chosen;
            platformReset();
            return checkPort(i + 1 < argc ? argv[i + 1] : nullptr, chosen);
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s (VORN %s) %s\n", programName(argv[0]).c_str(), chosen.version,
                        VORN_VERSION);
            return 0;
        }
    }
    useUtf8Locale();
    edition = &chosen;
    platformReset();
    if (!terminalStart()) return 1;
    hardwareStart();
    runVorn();
    return 0;
}
