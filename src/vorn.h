// VORN: the one program-wide state and every procedure of the system, by file, followed by
// the map of every other file: the network keying, the editions, the programs' entries and
// the platform, each with the header that declares what it offers, and the resets.
// What the station is and does lives in `st`; what a caller hands to one call (a text, a
// selector, a duration) is an argument or a result, so a beacon transmission nested into
// the call cannot overwrite it. Strings are byte strings in code page 437.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/pc/io.h"

// The built-in settings: in force from start-up until the configuration file sets its own,
// and what the file's speed, pitch and separator fall back to when it gives none.
namespace builtIn {
constexpr int16_t kWpm = 15;
constexpr int16_t kToneHz = 800;
constexpr float kDitWeight = 1, kDahWeight = 3, kElementGapWeight = 1, kCharGapWeight = 3,
                kWordGapWeight = 7;
constexpr int16_t kAccentColour = 14;
constexpr int16_t kNormalColour = 7;
// COM2, keyed by TXD break.
constexpr int kKeyingPortBase = pc::kUartBase[1];
constexpr int kKeyingRegister = pc::kUartLineControl;
constexpr int kKeyingMask = pc::kLineControlBreak;
constexpr const char* kSeparator = "_";
}  // namespace builtIn

// The bounds the speed and pitch keys hold currentWpm and toneHz within. The configuration
// file can bring other speeds, and pitches above these.
constexpr int kSlowestWpm = 1;
constexpr int kFastestWpm = 199;
constexpr int kLowestPitchHz = 20;
constexpr int kHighestPitchHz = 20000;

// A dit at 1 wpm, in ms: the unit at any speed is this divided by the speed.
constexpr float kUnitAtOneWpm = 1150.0f;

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
    uint32_t keyingElementLead = 0;  // how long the work after an element gap has taken of late
    uint32_t keyingWordLead = 0;     // and after a word gap (the screen drawn in it)
    // how late the line calls have come after their own waits of late, by the kind of the
    // wait before them (a dit, a dah, an element, character or word gap): the path from the
    // wait's end to the call, longer after a longer sleep; in 256ths of a count
    uint32_t keyingCallLead[5] = {};
    uint8_t keyingCallLeadSeen[5] = {};  // how many changes each has learnt from, up to its weight
    // the kind of the last gap waited before a key-down, an index of keyingCallLead; a
    // transmission starts as after a character gap
    int8_t keyingAfterGap = 3;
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
uint32_t readFineSixteenths();  // the fine clock in sixteenths of a count, modulo 2^32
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

// net/ (net.h, request.h): keying from a logger, beside the typed keys
//   net.cpp        networkReceive parses a datagram once into a NetworkItem that waits in
//                  the key queue; runNetworkKey (the main loop), runNetworkItem and
//                  networkItemFits (the text sender) carry it out; receivedTextStopped,
//                  networkCounts, resetNetwork
//   request.cpp    net::parseRequest: one datagram as one request, by the protocol's table

// The resets: each file's state back to what it is before start-up. The Linux program runs
// platformReset once; the simulator's sim::reset and sim::restart run platformReset, and
// the behaviour tests' fixture resetStation after them.
//   core/state.cpp          resetStation
//   platform/pc/reset.cpp   platformReset: resetFiles (files.cpp), resetTextScreen
//                           (video.cpp), resetKeyboard (keyboard.cpp), resetClock (timer.cpp),
//                           resetPorts (ports.cpp), resetErrors (errors.cpp), resetPtt (ptt.cpp),
//                           resetNetwork (net/net.cpp)
//   platform/sim/sim.cpp    sim::reset (the disk emptied too), sim::restart (the disk kept)

// edition/ (edition.h): the text catalogues and the few behaviours that differ
//   edition40e.cpp, edition34e.cpp, edition34s.cpp   kEdition40E, kEdition34E, kEdition34S

// main/vorn40e.cpp, vorn34e.cpp, vorn34s.cpp: each program's entry, its edition handed to
// linuxMain (platform/linux/main.cpp)

// platform/pc/ (pc.h; io.h the clock rate and I/O addresses, scan_codes.h the keys,
// video.h the text pages): the PC as the system sees it, shared by both backends
//   keyboard.cpp    the key queue, key traps, the erase key; network keys in the same queue;
//                   what the backend delivers (keys, datagrams) taken in and handed on
//   video.cpp       two 80 x 25 pages and the print rules
//   files.cpp       the DOS file services, channels 1 and 2, on the backend's file calls
//   dos_names.cpp   (dos_names.h) drive letters, names without regard to case, file masks,
//                   the DOS error numbers
//   errors.cpp      the error trap
//   timer.cpp       clock, date and time, the timer event and reminders
//   ports.cpp       the I/O ports: UART registers, speaker gate, timer channel 2
//   ptt.cpp         the PTT line
//   cp437.cpp       (cp437.h) code page 437 and Unicode
//   reset.cpp       platformReset, the stop served once per poll, the end and continue
//                   queries, endProgram

// platform/backend.h: the seam below pc/, with one backend linked into each program; calls
// go down only, and what the machine delivers comes back as their values
// platform/disk_calls.h: backend.h's file calls as a table each disk provides, so that the
// behaviour tests run one set of file cases on the in-memory disk and on a real folder

// platform/linux/ (linux.h, by file): the Linux backend, the only files that call the system
//   main.cpp            the options, start and end of a session
//   environment.cpp     the environment variables as rows, the help's rows, the examples
//   terminal.cpp        the terminal's part of the backend: screen, keys, signals
//   term_display.cpp    the text page drawn with ncursesw
//   term_input.cpp      the reader of the terminal's bytes
//   keys.cpp            (key_forms.h, the table of terminal forms) bytes to PC keys
//   term_signals.cpp    signals: end, stop, continue, resize
//   clock.cpp           the fine clock and its waits, the wake margin they learn
//   realtime.cpp        real-time priority from the kernel or RealtimeKit, memory locked
//   serial.cpp          the keying line on a serial device, how long its calls take
//   port_check.cpp      --check-port
//   sidetone.cpp        the choice of sidetone output
//   tone_soundcard.cpp  the sidetone on the sound card: the key's stamped edges, the notices
//   tone_pulse.cpp      the sound card through the sound server's own interface (libpulse)
//   tone_alsa.cpp       the sound card through ALSA, where no sound server runs
//   tone_speaker.cpp    the sidetone on the PC speaker
//   tone_synth.cpp      the sidetone as samples, placed by the stream's clock
//   hw_life.cpp         the hardware's start, notices and release on every way out
//   disk.cpp            the file calls on the Linux file system, as a disk_calls.h table
//   disk_seam.cpp       backend.h's file calls in the program, through that table
//   net_socket.cpp      the UDP socket a logger keys through

// platform/sim/ (sim.h): the simulated PC of the behaviour tests
//   sim.cpp             virtual clock, scripted keys, recorded port writes, the screen
//   memory_disk.cpp     folders and files in memory, with a real disk's faults on request
