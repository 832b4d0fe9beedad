// The sidetone on the sound card. The key's edges are stamped on the fine clock and put in
// a lock-free queue; the audio callback places each edge in its buffer by that stamp, a
// fixed two buffers behind the clock. Audio never times the key: the key only feeds the
// audio. A running stream wakes hundreds of times a second even when silent, a few per
// cent of a core, so after a quiet spell with the key up it rests, and the next edge wakes
// it from a thread of its own: the keying thread never waits on the sound system.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <portaudio.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/backend.h"
#include "platform/linux/linux.h"
#include "platform/pc/io.h"

namespace {

constexpr double kCountsPerSecond = pc::kFineClockHz;
// 8 to 9 ms of sound a buffer: through a sound server each buffer wakes two threads, and
// 128-frame buffers cost 2.3 % of a core while the tone sounds, 384-frame ones 1.2 %, for
// 12 ms more delay behind the key.
constexpr unsigned long kFramesPerBuffer = 384;
constexpr size_t kQueueSize = 1024;
// Longer than the pauses inside a sending, short enough that an idle program costs nothing.
constexpr uint64_t kRestAfterCounts = static_cast<uint64_t>(5 * kCountsPerSecond);
constexpr int kRestCheckMs = 1000;
// A device without a clock of its own (ALSA's null device) takes samples as fast as they
// come, and the callback would spin. The stream is held to the system clock instead: it may
// run this far ahead of real time, and faster than real time by a twentieth, for a device
// whose clock is fast or that fills a deep buffer at the start; a stream that has fallen
// behind (the process was stopped) is not let to race to catch up.
constexpr double kPaceAheadS = 0.5;
constexpr double kPaceBehindS = 0.5;
constexpr double kPaceSpeed = 1.05;

struct SoundCard {
    bool started = false;
    PaStreamParameters params{};
    PaStream* stream = nullptr; // none while resting
    std::unique_ptr<GatePlayer> player;
    double sampleRate = 48000;
    StampedGate queue[kQueueSize];
    std::atomic<size_t> head{0}; // written by the keying thread
    std::atomic<size_t> tail{0}; // written by the audio callback
    // When the queue is full the newest state still gets through, late but never lost.
    std::atomic<bool> overflowed{false};
    std::atomic<bool> latestOn{false};
    std::atomic<double> latestHz{800};
    std::atomic<bool> silenced{false};
    std::atomic<bool> hearWhenSilent{false}; // silenced until the tone has fallen silent
    std::atomic<uint64_t> edges{0};
    std::atomic<bool> resting{false};
    std::atomic<bool> quit{false};
    int wake = -1; // an eventfd: an edge while resting, or the end
    std::thread rester;
    // The audio thread's own: when the stream's samples began, and how many there were.
    uint64_t paceFrom = 0;
    double pacedFrames = 0;
} card;

// The sound libraries report every probe on stderr; none of it may reach the terminal.
class QuietStderr {
  public:
    QuietStderr() : saved_(dup(2)) {
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        dup2(saved_, 2);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_;
};

extern "C" void silentAlsaReport(const char*, int, const char*, int, const char*, ...) {}
extern "C" void silentJackReport(const char*) {}

// ALSA and JACK also report later from the audio thread (an underrun, a lost server):
// their report functions are replaced where those libraries are loaded.
void silenceLibraryReports() {
    using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetAlsaHandler = int (*)(AlsaHandler);
    using SetJackHandler = void (*)(void (*)(const char*));
    if (auto set =
            reinterpret_cast<SetAlsaHandler>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")))
        set(silentAlsaReport);
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto set = reinterpret_cast<SetJackHandler>(dlsym(RTLD_DEFAULT, name)))
            set(silentJackReport);
}

void keepToTheClock(unsigned long frames) {
    uint64_t now = backend::clockCounts();
    if (card.paceFrom == 0) card.paceFrom = now;
    card.pacedFrames += static_cast<double>(frames);
    double media = card.pacedFrames / card.sampleRate;
    double real = static_cast<double>(now - card.paceFrom) / kCountsPerSecond;
    if (media < real - kPaceBehindS) {
        card.paceFrom = now - static_cast<uint64_t>(media * kCountsPerSecond);
        return;
    }
    double due = (media - kPaceAheadS) / kPaceSpeed;
    if (due <= real) return;
    uint64_t until = card.paceFrom + static_cast<uint64_t>(due * kCountsPerSecond);
    timespec wake;
    wake.tv_sec = static_cast<time_t>(until / static_cast<uint64_t>(kCountsPerSecond));
    wake.tv_nsec = static_cast<long>(static_cast<double>(until % static_cast<uint64_t>(kCountsPerSecond)) *
                                     1e9 / kCountsPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
}

int renderCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void*) {
    float* out = static_cast<float*>(output);
    size_t tail = card.tail.load(std::memory_order_relaxed);
    size_t head = card.head.load(std::memory_order_acquire);
    card.player->render(
        out, frames, backend::clockCounts(),
        [&]() -> const StampedGate* {
            return tail == head ? nullptr : &card.queue[tail % kQueueSize];
        },
        [&] { ++tail; });
    card.tail.store(tail, std::memory_order_release);
    if (tail == head && card.overflowed.exchange(false))
        card.player->gate(card.latestOn.load(), card.latestHz.load());
    // Silenced, the edges are still followed, so that the tone is right when heard again.
    if (card.silenced.load(std::memory_order_relaxed)) {
        for (unsigned long i = 0; i < frames; ++i)
            out[i] = 0.0f;
        if (card.player->silent() && card.hearWhenSilent.exchange(false))
            card.silenced.store(false, std::memory_order_relaxed);
    }
    keepToTheClock(frames);
    return paContinue;
}

PaError openStream() {
    card.paceFrom = 0;
    card.pacedFrames = 0;
    PaError err = Pa_OpenStream(&card.stream, nullptr, &card.params, card.sampleRate,
                                kFramesPerBuffer, paClipOff, renderCallback, nullptr);
    if (err == paNoError) err = Pa_StartStream(card.stream);
    if (err != paNoError && card.stream) {
        Pa_CloseStream(card.stream);
        card.stream = nullptr;
    }
    return err;
}

// A stream only stopped keeps the sound server's client busy: resting closes it.
void closeStream() {
    if (!card.stream) return;
    Pa_StopStream(card.stream);
    Pa_CloseStream(card.stream);
    card.stream = nullptr;
}

// Rests the stream after a quiet spell with the key up and wakes it at the next edge. A
// locked key holds its tone however long: the stream rests only with the key up.
void restLoop() {
    uint64_t seen = card.edges.load(), lastEdge = backend::clockCounts();
    bool running = true;
    for (;;) {
        pollfd p{card.wake, POLLIN, 0};
        poll(&p, 1, running ? kRestCheckMs : -1);
        uint64_t drained;
        ssize_t ignored = read(card.wake, &drained, sizeof drained);
        (void)ignored;
        if (card.quit.load()) return;
        uint64_t edges = card.edges.load(), now = backend::clockCounts();
        bool edged = edges != seen;
        if (edged) {
            seen = edges;
            lastEdge = now;
        }
        if (running && !card.latestOn.load() && now - lastEdge >= kRestAfterCounts) {
            // Resting is announced before the last look: an edge from here on wakes us.
            card.resting.store(true);
            if (card.edges.load() != seen) {
                card.resting.store(false);
                continue;
            }
            QuietStderr quiet;
            closeStream();
            running = false;
        } else if (!running && edged) {
            card.player->resume();
            QuietStderr quiet;
            running = openStream() == paNoError;
            card.resting.store(!running);
        }
    }
}

} // namespace

bool soundCardStart(std::string& why) {
    // A PortAudio probe must never start a JACK server of its own.
    setenv("JACK_NO_START_SERVER", "1", 0);
    QuietStderr quiet;
    if (Pa_Initialize() != paNoError) {
        why = "the sound system could not be started";
        return false;
    }
    silenceLibraryReports();
    PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (info == nullptr) {
        Pa_Terminate();
        why = "no sound output device was found (is a sound server running?)";
        return false;
    }
    card.params.device = device;
    card.params.channelCount = 1;
    card.params.sampleFormat = paFloat32;
    card.params.suggestedLatency = info->defaultLowOutputLatency;
    card.sampleRate = info->defaultSampleRate > 0 ? info->defaultSampleRate : 48000;
    card.player = std::make_unique<GatePlayer>(
        card.sampleRate, kCountsPerSecond,
        static_cast<uint64_t>(2.0 * kFramesPerBuffer / card.sampleRate * kCountsPerSecond));
    PaError err = openStream();
    if (err != paNoError) {
        Pa_Terminate();
        why = std::string("the sound output could not be opened (") + Pa_GetErrorText(err) + ")";
        return false;
    }
    card.started = true;
    card.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (card.wake >= 0) card.rester = std::thread(restLoop);
    return true;
}

void soundCardGate(uint64_t atCounts, bool on, double hz) {
    card.latestOn.store(on);
    card.latestHz.store(hz);
    size_t head = card.head.load(std::memory_order_relaxed);
    if (head - card.tail.load(std::memory_order_acquire) >= kQueueSize) {
        card.overflowed.store(true);
    } else {
        card.queue[head % kQueueSize] = StampedGate{atCounts, on, hz};
        card.head.store(head + 1, std::memory_order_release);
    }
    card.edges.fetch_add(1);
    if (card.resting.load()) {
        uint64_t one = 1;
        ssize_t ignored = write(card.wake, &one, sizeof one);
        (void)ignored;
    }
}

void soundCardStop() {
    if (!card.started) return;
    card.started = false;
    if (card.rester.joinable()) {
        card.quit.store(true);
        uint64_t one = 1;
        ssize_t ignored = write(card.wake, &one, sizeof one);
        (void)ignored;
        card.rester.join();
    }
    if (card.wake >= 0) close(card.wake);
    card.wake = -1;
    QuietStderr quiet;
    card.silenced.store(true);
    closeStream();
    Pa_Terminate();
}

void soundCardSilence() {
    card.silenced.store(true, std::memory_order_relaxed);
}

void soundCardUnsilence(uint64_t atCounts) {
    if (!card.started) return;
    if (card.latestOn.load()) soundCardGate(atCounts, false, 0);
    card.hearWhenSilent.store(true);
}
