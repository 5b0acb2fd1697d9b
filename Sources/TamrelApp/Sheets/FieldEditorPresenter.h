#pragma once
// What the field editor shows, as plain functions, so its rules are tested
// without widgets.

#include <QString>

#include <optional>
#include <string>

namespace tamrel::app {

// "Edit <key>", or "Edit Field" without a key.
QString fieldEditorTitle(const std::optional<std::string>& key);

}  // namespace tamrel::app
