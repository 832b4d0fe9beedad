// The configuration file: items by position among the lines that hold something, "#"
// starting a comment, blanks trimmed at both ends (tabs kept).
#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <string>
#include <variant>

#include "edition/edition.h"
#include "platform/pc/pc.h"
#include "vorn.h"

namespace {

constexpr int kItemSlots = 60;

enum class Kind {
    Weight,        // a number, in single precision
    Integer,       // a number rounded to 16 bits, halves to even
    Text,          // the item as it stands
    Pattern,       // a Morse table entry
    StandardText,  // the text of a function key
    Port,          // COM1..COM4 as written, taken together with the keying line
    KeyingLine,    // TXD, RTS or DTR in any case
};

// A setting of st, or the slot of the Morse table or of the standard texts.
using Field = std::variant<std::monostate, float StationState::*, int16_t StationState::*,
                           std::string StationState::*, int>;

struct ConfigItem {
    int item;
    Kind kind;
    Field field;
    double min = 0, max = 0;  // a number is held within these
    // Taken, when above 0, for a number of 0 or below (the item is missing or wrong).
    double fallback = 0;
    const char* fallbackText = nullptr;  // taken for an empty text
};

// Weights are held within single precision, which a double beyond it cannot be converted to.
constexpr double kWeight = FLT_MAX;
constexpr double kInt16Min = INT16_MIN, kInt16Max = INT16_MAX;

// Every item of the file, by its number. A speed or pitch of 0 or below falls back to the
// built-in value; a pitch below the keys' lowest is raised to it.
constexpr ConfigItem kItems[] = {
    {1, Kind::Weight, &StationState::ditWeight, -kWeight, kWeight},
    {2, Kind::Weight, &StationState::dahWeight, -kWeight, kWeight},
    {3, Kind::Weight, &StationState::elementGapWeight, -kWeight, kWeight},
    {4, Kind::Weight, &StationState::charGapWeight, -kWeight, kWeight},
    {5, Kind::Weight, &StationState::wordGapWeight, -kWeight, kWeight},
    {6, Kind::Integer, &StationState::normalToneHz, kLowestPitchHz, kInt16Max, builtIn::kToneHz},
    {7, Kind::Integer, &StationState::normalWpm, kSlowestWpm, kInt16Max, builtIn::kWpm},
    {8, Kind::Integer, &StationState::beaconWpm, kInt16Min, kInt16Max},
    {9, Kind::Integer, &StationState::accentColour, kInt16Min, kInt16Max},
    {10, Kind::Integer, &StationState::normalColour, kInt16Min, kInt16Max},
    {11, Kind::Integer, &StationState::logWidth, 0, 140},
    {12, Kind::Integer, &StationState::logIndent, 0, 10},
    {13, Kind::Integer, &StationState::utcOffsetHours, kInt16Min, kInt16Max},
    {14, Kind::Pattern, 2},   // !
    {15, Kind::Pattern, 3},   // "
    {16, Kind::Pattern, 4},   // #
    {17, Kind::Pattern, 5},   // $
    {18, Kind::Pattern, 6},   // %
    {19, Kind::Pattern, 7},   // &
    {20, Kind::Pattern, 8},   // '
    {21, Kind::Pattern, 9},   // (
    {22, Kind::Pattern, 10},  // )
    {23, Kind::Pattern, 11},  // *
    {24, Kind::Pattern, 27},  // :
    {25, Kind::Pattern, 28},  // ;
    {26, Kind::Pattern, 29},  // <
    {27, Kind::Pattern, 30},  // =
    {28, Kind::Pattern, 31},  // >
    {29, Kind::Pattern, 32},  // ?
    {30, Kind::Pattern, 33},  // @
    {31, Kind::Pattern, 61},  // U umlaut
    {32, Kind::Pattern, 62},  // A umlaut
    {33, Kind::Pattern, 63},  // A ring
    {34, Kind::Pattern, 64},  // AE
    {35, Kind::Pattern, 65},  // O umlaut
    {36, Kind::StandardText, 1},
    {37, Kind::StandardText, 2},
    {38, Kind::StandardText, 3},
    {39, Kind::StandardText, 4},
    {40, Kind::StandardText, 5},
    {41, Kind::StandardText, 6},
    {42, Kind::StandardText, 7},
    {43, Kind::StandardText, 8},
    {44, Kind::StandardText, 9},
    {45, Kind::StandardText, 10},
    {46, Kind::StandardText, 11},
    {47, Kind::StandardText, 12},
    {48, Kind::Text, &StationState::fileMask},
    {49, Kind::Text, &StationState::logDir},
    {50, Kind::Port, {}},
    {51, Kind::KeyingLine, {}},
    {52, Kind::Text, &StationState::separatorChar, 0, 0, 0, builtIn::kSeparator},
};

constexpr bool everyItemOnceInOrder() {
    int next = 1;
    for (const ConfigItem& c : kItems)
        if (c.item != next++) return false;
    return true;
}
static_assert(everyItemOnceInOrder());

const std::string& item(int n) {
    static const std::string empty;
    return n >= 1 && n <= kItemSlots ? st.configLines[n] : empty;
}

int itemOf(Kind kind) {
    for (const ConfigItem& c : kItems)
        if (c.kind == kind) return c.item;
    return 0;
}

double number(const ConfigItem& c) {
    double v = leadingNumber(item(c.item));
    if (c.kind == Kind::Integer) v = roundToInt16(v);
    if (c.fallback > 0 && v <= 0) v = c.fallback;
    return std::clamp(v, c.min, c.max);
}

void apply(const ConfigItem& c) {
    const std::string& text = item(c.item);
    switch (c.kind) {
    case Kind::Weight:
        st.*std::get<float StationState::*>(c.field) = static_cast<float>(number(c));
        break;
    case Kind::Integer:
        st.*std::get<int16_t StationState::*>(c.field) = static_cast<int16_t>(number(c));
        break;
    case Kind::Text:
        st.*std::get<std::string StationState::*>(c.field) =
            text.empty() && c.fallbackText ? std::string(c.fallbackText) : text;
        break;
    case Kind::Pattern: st.morseTable[std::get<int>(c.field)] = text; break;
    case Kind::StandardText: st.standardTexts[std::get<int>(c.field)] = text; break;
    case Kind::Port:
    case Kind::KeyingLine: break;
    }
}

std::string trimBlanks(const std::string& s) {
    size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    size_t last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

void readItems() {
    int count = 0;
    for (std::string& line : st.configLines)
        line.clear();
    while (!atEnd(1)) {
        std::string line = readLine(1);
        if (!st.fileErrorFlag) break;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        line = trimBlanks(line);
        if (line.empty()) continue;
        ++count;
        if (count <= kItemSlots) st.configLines[count] = line;
    }
}

void chooseKeyingLine() {
    std::string line = item(itemOf(Kind::KeyingLine));
    for (char& c : line)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    int offset = -1, mask = 0;
    if (line == "TXD") offset = pc::kUartLineControl, mask = pc::kLineControlBreak;
    if (line == "RTS") offset = pc::kUartModemControl, mask = pc::kModemControlRts;
    if (line == "DTR") offset = pc::kUartModemControl, mask = pc::kModemControlDtr;
    const std::string& port = item(itemOf(Kind::Port));
    int base = -1;
    for (int i = 0; i < 4; ++i)
        if (port == "COM" + std::to_string(i + 1)) base = pc::kUartBase[i];
    if (offset < 0 && base < 0) return;
    // One of the two recognised: the other keeps its built-in choice.
    if (offset < 0) offset = builtIn::kKeyingRegister, mask = builtIn::kKeyingMask;
    if (base < 0) base = builtIn::kKeyingPortBase;
    st.keyingPort = static_cast<int16_t>(base + offset);
    st.keyingMask = static_cast<int16_t>(mask);
}

} // namespace

void readConfiguration() {
    setColour(3);
    print(st.titleLine, true);
    st.fileErrorFlag = true;
    openInput(1, edition->configFileName);
    if (!st.fileErrorFlag) {
        closeFile(1);
        setColour(7);
        print(edition->configMissing, true);
        return;
    }
    readItems();
    closeFile(1);
    for (const ConfigItem& c : kItems)
        apply(c);
    chooseKeyingLine();
    st.currentWpm = st.normalWpm;
    st.toneHz = st.normalToneHz;
    setColour(st.normalColour);
    showTopStatus(st.logWidth > 0 ? TopField::LogOn : TopField::LogOff);
    setColour(7);
    print(edition->configRead);
    print(edition->printYourCw, true);
}
