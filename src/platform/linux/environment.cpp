// What the program takes from where it runs: the environment variables it reads, one row
// each, as --help lists them (the platform's own: which port, which sidetone, which
// folders; and those the system sets for every program that VORN honours), and the folder
// of examples that comes with it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/linux/linux.h"
#include "platform/pc/pc.h"

namespace {

// The closing nullptr marks the end of the list: choicesInWords carries no count and also looks
// one entry ahead.
constexpr const char* kPttChoices[] = {"RTS", "DTR", "off", nullptr};

// The numbers in a row are minimum, maximum and default, which described() reads for Milliseconds
// rows alone; the two strings after them are the default in words, or nullptr, and the help text.
// The order here is the order of the help.
const EnvironmentVariable kVariables[] = {
    {"VORN_COM1 .. VORN_COM4", VariableType::Device, nullptr, 0, 0, 0, "/dev/ttyS0 .. /dev/ttyS3",
     "the device of COM1..COM4; a bare name (ttyUSB0) is looked for in /dev/"},
    {"VORN_SIDETONE", VariableType::Choice, kSidetoneChoices, 0, 0, 0, "auto",
     "where the sidetone sounds; auto is the sound card, else the PC speaker; sound is "
     "the sound card: PipeWire, else the PulseAudio interface, else ALSA; pipewire, pulse "
     "and alsa name one of the three"},
    {"VORN_DRIVE_<letter>", VariableType::Folder, nullptr, 0, 0, 0,
     "the home folder for A:, none for the others",
     "the folder that stands for drive <letter>: of the configuration"},
    {"VORN_LISTEN", VariableType::Address, nullptr, 0, 0, 0, "none",
     "[ADDRESS:]PORT to key what a logger sends, as --listen when that is not given"},
    {"VORN_PTT", VariableType::Choice, kPttChoices, 0, 0, 0, "off",
     "a PTT line on the keying port"},
    {"VORN_PTT_LEAD", VariableType::Milliseconds, nullptr, 0, kPttMaxLeadMs, kPttDefaultLeadMs,
     nullptr, "ms the PTT line is up before the first element"},
    {"VORN_PTT_TAIL", VariableType::Milliseconds, nullptr, 0, kPttMaxTailMs, kPttDefaultTailMs,
     nullptr, "ms it stays up after the last element"},
    {"TERM", VariableType::Outside, nullptr, 0, 0, 0, nullptr,
     "the terminal's type; its description gives the keys"},
    {"LANG, LC_ALL, LC_CTYPE", VariableType::Outside, nullptr, 0, 0, 0, nullptr,
     "the terminal's character set (UTF-8, ISO-8859-1 ...)"},
    {"NO_COLOR", VariableType::Outside, nullptr, 0, 0, 0, nullptr,
     "when set, no colour: bold and reverse mark instead"},
    {"TMUX, STY", VariableType::Outside, nullptr, 0, 0, 0, nullptr,
     "set by tmux and GNU screen: a notice says what to set there"},
};

// A help row: its name from column 3, its text from column 27, no line beyond column 80.
constexpr size_t kHelpColumn = 26;
constexpr size_t kHelpWidth = 80;

// Looks at the following entry to pick the joint: a comma while more follow, " or " before the
// last. RTS, DTR, off becomes "RTS, DTR or off"; a single choice stands without a joint.
std::string choicesInWords(const char* const* choices) {
    std::string words;
    for (const char* const* c = choices; *c; ++c)
        words += std::string(c == choices ? "" : c[1] ? ", " : " or ") + *c;
    return words;
}

// The row's text, then its values or range and its default.
std::string described(const EnvironmentVariable& v) {
    std::string within;
    switch (v.type) {
    case VariableType::Choice: within = choicesInWords(v.choices); break;
    case VariableType::Milliseconds:
        within = std::to_string(v.minimum) + ".." + std::to_string(v.maximum);
        break;
    case VariableType::Device:
    case VariableType::Folder:
    case VariableType::Address:
    case VariableType::Outside: break;
    }
    // The null test comes before a string is made of defaultText, as a std::string must not be
    // built from a null pointer.
    std::string byDefault = v.type == VariableType::Milliseconds ? std::to_string(v.defaultNumber)
                            : v.defaultText                      ? v.defaultText
                                                                 : "";
    if (!byDefault.empty()) byDefault = "default " + byDefault;
    // The semicolon appears only when both parts are there. VORN_PTT ends in "(RTS, DTR or off;
    // default off)", while a row with neither part, such as TERM, keeps its bare text.
    std::string both = within + (within.empty() || byDefault.empty() ? "" : "; ") + byDefault;
    return both.empty() ? v.text : std::string(v.text) + " (" + both + ")";
}

}  // namespace

