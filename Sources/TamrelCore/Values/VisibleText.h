#pragma once

// The bidirectional embedding, override and isolate controls (U+202A-U+202E,
// U+2066-U+2069) are the characters that make text read as something other
// than what it holds: "abc" RLO "evil" PDF reads "abc live". Data is never
// shown with them in force: views show each as a visible marker, and JSON
// text writes each as a \u escape, which reads back to the same character.
// Every other character is shown and written as itself: joiners, the soft
// hyphen, the word joiner, tag characters and marks are what scripts and
// emoji sequences need to read right.

#include <string>
#include <string_view>

namespace tamrel::unicode {

bool isBidiControl(char32_t scalar);

// Whether the UTF-8 text holds such a control (invalid sequences are passed
// over).
bool hasBidiControls(std::string_view utf8);

// The marker shown in place of such a control: "⟨U+202E⟩" (upper-case
// hexadecimal, four digits).
std::string bidiControlMarker(char32_t scalar);

// The text with each such control replaced by its marker; everything else,
// invalid sequences included, as it is.
std::string withVisibleFormatCharacters(std::string_view utf8);

}  // namespace tamrel::unicode
