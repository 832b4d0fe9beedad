// VORN: the one program-wide state and every procedure of the system, by file.
// What the station is and does lives in `st`; what a caller hands to one call (a text, a
// selector, a duration) is an argument or a result, so a beacon transmission nested into
// the call cannot overwrite it. Strings are byte strings in code page 437.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

struct ElementTimes {
    int16_t ditMs = 0;
    int16_t dahMs = 0;
    int16_t elementGapMs = 0;
    int16_t charGapMs = 0;
    int16_t wordGapMs = 0;
};

constexpr int kMorseEntries = 71;
using MorseTable = std::array<std::string, kMorseEntries>;

struct HelpRow {
    const char* key;
    const char* meaning;
};

// Selectors of the three field procedures of screen/status.cpp. The values are the numbers
// the fields are known by; a number a procedure does not list draws nothing.
enum class TopField : int16_t {
    Freq = 1,             // the pitch, highlighted when it differs from the configured one
    LockedKey = 2,
    LockedKeyErased = 3,
    LogOff = 4,
    LogOn = 5,
    HelpPrompt = 6,       // 4.0 only
};

enum class Prompt : int16_t {
    ClearRow24 = 0,
    BeaconText = 3,       // row 23
    BeaconInterval = 4,
    SaveLog = 5,          // cursor left on the default answer
    LogSaved = 7,         // row 7 from here on
    Leave = 8,            // cursor left on the default answer
    LogNotSavedWrongPath = 9,  // with the offer of drive A:, the cursor made visible
    LogNotSaved = 10,
    LogSavedOnA = 11,
};

enum class BottomField : int16_t {
    Labels = 1,
    TxWithSound = 2,
    Rx = 3,
    NoSound = 4,
    ClearPrompts = 5,     // rows 23 and 24
    EscLive = 6,          // while a text is being sent
    EscIdle = 7,
    Speed = 10,
    PressAnyKey = 13,     // 4.0 only, at the cursor
    FarewellLogUnsaved = 73,
    FarewellLogSaved = 74,
};

struct StationState {
    // speeds, words per minute
    int16_t currentWpm = 0;
    int16_t normalWpm = 0;
    int16_t savedWpm = 0;
    int16_t beaconWpm = 0;
    // pitch, Hz
    int16_t toneHz = 0;
    int16_t normalToneHz = 0;
    // element weights in dit units
    float ditWeight = 0;
    float dahWeight = 0;
    float elementGapWeight = 0;
    float charGapWeight = 0;
    float wordGapWeight = 0;
    // keying line and speaker gate
    int16_t keyingPort = 0;
    int16_t keyingMask = 0;
    int16_t keyDownValue = 0;
    int16_t keyUpValue = 0;
    int16_t speakerIdle = 0;
    // modes
    bool soundOn = false;
    bool savedSoundOn = false;
    bool transmitOn = false;
    bool keyLocked = false;
    bool beaconOn = false;
    // beacon
    std::string beaconText;
    int16_t beaconSeconds = 0;
    // colours
    int16_t accentColour = 0;
    int16_t normalColour = 0;
    // operating log
    std::string logBuffer;
    std::string formattedLog;  // the wrapped text of a save under way
    int16_t logWidth = 0;
    int16_t logIndent = 0;
    int16_t timeMarkCountdown = 0;
    std::string separatorChar;
    std::string logDir;
    int16_t utcOffsetHours = 0;
    std::string stampDate;
    std::string stampTime;
    bool logClosing = false;  // exit: the "Log saved" line is in, the save under way
    bool logSettled = false;  // exit: the log was saved or the operator declined
    bool logUnattended = false;  // a save with nobody at the keyboard: no key wait before A:
    bool hangingUp = false;      // hangUp under way: a second one returns at once
    // texts and files
    std::string fileMask;
    std::array<std::string, 13> standardTexts;
    bool fileErrorFlag = false;
    // the key just read, the last answer, the pattern being keyed
    std::string keyString;
    int16_t keyCode = 0;
    std::string lineInput;
    std::string elementPattern;
    int16_t symbolIndex = 0;
    // the keying timeline: the fine-clock time the last line change of the transmission was
    // due; each edge that follows without a pause is due a specified time after it
    uint32_t keyingDeadline = 0;
    uint32_t keyingWaitEnded = 0;  // when the last wait before a character's first key-down ended
    uint32_t keyingLead = 0;       // how long taking the next key has taken of late, in counts
    // what a logger changed: the weights before its first weighting, the sidetone it turned off
    bool loggerWeightsTaken = false;
    float loggerBaseDitWeight = 0;
    float loggerBaseDahWeight = 0;
    float loggerBaseGapWeight = 0;
    bool soundOffByRequest = false;
    // tables
    MorseTable morseTable;
    ElementTimes elementTimes;
    std::string titleLine;
    const HelpRow* helpRows = nullptr;
    int helpRowCount = 0;
    std::array<std::string, 61> configLines;  // items 1..60
};

extern StationState st;

// core/state.cpp
void resetStation();  // every field back to its zero value, as before start-up

