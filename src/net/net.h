// Keying from a logger: requests received from the network wait in the key queue with the
// typed keys and are carried out where those are, by the main loop and by the text sender.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The main loop read a network key (in keyString): key its text or carry out its request.
void runNetworkKey();
// The text sender took a network key (in keyString) while sending: its sendable form goes
// on the end of `text`, in arrival order with the typed keys.
void appendNetworkKey(std::string& text);
// The sender is about to take text[position - 1]: when a network mark starts there, it is
// carried out and `position` moves past it. True when that happened.
bool networkTextStep(const std::string& text, size_t& position);

struct NetworkCounts {
    uint32_t accepted = 0;
    uint32_t ignored = 0;  // malformed, oversized, binary, out of range, unknown
    uint32_t dropped = 0;  // did not fit the queue, or lost before they were read
};
NetworkCounts networkCounts();
// A datagram from the listening socket (`size` its length before any cut) and its sender,
// as the keyboard's poll takes it in arrival order with the keys.
void networkReceive(const std::string& datagram, size_t size, const std::string& peer);
void networkLost(uint32_t datagrams);  // datagrams the system dropped before they were read
void resetNetwork();
