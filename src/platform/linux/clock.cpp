#include <time.h>

#include "platform/backend.h"

namespace backend {

uint64_t clockCounts() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1193182ULL +
           static_cast<uint64_t>(ts.tv_nsec) * 1193182ULL / 1000000000ULL;
}

void waitUntil(uint64_t, uint64_t) {}

}  // namespace backend