// core/numbers.cpp
double leadingNumber(const std::string& text);  // the number a text begins with, else 0
int16_t roundToInt16(double value);  // nearest, halves to even, held within 16 bits
bool roundsIntoInt16(double value);

// core/startup.cpp
void runVorn();              // start-up, then the main loop; ends only through exitDialogue
void startUp();              // the start-up steps in order, up to the main loop
void mainLoop();             // read, upper-case and dispatch keys without end
void pollEvents();           // serve a due timer event (beacon), held while its handler runs
void trapAltFunctionKeys();  // make Alt+F1..Alt+F10 dead keys
void upperCaseKey();         // upper-case keyString when it is one character
void upperCaseText(std::string& text);  // the upper-case map over a whole text
unsigned char upperCaseOf(unsigned char c);
void waitForKey();  // poll until any key arrives; it is left in keyString
// The same for a key only the operator may give (help, the last key, a disk question):
// what a logger sends meanwhile waits its turn instead of answering it.
void waitForOperatorKey();

// core/dispatch.cpp
void dispatchCharacter();    // one key or text character: echo, log, key its pattern
void echoAndLog();           // keyString into the log (when on) and onto the screen
// Echo and log keyString, then key `pattern`: the one way a character of any text is keyed.
void keyCharacter(std::string pattern);
void dispatchControlKey();   // control characters and the space bar
void dispatchExtendedKey();  // function, cursor and editing keys by scan code
void dispatchAltKey();       // Alt letters by scan code
void changeSpeed();          // Left, Right, Home

// core/exit.cpp
void exitDialogue();  // ask to leave, offer to save the log, take leave, end the program
void errorTrap();     // recovery for a failing platform operation (error number in platform)
void hangUp();        // the terminal closed or the system shuts down: save what can be, release

// morse/table.cpp
void loadMorseTable();  // entries 1..70 from the built-in list, in index order
int16_t morseIndexOf(int code);  // the entry a key code reaches, 0 for none
int morseCodeOf(int16_t index);  // the key code that reaches an entry, -1 for none

// morse/timing.cpp
void computeElementTimes();  // the five ElementTimes from currentWpm and the weights
uint32_t readFineClock();    // the 1,193,182 Hz fine clock, modulo 2^32
void fineDelay(int16_t ms);  // wait at least ms x 1193 fine-clock counts, serving events

// morse/keying.cpp
void initKeyingLine();    // key-up and key-down register values; key and speaker released
void keyElement(int16_t ms);                 // one key-down of ms with sidetone, on the timeline
void playPattern(std::string pattern);  // key a pattern with all its gaps (TX mode only)
void setToneFrequency();  // program the sidetone divisor for toneHz, redraw the Freq field
void toggleLockedKey();   // Alt/L: hold the key down, or release it
void toggleSound();       // Ins: sidetone on or off (TX mode only)
void switchRxTx();        // Del: the port side of the RX/TX switch

// texts/editor.cpp
void editLine();  // one-line entry behind every prompt; answer upper-cased in lineInput

// texts/sender.cpp
void sendString(std::string text);  // character by character, polling the keyboard
struct NetworkItem;                  // net/net.h
// A text received from a logger, the same way: the keys typed meanwhile follow it.
void sendReceived(std::shared_ptr<const NetworkItem> item);
void showStandardText(int n);  // flash standard text n (Fn) for one dah
void sendStandardText(int n);  // send standard text n (Shift+Fn)

// texts/beacon.cpp
void startBeacon();  // ask text and interval, switch speed, arm the timer and fire it now
void beaconTick();   // one transmission, from the timer event
void stopBeacon();   // disarm, restore the speed, clear the prompt rows

// texts/filesend.cpp
std::string sendFile();  // list, ask a name, read and translate a file: the text to send
std::string translateFileBytes(const std::string& bytes, bool fromUtf8);  // the edition's rule

// persist/config.cpp
void readConfiguration();  // settings, tables and texts from the edition's CFG file

// persist/log.cpp
void makeTimeStamp();  // stampDate and stampTime from the clock and utcOffsetHours
void appendToLog();    // keyString into logBuffer, after a pending time mark
// logBuffer wrapped to `width` characters of text after `indent` blanks, lines ended by
// CR LF; logBuffer is emptied.
std::string formatLog(int width, int indent);
void saveLog();        // format and append the log to yymmdd.LOG, with its messages
void saveLogUnattended();  // the same with nobody at the keyboard: no key wait before A:

// screen/status.cpp
void showTopStatus(TopField field);  // a row 1 field; the cursor goes back where it was
void showPrompt(Prompt prompt);      // prompt rows 23/24, the save messages of row 7
// Row 25 fields, prompt-row clearing, farewells; the cursor goes back where it was.
void showBottomStatus(BottomField field);
void redrawBottomRow();   // row 25 whole: speed fields, " Esc" cleared, legend, No Snd; keyString emptied

// screen/help.cpp
void loadHelpRows();  // helpRows from the edition's key list
void showHelp();      // the framed key list