// Gives the folder that holds `file`, or "" when neither place has it; realtimeNotice() then words
// its advice without a path.
std::string examplesFolder(const std::string& file) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The link leads to the running executable, so the answer does not depend on the current
    // folder or on how the program was called.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) return "";
    const fs::path folder = program.parent_path();
    auto holds = [&file](const fs::path& f) {
        // A separate error code keeps this test from throwing and from overwriting `error`, which
        // the caller checks.
        std::error_code ignored;
        return fs::is_regular_file(f / file, ignored);
    };
    // equivalent() compares the folders themselves, not their spelling, so a build folder reached
    // through a link still matches. One that does not exist just yields false, and the search goes
    // on.
    if (fs::equivalent(folder, VORN_BUILD_DIR, error) && holds(VORN_SOURCE_EXAMPLES))
        return VORN_SOURCE_EXAMPLES;
    // Resolves links and ".." for a readable path, and accepts one whose end does not exist;
    // holds() settles whether the file is there.
    const fs::path beside = fs::weakly_canonical(folder / VORN_EXAMPLES_FROM_BIN, error);
    if (!error && holds(beside)) return beside.string();
    return "";
}

// The whole name must match, so a row that covers several variables, like "VORN_COM1 ..
// VORN_COM4", is not found by one of them. The pointer leads into the constant table and stays
// valid.
const EnvironmentVariable* environmentVariable(std::string_view name) {
    for (const EnvironmentVariable& v : kVariables)
        if (name == v.name) return &v;
    return nullptr;
}

// Set but empty counts as unset. The value is returned as it was typed, without a check against
// the row's choices, and a Milliseconds row yields "" here because its default is a number.
std::string environmentChoice(const char* name) {
    std::string value = backend::environment(name);
    if (!value.empty()) return value;
    const EnvironmentVariable* v = environmentVariable(name);
    return v && v->defaultText ? v->defaultText : "";
}

// `line` is what already stands on the first line, padding included; `indent` applies to the lines
// after it.
void printWrapped(FILE* out, std::string line, const std::string& text, size_t indent) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = std::min(text.find(' ', pos), text.size());
        const std::string word = text.substr(pos, end - pos);
        pos = end + 1;
        // A line of blanks alone holds no word yet, so it is not printed: a word too long for the
        // width goes on it whole instead of leaving an empty line above.
        const bool begun = line.find_first_not_of(' ') != std::string::npos;
        // The 1 is the blank before the word: after 70 characters a word of 9 fits exactly, one of
        // 10 starts a new line.
        if (begun && line.size() + 1 + word.size() > kHelpWidth) {
            std::fprintf(out, "%s\n", line.c_str());
            line = std::string(indent, ' ');
        }
        line += (line.empty() || line.back() == ' ' ? "" : " ") + word;
    }
    std::fprintf(out, "%s\n", line.c_str());
}

void printHelpRow(FILE* out, const std::string& name, const std::string& text) {
    std::string line = "  " + name;
    // Two blanks must separate name and text. A name of 22 characters, such as "VORN_COM1 ..
    // VORN_COM4", makes 24 with its margin and just fits; a longer one gets a line to itself, and
    // the text starts below it in the same column.
    if (line.size() + 2 > kHelpColumn) {
        std::fprintf(out, "%s\n", line.c_str());
        line.clear();
    }
    line.resize(kHelpColumn, ' ');
    printWrapped(out, line, text, kHelpColumn);
}

void printEnvironmentHelp(FILE* out) {
    for (const EnvironmentVariable& v : kVariables) printHelpRow(out, v.name, described(v));
}
