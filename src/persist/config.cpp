// The configuration file: items by position among the lines that hold something, "#"
// starting a comment, blanks trimmed at both ends (tabs kept).
#include <algorithm>
#include <cfloat>

#include "edition/edition.h"
#include "platform/pc/pc.h"
#include "vorn.h"

namespace {

constexpr int kItemSlots = 60;

const std::string& item(int n) {
    static const std::string empty;
    return n >= 1 && n <= kItemSlots ? st.configLines[n] : empty;
}

// Held within the range of single precision, which a double beyond it cannot be converted to.
float weightItem(int n) {
    double v = std::clamp(leadingNumber(item(n)), -double(FLT_MAX), double(FLT_MAX));
    return static_cast<float>(v);
}
int16_t integerItem(int n) {
    return roundToInt16(leadingNumber(item(n)));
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

// A speed or pitch that cannot be used (0 and below: the item is missing or wrong) falls
// back to the built-in value; a pitch below the keys' lowest step is raised to it.
void settleSpeedAndPitch() {
    if (st.normalWpm < 1) st.normalWpm = 15;
    if (st.normalToneHz <= 0)
        st.normalToneHz = 800;
    else if (st.normalToneHz < 20)
        st.normalToneHz = 20;
}

void chooseKeyingLine() {
    std::string line = item(51);
    for (char& c : line)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    int offset = -1, mask = 0;
    if (line == "TXD") offset = pc::kUartLineControl, mask = pc::kLineControlBreak;
    if (line == "RTS") offset = pc::kUartModemControl, mask = pc::kModemControlRts;
    if (line == "DTR") offset = pc::kUartModemControl, mask = pc::kModemControlDtr;
    const std::string& port = item(50);
    int base = -1;
    for (int i = 0; i < 4; ++i)
        if (port == "COM" + std::to_string(i + 1)) base = pc::kUartBase[i];
    if (offset < 0 && base < 0) return;
    // One of the two recognised: the other keeps its built-in choice (COM2, TXD).
    if (offset < 0) offset = pc::kUartLineControl, mask = pc::kLineControlBreak;
    if (base < 0) base = pc::kUartBase[1];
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
    st.ditWeight = weightItem(1);
    st.dahWeight = weightItem(2);
    st.elementGapWeight = weightItem(3);
    st.charGapWeight = weightItem(4);
    st.wordGapWeight = weightItem(5);
    st.normalToneHz = integerItem(6);
    st.normalWpm = integerItem(7);
    st.beaconWpm = integerItem(8);
    st.accentColour = integerItem(9);
    st.normalColour = integerItem(10);
    st.logWidth = integerItem(11);
    st.logIndent = integerItem(12);
    st.utcOffsetHours = integerItem(13);
    settleSpeedAndPitch();
    for (int i = 2; i <= 11; ++i)
        st.morseTable[i] = item(i + 12);
    for (int i = 27; i <= 33; ++i)
        st.morseTable[i] = item(i - 3);
    for (int i = 61; i <= 65; ++i)
        st.morseTable[i] = item(i - 30);
    for (int i = 1; i <= 12; ++i)
        st.standardTexts[i] = item(i + 35);
    st.fileMask = item(48);
    st.logDir = item(49);
    st.separatorChar = item(52);
    if (st.separatorChar.empty()) st.separatorChar.assign(1, '_');
    chooseKeyingLine();
    st.currentWpm = st.normalWpm;
    st.toneHz = st.normalToneHz;
    st.logWidth = std::clamp<int16_t>(st.logWidth, 0, 140);
    setColour(st.normalColour);
    showTopStatus(st.logWidth > 0 ? TopField::LogOn : TopField::LogOff);
    st.logIndent = std::clamp<int16_t>(st.logIndent, 0, 10);
    setColour(7);
    print(edition->configRead);
    print(edition->printYourCw, true);
}
