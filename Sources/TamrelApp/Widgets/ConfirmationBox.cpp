#include "Widgets/ConfirmationBox.h"

#include "Widgets/FocusReturn.h"

#include <QEvent>
#include <QLabel>
#include <QMessageBox>

namespace tamrel::app::ui {

namespace {

// Puts the keyboard on the box's Cancel as the box shows, before the window
// is activated and would give it to the first button in its order.
class StartOnCancel : public QObject {
public:
    explicit StartOnCancel(QMessageBox* box) : QObject(box), box_(box) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == box_ && event->type() == QEvent::Show) {
            if (QAbstractButton* cancel = box_->escapeButton()) cancel->setFocus(Qt::OtherFocusReason);
        }
        return false;
    }

private:
    QMessageBox* box_;
};

}  // namespace

void startOnCancel(QMessageBox* box) { box->installEventFilter(new StartOnCancel(box)); }

QMessageBox* confirmationBox(QWidget* parent, const ConfirmationTexts& texts) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(texts.identifier);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(texts.windowTitle);
    box->setText(texts.question);
    setPlainInformativeText(box, texts.message);
    // Without a window manager nothing else gives the keyboard back once
    // the box has gone.
    returnFocusWhenClosed(box);
    startOnCancel(box);
    return box;
}

void setPlainInformativeText(QMessageBox* box, const QString& text) {
    box->setInformativeText(text);
    // The box's text format covers its main text only: the line under it is
    // made plain on its own label.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
    }
}

}  // namespace tamrel::app::ui
