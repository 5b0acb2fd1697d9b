#include "Widgets/ListKeyboard.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>

namespace tamrel::app::ui {

namespace {

class NoHiddenCurrentRow : public QObject {
public:
    explicit NoHiddenCurrentRow(QAbstractItemView* view) : QObject(view), view_(view) {
        setObjectName(QStringLiteral("tamrel-no-hidden-current-row"));
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_ && event->type() == QEvent::FocusIn) {
            QItemSelectionModel* selection = view_->selectionModel();
            // Setting "no current row" through the view counts as a choice
            // of the current row, which the view's focus handling respects.
            if (selection && !view_->currentIndex().isValid() && !selection->hasSelection()) {
                view_->setCurrentIndex(QModelIndex());
            }
        }
        return false;
    }

private:
    QAbstractItemView* view_;
};

}  // namespace

void keepNoHiddenCurrentRow(QAbstractItemView* view) {
    if (view->findChild<QObject*>(QStringLiteral("tamrel-no-hidden-current-row"), Qt::FindDirectChildrenOnly)) return;
    new NoHiddenCurrentRow(view);
}

}  // namespace tamrel::app::ui
