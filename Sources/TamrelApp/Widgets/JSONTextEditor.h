#pragma once
// The editor for JSON text: keys, strings, numbers and literals coloured, the
// bracket pair at the caret highlighted, a ruler with line numbers, and a
// find bar (Ctrl+F).
//
// Colouring is per block (JSON strings never span lines), and only blocks
// that are drawn get coloured: a keystroke recolours the block it changed,
// a large text is coloured as it scrolls into view. Moving the caret only
// moves the bracket highlight. Lines are numbered as logical lines: a wrapped
// line, or a very long line shown in pieces, has its number on its first
// fragment only, and LF, CR and CRLF all end a line.
//
// Keys: Ctrl+F opens the find bar with the selection as the text to find;
// Return and F3 find the next match, Shift+Return and Shift+F3 the previous
// one, wrapping around; Escape closes the bar and gives the focus back to the
// text. Matching is literal on the text as typed, ignoring case unless "Match
// Case" is on. The keys act only while the editor or its bar has the focus.
// An editable editor keeps Tab for itself, so Ctrl+Tab (and Ctrl+Shift+Tab)
// moves the focus on; a read-only one lets Tab move it.

#include "Widgets/PlainTextEntry.h"

#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextBlock;
class QTimer;

namespace tamrel::app::ui {

class JSONTextEditor : public PlainTextEditor {
    Q_OBJECT
public:
    static constexpr int rulerWidth = 42;

    explicit JSONTextEditor(QWidget* parent = nullptr);

    // The bracket pair highlighted now (offsets in rawText()), if any.
    std::optional<std::pair<int, int>> highlightedBracketPair() const { return bracketPair_; }
    // The line number drawn first in the ruler: the logical line at the top.
    int firstVisibleLineNumber() const;
    // Each number the ruler draws, with its top in viewport coordinates.
    std::vector<std::pair<int, int>> visibleLineLabels() const;

    // The find bar.
    bool isFindBarVisible() const;
    // Opens the bar (the selection, when it is on one line, becomes the text
    // to find) and puts the focus in its field.
    void showFindBar();
    // Closes the bar and gives the focus back to the text.
    void hideFindBar();
    // Selects the next (previous) match after (before) the selection,
    // wrapping around; false when there is none.
    bool findNext();
    bool findPrevious();
    QLineEdit* findField() const { return findField_; }
    // Sets the text to find, as if typed in the bar's field.
    void setFindText(const QString& text);
    // The count the bar shows: "3 of 12", "No matches".
    QString findCountText() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void documentReplaced() override;

private:
    void watchDocument();
    friend class JSONLineNumberRuler;
    void updateBracketHighlight();
    void paintRuler(QPaintEvent* event);
    void layoutMargins();
    void refreshAccessibleDescription();
    // Colouring.
    void colourBlock(const QTextBlock& block);
    void colourVisibleBlocks();
    void contentsChanged(int from, int removed, int added);
    // Finding.
    bool handleFindKey(QKeyEvent* event);
    void findTextEdited();
    const std::vector<int>& matches();
    int currentMatch();
    bool selectMatch(int index);
    void refreshFindCount();
    int logicalLineOf(int blockPosition) const;

    QWidget* ruler_;
    QWidget* findBar_;
    QLineEdit* findField_;
    QLabel* findCount_;
    QPushButton* matchCase_;
    QTimer* findRefresh_;
    std::optional<std::pair<int, int>> bracketPair_;
    bool bracketCheckQueued_ = false;
    bool colouring_ = false;
    // The matches of the find field's text, valid while `matchesKnown_`.
    std::vector<int> matches_;
    bool matchesKnown_ = false;
};

}  // namespace tamrel::app::ui
