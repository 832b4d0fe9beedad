// The Linux backend: what its files offer each other, by file, like vorn.h for the system.
// Only these files make operating-system calls; the rest of the program reaches them
// through backend.h.
#pragma once

#include <termios.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/key_forms.h"
#include "platform/pc/io.h"

struct Edition;
struct LineDelay;
namespace backend {
enum class SerialLine;
struct Arrival;
}
struct TextScreen;

// main.cpp
int linuxMain(int argc, char** argv, const Edition& edition);  // options, then the program

// environment.cpp: the environment variables the program reads, one row each, as
// options-table rows are: name, type, values or range, default and what it sets; and the
// examples that come with the program.
enum class VariableType { Device, Choice, Folder, Address, Milliseconds, Outside };
struct EnvironmentVariable {
    const char* name;  // a family as "VORN_COM1 .. VORN_COM4" or "VORN_DRIVE_<letter>"
    VariableType type;
    const char* const* choices;  // Choice: the values, ended by nullptr
    int minimum, maximum;        // Milliseconds: the range accepted
    int defaultNumber;           // Milliseconds
    const char* defaultText;     // the other types' default in words; nullptr when none
    const char* text;
};
const EnvironmentVariable* environmentVariable(std::string_view name);  // nullptr: no row
// The variable's value, or its row's default when it is unset or empty.
std::string environmentChoice(const char* name);
void printEnvironmentHelp(FILE* out);  // the rows, as printHelpRow prints them
// A row of --help: its name, and its text beside it, broken between words within 80
// columns. printWrapped continues `line` with `text`, each further line indented so far.
void printHelpRow(FILE* out, const std::string& name, const std::string& text);
void printWrapped(FILE* out, std::string line, const std::string& text, size_t indent);
// The folder of examples that holds `file` now: the source's, when the program runs from
// the build folder it was built in; the one installed beside an installed program
// (PREFIX/share/vorn/examples for PREFIX/bin); "" when neither holds it.
std::string examplesFolder(const std::string& file);

// port_check.cpp: --check-port [COMn], the switching delay of the keying port measured and
// explained; returns the exit status
int checkPort(const char* named, const Edition& edition);

// terminal.cpp: the terminal side joined to the backend
bool terminalStart();     // false (reason on stderr) when there is no usable terminal
// Draw the visible page if it changed since the last drawing.
void terminalRefresh(const TextScreen& screen);
// A stop (the key is up already): the terminal given back, the process stopped; at
// continue the terminal taken again and `screen` redrawn. True when the process has continued.
bool terminalServeStop(const TextScreen& screen);

// term_display.cpp: the display, the only user of curses
bool displayStart();  // false when the terminal cannot be used (reason on stderr)
// The display on any streams, for a terminal type (nullptr: TERM); false when the type is
// unknown or cannot place the cursor. displayStart's part that needs no terminal device.
bool displayOpen(FILE* out, FILE* in, const char* termName);
void displayDraw(const TextScreen& screen, bool resized);  // only what changed
void displayBell();
void displayStop();  // the terminal's own modes and screen back
// Before a stop: the terminal's own modes back (keypad, meta, screen, tty modes). After the
// continue, displayRetake takes it again and the next drawing redraws every cell.
void displaySuspend();
void displayRetake();
// The bytes that set and undo the modes the program runs the terminal in; the leave
// sequence also gives back colours, cursor and the normal screen. Empty before the start.
std::string displayEnterSequence();
std::string displayLeaveSequence();
const termios& displayOriginalModes();
bool displayTooSmall();  // the "too small" notice is up: keys wait until it is gone
// The screen as plain UTF-8 lines, printed after the end so that it stays readable.
std::string displayFinalText(const TextScreen& screen);

// term_input.cpp: the reader of the terminal's bytes
bool inputStart();
void inputStop();
// Decode what the terminal has sent, onto `into` as keys.
void inputPump(std::vector<backend::Arrival>& into);
void inputWait(uint64_t eventAt);  // block until input, the event or a decision is due
bool inputClosed();                // end of file or EIO: the terminal went away

