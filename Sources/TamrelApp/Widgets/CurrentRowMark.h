#pragma once
// A list that has the keyboard shows which row its keys act on: when it takes
// the keyboard with rows in it, its current row (else its first) is marked at
// once, and a current row that moves while it has the keyboard (the marked
// one removed, say) is marked where it lands. Qt would otherwise give it a
// current row it draws like any other, on which Delete or Space then acts.
// A click marks the row it lands on, so the mouse changes nothing here.

class QAbstractItemView;

namespace tamrel::app::ui {

void markCurrentRowWithTheKeyboard(QAbstractItemView* view);

// Whether `view` shows a current row marked, the only row its keys act on.
bool hasMarkedCurrentRow(const QAbstractItemView* view);

}  // namespace tamrel::app::ui
