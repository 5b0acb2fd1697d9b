/*
 * Selects the view's current row on two occasions: when focus arrives other than by mouse, through
 * an event filter, and when the current row changes while the view has focus, through the
 * selection model's signal. Both end in markCurrentRow, which leaves an already selected row
 * alone.
 */
#include "Widgets/CurrentRowMark.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFocusEvent>
#include <QItemSelectionModel>

namespace tamrel::app::ui {

namespace {

void markCurrentRow(QAbstractItemView* view) {
    QItemSelectionModel* selection = view->selectionModel();
    if (selection == nullptr || view->model() == nullptr || view->model()->rowCount(view->rootIndex()) == 0) return;
    QModelIndex row = selection->currentIndex();
    if (!row.isValid()) row = view->model()->index(0, 0, view->rootIndex());
    if (!row.isValid() || selection->isSelected(row)) return;
    // Selects before it emits currentChanged, so the handler below finds the row selected and
    // returns instead of recursing.
    selection->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

class CurrentRowMark : public QObject {
public:
    explicit CurrentRowMark(QAbstractItemView* view) : QObject(view), view_(view) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Before the view's own handling, which would set a current row
        // without marking it.
        if (watched == view_ && event->type() == QEvent::FocusIn &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason) {
            markCurrentRow(view_);
        }
        // The view still gets the event and does its own focus work.
        return false;
    }

private:
    QAbstractItemView* view_;
};

}  // namespace

void markCurrentRowWithTheKeyboard(QAbstractItemView* view) {
    view->installEventFilter(new CurrentRowMark(view));
    // Needs the view's model set beforehand: the connection is to the selection model of this
    // moment, and setModel installs another.
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, view,
                     [view](const QModelIndex& current) {
                         if (current.isValid() && view->hasFocus()) markCurrentRow(view);
                     });
}

bool hasMarkedCurrentRow(const QAbstractItemView* view) {
    const QModelIndex current = view->currentIndex();
    return current.isValid() && view->selectionModel() && view->selectionModel()->isSelected(current);
}

}  // namespace tamrel::app::ui
