// The program entry on Linux: the options Linux users expect, from one table; an option
// the table does not know ends the program with a usage line before anything is opened, so
// a typo never starts a session on the air. Then the terminal and the hardware come up,
// and the system runs.
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "edition/edition.h"
#include "platform/linux/linux.h"
#include "platform/pc/pc.h"

namespace {

constexpr int kStartSession = -1;
constexpr int kUsageError = 2;

struct Invocation {
    std::string name;  // the program's name as called
    const Edition& edition;
};

struct Option {
    const char* name;
    const char* argument;  // its name in the usage, nullptr when it takes none
    bool argumentOptional;
    const char* help;
    // Serves the option: an exit status to end with, or kStartSession.
    int (*run)(const Invocation& how, const char* argument);
};

int printHelp(const Invocation& how, const char*);
int printVersion(const Invocation& how, const char*);
int runCheckPort(const Invocation& how, const char* com);
int takeListen(const Invocation& how, const char* address);

const Option kOptions[] = {
    {"--help", nullptr, false, "show this help and end", printHelp},
    {"--version", nullptr, false, "show the edition and version and end", printVersion},
    {"--check-port", "COMn", true,
     "measure the keying port's switching delay, and end", runCheckPort},
    {"--listen", "[ADDRESS:]PORT", false,
     "key what a logger sends (cwdaemon's UDP protocol); a bare PORT is 127.0.0.1 only",
     takeListen},
};

std::string listenAddress;  // "" when not listening

std::string programName(const char* argv0) {
    std::string name = argv0 ? argv0 : "vorn";
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string optionForm(const Option& o) {
    std::string form = o.name;
    if (o.argument)
        form += o.argumentOptional ? std::string(" [") + o.argument + "]"
                                   : std::string(" ") + o.argument;
    return form;
}

std::string usageLine(const std::string& name) {
    std::string line = "Usage: " + name;
    for (const Option& o : kOptions)
        line += " [" + optionForm(o) + "]";
    return line;
}

int printHelp(const Invocation& how, const char*) {
    std::printf("%s\n", usageLine(how.name).c_str());
    std::printf(
        "VORN %s: a keyboard Morse (CW) sending terminal. Type, and what you type is keyed\n"
        "on a serial port's TXD break, RTS or DTR line, with a sidetone.\n"
        "\n"
        "Editions: vorn40e (4.0 English), vorn34e (3.4 English), vorn34s (3.4 Swedish).\n"
        "Run it in a terminal of at least 80 x 25 characters; it ends through Esc or Alt+X.\n"
        "\n"
        "Options:\n",
        how.edition.version);
    for (const Option& o : kOptions)
        std::printf("  %-22s  %s\n", optionForm(o).c_str(), o.help);
    std::printf(
        "\n"
        "Keys beyond the PC's own:\n"
        "  Alt+E or Pause          erase the keys typed ahead that have not been sent yet\n"
        "  Alt+1 .. Alt+9, Alt+0,  the standard texts of Shift+F1 .. Shift+F12, for\n"
        "  Alt+-, Alt+=            terminals whose Shift+F1 is taken or sends F11\n"
        "\n"
        "Environment:\n"
        "  VORN_COM1 .. VORN_COM4  device of COM1..COM4 (default /dev/ttyS0 .. /dev/ttyS3)\n"
        "  VORN_SIDETONE           auto (default), sound, pcspkr or off\n"
        "  VORN_DRIVE_<letter>     folder that stands for drive <letter>: (A: defaults to\n"
        "                          the home folder; other drives are not available)\n"
        "  TERM                    the terminal's type; its description gives the keys\n"
        "  LANG, LC_ALL, LC_CTYPE  the terminal's character set (UTF-8, ISO-8859-1 ...)\n"
        "  NO_COLOR                when set, no colour: bold and reverse mark instead\n"
        "  TMUX, STY               set by tmux and GNU screen: a notice says what to set there\n"
        "  VORN_LISTEN             as --listen, when that is not given\n"
        "  VORN_PTT                RTS or DTR: a PTT line on the keying port (default none)\n"
        "  VORN_PTT_LEAD           ms the PTT line is up before the first element (20)\n"
        "  VORN_PTT_TAIL           ms it stays up after the last element (300)\n"
        "\n"
        "Files:\n"
        "  %-22s  configuration, read from the current folder (examples in\n"
        "                          %s)\n"
        "  yymmdd.LOG              operating log, written on request at exit into the\n"
        "                          folder the configuration names\n",
        how.edition.configFileName, VORN_EXAMPLES_DIR);
    return 0;
}

int printVersion(const Invocation& how, const char*) {
    std::printf("%s (VORN %s) %s\n", how.name.c_str(), how.edition.version, VORN_VERSION);
    return 0;
}

int runCheckPort(const Invocation& how, const char* com) {
    edition = &how.edition;
    platformReset();
    return checkPort(com, how.edition);
}

int takeListen(const Invocation&, const char* address) {
    listenAddress = address;
    return kStartSession;
}

int usageError(const Invocation& how, const std::string& why) {
    std::fprintf(stderr, "%s: %s. %s\n", how.name.c_str(), why.c_str(),
                 usageLine(how.name).c_str());
    return kUsageError;
}

// Each argument is an option of the table, with its argument as "--name=value" or as the
// next word; the first that ends the program ends it.
int runOptions(const Invocation& how, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        std::string name = word.substr(0, word.find('='));
        const Option* found = nullptr;
        for (const Option& o : kOptions)
            if (name == o.name) found = &o;
        if (!found) return usageError(how, "unknown option '" + word + "'");
        std::string value;
        bool given = name.size() < word.size();
        if (given) value = word.substr(name.size() + 1);
        if (given && !found->argument)
            return usageError(how, "option " + name + " takes no argument");
        if (!given && found->argument && i + 1 < argc &&
            (!found->argumentOptional || argv[i + 1][0] != '-')) {
            value = argv[++i];
            given = true;
        }
        if (!given && found->argument && !found->argumentOptional)
            return usageError(how, "option " + name + " needs " + found->argument);
        int status = found->run(how, given ? value.c_str() : nullptr);
        if (status != kStartSession) return status;
    }
    return kStartSession;
}

// Shown under the program's own words when no configuration file was found: where it
// looked, and how to start from an installed example.
std::string configurationHint(const Edition& e) {
    char here[PATH_MAX];
    std::string folder = getcwd(here, sizeof here) ? here : ".";
    return std::string("Looked for ") + e.configFileName + " in " + folder +
           ". Examples are in " + VORN_EXAMPLES_DIR + ": cp " + VORN_EXAMPLES_DIR + "/" +
           e.configFileName + " .";
}

} // namespace

