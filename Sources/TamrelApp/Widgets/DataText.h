#pragma once
// Data as views show it: the bidirectional controls as visible markers such
// as "⟨U+202E⟩", so a value reads as what is stored, not as what those
// controls make of it (Values/VisibleText.h); every other character, joiners
// and marks included, as itself. Every view of values, IDs, field names and
// paths shows them through here; identities and copies keep the raw text.
//
// A row or cell shows at most `shownValueBytes` of a value: a longer one is
// cut at a character boundary and ends with "…". Laying out a value of a
// megabyte each time a row is drawn or measured would stop the window; the
// whole value is in the inspector's JSON tab and the field editor.

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace tamrel::app::ui {

QString shownData(std::string_view utf8);
QString shownData(const QString& text);

inline constexpr std::size_t shownValueBytes = 4096;
// The value's text as a row shows it, before shownData: cut to
// shownValueBytes, with "…" where it was cut.
std::string shownValueText(std::string_view utf8);
// shownData of shownValueText.
QString shownValue(std::string_view utf8);

}  // namespace tamrel::app::ui
