// Where the sidetone sounds, chosen by VORN_SIDETONE (kSidetoneChoices). The key edge
// reaches the output as it happens. Start-up speaks only of what needs the operator's
// attention: no sidetone where one was wanted, or the PC speaker for want of a card.
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/linux/linux.h"

namespace {

enum class Output { None, SoundCard, Speaker };

struct Choice {
    const char* value;
    const char* meaning;
};

// The values of VORN_SIDETONE, for the program's help as well.
constexpr Choice kSidetoneChoices[] = {
    {"auto", "the sound card, else the PC speaker, else none (the default)"},
    {"sound", "the sound card: the sound server (PulseAudio, PipeWire), else ALSA"},
    {"pulse", "the sound server only (PulseAudio, or PipeWire's pipewire-pulse)"},
    {"alsa", "ALSA's default device only, without a sound server"},
    {"pcspkr", "the PC speaker"},
    {"off", "no sidetone"},
};

struct Sidetone {
    std::atomic<Output> output{Output::None};
    bool sounding = false;
} tone;

} // namespace

namespace backend {

void sidetone(bool on, double hz) {
    tone.sounding = on;
    if (on && signalsKeyingBarred()) return;
    switch (tone.output.load()) {
    // The tone goes on just before the key is asked to go down, and the line moves only
    // when the port's call completes: the tone is stamped for that moment. It goes off
    // after the line has come up.
    case Output::SoundCard:
        soundCardGate(clockCounts() + (on && !serialKeyDown() ? serialKeyDownDelay() : 0), on,
                      hz);
        break;
    case Output::Speaker: speakerGate(on, hz); break;
    case Output::None: break;
    }
}

} // namespace backend

bool sidetoneSounding() {
    return tone.sounding;
}

void sidetoneStart() {
    std::string choice = backend::environment("VORN_SIDETONE");
    if (choice.empty()) choice = "auto";
    if (choice == "off") {
        queueHardwareNotice("Sidetone: off (VORN_SIDETONE=off).");
        return;
    }
    bool known = false;
    std::string values;
    for (const Choice& c : kSidetoneChoices) {
        known = known || choice == c.value;
        values += std::string(values.empty() ? "" : ", ") + c.value;
    }
    if (!known) {
        queueHardwareNotice("No sidetone: VORN_SIDETONE=" + choice + " is not one of " + values +
                            ".");
        return;
    }
    bool card = choice != "pcspkr";
    bool pcspkr = choice == "auto" || choice == "pcspkr";
    CardDriver driver = choice == "pulse" ? CardDriver::Pulse
                        : choice == "alsa" ? CardDriver::Alsa
                                           : CardDriver::Any;
    std::string cardWhy, speakerWhy;
    if (card && soundCardStart(driver, cardWhy)) {
        tone.output = Output::SoundCard;
        return;
    }
    if (pcspkr && speakerStart(speakerWhy)) {
        tone.output = Output::Speaker;
        if (card)
            queueHardwareNotice("Sidetone: " + speakerName() + "; no sound card, as " + cardWhy +
                                ".");
        return;
    }
    std::string why = card && pcspkr ? cardWhy + ", and " + speakerWhy
                      : card         ? cardWhy
                                     : speakerWhy;
    queueHardwareNotice("No sidetone: " + why + ". Keying works without it.");
}

void sidetoneTakeNotices(std::vector<std::string>& into) {
    if (tone.output.load() != Output::SoundCard) return;
    for (std::string& notice : soundCardTakeNotices()) into.push_back(std::move(notice));
}

void sidetoneStop() {
    Output was = tone.output.exchange(Output::None);
    if (was == Output::SoundCard) soundCardStop();
    if (was == Output::Speaker) speakerStop();
    tone.sounding = false;
}

// The program still thinks the tone sounds if a stop came while it did: the tone stays
// off until the program's next edge, which, after a stop, is an edge off.
void sidetoneAfterStop() {
    switch (tone.output.load()) {
    case Output::SoundCard: soundCardUnsilence(backend::clockCounts()); break;
    case Output::Speaker: speakerGate(false, 0); break;
    case Output::None: break;
    }
}

void sidetoneEmergencySilence() {
    switch (tone.output.load()) {
    case Output::SoundCard: soundCardSilence(); break;
    case Output::Speaker: speakerSilence(); break;
    case Output::None: break;
    }
}