int linuxMain(int argc, char** argv, const Edition& chosen) {
    Invocation how{programName(argv[0]), chosen};
    if (const char* fromEnvironment = std::getenv("VORN_LISTEN")) listenAddress = fromEnvironment;
    int status = runOptions(how, argc, argv);
    if (status != kStartSession) return status;
    // A logger's socket is opened before the terminal is taken, so that a refusal is read
    // on the terminal as it was.
    if (!listenAddress.empty()) {
        std::string error;
        if (!listenConfigure(listenAddress, error))
            return usageError(how, "--listen " + listenAddress + ": " + error);
        if (!listenStart(error)) {
            std::fprintf(stderr, "%s: %s\n", how.name.c_str(), error.c_str());
            return 1;
        }
    }
    // The terminal's own character set: the screen is written and keys are read in it.
    std::setlocale(LC_ALL, "");
    edition = &chosen;
    platformReset();
    if (!terminalStart()) return 1;
    if (!fileExists(chosen.configFileName)) queueHardwareNotice(configurationHint(chosen));
    hardwareStart();
    // An operation that ran out of memory is given up, but not the session: the key is
    // released and the log saved as when the system shuts the program down.
    try {
        runVorn();
    } catch (const std::bad_alloc&) {
        hangUp();
    }
    return 0;
}
