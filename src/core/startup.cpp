// Start-up, the main loop and the event poll. The loop never ends by itself; the program
// ends only inside the exit dialogue (or when the system hangs up on it).
#include "edition/edition.h"
#include "platform/pc/pc.h"
#include "platform/pc/scan_codes.h"
#include "vorn.h"

namespace {

// Upper-case map: a..z and the accented lower-case letters of code page 437. Targets above
// 127 that have no capital in code page 437 are the capitals of code page 850.
constexpr unsigned char kUpperPairs[][2] = {
    {129, 154}, {130, 144}, {131, 182}, {132, 142}, {133, 183}, {134, 143}, {135, 128},
    {136, 210}, {137, 211}, {138, 212}, {139, 216}, {140, 215}, {141, 222}, {145, 146},
    {147, 226}, {148, 153}, {149, 227}, {150, 234}, {151, 235}, {152, 89},  {155, 157},
    {160, 181}, {161, 214}, {162, 224}, {163, 233}, {164, 165}, {166, 65},  {167, 79},
    {198, 199}, {228, 229}, {231, 232}, {236, 237},
};

}  // namespace

unsigned char upperCaseOf(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    for (const auto& pair : kUpperPairs)
        if (pair[0] == c) return pair[1];
    return c;
}

void upperCaseText(std::string& text) {
    for (char& c : text) c = static_cast<char>(upperCaseOf(static_cast<unsigned char>(c)));
}

void upperCaseKey() {
    if (st.keyString.size() == 1) upperCaseText(st.keyString);
}

void trapAltFunctionKeys() {
    constexpr int kFirstTrap = 15;
    for (int n = 0; n < 10; ++n) trapKey(kFirstTrap + n, scan::kAltFlag, scan::kF1 + n);
    for (int n = 0; n < 10; ++n) enableKeyTrap(kFirstTrap + n);
}

void pollEvents() {
    servePlatformRequests();
    if (shutdownRequested()) hangUp();
    // A stop released the key: a locked key is not keyed again by itself, it shows released.
    if (continuedAfterStop() && st.keyLocked) toggleLockedKey();
    serveTimerEvent();
}

void waitForKey() {
    st.keyString.clear();
    while (st.keyString.empty()) {
        pollEvents();
        st.keyString = readKey();
        if (st.keyString.empty()) idleUntilKey();
    }
}

void waitForOperatorKey() {
    holdNetworkKeys(true);
    waitForKey();
    holdNetworkKeys(false);
}

void startUp() {
    st.keyingPort = static_cast<int16_t>(builtIn::kKeyingPortBase + builtIn::kKeyingRegister);
    st.keyingMask = builtIn::kKeyingMask;
    initKeyingLine();
    pitChannel0Mode2();
    st.soundOn = true;
    installErrorTrap(errorTrap);
    st.ditWeight = builtIn::kDitWeight;
    st.dahWeight = builtIn::kDahWeight;
    st.elementGapWeight = builtIn::kElementGapWeight;
    st.charGapWeight = builtIn::kCharGapWeight;
    st.wordGapWeight = builtIn::kWordGapWeight;
    st.normalToneHz = builtIn::kToneHz;
    loadMorseTable();
    clearScreen();
    if (edition->setPagesAtStartUp) setPages(0, 0);
    setCursor(true, 1, 12);
    st.normalWpm = builtIn::kWpm;
    st.accentColour = builtIn::kAccentColour;
    st.normalColour = builtIn::kNormalColour;
    st.currentWpm = st.normalWpm;
    st.titleLine = edition->titleLine;
    loadHelpRows();
    readConfiguration();
    // Only the port chosen now is opened; its device reports here if it cannot key.
    connectSerialPort(st.keyingPort);
    initKeyingLine();
    computeElementTimes();
    st.toneHz = st.normalToneHz;
    setToneFrequency();
    showBottomStatus(BottomField::Speed);
    showBottomStatus(BottomField::Labels);
    setColour(st.accentColour);
    trapAltFunctionKeys();
    makeTimeStamp();
    st.logBuffer = "Log opened " + st.stampDate + " " + st.stampTime + "\r";
}

void mainLoop() {
    for (;;) {
        waitForKey();
        upperCaseKey();
        st.keyCode = static_cast<unsigned char>(st.keyString[0]);
        dispatchCharacter();
    }
}

void runVorn() {
    startUp();
    mainLoop();
}