// term_signals.cpp
void signalsInstall();
// Runs `run` with the signals from outside blocked, so that the threads it starts never
// take one: they all reach the program's thread, whose waits they cut short.
void signalsWithheld(void (*run)());
// What a fatal signal restores before the program dies: the terminal's original modes
// and the bytes that leave the full-screen mode. Kept in static storage for the handler.
void signalsRememberTerminal(const termios& original, const std::string& leaveSequence);
bool signalsShutdown();    // a request to end arrived (SIGTERM, SIGHUP, SIGUSR1, ...)
bool signalsTakeStop();    // SIGTSTP, SIGTTIN or SIGTTOU arrived since the last call
// A request to end came, or a stop not yet served: the key was released and stays up.
bool signalsKeyingBarred();
bool signalsTakeContinued();  // SIGCONT arrived since the last call
bool signalsInForeground();   // the terminal is this process's (or there is none)
void signalsStopUntilForeground();  // stop; continued in the background, stop again
bool signalsTakeResize();  // SIGWINCH arrived since the last call
int signalsWakeFd();       // readable when a signal arrived; drained by signalsDrainWake
void signalsWake();        // from another thread: the program's thread looks round again
void signalsDrainWake();

// hw_life.cpp: started before the program runs, stopped on every way out
void hardwareStart();             // real-time scheduling where granted, the sidetone output
void hardwareStop();              // key released, lines cleared, device closed, sound stopped
void hardwareEmergencyRelease();  // async-signal-safe: key released from a fatal signal
// Notices in plain words, handed to the screen by backend::takeNotices().
void queueHardwareNotice(const std::string& text);
// The notices not shown yet, one a line, for a caller without the screen (the port check).
std::string takeHardwareNotices();
// True while the key is down or the tone sounds: waits then do nothing but keep time.
bool keyingActive();

// disk.cpp: only the file calls of backend.h

// clock.cpp
// How early a sleep ends so that its deadline is met by spinning the rest: learnt from how
// late this machine's sleeps have woken. Within a floor (what spinning costs is then
// negligible) and a ceiling (a wake later than this is a stall, not the machine's
// lateness: spinning through it would only burn a core, and it is not learnt from).
class WakeMargin {
  public:
    static constexpr uint64_t kCountsPerSecond = pc::kFineClockHz;
    static constexpr uint64_t kFloor = 20 * kCountsPerSecond / 1000000;
    static constexpr uint64_t kSpare = 10 * kCountsPerSecond / 1000000;
    // Until a first window of wakes has been seen, one that covers a machine without
    // real-time priority.
    static constexpr uint64_t kFirst = 300 * kCountsPerSecond / 1000000;
    // Every edge spins for the margin: at 100 wpm some 33 edges a second, so the ceiling is
    // what the keying may cost (300 us an edge, 1 % of a core at 100 wpm, 2 % at 199).
    static constexpr uint64_t kCeiling = kFirst;
    static constexpr size_t kFirstWakes = 256;
    // A block lasts a second and holds this many wakes at least: at 5 wpm a second holds
    // only a few, and a window of seconds alone would forget a late wake after a hundred.
    static constexpr uint64_t kBlockCounts = kCountsPerSecond;
    static constexpr size_t kBlockWakes = 32;
    static constexpr size_t kBlocks = 32;   // the window: the last half minute, 1024 wakes at least
    static constexpr uint64_t kDecay = 32;  // by 1/32 a block at most
    // Where wakes are few (5 and 20 wpm), spinning for the whole ceiling costs little, and
    // a wake too rare for any window to have seen puts an edge late: the margin never falls
    // below what this share of a core pays for at the last block's rate of wakes.
    static constexpr uint64_t kSpinShareDivisor = 667;  // 0.15 % of a core

    void woke(uint64_t lateCounts, uint64_t now);  // a sleep woke this late, at `now`
    void beforeSleep(uint64_t now);  // learns, where time is to spare
    uint64_t counts() const { return margin_; }

  private:
    uint64_t covered() const;  // the latest wake of the window and the spare
    uint32_t latest_[kBlocks] = {};  // the latest wake of each block
    size_t block_ = 0;
    size_t blocksSeen_ = 0;
    uint64_t blockStarted_ = 0;  // 0 before the first wake
    size_t blockWakes_ = 0;      // in this block
    uint64_t spinFloor_ = kFloor;  // what the spin share pays for
    size_t count_ = 0;
    uint64_t margin_ = kFirst;
};

