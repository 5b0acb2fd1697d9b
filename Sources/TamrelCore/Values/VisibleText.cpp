/*
 * Finds the bidirectional controls in UTF-8 text and swaps each for a readable marker. The scan
 * jumps from one 0xE2 byte to the next with memchr and decodes the three bytes found there, so
 * text without that byte costs a single pass. Both the yes/no check and the replacement run this
 * same scan, so they agree on what counts as a control.
 */
#include "Values/VisibleText.h"

#include <cstdio>
#include <cstring>

namespace tamrel::unicode {

namespace {

// Every control of the set is three bytes long: E2 80 AA-AE or E2 81 A6-A9.
// The control at `i`, or 0 when none starts there.
char32_t bidiControlAt(std::string_view text, std::size_t i) {
    // Needs i <= text.size(), or the unsigned subtraction wraps. A control cut off at the end of
    // the text counts as none.
    if (text.size() - i < 3 || static_cast<unsigned char>(text[i]) != 0xE2) return 0;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    const auto third = static_cast<unsigned char>(text[i + 2]);
    // E2 80 AE gives 0x2000 + 0x2E = U+202E.
    if (second == 0x80 && third >= 0xAA && third <= 0xAE) return 0x2000 + (third - 0x80);
    if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return 0x2040 + (third - 0x80);
    return 0;
}

// The next byte that may start a control, from `from`; npos when none does.
std::size_t nextLeadByte(std::string_view text, std::size_t from) {
    if (from >= text.size()) return std::string_view::npos;
    const void* found = std::memchr(text.data() + from, 0xE2, text.size() - from);
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : std::string_view::npos;
}

}  // namespace

bool isBidiControl(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool hasBidiControls(std::string_view text) {
    for (std::size_t i = nextLeadByte(text, 0); i != std::string_view::npos; i = nextLeadByte(text, i + 1)) {
        if (bidiControlAt(text, i) != 0) return true;
    }
    return false;
}

std::string bidiControlMarker(char32_t scalar) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(scalar));
    return "\u27E8U+" + std::string(digits) + "\u27E9";
}

std::string withVisibleFormatCharacters(std::string_view text) {
    if (!hasBidiControls(text)) return std::string(text);
    std::string shown;
    shown.reserve(text.size() + 16);
    std::size_t copied = 0;
    for (std::size_t i = nextLeadByte(text, 0); i != std::string_view::npos; i = nextLeadByte(text, i + 1)) {
        const char32_t control = bidiControlAt(text, i);
        if (control == 0) continue;
        shown.append(text, copied, i - copied);
        shown += bidiControlMarker(control);
        copied = i + 3;
        // With the loop's own i + 1 this resumes right after the three bytes, where copied already
        // points.
        i += 2;
    }
    shown.append(text, copied);
    return shown;
}

}  // namespace tamrel::unicode
