// The PC as the system sees it: keyboard, two-page 80x25 text screen, MS-DOS files,
// clock, the beacon's timer event and the I/O ports of timer, speaker gate and UARTs.
// Everything here is shared by both backends; backend.h is the seam below it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/pc/io.h"

// Keyboard
std::string readKey();  // "" when nothing waits; one character, or NUL + scan code
bool keyWaiting();       // readKey would give one without asking the machine; a plain query
void trapKey(int n, int shiftFlags, int scanCode);
void enableKeyTrap(int n);
void idleUntilKey();  // block until a key waits or the timer event falls due (no key taken)
// Until more input comes (keys already waiting do not end it) or the clock reads `counts`.
void idleUntilInputOrCount(uint64_t counts);
// A request received from the network waits in the key queue, in its place among the typed
// keys; readKey gives it as NUL and this code, and keyboardTakeNetwork the request itself.
constexpr int kNetworkKeyScan = 0xF0;
struct NetworkItem;  // net/net.h
using NetworkItemPtr = std::shared_ptr<const NetworkItem>;
void keyboardDeliverNetwork(NetworkItemPtr item);
bool isNetworkKey(const std::string& key);
NetworkItemPtr keyboardTakeNetwork();  // the request readKey gave last as a network key
// Remove the waiting requests that `matches`; the count taken away. Every such drop and every
// erase key is counted, so that network text already taken from the queue can stop too.
size_t keyboardDropNetwork(bool (*matches)(const NetworkItem& item));
void keyboardEachNetwork(const std::function<void(const NetworkItem& item)>& visit);
uint32_t networkStopCount();
bool keyboardTake(const std::string& key);  // the first waiting key equal to `key`, if any
void keyboardDeliver(const std::string& pcKey);  // a key into the queue, after those waiting
void keyboardErase();                            // the erase-TX-buffer key
// What the keyboard and the logger's socket have delivered, taken into the queue now (the
// keying does it inside its waits, where the time is).
void takeWaitingInput();
// While held (by a prompt), readKey leaves network keys waiting in their places.
void holdNetworkKeys(bool hold);

// Text screen. Rows 1..25, columns 1..80; 0 for row or column keeps the current one.
void clearScreen();
void locate(int row, int col);
int cursorRow();
int cursorCol();
void setCursor(bool visible, int firstScanLine = -1, int lastScanLine = -1);
void setColour(int fg);
int currentColour();
void print(const std::string& text, bool newline = false);
void printValue(long value);  // " 800 ": sign position, digits, one trailing blank
void printNumber(int value, const char* format);  // "###.#" or "###", right-aligned
void setPages(int activePage, int visiblePage);
// The cursor exactly as it stands, a pending wrap at column 80 included, so that a caller
// that records the cursor and moves it back leaves typing where it was.
struct CursorPlace {
    int row;
    int col;
    bool wrapPending;
};
CursorPlace cursorPlace();
void returnTo(const CursorPlace& place);
void platformNotice(const std::string& text);  // a platform's plain-words report, on rows of its own
// What of the machine cannot work, on the screen as it is found (ports.cpp): at a line's
// failure, and at each look for input, where a notice from the sidetone's thread comes.
void showMachineNotices();

// Files. Channels 1 and 2. A failure runs the error trap instead of returning.
void openInput(int channel, const std::string& name);
void openAppend(int channel, const std::string& name);
void openBinary(int channel, const std::string& name);  // for reading; a missing file is made empty
std::string readLine(int channel);
bool atEnd(int channel);
int32_t length(int channel);
int readByte(int channel);
void writeLine(int channel, const std::string& text);  // ends the line with CR LF
void closeFile(int channel);  // "close" of the DOS services
void closeAll();
void deleteFile(const std::string& name);
bool fileExists(const std::string& name);
bool convertedFromUtf8(int channel);  // the channel's text was UTF-8, now code page 437
void listFiles(const std::string& mask);

// Error trap: the handler runs at the moment of a failure, with its DOS error number.
void installErrorTrap(void (*handler)());
int lastErrorNumber();
void raiseError(int errorNumber);

// Clock
std::string dateText();  // "mm-dd-yyyy"
std::string timeText();  // "hh:mm:ss"
uint64_t fineCounts();           // the fine clock, 1,193,182 counts a second, unwrapped
uint64_t fineSixteenths();        // the same in sixteenths of a count
// Let time pass towards a fine-clock reading; a wait that holds the timer event does not
// wake for it (it could not serve it, and would only spin).
void idleUntilCount(uint32_t target, bool wakeForEvent = true);

// Program end
[[noreturn]] void endProgram();
// Once per poll: a stop (job control) that came is served here, the process stopping until
// it is continued (the key released, the terminal given back).
void servePlatformRequests();
bool shutdownRequested();  // SIGTERM / SIGHUP arrived; served at the next poll. A plain query.
// The program was stopped and continued, as the last servePlatformRequests found. A plain query.
bool continuedAfterStop();

// Timer event: periodic, served only by pollEvents.
void armTimerEvent(int seconds, void (*handler)());
void disarmTimerEvent();
void serveTimerEvent();   // run the handler for a due occurrence, unless it is running
// An occurrence now, off the grid of periods: run at once, or, while the handler runs,
// remembered like a due one and served by the next poll after it.
void fireTimerEventNow();
// Once, at the fine-clock time `at`, from the same polls that serve the timer event.
void armReminder(uint64_t at, void (*handler)());
uint64_t timerEventAt();  // fine-clock time the event next falls due; 0 when none can
bool timerEventDue();     // something the timer event's poll serves is due now

// Hardware
int portIn(int port);
void portOut(int port, int value);
void pitChannel0Mode2();
void pitChannel0Mode3();
void connectSerialPort(int registerPort);  // open the device behind the chosen UART
// How long a change of a keying bit takes to reach the line, in fine-clock counts: the median
// of the recent changes in that direction and their 1st and 99th percentiles. All zero on a
// port that switches at once, and on one that is not connected.
struct LineDelay {
    uint32_t median = 0;
    uint32_t low = 0;
    uint32_t high = 0;
};
LineDelay keyingLineDelay(int registerPort, int mask, bool on);
// When the last line change of the serial port began and ended its call, in sixteenths of
// a count modulo 2^32; keyingLineDelay estimates how long it takes.
struct KeyingCall {
    uint32_t began = 0;
    uint32_t ended = 0;
};
KeyingCall lastKeyingCall();
int connectedSerialPort();                 // 1..4, 0 when none is open
// One modem-control bit of the open port, driven apart from what the program writes there.
void drivePttLine(int bit, bool on);

// PTT line (VORN_PTT=RTS|DTR of the keying port, VORN_PTT_LEAD and VORN_PTT_TAIL in ms).
// Its times' defaults and the longest accepted, also for what --help says of them.
constexpr int kPttDefaultLeadMs = 20;
constexpr int kPttDefaultTailMs = 300;
constexpr int kPttMaxLeadMs = 1000;
constexpr int kPttMaxTailMs = 10000;
void pttConfigure(int keyingRegister, int keyingMask);  // once the keying port is open
bool pttConfigured();
void pttBeforeKeyDown();  // raised, and the lead waited, before the key goes down
void pttAfterKeyUp();     // the tail runs from here
void pttOnRequest(bool on);
void pttSetLeadMs(int ms);
void pttResetLead();
uint64_t pttDueAt();  // when the tail ends, 0 when nothing is due
void pttServe();      // drop the line when its tail has ended
void pttRelease();    // at once, on every way out

// Platform life cycle, called by the program entry of each backend.
void platformReset();  // all platform state to a PC's at power-on
