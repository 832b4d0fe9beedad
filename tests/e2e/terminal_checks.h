// Checks on the terminal a program leaves behind, for the end-to-end tests.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include "terminal.h"

// The terminal's modes are given back (echo, lines, signals from keys) and the cursor shows.
inline void expectTerminalGivenBack(e2e::Terminal& t) {
    termios modes{};
    ASSERT_TRUE(t.ttyModes(modes));
    EXPECT_TRUE(modes.c_lflag & ECHO);
    EXPECT_TRUE(modes.c_lflag & ICANON);
    EXPECT_TRUE(modes.c_lflag & ISIG);
    EXPECT_TRUE(t.cursorVisible());
}
