// The program entry on Linux: the options Linux users expect, from one table; an argument
// that is not an option of the table ends the program with a usage line before anything is
// opened, so a typo never starts a session on the air. Then the terminal and the hardware
// come up, and the system runs.
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "edition/edition.h"
#include "platform/backend.h"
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
    const std::string usage = usageLine(how.name);
    const size_t words = usage.find(" [");
    printWrapped(stdout, usage.substr(0, words), usage.substr(words + 1), words + 1);
    std::printf(
        "VORN %s: a keyboard Morse (CW) sending terminal.\n"
        "Type, and what you type is keyed on a serial port's TXD break, RTS or DTR line,\n"
        "with a sidetone.\n"
        "\n"
        "Editions: vorn40e (4.0 English), vorn34e (3.4 English), vorn34s (3.4 Swedish).\n"
        "Run it in a terminal of at least 80 x 25 characters; it ends through Esc or\n"
        "Alt+X.\n"
        "\n"
        "Options:\n",
        how.edition.version);
    for (const Option& o : kOptions) printHelpRow(stdout, optionForm(o), o.help);
    std::printf(
        "\n"
        "Keys beyond the PC's own:\n"
        "  Alt+E or Pause          erase the keys typed ahead that have not been sent yet\n"
        "  Alt+1 .. Alt+9, Alt+0,  the standard texts of Shift+F1 .. Shift+F12, for\n"
        "  Alt+-, Alt+=            terminals whose Shift+F1 is taken or sends F11\n"
        "\n"
        "Environment:\n");
    printEnvironmentHelp(stdout);
    // Where an operator looks when the tone is missing: the output a start would take now.
    sidetoneStart();
    std::printf("\n");
    printWrapped(stdout, "Sidetone here now:", sidetoneInWords(sidetoneReport()) + ".", 2);
    sidetoneStop();
    const std::string examples = examplesFolder(how.edition.configFileName);
    std::printf("\nFiles:\n");
    printHelpRow(stdout, how.edition.configFileName,
                 "configuration, read from the current folder (" +
                     (examples.empty() ? "an example is in examples/ of VORN's source"
                                       : "examples in " + examples) +
                     ")");
    printHelpRow(stdout, "yymmdd.LOG",
                 "operating log, written on request at exit into the folder the "
                 "configuration names");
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

struct Given {
    const Option* option;
    std::string value;
    bool hasValue;
};

// Every argument is an option of the table, with its argument as "--name=value" or as the
// next word. All are checked before any is served, so that a wrong one anywhere ends the
// program with the usage line, after --help as well.
bool parseOptions(const Invocation& how, int argc, char** argv, std::vector<Given>& given,
                  int& status) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.empty() || word[0] != '-') {
            status = usageError(how, "unexpected argument '" + word + "'");
            return false;
        }
        const std::string name = word.substr(0, word.find('='));
        const Option* found = nullptr;
        for (const Option& o : kOptions)
            if (name == o.name) found = &o;
        if (!found) {
            status = usageError(how, "unknown option '" + word + "'");
            return false;
        }
        Given g{found, "", name.size() < word.size()};
        if (g.hasValue) g.value = word.substr(name.size() + 1);
        if (g.hasValue && !found->argument) {
            status = usageError(how, "option " + name + " takes no argument");
            return false;
        }
        if (!g.hasValue && found->argument && i + 1 < argc &&
            (!found->argumentOptional || argv[i + 1][0] != '-')) {
            g.value = argv[++i];
            g.hasValue = true;
        }
        if (!g.hasValue && found->argument && !found->argumentOptional) {
            status = usageError(how, "option " + name + " needs " + found->argument);
            return false;
        }
        given.push_back(g);
    }
    return true;
}

// The options in their order; the first that ends the program ends it.
int runOptions(const Invocation& how, int argc, char** argv) {
    std::vector<Given> given;
    int status = kStartSession;
    if (!parseOptions(how, argc, argv, given, status)) return status;
    for (const Given& g : given) {
        status = g.option->run(how, g.hasValue ? g.value.c_str() : nullptr);
        if (status != kStartSession) return status;
    }
    return kStartSession;
}

// Shown under the program's own words when no configuration file was found: where it
// looked, and where an example is to be had now.
std::string configurationHint(const Edition& e) {
    char here[PATH_MAX];
    std::string folder = getcwd(here, sizeof here) ? here : ".";
    std::string hint = std::string("Looked for ") + e.configFileName + " in " + folder + ". ";
    const std::string examples = examplesFolder(e.configFileName);
    if (examples.empty())
        return hint + "No examples are installed beside this program: copy examples/" +
               e.configFileName + " of VORN's source into this folder.";
    return hint + "Examples are in " + examples + ": cp " + examples + "/" + e.configFileName +
           " .";
}

} // namespace

int linuxMain(int argc, char** argv, const Edition& chosen) {
    Invocation how{programName(argv[0]), chosen};
    listenAddress = backend::environment("VORN_LISTEN");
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
