// The text sender: a whole text goes character by character through dispatchCharacter,
// exactly as if typed, and the keyboard is looked at between two characters. Text received
// from a logger goes out the same way, a character at a time, behind or among the rest.
#include <algorithm>
#include <deque>
#include <utility>

#include "edition/edition.h"
#include "net/net.h"
#include "platform/pc/pc.h"
#include "platform/pc/scan_codes.h"
#include "vorn.h"

namespace {

// A sending is the text asked for, then what comes while it goes out, in the order it
// came: keys typed (as text), texts and settings received.
struct Piece {
    std::string text;        // keyed through the key map
    NetworkItemPtr received;  // or a request received, taken when the stop count was `stops`
    uint32_t stops = 0;
};

struct Sending {
    std::deque<Piece> pieces;
    size_t bytes = 0;
    bool stop = false;
    bool del = false;
};

void appendText(Sending& s, const std::string& text) {
    if (s.pieces.empty() || s.pieces.back().received) s.pieces.emplace_back();
    s.pieces.back().text += text;
    s.bytes += text.size();
}

void appendReceived(Sending& s, NetworkItemPtr item) {
    if (item && networkItemFits(*item, s.bytes)) s.pieces.push_back({"", std::move(item), networkStopCount()});
}

// A received text from piece `from` on that no stop has dropped since it was taken: a reply
// may wait for it.
const Piece* receivedTextFrom(const Sending& s, size_t from) {
    for (size_t p = from; p < s.pieces.size(); ++p) {
        const Piece& piece = s.pieces[p];
        if (piece.received && piece.received->kind == net::Kind::Text && piece.stops == networkStopCount())
            return &piece;
    }
    return nullptr;
}

// Takes the waiting keys one after the other until none waits or a key's action leaves
// keyString empty.
void pollKeys(Sending& s) {
    for (;;) {
        pollEvents();
        st.keyString = readKey();
        if (st.keyString.empty()) return;
        if (st.keyString.size() == 1) {
            upperCaseKey();
            if (st.keyString[0] == ctl::kEsc) {
                s.stop = true;
                st.keyString.clear();
                return;
            }
            appendText(s, st.keyString);
            continue;
        }
        if (isNetworkKey(st.keyString)) {
            st.keyString.clear();
            appendReceived(s, keyboardTakeNetwork());
            continue;
        }
        st.keyCode = static_cast<unsigned char>(st.keyString[1]);
        int code = st.keyCode;
        if (code == scan::kAltQ) {
            s.stop = true;
            st.keyString.clear();
            return;
        }
        if (code == scan::kAltB) {
            dispatchAltKey();
            s.stop = true;
            st.keyString.clear();
            return;
        }
        if (code >= scan::kAltW && code <= scan::kAltM) continue;
        if (code == scan::kDel) {
            s.del = true;
            continue;
        }
        if (int shown = scan::functionKeyNumber(code)) {
            showStandardText(shown);
        } else if (int n = scan::shiftFunctionKeyNumber(code)) {
            appendText(s, st.standardTexts[n]);
        } else {
            dispatchExtendedKey();
            if (st.keyString.empty()) return;
        }
    }
}

// Each character goes through the key map as if typed; received text keys its own steps.
// The keyboard is looked at before each.
void run(Sending& s) {
    showBottomStatus(BottomField::EscLive);
    size_t p = 0;
    for (; p < s.pieces.size() && !s.stop; ++p) {
        if (NetworkItemPtr item = s.pieces[p].received) {
            SenderTurn turn{[&] {
                                pollKeys(s);
                                return !s.stop;
                            },
                            [&] { return receivedTextFrom(s, p + 1) != nullptr; }};
            runNetworkItem(*item, s.pieces[p].stops, turn);
            if (s.stop) break;
            continue;
        }
        for (size_t i = 0; i < s.pieces[p].text.size(); ++i) {
            pollKeys(s);
            if (s.stop) break;
            const unsigned char c = static_cast<unsigned char>(s.pieces[p].text[i]);
            st.keyString = std::string(1, static_cast<char>(c));
            st.keyCode = c;
            dispatchCharacter();
            st.keyString.clear();
        }
        if (s.stop) break;
    }
    // Received text left unkeyed by the operator's stop owes its logger an answer.
    if (const Piece* left = s.stop ? receivedTextFrom(s, p) : nullptr) receivedTextStopped(left->stops);
    st.keyString.clear();
    showBottomStatus(BottomField::EscIdle);
    if (s.del) {
        st.keyCode = scan::kDel;
        dispatchExtendedKey();
    }
}

// A flashed text is printed cell by cell from the cursor, so that it wraps at column 80
// instead of jumping to the next row when it is wider than the rest of the row.
void printInPlace(const std::string& text) {
    for (char c : text)
        print(std::string(1, c));
}

bool movesTheCursorItself(const std::string& text) {
    for (unsigned char c : text)
        if (c == 7 || (c >= 9 && c <= 13) || (c >= 28 && c <= 31)) return true;
    return false;
}

// Erases a flash printed from `from`. When it ran past row 24 the scrolling region moved
// up under it: the blanks go where the text now stands, and the cursor goes back to the
// typing place, which moved up with the region.
void eraseFlash(const CursorPlace& from, const std::string& text) {
    if (movesTheCursorItself(text) || from.row > 24) {
        returnTo(from);
        printInPlace(std::string(text.size(), ' '));
        returnTo(from);
        return;
    }
    long first = (from.row - 1) * 80L + (from.wrapPending ? 80 : from.col - 1);
    long cells = static_cast<long>(text.size());
    long lastRow = cells ? (first + cells - 1) / 80 + 1 : 0;
    long scrolls = std::max(0L, lastRow - 24);
    long start = first - scrolls * 80;
    if (start < 0) {
        cells += start;
        start = 0;
    }
    if (cells > 0) {
        locate(static_cast<int>(start / 80 + 1), static_cast<int>(start % 80 + 1));
        printInPlace(std::string(static_cast<size_t>(cells), ' '));
    }
    CursorPlace back = from;
    back.row = static_cast<int>(std::max(1L, from.row - scrolls));
    returnTo(back);
}

} // namespace

void sendString(std::string text) {
    Sending s;
    appendText(s, text);
    run(s);
}

void sendReceived(NetworkItemPtr item) {
    Sending s;
    appendReceived(s, std::move(item));
    run(s);
}

void showStandardText(int n) {
    const std::string& text = st.standardTexts[n];
    CursorPlace here = cursorPlace();
    printInPlace(text);
    fineDelay(st.elementTimes.dahMs);
    eraseFlash(here, text);
}

void sendStandardText(int n) {
    if (!st.standardTexts[n].empty()) sendString(st.standardTexts[n]);
}
