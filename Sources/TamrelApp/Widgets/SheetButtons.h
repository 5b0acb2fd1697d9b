#pragma once
// A button of a sheet. Buttons in a dialog are auto-default, so Return in any
// field would "click" Close or Cancel: a sheet's buttons never are.

#include <QString>

class QPushButton;
class QWidget;

namespace tamrel::app::ui {

// A push button with auto-default off, named `identifier` when one is given.
QPushButton* sheetButton(const QString& text, const QString& identifier, QWidget* parent);

}  // namespace tamrel::app::ui
