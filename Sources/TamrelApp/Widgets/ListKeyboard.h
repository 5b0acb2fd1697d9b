#pragma once
// A list that takes the keyboard holds no current row it does not show.
// Qt's item views make their first row current, unmarked, when they take the
// keyboard with no current row: the first Down then went to the second row,
// and Return acted on a row nothing marked. Here the list takes the keyboard
// with no current row, and the first Down (or Home) marks the first.

class QAbstractItemView;

namespace tamrel::app::ui {

void keepNoHiddenCurrentRow(QAbstractItemView* view);

}  // namespace tamrel::app::ui
