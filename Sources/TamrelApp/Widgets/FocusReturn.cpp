#include "Widgets/FocusReturn.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

namespace tamrel::app::ui {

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

}  // namespace tamrel::app::ui
