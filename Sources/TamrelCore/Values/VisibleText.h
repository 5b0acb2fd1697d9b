#pragma once

// Characters that change how text reads without showing themselves: the
// bidirectional embeddings, overrides and isolates (U+202A-U+202E,
// U+2066-U+2069), the directional marks, the zero-width characters and the
// byte-order mark (U+FEFF), the soft hyphen, the invisible operators and the
// tag characters. A value holding one can read as something else ("abc" RLO
// "evil" PDF reads "abc live"), so data is never shown with them in force:
// views show each as a visible marker, and JSON text writes each as a \u
// escape, which reads back to the same character.

#include <string>
#include <string_view>

namespace tamrel::unicode {

bool isInvisibleFormatCharacter(char32_t scalar);

// Whether the UTF-8 text holds such a character (invalid sequences are
// passed over).
bool hasInvisibleFormatCharacters(std::string_view utf8);

// The marker shown in place of such a character: "⟨U+202E⟩" (upper-case
// hexadecimal, at least four digits).
std::string invisibleCharacterMarker(char32_t scalar);

// The text with each such character replaced by its marker; everything else,
// invalid sequences included, as it is.
std::string withVisibleFormatCharacters(std::string_view utf8);

}  // namespace tamrel::unicode