// realtime.cpp
// Real-time scheduling for the thread that keys: true when it runs real-time, granted by
// the kernel (root, or an RLIMIT_RTPRIO of the user's) or by RealtimeKit over the system
// bus. Memory is locked where allowed. Called once, from the keying thread.
bool requestRealtimeScheduling();
// How the keying thread is scheduled, in plain words: the policy, its priority and who
// granted it, or why it runs without ("" before the request).
std::string realtimeSchedulingReport();
// Why the keying thread runs without real-time priority, in a few words; "" when it does not.
std::string realtimeRefusal();
// Async-signal-safe, for SIGXCPU: a real-time thread that ran past its bound without
// sleeping drops to ordinary scheduling (true) rather than be killed; false when it was
// not real-time (the signal then is the CPU-time limit's).
bool realtimeGiveUp();

// net_socket.cpp: the logger's UDP socket, only when asked for (--listen or VORN_LISTEN)
// A bare PORT is 127.0.0.1:PORT; ADDRESS:PORT and [IPv6]:PORT name another address.
bool listenConfigure(const std::string& where, std::string& error);
bool listenStart(std::string& error);  // bind; the notice says who can key through it
int listenFd();       // -1 when not listening
// A bounded number of waiting datagrams onto `into`, with a count of those the system lost.
void listenPump(std::vector<backend::Arrival>& into);

// serial.cpp: the keying line
// How long a line's calls have taken of late: the median and the 1st and 99th percentiles
// of the last kWindow, in fine-clock counts; all zero before the first.
class CallTimes {
  public:
    static constexpr size_t kWindow = 256;
    void record(uint64_t counts);
    // A call that asked a line for what it already was (at opening): the estimate until
    // this direction has been keyed, then forgotten, since a keying call, which comes after
    // tens of milliseconds of other work, is rarely as quick as one of a burst; not
    // recorded once the direction has been keyed.
    void recordPriming(uint64_t counts);
    LineDelay estimate();
    bool seen() const { return count_ > 0; }
    bool keyed() const { return count_ > 0 && !priming_; }  // holds calls made in keying
    void clear();

  private:
    void add(uint64_t counts);
    uint32_t recent_[kWindow] = {};
    size_t count_ = 0;
    size_t next_ = 0;
    bool stale_ = false;
    bool priming_ = false;  // the window holds only the calls made when the port opened
    uint32_t median_ = 0, low_ = 0, high_ = 0;
};
bool serialKeyDown();
void serialReleaseAndClose();
void serialEmergencyRelease();  // async-signal-safe
// The port check: switches `line` of the open device on and off `times` times, each call's
// duration in fine-clock counts added to `on` or `off`; the line is left off. False with
// errno set when the device refuses.
bool serialTimeLine(backend::SerialLine line, int times, std::vector<uint64_t>& on,
                    std::vector<uint64_t>& off);
std::string serialDevicePath();
// How long the keying line takes to go down once asked (the median of its recent calls).
uint64_t serialKeyDownDelay();

// sidetone.cpp: the chosen output. sidetoneStart reads VORN_SIDETONE and reports what it
// found; hardwareStart tells the operator what needs his attention.
enum class SidetoneOutcome {
    Chosen,                // sounds where the operator's choice (or the sound card) put it
    OffByChoice,           // VORN_SIDETONE=off
    SpeakerForLackOfCard,  // auto found no sound card and took the PC speaker
    None,                  // none sounds where one was wanted
};
struct SidetoneReport {
    SidetoneOutcome outcome = SidetoneOutcome::None;
    std::string output;  // the output that sounds, in plain words; "" when none does
    std::string why;     // why none sounds, or why the sound card did not
};
extern const char* const kSidetoneChoices[];  // the values of VORN_SIDETONE, nullptr last
void sidetoneStart();
const SidetoneReport& sidetoneReport();  // of the last sidetoneStart
// hw_life.cpp: the sidetone of a report in plain words, as --help and --check-port name it.
std::string sidetoneInWords(const SidetoneReport& report);
void sidetoneStop();
bool sidetoneSounding();
void sidetoneEmergencySilence();  // async-signal-safe
void sidetoneAfterStop();  // after a stop: silent until the next key edge
// The notices of the sidetone during the session (its output lost, back), after `into`'s.
void sidetoneTakeNotices(std::vector<std::string>& into);

