/*
 * Builds the field editor's heading; just an absent key gives the fallback.
 */
#include "Sheets/FieldEditorPresenter.h"

namespace tamrel::app {

QString fieldEditorTitle(const std::optional<std::string>& key) {
    return "Edit " + (key ? QString::fromStdString(*key) : QString("Field"));
}

}  // namespace tamrel::app
