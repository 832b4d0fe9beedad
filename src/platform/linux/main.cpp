// The program entry on Linux: --help and --version as Linux users expect, --listen for a
// logger, every other argument ignored; then the terminal and the hardware up, and the
// system runs.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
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
        "Usage: %s [--help | --version | --listen [ADDRESS:]PORT]\n"
        "VORN %s: a keyboard Morse (CW) sending terminal. Type, and what you type is keyed\n"
        "on a serial port's TXD break, RTS or DTR line, with a sidetone.\n"
        "\n"
        "Editions: vorn40e (4.0 English), vorn34e (3.4 English), vorn34s (3.4 Swedish).\n"
        "Run it in a terminal of at least 80 x 25 characters; it ends through Esc or Alt+X.\n"
        "Alt+E (or Pause) erases the keys typed ahead that have not been sent yet.\n"
        "\n"
        "  --listen [ADDRESS:]PORT  key what a logger sends over UDP (cwdaemon's protocol,\n"
        "                          e.g. Tlf's NETKEYER); a bare PORT listens on 127.0.0.1\n"
        "                          only, and any host that reaches a named ADDRESS can key\n"
        "\n"
        "Environment:\n"
        "  VORN_COM1 .. VORN_COM4  device of COM1..COM4 (default /dev/ttyS0 .. /dev/ttyS3)\n"
        "  VORN_SIDETONE           auto (default), sound, pcspkr or off\n"
        "  VORN_DRIVE_<letter>     folder that stands for drive <letter>: (A: defaults to\n"
        "                          the home folder; other drives are not available)\n"
        "  VORN_LISTEN             as --listen, when that is not given\n"
        "  VORN_PTT                RTS or DTR: a PTT line on the keying port (default none)\n"
        "  VORN_PTT_LEAD, _TAIL    ms the PTT line leads the first element (20) and\n"
        "                          stays after the last (300)\n"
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
    const char* listenEnv = std::getenv("VORN_LISTEN");
    std::string listen = listenEnv ? listenEnv : "";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--listen") == 0 || std::strncmp(argv[i], "--listen=", 9) == 0) {
            if (argv[i][8] == '=') {
                listen = argv[i] + 9;
            } else if (i + 1 < argc) {
                listen = argv[++i];
            } else {
                std::fprintf(stderr, "%s: --listen needs [ADDRESS:]PORT, e.g. --listen 6789\n",
                             programName(argv[0]).c_str());
                return 2;
            }
            continue;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            printUsage(programName(argv[0]), chosen);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s (VORN %s) %s\n", programName(argv[0]).c_str(), chosen.version,
                        VORN_VERSION);
            return 0;
        }
    }
    if (!listen.empty()) {
        std::string error;
        if (!listenConfigure(listen, error) || !listenStart(error)) {
            std::fprintf(stderr, "%s: --listen %s: %s\n", programName(argv[0]).c_str(),
                         listen.c_str(), error.c_str());
            return 2;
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
