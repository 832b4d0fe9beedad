// libFuzzer target: the log formatter over any raw log, at a line width and indent the
// configuration allows, handed over as the save does. The first two bytes choose the
// width (1..140) and the indent (0..10); the rest is the log. Every byte that belongs in the
// file reaches it once and in order, every line ends in CR LF, starts with the indent and
// is no longer than the width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vorn.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

// A blank may be dropped at the start of a line, and CR becomes the line end; nothing else
// below 26 belongs in the file, everything from 26 up does.
std::string printable(const std::string& text, bool keepBlanks) {
    std::string out;
    for (unsigned char c : text)
        if (c >= 26 && (keepBlanks || c != ' ')) out += static_cast<char>(c);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int width = 1 + data[0] % 140;
    const int indent = data[1] % 11;
    const std::string raw(reinterpret_cast<const char*>(data + 2), size - 2);
    resetStation();
    st.logBuffer = raw;
    const std::string out = formatLog(width - indent, indent);
    require(st.logBuffer.empty());

    // A width that leaves no room for text drops the indent.
    const int shownIndent = width - indent >= 1 ? indent : 0;
    std::string text;  // the lines without their indent and line ends
    size_t blanksKept = 0, lines = 0;
    for (size_t start = 0; start < out.size(); ++lines) {
        size_t end = out.find("\r\n", start);
        require(end != std::string::npos);
        std::string line = out.substr(start, end - start);
        require(line.size() <= static_cast<size_t>(width));
        require(line.compare(0, shownIndent, std::string(shownIndent, ' ')) == 0);
        line.erase(0, shownIndent);
        require(line.find_first_of("\r\n") == std::string::npos);
        require(line.empty() || line[0] != ' ');
        for (char c : line) blanksKept += c == ' ';
        text += line;
        start = end + 2;
    }
    require(printable(text, false) == printable(raw, false));
    require(blanksKept <= printable(raw, true).size() - printable(raw, false).size());
    // Every CR of the log ends a line of its own; "=" ends one too.
    size_t ends = 0;
    for (char c : raw) ends += c == '\r' || c == '=';
    require(lines >= ends);
    return 0;
}
