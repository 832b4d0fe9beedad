/*
 * Runs the program once from a reset station with one typed key and checks the title row and the
 * upper-cased echo.
 */
#include <gtest/gtest.h>

#include "edition/edition.h"
#include "platform/sim/sim.h"
#include "vorn.h"

TEST(Smoke, StartsAndDispatches) {
    sim::reset();
    resetStation();
    edition = &kEdition40E;
    sim::typeAt(0, "a");
    EXPECT_THROW(runVorn(), sim::ScriptEnded);
    EXPECT_EQ(sim::rowText(1).substr(0, 35), "Welcome to VORN Vers. 4.0 by QX6ZRV");
    EXPECT_EQ(sim::rowText(3).substr(0, 1), "A");
}
