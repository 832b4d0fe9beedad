// The sidetone on the sound card. The key's edges are stamped on the fine clock and put in
// a lock-free queue; the driver's audio thread places each edge at the sample that sounds a
// fixed delay after its stamp, by the stream's own measure of when its samples sound. Audio
// never times the key: the key only feeds the audio, and the keying thread never waits on
// the sound system. The driver is the sound server's own interface: PipeWire's where a
// PipeWire server runs, else the PulseAudio interface (PulseAudio, or PipeWire's PulseAudio
// service), else ALSA directly where no server runs.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/linux/linux.h"
#include "platform/pc/io.h"

namespace {

constexpr double kCountsPerSecond = pc::kFineClockHz;
constexpr size_t kQueueSize = 1024;
// Longer than the pauses inside a sending, short enough that an idle program costs nothing.
constexpr uint64_t kRestAfterCounts = static_cast<uint64_t>(5 * kCountsPerSecond);

enum class Driver { None, Pulse, Alsa, PipeWire };

struct SoundCard {
    std::atomic<Driver> driver{Driver::None};
    std::unique_ptr<RewritablePlayer> player;  // the audio thread's
    StampedGate queue[kQueueSize];
    std::atomic<size_t> head{0};  // written by the keying thread
    std::atomic<size_t> tail{0};  // written by the audio thread
    // When the queue is full the newest state still gets through, late but never lost.
    std::atomic<bool> overflowed{false};
    std::atomic<bool> latestOn{false};
    std::atomic<double> latestHz{800};
    std::atomic<uint64_t> latestAt{0};
    std::atomic<bool> silenced{false};
    std::atomic<bool> hearWhenSilent{false};  // silenced until the tone has fallen silent
    std::mutex noticeLock;
    std::vector<std::string> notices;
    std::atomic<bool> noticesWaiting{false};
    bool out = false;  // the audio thread's: the output is lost, its notice given
} sc;

void queueNotice(const std::string& text) {
    {
        std::lock_guard<std::mutex> hold(sc.noticeLock);
        sc.notices.push_back(text);
        sc.noticesWaiting.store(true);
    }
    signalsWake();
}

} // namespace

QuietStderr::QuietStderr() : saved_(dup(2)) {
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, 2);
        close(null);
    }
}

QuietStderr::~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, 2);
    close(saved_);
}

namespace card {

void begin(double sampleRate, double delaySeconds) {
    sc.player = std::make_unique<RewritablePlayer>(
        sampleRate, kCountsPerSecond, static_cast<uint64_t>(delaySeconds * kCountsPerSecond));
    // What the key did while there was no stream is over; its present state holds.
    sc.tail.store(sc.head.load(std::memory_order_acquire), std::memory_order_release);
    sc.overflowed.store(false);
    sc.player->player().gate(sc.latestOn.load(), sc.latestHz.load());
}

void fill(float* out, size_t frames, uint64_t playsAt) {
    size_t tail = sc.tail.load(std::memory_order_relaxed);
    size_t head = sc.head.load(std::memory_order_acquire);
    sc.player->render(
        out, frames, playsAt,
        [&]() -> const StampedGate* {
            return tail == head ? nullptr : &sc.queue[tail % kQueueSize];
        },
        [&] { ++tail; });
    sc.tail.store(tail, std::memory_order_release);
    if (tail == head && sc.overflowed.exchange(false))
        sc.player->player().gate(sc.latestOn.load(), sc.latestHz.load());
    // Silenced, the edges are still followed, so that the tone is right when heard again.
    if (sc.silenced.load(std::memory_order_relaxed)) {
        for (size_t i = 0; i < frames; ++i)
            out[i] = 0.0f;
        if (sc.player->player().silent() && sc.hearWhenSilent.exchange(false))
            sc.silenced.store(false, std::memory_order_relaxed);
    }
}

size_t rewind(uint64_t endPlaysAt, uint64_t earliestAt) {
    size_t tail = sc.tail.load(std::memory_order_relaxed);
    if (tail == sc.head.load(std::memory_order_acquire)) return 0;
    return sc.player->rewind(sc.queue[tail % kQueueSize].at, endPlaysAt, earliestAt);
}

void dropped() {
    sc.player->dropped();
}

bool mayRest() {
    if (sc.latestOn.load() || !sc.player || !sc.player->player().silent()) return false;
    if (sc.tail.load() != sc.head.load()) return false;
    return backend::clockCounts() - sc.latestAt.load() >= kRestAfterCounts;
}

void lost(const std::string& why) {
    if (sc.out) return;
    sc.out = true;
    queueNotice("Sidetone stopped: " + why +
                ". Keying goes on; the tone comes back by itself when the sound does.");
}

void back() {
    if (!sc.out) return;
    sc.out = false;
    queueNotice("Sidetone back: the sound output is there again.");
}

} // namespace card

bool soundCardStart(CardDriver driver, std::string& why) {
    std::string pipewireWhy, pulseWhy, alsaWhy;
    if ((driver == CardDriver::Any || driver == CardDriver::PipeWire) &&
        pipewireStart(pipewireWhy)) {
        sc.driver = Driver::PipeWire;
        return true;
    }
    if (driver == CardDriver::PipeWire) {
        why = pipewireWhy;
        return false;
    }
    if (driver != CardDriver::Alsa && pulseStart(pulseWhy)) {
        sc.driver = Driver::Pulse;
        return true;
    }
    if (driver != CardDriver::Pulse && alsaStart(alsaWhy)) {
        sc.driver = Driver::Alsa;
        return true;
    }
    why = driver == CardDriver::Pulse ? pulseWhy
          : driver == CardDriver::Alsa ? alsaWhy
                                       : pulseWhy + ", and " + alsaWhy;
    return false;
}

void soundCardGate(uint64_t atCounts, bool on, double hz) {
    sc.latestOn.store(on);
    sc.latestHz.store(hz);
    sc.latestAt.store(atCounts);
    size_t head = sc.head.load(std::memory_order_relaxed);
    if (head - sc.tail.load(std::memory_order_acquire) >= kQueueSize) {
        sc.overflowed.store(true);
    } else {
        sc.queue[head % kQueueSize] = StampedGate{atCounts, on, hz};
        sc.head.store(head + 1, std::memory_order_release);
    }
    switch (sc.driver.load()) {
    case Driver::Pulse: pulseWake(); break;
    case Driver::Alsa: alsaWake(); break;
    case Driver::PipeWire: pipewireWake(); break;
    case Driver::None: break;
    }
}

void soundCardStop() {
    Driver was = sc.driver.exchange(Driver::None);
    sc.silenced.store(true);
    if (was == Driver::Pulse) pulseStop();
    if (was == Driver::Alsa) alsaStop();
    if (was == Driver::PipeWire) pipewireStop();
}

void soundCardSilence() {
    sc.silenced.store(true, std::memory_order_relaxed);
}

void soundCardUnsilence(uint64_t atCounts) {
    if (sc.driver.load() == Driver::None) return;
    if (sc.latestOn.load()) soundCardGate(atCounts, false, 0);
    sc.hearWhenSilent.store(true);
}

std::vector<std::string> soundCardTakeNotices() {
    if (!sc.noticesWaiting.load()) return {};
    std::lock_guard<std::mutex> hold(sc.noticeLock);
    sc.noticesWaiting.store(false);
    std::vector<std::string> taken;
    taken.swap(sc.notices);
    return taken;
}
