#pragma once
// Data as views show it: invisible format characters (bidirectional
// controls, zero-width characters, the byte-order mark) as visible markers
// such as "⟨U+202E⟩", so a value reads as what is stored, not as what those
// characters make of it. Every view of values, IDs, field names and paths
// shows them through here; identities and copies keep the raw text.

#include <QString>

#include <string_view>

namespace tamrel::app::ui {

QString shownData(std::string_view utf8);
QString shownData(const QString& text);

}  // namespace tamrel::app::ui
