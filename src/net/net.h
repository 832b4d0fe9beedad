// Keying from a logger: a request is parsed once, into the item that waits in the key queue
// with the typed keys, and carried out where those are, by the main loop and by the text
// sender.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/request.h"

// One step of a received text: a character keyed with its pattern, a speed step, or the
// pause the protocol's '~' asks after the character before it.
struct ReceivedStep {
    enum class What : uint8_t { Character, SpeedStep, Pause };
    What what = What::Character;
    char shown = 0;       // Character: echoed and logged
    std::string pattern;  // Character: keyed
    int steps = 0;        // SpeedStep: signed count of 2 wpm steps
};

// Which notice a logger caused; shown in its turn in the queue.
enum class LoggerNotice : uint8_t { None, Exit, Counts };

struct NetworkItem {
    net::Kind kind = net::Kind::Nothing;  // Text, a setting, or Nothing for a notice
    int value = 0;                        // a setting's value
    std::vector<ReceivedStep> text;       // Text
    size_t bytes = 0;                     // what the logger sent, for the queue's bound
    LoggerNotice notice = LoggerNotice::None;
};

// What the text sender lends a received item it carries out.
struct SenderTurn {
    std::function<bool()> goOn;         // the keys waiting taken; false: the operator stopped it
    std::function<bool()> textFollows;  // more received text waits later in this sending
};

// The main loop read a network key: carry out its item.
void runNetworkKey();
// Carry out an item the text sender took when the stop count was `stops`.
void runNetworkItem(const NetworkItem& item, uint32_t stops, const SenderTurn& turn);
// A received text taken when the stop count was `stops` was stopped before its end (by the
// operator, or the erase key): the reply it owes is answered.
void receivedTextStopped(uint32_t stops);
bool isReceivedText(const NetworkItem& item);  // stopped by an abort, with the tune
// Whether a sending of `sendingBytes` takes `item` too (counted as dropped when not); the
// sending's size grows by it.
bool networkItemFits(const NetworkItem& item, size_t& sendingBytes);

struct NetworkCounts {
    uint32_t accepted = 0;
    uint32_t ignored = 0;  // malformed, oversized, binary, out of range, unknown
    uint32_t dropped = 0;  // did not fit the queue
    uint32_t lost = 0;     // dropped by the system before they were read
    uint32_t skipped = 0;  // characters of received text without a Morse sign
};
NetworkCounts networkCounts();
// A datagram from the listening socket (`size` its length before any cut) and its sender,
// as the keyboard's poll takes it in arrival order with the keys.
void networkReceive(const std::string& datagram, size_t size, const std::string& peer);
void networkLost(uint32_t datagrams);  // datagrams the system dropped before they were read
void resetNetwork();
