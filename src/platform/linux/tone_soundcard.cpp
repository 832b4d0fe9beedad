// The sidetone on the sound card. The key's edges are stamped on the fine clock and put in
// a lock-free queue; the audio callback places each edge in its buffer by that stamp, a
// fixed two buffers behind the clock. Audio never times the key: the key only feeds the
// audio.
#include <dlfcn.h>
#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "platform/backend.h"
#include "platform/linux/tone_outputs.h"
#include "platform/linux/tone_synth.h"

namespace {

constexpr double kCountsPerSecond = 1193182.0;
constexpr unsigned long kFramesPerBuffer = 128;
constexpr size_t kQueueSize = 1024;

struct GateEvent {
    uint64_t at;
    bool on;
    double hz;
};

struct SoundCard {
    PaStream* stream = nullptr;
    std::unique_ptr<ToneSynth> synth;
    double sampleRate = 48000;
    uint64_t behindCounts = 0;
    GateEvent queue[kQueueSize];
    std::atomic<size_t> head{0}; // written by the keying thread
    std::atomic<size_t> tail{0}; // written by the audio callback
    // When the queue is full the newest state still gets through, late but never lost.
    std::atomic<bool> overflowed{false};
    std::atomic<bool> latestOn{false};
    std::atomic<double> latestHz{800};
    std::atomic<bool> silenced{false};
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

int renderCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void*) {
    float* out = static_cast<float*>(output);
    if (card.silenced.load(std::memory_order_relaxed)) {
        for (unsigned long i = 0; i < frames; ++i)
            out[i] = 0.0f;
        return paContinue;
    }
    uint64_t first = backend::clockCounts() - card.behindCounts;
    double samplesPerCount = card.sampleRate / kCountsPerSecond;
    size_t tail = card.tail.load(std::memory_order_relaxed);
    size_t head = card.head.load(std::memory_order_acquire);
    unsigned long done = 0;
    for (; tail != head; ++tail) {
        const GateEvent& e = card.queue[tail % kQueueSize];
        unsigned long at =
            e.at <= first ? 0 : static_cast<unsigned long>((e.at - first) * samplesPerCount);
        if (at >= frames) break;
        if (at > done) {
            card.synth->render(out + done, at - done);
            done = at;
        }
        card.synth->gate(e.on, e.hz);
    }
    card.tail.store(tail, std::memory_order_release);
    if (tail == head && card.overflowed.exchange(false))
        card.synth->gate(card.latestOn.load(), card.latestHz.load());
    card.synth->render(out + done, frames - done);
    return paContinue;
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
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = 1;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = info->defaultLowOutputLatency;
    card.sampleRate = info->defaultSampleRate > 0 ? info->defaultSampleRate : 48000;
    card.synth = std::make_unique<ToneSynth>(card.sampleRate);
    card.behindCounts =
        static_cast<uint64_t>(2.0 * kFramesPerBuffer / card.sampleRate * kCountsPerSecond);
    PaError err = Pa_OpenStream(&card.stream, nullptr, &params, card.sampleRate, kFramesPerBuffer,
                                paClipOff, renderCallback, nullptr);
    if (err == paNoError) err = Pa_StartStream(card.stream);
    if (err != paNoError) {
        if (card.stream) Pa_CloseStream(card.stream);
        card.stream = nullptr;
        Pa_Terminate();
        why = std::string("the sound output could not be opened (") + Pa_GetErrorText(err) + ")";
        return false;
    }
    return true;
}

void soundCardGate(uint64_t atCounts, bool on, double hz) {
    card.latestOn.store(on);
    card.latestHz.store(hz);
    size_t head = card.head.load(std::memory_order_relaxed);
    if (head - card.tail.load(std::memory_order_acquire) >= kQueueSize) {
        card.overflowed.store(true);
        return;
    }
    card.queue[head % kQueueSize] = GateEvent{atCounts, on, hz};
    card.head.store(head + 1, std::memory_order_release);
}

void soundCardStop() {
    if (!card.stream) return;
    QuietStderr quiet;
    card.silenced.store(true);
    Pa_StopStream(card.stream);
    Pa_CloseStream(card.stream);
    card.stream = nullptr;
    Pa_Terminate();
}

void soundCardSilence() {
    card.silenced.store(true, std::memory_order_relaxed);
}
