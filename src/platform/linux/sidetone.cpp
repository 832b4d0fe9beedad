// Where the sidetone sounds, chosen by VORN_SIDETONE (kSidetoneChoices). The key edge
// reaches the output as it happens; the report says which output sounds, or why none does,
// and start-up speaks only of what needs the operator's attention.
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/linux/linux.h"

namespace {

enum class Output { None, SoundCard, Speaker };

struct Sidetone {
    std::atomic<Output> output{Output::None};
    bool sounding = false;
    SidetoneReport report;
} tone;

} // namespace

// auto: the sound card, else the PC speaker, else none; sound: the sound card, through
// PipeWire's own interface where a PipeWire server runs, else the PulseAudio interface
// (PulseAudio, or PipeWire's pipewire-pulse), else ALSA; pipewire: PipeWire's own interface
// only; pulse: the PulseAudio interface only; alsa: ALSA's default device only; pcspkr: the
// PC speaker; off: none.
const char* const kSidetoneChoices[] = {"auto",   "sound", "pipewire", "pulse",
                                        "alsa",   "pcspkr", "off",     nullptr};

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
    std::string choice = environmentChoice("VORN_SIDETONE");
    SidetoneReport& r = tone.report;
    r = SidetoneReport{};
    if (choice == "off") {
        r.outcome = SidetoneOutcome::OffByChoice;
        return;
    }
    bool known = false;
    std::string values;
    for (const char* const* c = kSidetoneChoices; *c; ++c) {
        known = known || choice == *c;
        values += std::string(values.empty() ? "" : ", ") + *c;
    }
    if (!known) {
        r.why = "VORN_SIDETONE=" + choice + " is not one of " + values;
        return;
    }
    bool card = choice != "pcspkr";
    bool pcspkr = choice == "auto" || choice == "pcspkr";
    CardDriver driver = choice == "pipewire" ? CardDriver::PipeWire
                        : choice == "pulse"  ? CardDriver::Pulse
                        : choice == "alsa"   ? CardDriver::Alsa
                                             : CardDriver::Any;
    std::string cardWhy, speakerWhy;
    if (card && soundCardStart(driver, cardWhy)) {
        tone.output = Output::SoundCard;
        r.outcome = SidetoneOutcome::Chosen;
        r.output = "the sound card (the sound system's default output)";
        return;
    }
    if (pcspkr && speakerStart(speakerWhy)) {
        tone.output = Output::Speaker;
        r.outcome =
            choice == "auto" ? SidetoneOutcome::SpeakerForLackOfCard : SidetoneOutcome::Chosen;
        r.output = speakerName();
        r.why = cardWhy;
        return;
    }
    r.why = card && pcspkr ? cardWhy + ", and " + speakerWhy
            : card         ? cardWhy
                           : speakerWhy;
}

const SidetoneReport& sidetoneReport() {
    return tone.report;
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