// tone_soundcard.cpp, tone_speaker.cpp: the places a sidetone can sound, the sound card
// and the PC speaker (the kernel's speaker device or the console's tone ioctl). Each start
// returns false with the reason in `why` when it cannot sound.
// Any: PipeWire's own interface, else the PulseAudio interface, else ALSA directly.
enum class CardDriver { Any, Pulse, Alsa, PipeWire };
bool soundCardStart(CardDriver driver, std::string& why);
void soundCardGate(uint64_t atCounts, bool on, double hz);  // must not block
void soundCardStop();
void soundCardSilence();  // async-signal-safe
void soundCardUnsilence(uint64_t atCounts);  // tone off from `atCounts`, and heard again
// Notices of the sound card's output during the session (lost, back), for the program's
// thread to show; the audio thread wakes it with signalsWake() when one is queued. Cheap
// when there is none: no lock is taken.
std::vector<std::string> soundCardTakeNotices();

// What the sound card's two drivers (tone_pulse.cpp: the sound server's own interface,
// tone_alsa.cpp: ALSA directly) take from tone_soundcard.cpp, from their audio thread.
namespace card {
// `frames` samples at the driver's rate, the first of which sounds when the clock reads
// `playsAt`; the key's waiting edges are placed in them.
void fill(float* out, size_t frames, uint64_t playsAt);
// A stream (again) at this rate, each edge sounding `delaySeconds` after its stamp, a
// constant that covers the output's buffers: edges from before it go.
void begin(double sampleRate, double delaySeconds);
// For a stream whose written frames can be replaced until they sound (the sound server's):
// a key edge waits whose sample is written already. The frames written end at a frame
// that sounds at `endPlaysAt`, those sounding before `earliestAt` cannot be replaced. The
// sound card goes back to the frame from which the edge is placed at its own sample, and
// returns how many frames it went back (0: fill goes on where it was); the next fill
// starts there.
size_t rewind(uint64_t endPlaysAt, uint64_t earliestAt);
// The stream dropped what it had not played (a flush): no rewind goes back into it.
void dropped();
// The key is up, the tone silent and no edge came for the rest time: the stream may rest.
bool mayRest();
void lost(const std::string& why);  // the output stopped: a notice, once until it is back
void back();                        // the output sounds again
}  // namespace card
// The sound libraries report their probes and failures on stderr; none of it may reach the
// terminal. While one lives, stderr goes to /dev/null.
class QuietStderr {
  public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_;
};
bool pulseStart(std::string& why);  // false when no sound server answers
void pulseWake();                   // a key edge: the stream is written again (must not block)
void pulseStop();
bool alsaStart(std::string& why);
void alsaWake();
void alsaStop();
// tone_pipewire.cpp: PipeWire's own interface, where a PipeWire server runs
bool pipewireStart(std::string& why);  // false when no PipeWire server answers
void pipewireWake();                   // a key edge: a resting stream wakes (must not block)
void pipewireStop();
// Where a thread last ran and how it is scheduled, from its /proc stat line; -1 for both
// where the line is cut short.
struct TaskPlace {
    int core = -1;
    int policy = -1;
};
constexpr int kStatCore = 39;    // the stat line's field numbers, as proc(5) counts them
constexpr int kStatPolicy = 41;
TaskPlace taskPlace(const std::string& statLine);
// A PipeWire stream's account of its timing for a cycle (pw_stream_get_time_n): the cycle's
// start on the monotonic clock, the delay to the device in ticks of rate (rateNum/rateDenom
// seconds each), and the frames still queued in the stream and held in its converter.
struct StreamTime {
    int64_t nowNs;
    uint32_t rateNum, rateDenom;
    int64_t delay;
    uint64_t queuedFrames, bufferedFrames;
};
// When a buffer queued in that cycle begins to sound, on a clock of `countsPerSecond`
// counting from the monotonic clock's zero. rateDenom must not be 0.
uint64_t streamSoundsAt(const StreamTime& t, double sampleRate, double countsPerSecond);
// From a key edge's stamp to its sound, in seconds, for a stream whose first buffer holds
// `frames` at `sampleRate` and sounds `aheadS` after its cycle began: the longest wait for
// a cycle (a quantum of the graph, or of the stream's own asking, whichever is longer),
// then that, and a margin.
double pipewireEdgeDelay(uint32_t frames, double sampleRate, double aheadS);
bool speakerStart(std::string& why);
std::string speakerName();  // the speaker device in use, in plain words
void speakerGate(bool on, double hz);
void speakerStop();
void speakerSilence();  // async-signal-safe

