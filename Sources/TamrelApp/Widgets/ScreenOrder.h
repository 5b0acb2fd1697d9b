#pragma once
// The order in which a reader meets controls on the screen, which Tab
// follows inside each part of a window.

#include <QList>

class QWidget;

namespace tamrel::app::ui {

// `widgets` (inside `window`) row by row from the top, each row from the
// left (from the right in a right-to-left layout). A row is the controls
// whose middle lies within the height of its topmost control. Controls at
// the same place keep the order they came in.
QList<QWidget*> inScreenOrder(const QWidget* window, QList<QWidget*> widgets);

}  // namespace tamrel::app::ui
