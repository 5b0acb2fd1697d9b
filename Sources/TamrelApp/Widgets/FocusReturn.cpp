#include "Widgets/FocusReturn.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace tamrel::app::ui {

namespace {

// The window's open sheets and their confirmations, each after the one it
// belongs to.
std::vector<QDialog*> openSheets(QWidget* window) {
    std::vector<QDialog*> sheets;
    for (QDialog* dialog : window->findChildren<QDialog*>()) {
        if (dialog->isWindow() && dialog->isVisible()) sheets.push_back(dialog);
    }
    return sheets;
}

// Whether the keyboard is in `window` or in a window it holds (a sheet, a
// confirmation), or nowhere in the program.
bool holdsKeyboard(const QWidget* window) {
    for (const QWidget* active = QApplication::activeWindow(); active != nullptr;
         active = active->parentWidget() ? active->parentWidget()->window() : nullptr) {
        if (active == window) return true;
    }
    return QApplication::activeWindow() == nullptr;
}

}  // namespace

void returnFocusWhenClosed(QDialog* dialog) {
    QWidget* focused = QApplication::focusWidget();
    QPointer<QWidget> opener = focused != nullptr && focused->window() != dialog ? focused : nullptr;
    QWidget* parent = dialog->parentWidget();
    QPointer<QWidget> window = opener ? opener->window() : parent != nullptr ? parent->window() : nullptr;
    if (!window) return;
    QPointer<QDialog> closing = dialog;
    QObject::connect(dialog, &QDialog::finished, window, [opener, window, closing] {
        // Once the dialog has left the screen, and unless another dialog has
        // taken the keyboard over the window meanwhile (the next sheet, a
        // confirmation).
        QTimer::singleShot(0, window, [opener, window, closing] {
            if (!window || !window->isVisible()) return;
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != nullptr && modal != window && modal != closing.data() && modal->isVisible()) return;
            window->activateWindow();
            if (opener && opener->window() == window && opener->isVisible() && opener->isEnabled()) {
                opener->setFocus(Qt::OtherFocusReason);
            }
        });
    });
}

void bringWindowToFront(QWidget* window) {
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    // Without a window manager that keeps a sheet over its window, the window
    // just raised would hide its open sheet, which still takes all the input:
    // raise the sheets after it and give the keyboard to the topmost.
    QWidget* keyboard = window;
    for (QDialog* sheet : openSheets(window)) {
        sheet->raise();
        keyboard = sheet;
    }
    keyboard->activateWindow();
}

void handKeyboardOnClose(QWidget* closing, QWidget* next) {
    if (closing == nullptr || next == nullptr || !holdsKeyboard(closing)) return;
    // The X server gives the keyboard of an unmapped window to the root
    // window, where no key reaches the program: the next window asks for it
    // once the closing one is off the screen.
    QPointer<QWidget> target = next;
    QTimer::singleShot(0, next, [target] {
        if (target && target->isVisible() && !target->isMinimized()) bringWindowToFront(target);
    });
}

}  // namespace tamrel::app::ui