// keys.cpp: terminal input to PC keys. Text (UTF-8, or a single-byte character set) and the
// escape sequences of xterm, VTE, Konsole, tmux, rxvt and the Linux console, with those the
// terminal's own description names, become the key strings a PC BIOS delivers (one code
// page 437 character, or NUL and a scan code). A pure function of the description, the
// bytes and their arrival times, so that it can be tested and fuzzed without a terminal.
namespace keys {

// A lone Esc is told from the start of a sequence (or an Alt chord) by this much quiet.
constexpr uint64_t kEscDelayUs = 25000;

struct Key {
    std::string pc;     // the PC key string; empty for the erase key
    bool erase = false; // the erase-TX-buffer key (Ctrl/Pause on the PC)
    bool operator==(const Key&) const = default;
};

// What the terminal's own description says its keys send: strings by capability name
// (kf1..kf24, kich1, kdch1, khome, kend, kpp, knp, kcuu1 ... as `descriptionNames()` lists
// them), and for a terminal whose character set is not UTF-8, the characters of its bytes
// 128..255 (0 for a byte that is none).
struct Description {
    std::vector<std::pair<std::string, std::string>> strings;
    std::vector<char32_t> highBytes;  // empty, or 128 entries
};
const std::vector<std::string>& descriptionNames();

class Decoder {
  public:
    Decoder() = default;
    // kf1..kf12 are F1..F12 and kf13..kf24 Shift+F1..F12; where a described string and a
    // built-in form differ, the description holds.
    explicit Decoder(const Description& description);
    // Bytes read from the terminal at `nowUs` (any monotonic microsecond count). Returns
    // the keys they complete; a prefix that may still grow waits for more bytes or expiry.
    std::vector<Key> feed(std::string_view bytes, uint64_t nowUs);
    // Decides whatever waits once its delay has run out by `nowUs`.
    std::vector<Key> expire(uint64_t nowUs);
    // When a waiting prefix must be decided, 0 when nothing waits.
    uint64_t deadline() const;

  private:
    struct Described {
        std::string bytes;
        Target key;
        int adds;  // Shift, for kf13..kf24
    };
    void decode(bool final, std::vector<Key>& out);
    size_t describedKey(std::string_view s, bool final, std::vector<Key>& out) const;

    std::vector<Described> described_;
    bool console_ = false;     // the Linux console, whose ESC [ P is Pause
    bool singleByte_ = false;  // bytes 128..255 are characters of highBytes_
    std::vector<char32_t> highBytes_;
    std::string pending_;
    uint64_t lastArrival_ = 0;
    bool afterCr_ = false;     // a LF right after CR belongs to the same Enter
    bool skippingCsi_ = false; // the tail of an overlong sequence is being dropped
};

}  // namespace keys

// term_display.cpp: what the terminal's description and character set say of its keys
keys::Description displayKeyDescription();

// tone_synth.cpp: the sidetone as samples, pure (it knows nothing of devices or clocks).
class ToneSynth {
  public:
    explicit ToneSynth(double sampleRate, double edgeMs = 4.0, float amplitude = 0.4f);
    // From the next sample on, the tone rises to (or falls from) full level at `hz`.
    void gate(bool on, double hz);
    void render(float* out, size_t frames);
    bool silent() const { return !on_ && ramp_ == 0; }
    // All a rendering goes on from: restored, the same samples follow again.
    struct State {
        bool on;
        size_t ramp;
        double phase, step;
    };
    State state() const { return {on_, ramp_, phase_, step_}; }
    void restore(const State& s) {
        on_ = s.on;
        ramp_ = s.ramp;
        phase_ = s.phase;
        step_ = s.step;
    }

