#pragma once
// The editor for JSON text: keys, strings, numbers and literals coloured, the
// bracket pair at the caret highlighted, a ruler with line numbers, and a
// find bar (Ctrl+F) that also replaces in an editable editor (Ctrl+H).
//
// String literals run to their closing quote or to the end of the text,
// across line breaks (JSONSyntax.h): one scan of the whole text, made again
// after each change, gives the literals and keys. Only blocks that are drawn
// get coloured, so a keystroke recolours what is on screen and a large text
// is coloured as it scrolls into view. Moving the caret only moves the
// bracket highlight, whose search reaches any distance.
//
// The ruler numbers the lines of the text: a line's number (1 plus the line
// breaks before it) stands beside its first row, whatever the scroll; the
// rows it wraps onto, and the pieces of a very long line after the first,
// carry none.
//
// Keys: Ctrl+F opens the find bar with the selection as the text to find;
// Return and F3 find the next match, Shift+Return and Shift+F3 the previous
// one, wrapping around; Escape closes the bar and gives the focus back to the
// text. Matching is literal on the text as typed, ignoring case unless "Match
// Case" ("Aa") is on. In an editable editor the bar has a second row: Ctrl+H opens
// it in the replacement field, where Return replaces; "Replace" replaces the
// selected match and selects the next one (with no match selected it selects
// the next match first), "Replace All" replaces every match (in a very large
// text, with many matches, in the background as such a text loads, so that
// the window keeps answering); each is one step to undo. The keys act only while the editor or its bar has the focus.
// An editable editor keeps Tab for itself, so Ctrl+Tab (and Ctrl+Shift+Tab)
// moves the focus on; a read-only one lets Tab move it.

#include "Widgets/JSONSyntax.h"
#include "Widgets/PlainTextEntry.h"

#include <optional>
#include <utility>
#include <vector>

class QGridLayout;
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
    // The line the first row shown belongs to (its number is drawn only when
    // that row is the line's first).
    int firstVisibleLineNumber() const;
    // Each number the ruler draws, one per line whose first row is shown,
    // with that row's top in viewport coordinates.
    std::vector<std::pair<int, int>> visibleLineLabels() const;

    // The find bar.
    bool isFindBarVisible() const;
    // Opens the bar (the selection, when it is on one line, becomes the text
    // to find) and puts the focus in its field.
    void showFindBar();
    // Opens the bar with the focus in the replacement field (editable editors).
    void showReplaceBar();
    // Closes the bar and gives the focus back to the text.
    void hideFindBar();
    // Selects the next (previous) match after (before) the selection,
    // wrapping around; false when there is none.
    bool findNext();
    bool findPrevious();
    QLineEdit* findField() const { return findField_; }
    QLineEdit* replaceField() const { return replaceField_; }
    // Sets the text to find, as if typed in the bar's field.
    void setFindText(const QString& text);
    // The count the bar shows: "3 of 12", "No matches", "12 replaced".
    QString findCountText() const;
    // Replaces the selected match with the replacement field's text and
    // selects the next match; with no match selected, selects the next one
    // and replaces nothing. True when it replaced.
    bool replaceCurrent();
    // Replaces every match, as one edit and one step to undo; returns how
    // many. In a text that loads in the background, more than
    // `inPlaceReplacements` matches are replaced as such a text loads
    // (PlainTextEditor::replaceWholeText()): the new text is in place once
    // textLoaded() is emitted.
    int replaceAll();
    static constexpr std::size_t inPlaceReplacements = 1000;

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
    // Finds the pair at the caret once the event loop turns again.
    void queueBracketCheck();
    void paintRuler(QPaintEvent* event);
    void layoutMargins();
    // Puts the find bar's count and buttons beside the fields, or (narrow)
    // the count on a row of its own.
    void placeFindBarParts(bool narrow);
    // The width the count takes beside the field.
    int countRoom() const;
    void refreshAccessibleDescription();
    void refreshReplaceRow();
    // The literals and keys of the text now.
    const JSONTextScan& textScan() const;
    void textChangedHere();
    // Colouring.
    void colourBlock(const QTextBlock& block);
    void colourVisibleBlocks();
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
    QGridLayout* findGrid_ = nullptr;
    QWidget* findButtons_ = nullptr;
    bool findBarNarrow_ = false;
    QLineEdit* findField_;
    QLabel* findCount_;
    QPushButton* matchCase_;
    QWidget* replaceRow_;
    QLineEdit* replaceField_;
    QTimer* findRefresh_;
    std::optional<std::pair<int, int>> bracketPair_;
    bool bracketCheckQueued_ = false;
    // A new document is in place and its bracket pair not yet looked for.
    bool documentReplacedThisTurn_ = false;
    bool colouring_ = false;
    bool layingOut_ = false;
    // Blocks carry, as their user state, the generation of the colours they
    // were given; a change of the text or the appearance starts a new one.
    int colourGeneration_ = 1;
    mutable JSONTextScan scan_;
    mutable bool scanKnown_ = false;
    // The matches of the find field's text, valid while `matchesKnown_`.
    std::vector<int> matches_;
    bool matchesKnown_ = false;
};

}  // namespace tamrel::app::ui
