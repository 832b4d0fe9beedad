/*
 * Defines the one shared station state and resets it by assigning a default-built value.
 */
#include "vorn.h"

StationState st;

void resetStation() { st = StationState{}; }
