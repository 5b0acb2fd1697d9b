/*
 * Builds a push button owned by its parent, leaving the object name unset when the identifier is
 * empty.
 */
#include "Widgets/SheetButtons.h"

#include <QPushButton>

namespace tamrel::app::ui {

QPushButton* sheetButton(const QString& text, const QString& identifier, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    if (!identifier.isEmpty()) button->setObjectName(identifier);
    button->setAutoDefault(false);
    return button;
}

}  // namespace tamrel::app::ui