  private:
    double sampleRate_;
    size_t edgeSamples_;
    float amplitude_;
    bool on_ = false;
    size_t ramp_ = 0;         // 0 silent .. edgeSamples_ full level
    double phase_ = 0;        // in cycles, 0..1
    double step_ = 0;         // cycles per sample
    std::vector<float> edge_; // the raised-cosine level at each ramp position
};

// A key edge for the tone, `at` seconds from the start of a rendering.
struct ToneGate {
    double at;
    bool on;
    double hz;
};

// The tone of a timeline of gates, `seconds` long, as mono samples.
std::vector<float> renderGates(const std::vector<ToneGate>& gates, double sampleRate,
                               double seconds);

// A key edge stamped on the fine clock, as the keying thread hands it to the audio.
struct StampedGate {
    uint64_t at;
    bool on;
    double hz;
};

// Plays stamped edges a fixed delay after their stamps, each at its own sample. An edge
// that comes too late for its sample (a stream woken from rest, an audio thread woken late)
// starts a mark that is put off whole: the marks play from it on later by that lag, each
// as long as it was keyed. Catching up shortens the silence it happens in by the lag, so
// it waits for a silence many times longer than the lag. An output that stalls longer than
// a mark (a sink waking from its sleep) is not followed: what comes too late is cut.
class GatePlayer {
  public:
    GatePlayer(double sampleRate, double countsPerSecond, uint64_t delayCounts)
        : synth_(sampleRate), samplesPerCount_(sampleRate / countsPerSecond), delay_(delayCounts),
          maxLag_(static_cast<uint64_t>(kMaxLagS * countsPerSecond)) {}
    void gate(bool on, double hz) { synth_.gate(on, hz); }
    // One buffer of `frames` samples, the first of which sounds when the clock reads
    // `playsAt`. `peek()` gives the next pending edge or nullptr, `take()` removes it.
    template <typename Peek, typename Take>
    void render(float* out, size_t frames, uint64_t playsAt, Peek peek, Take take) {
        const StampedGate* g = peek();
        uint64_t first = playsAt - delay_ - lag_;  // the stamp that sounds at sample 0
        if (g && g->on && synth_.silent() && g->at < first && first - g->at <= maxLag_) {
            lag_ += first - g->at;
            first = g->at;
        } else if (!g && lag_ && synth_.silent() && first - lastAt_ >= kCatchUpFactor * lag_) {
            first += lag_;
            lag_ = 0;
        }
        size_t done = 0;
        for (; g; g = peek()) {
            size_t at =
                g->at <= first ? 0 : static_cast<size_t>((g->at - first) * samplesPerCount_);
            if (at >= frames) break;
            if (at > done) {
                synth_.render(out + done, at - done);
                done = at;
            }
            synth_.gate(g->on, g->hz);
            lastAt_ = g->at;
            placedAt_ = at;
            take();
        }
        synth_.render(out + done, frames - done);
    }
    uint64_t lag() const { return lag_; }
    bool silent() const { return synth_.silent(); }
    uint64_t delay() const { return delay_; }
    // During take(): the sample of the buffer the edge was placed at.
    size_t placedAt() const { return placedAt_; }
    struct State {
        ToneSynth::State synth;
        uint64_t lag, lastAt;
    };
    State state() const { return {synth_.state(), lag_, lastAt_}; }
    void restore(const State& s) {
        synth_.restore(s.synth);
        lag_ = s.lag;
        lastAt_ = s.lastAt;
    }

  private:
    static constexpr uint64_t kCatchUpFactor = 8;
    static constexpr double kMaxLagS = 0.03;
    ToneSynth synth_;
    double samplesPerCount_;
    uint64_t delay_;
    uint64_t maxLag_;
    uint64_t lag_ = 0;
    uint64_t lastAt_ = 0;
    size_t placedAt_ = 0;
};

