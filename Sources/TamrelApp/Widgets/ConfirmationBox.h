#pragma once
// A question before something that cannot be taken back (quitting with
// pending changes, applying them, clearing the history): a window-modal
// warning box over its window, deleted when closed, its texts plain, that
// opens with the keyboard on its Cancel (its escape button), as desktop
// programs do, so that Space or Return never acts at once, and gives the
// keyboard back to the widget that had it when it closes. Its
// window title is short, since a window manager cuts a long one; the question
// itself is the box's text and what follows from it the line below.

#include <QString>

class QMessageBox;
class QWidget;

namespace tamrel::app::ui {

struct ConfirmationTexts {
    QString identifier;   // the box's object name
    QString windowTitle;  // "Quit Tamrel"
    QString question;     // "Quit with 3 pending changes?"
    QString message;      // what happens then
};

// The box, not yet open: the caller adds its buttons, sets the escape
// button, then calls open().
QMessageBox* confirmationBox(QWidget* parent, const ConfirmationTexts& texts);

// Gives a box's escape button the keyboard each time the box shows.
void startOnCancel(QMessageBox* box);

// Sets the line under a box's question, as plain text: it may name data.
void setPlainInformativeText(QMessageBox* box, const QString& text);

}  // namespace tamrel::app::ui
