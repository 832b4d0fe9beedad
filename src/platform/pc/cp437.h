// Code page 437 and Unicode: the screen's glyphs and the conversion of UTF-8 text.
#pragma once

#include <cstdint>
#include <string>

char32_t cp437Glyph(uint8_t code);  // the glyph shown for a code, control codes included
int cp437FromUnicode(char32_t u);   // the code for a character, -1 when code page 437 lacks it
// Text that is valid UTF-8 and holds characters beyond ASCII becomes code page 437
// ("?" for what it lacks); anything else is taken as code-page-437 bytes already.
std::string cp437FromText(const std::string& bytes);
std::string utf8FromCp437(const std::string& bytes);
