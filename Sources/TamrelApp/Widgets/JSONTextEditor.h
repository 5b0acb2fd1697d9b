#pragma once
// The editor for JSON text: keys, strings, numbers and literals coloured, the
// bracket pair at the caret highlighted, and a ruler with line numbers.
//
// Colouring is per line (JSON strings never span lines), so a keystroke
// recolours only the line it changed; moving the caret only moves the bracket
// highlight. Lines are numbered as logical lines: a wrapped line has its
// number on its first fragment only, and LF, CR and CRLF all end a line.

#include "Widgets/PlainTextEntry.h"

#include <optional>
#include <utility>
#include <vector>

class QTimer;

namespace tamrel::app::ui {

class JSONHighlighter;

class JSONTextEditor : public PlainTextEditor {
    Q_OBJECT
public:
    static constexpr int rulerWidth = 42;
    // A change that adds this many characters or more is coloured a share
    // of lines at a time, from the event loop.
    static constexpr int progressiveColouringThreshold = 64 * 1024;
    static constexpr int linesColouredAtOnce = 1500;

    explicit JSONTextEditor(QWidget* parent = nullptr);

    // Lines of a large text are still being coloured.
    bool isColouring() const;
    // The bracket pair highlighted now (UTF-16 offsets), if any.
    std::optional<std::pair<int, int>> highlightedBracketPair() const { return bracketPair_; }
    // The line number drawn first in the ruler: the logical line at the top.
    int firstVisibleLineNumber() const;
    // Each number the ruler draws, with its top in viewport coordinates.
    std::vector<std::pair<int, int>> visibleLineLabels() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class JSONLineNumberRuler;
    void updateBracketHighlight();
    void paintRuler(QPaintEvent* event);
    void colourNextLines();

    QWidget* ruler_;
    JSONHighlighter* highlighter_;
    QTimer* colouring_ = nullptr;
    std::optional<std::pair<int, int>> bracketPair_;
    bool bracketCheckQueued_ = false;
};

}  // namespace tamrel::app::ui