// A GatePlayer for a stream whose buffer may be written again where it has not sounded
// yet (the sound server's): a large buffer written far ahead, and at each key edge the
// part from the edge's sample on written again. The player's state is kept at the start of
// every block of samples and after every edge, so that from a kept frame the samples come
// again exactly as they were, and on from there with the edges that came since. Frames
// are counted from the player's start.
class RewritablePlayer {
  public:
    RewritablePlayer(double sampleRate, double countsPerSecond, uint64_t delayCounts);
    GatePlayer& player() { return player_; }
    uint64_t written() const { return written_; }
    // The next `frames` samples from frame written(), sample 0 sounding at `playsAt`.
    template <typename Peek, typename Take>
    void render(float* out, size_t frames, uint64_t playsAt, Peek peek, Take take) {
        keep(written_);
        size_t done = 0;
        while (done < frames) {
            uint64_t frame = written_ + done;
            if (frame % block_ == 0) keep(frame);
            size_t n = std::min<size_t>(frames - done, block_ - frame % block_);
            uint64_t at = playsAt + static_cast<uint64_t>(static_cast<double>(done) * countsPerFrame_);
            player_.render(out + done, n, at, peek, [&] {
                take();
                lastEdge_ = frame + player_.placedAt();
                keep(lastEdge_);
            });
            done += n;
        }
        written_ += frames;
    }
    // An edge stamped `edgeAt` waits, the written frames end at frame written(), which
    // sounds at `endPlaysAt`, and nothing sounding before `earliestAt` can be replaced:
    // the player goes back to the kept frame from which the edge is rendered at its own
    // sample (or, when that sample can no longer be replaced, to the first frame that
    // can), and returns how many frames it went back; 0 when it stays.
    size_t rewind(uint64_t edgeAt, uint64_t endPlaysAt, uint64_t earliestAt);
    // The stream's unplayed frames were dropped: none before written() is written again.
    void dropped() { floor_ = written_; }

  private:
    struct Kept {
        uint64_t frame;
        GatePlayer::State state;
    };
    void keep(uint64_t frame);
    // The frame that sounds at `at`, by the end's time (may lie before frame 0: negative).
    double frameAt(uint64_t at, uint64_t endPlaysAt) const;

    GatePlayer player_;
    double countsPerFrame_;
    size_t block_;  // a state is kept at every multiple of this many frames
    std::vector<Kept> kept_;  // a ring, oldest at first_
    size_t first_ = 0, count_ = 0;
    uint64_t written_ = 0;
    uint64_t floor_ = 0;
    uint64_t lastEdge_ = 0;
};

// When a stream's next sample sounds on the fine clock. The device or server says at each
// buffer how far ahead of now its next sample plays; that measure jitters by a fraction of
// a millisecond, the stream's own sample clock does not. The two are held together by a
// filter, the mean of the first looks and then a slow follower (a time constant of half
// a second, whether the looks come a few hundred a second or a few a second) that moves by
// at most two thousandths of the time since the last look (a device clock that far off),
// so that edges a mark apart land that many samples apart; a jump larger than
// `jumpCounts` that lasts 16 looks, or 3 looks over a tenth of a second (an underrun, a
// paused stream), is a new start.
class SoundingClock {
  public:
    SoundingClock(double sampleRate, double countsPerSecond, double jumpCounts)
        : countsPerFrame_(countsPerSecond / sampleRate), jump_(jumpCounts),
          followCounts_(kFollowS * countsPerSecond),
          jumpLasts_(static_cast<uint64_t>(kJumpS * countsPerSecond)) {}
    void restart() {
        started_ = false;
        written_ = 0;
    }
    uint64_t next(uint64_t now, double aheadCounts);
    void wrote(size_t frames) { written_ += frames; }

  private:
    static constexpr double kGain = 1.0 / 16;
    static constexpr int kSettleLooks = 32;
    static constexpr int kJumpLooks = 16;
    static constexpr int kJumpFewLooks = 3;
    static constexpr double kJumpS = 0.1;
    int looks_ = 0;
    int offside_ = 0;  // looks in a row beyond the jump
    uint64_t offsideSince_ = 0;
    static constexpr double kMaxDrift = 0.002;
    static constexpr double kFollowS = 0.5;
    double countsPerFrame_;
    double jump_;
    double followCounts_;
    uint64_t jumpLasts_;
    uint64_t lastLook_ = 0;
    bool started_ = false;
    double origin_ = 0;  // when the stream's sample 0 sounds
    uint64_t written_ = 0;
};
