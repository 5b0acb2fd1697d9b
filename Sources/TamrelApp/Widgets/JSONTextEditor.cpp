#include "Widgets/JSONTextEditor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include "Widgets/JSONSyntax.h"
#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"

#include <algorithm>
#include <cmath>

namespace tamrel::app::ui {

class JSONLineNumberRuler : public QWidget {
public:
    explicit JSONLineNumberRuler(JSONTextEditor* editor) : QWidget(editor), editor_(editor) {
        setObjectName("json-line-numbers");
    }
    QSize sizeHint() const override { return {JSONTextEditor::rulerWidth, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { editor_->paintRuler(event); }

private:
    JSONTextEditor* editor_;
};

namespace {

QColor colorFor(JSONTokenKind kind, const QPalette& palette) {
    switch (kind) {
    case JSONTokenKind::String: return toneColor(Tone::Green, palette);
    case JSONTokenKind::Number: return toneColor(Tone::Blue, palette);
    case JSONTokenKind::Literal: return toneColor(Tone::Purple, palette);
    case JSONTokenKind::Key: return toneColor(Tone::Orange, palette);
    }
    return palette.color(QPalette::Text);
}

bool matchesKey(const QKeyEvent* event, QKeySequence::StandardKey key) { return event->matches(key); }

bool isReplaceKey(const QKeyEvent* event) {
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return matchesKey(event, QKeySequence::Replace) ||
           (event->key() == Qt::Key_H && modifiers == Qt::ControlModifier);
}

bool isFindKey(const QKeyEvent* event) {
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return matchesKey(event, QKeySequence::Find) || isReplaceKey(event) ||
           (event->key() == Qt::Key_F3 && (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier));
}

}  // namespace

JSONTextEditor::JSONTextEditor(QWidget* parent)
    : PlainTextEditor(parent),
      ruler_(new JSONLineNumberRuler(this)),
      findBar_(new QWidget(this)),
      findField_(new PlainLineEdit(findBar_)),
      findCount_(new QLabel(findBar_)),
      matchCase_(new QPushButton("Aa", findBar_)),
      replaceRow_(new QWidget(findBar_)),
      replaceField_(new PlainLineEdit(findBar_)),
      findRefresh_(new QTimer(this)) {
    setViewportMargins(rulerWidth, 0, 0, 0);

    // The find bar, along the top of the text while it is open, beside the
    // vertical scroll bar: the text to find, its count and its buttons, and
    // in an editable editor the replacement and its buttons below, the two
    // fields one above the other. Where the count does not fit beside the
    // field, it goes on a row of its own below them (layoutFindBar()).
    findBar_->setObjectName("json-find-bar");
    findBar_->setAutoFillBackground(true);
    findBar_->setBackgroundRole(QPalette::Window);
    findGrid_ = new QGridLayout(findBar_);
    findGrid_->setContentsMargins(6, 4, 6, 4);
    findGrid_->setSpacing(4);
    findGrid_->setColumnStretch(0, 1);
    findField_->setObjectName("json-find-field");
    findField_->setPlaceholderText("Find");
    findField_->setAccessibleName("Find in JSON");
    findField_->setClearButtonEnabled(true);
    findField_->installEventFilter(this);
    // Room for a word or two, and beside it the buttons of a narrow editor.
    findField_->setMinimumWidth(60);
    findGrid_->addWidget(findField_, 0, 0);
    findCount_->setObjectName("json-find-count");
    findCount_->setTextFormat(Qt::PlainText);
    setTextStyle(findCount_, TextStyle::Caption);
    setTone(findCount_, Tone::Secondary);
    findButtons_ = new QWidget(findBar_);
    auto* buttons = new QHBoxLayout(findButtons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    const auto barButton = [&](const QString& identifier, const QString& symbol, const QString& name,
                               const QString& help) {
        auto* button = new QPushButton(findButtons_);
        button->setObjectName(identifier);
        setSymbol(button, symbol);
        button->setAccessibleName(name);
        button->setToolTip(help);
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(button);
        return button;
    };
    auto* previous =
        barButton("json-find-previous", "chevron.up", "Previous Match", "Find the previous match (Shift+F3)");
    auto* next = barButton("json-find-next", "chevron.down", "Next Match", "Find the next match (F3)");
    // "Aa", as find bars name it, to leave the field room in a narrow editor.
    matchCase_->setParent(findButtons_);
    matchCase_->setObjectName("json-find-match-case");
    matchCase_->setCheckable(true);
    matchCase_->setAutoDefault(false);
    matchCase_->setFocusPolicy(Qt::NoFocus);
    matchCase_->setAccessibleName("Match Case");
    matchCase_->setToolTip("Match Case: match upper and lower case exactly");
    buttons->addWidget(matchCase_);
    auto* done = new QPushButton("Done", findButtons_);
    done->setObjectName("json-find-done");
    done->setAutoDefault(false);
    done->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(done);

    // Replacing, in an editable editor only.
    replaceField_->setObjectName("json-replace-field");
    replaceField_->setPlaceholderText("Replace");
    replaceField_->setAccessibleName("Replace with");
    replaceField_->installEventFilter(this);
    replaceField_->setMinimumWidth(60);
    findGrid_->addWidget(replaceField_, 1, 0);
    replaceRow_->setObjectName("json-replace-buttons");
    auto* replaceLayout = new QHBoxLayout(replaceRow_);
    replaceLayout->setContentsMargins(0, 0, 0, 0);
    replaceLayout->setSpacing(4);
    replaceLayout->addStretch(1);
    auto* replace = new QPushButton("Replace", replaceRow_);
    replace->setObjectName("json-replace");
    replace->setToolTip("Replace the selected match and select the next one (Return in the field)");
    auto* replaceEvery = new QPushButton("Replace All", replaceRow_);
    replaceEvery->setObjectName("json-replace-all");
    replaceEvery->setToolTip("Replace every match, as one step to undo");
    for (QPushButton* button : {replace, replaceEvery}) {
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
        replaceLayout->addWidget(button);
    }
    // As wide as their words: the style's usual minimum would leave the
    // fields no room in a narrow editor.
    for (QPushButton* button : {matchCase_, done, replace, replaceEvery}) {
        const int wide = button->fontMetrics().horizontalAdvance(button->text()) + 20;
        button->setMinimumWidth(wide);
        button->setMaximumWidth(wide);
    }
    placeFindBarParts(false);
    connect(replace, &QPushButton::clicked, this, [this] { replaceCurrent(); });
    connect(replaceEvery, &QPushButton::clicked, this, [this] { replaceAll(); });
    findBar_->hide();
    connect(findField_, &QLineEdit::textEdited, this, &JSONTextEditor::findTextEdited);
    connect(previous, &QPushButton::clicked, this, [this] { findPrevious(); });
    connect(next, &QPushButton::clicked, this, [this] { findNext(); });
    connect(matchCase_, &QPushButton::toggled, this, [this] {
        matchesKnown_ = false;
        refreshFindCount();
    });
    connect(done, &QPushButton::clicked, this, &JSONTextEditor::hideFindBar);
    // Edits change the matches: counted again once typing pauses.
    findRefresh_->setSingleShot(true);
    findRefresh_->setInterval(120);
    connect(findRefresh_, &QTimer::timeout, this, &JSONTextEditor::refreshFindCount);

    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        // After a change of document the search waits for the next turn
        // (documentReplaced()), not to add a scan of the whole text to the
        // turn that put it in place.
        if (!documentReplacedThisTurn_) updateBracketHighlight();
        // After an edit the count waits for typing to pause.
        if (!findBar_->isHidden() && matchesKnown_) refreshFindCount();
    });
    watchDocument();
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy != 0) {
            ruler_->scroll(0, dy);
        } else {
            ruler_->update(0, rect.y(), ruler_->width(), rect.height());
        }
    });
    refreshAccessibleDescription();
    refreshReplaceRow();
    // The find bar makes room for the vertical scroll bar when it appears.
    verticalScrollBar()->installEventFilter(this);
}

void JSONTextEditor::watchDocument() {
    connect(document(), &QTextDocument::contentsChange, this, &JSONTextEditor::textChangedHere);
    // From the document, not the editor: views replace the text with the
    // editor's signals blocked, and the ruler and the pair must follow then too.
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (colouring_) return;
        // An edit moves the old highlight with the text: find the pair anew.
        bracketPair_.reset();
        setExtraSelections({});
        updateBracketHighlight();
        ruler_->update();
        matchesKnown_ = false;
        if (!findBar_->isHidden()) findRefresh_->start();
        // A caller that replaced the text with the signals blocked may move
        // the caret right after, unheard: look again once it is done.
        queueBracketCheck();
    });
}

void JSONTextEditor::queueBracketCheck() {
    if (bracketCheckQueued_) return;
    bracketCheckQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            bracketCheckQueued_ = false;
            documentReplacedThisTurn_ = false;
            updateBracketHighlight();
        },
        Qt::QueuedConnection);
}

void JSONTextEditor::textChangedHere() {
    if (colouring_) return;
    // A quote typed anywhere may turn every line after it inside out: the
    // literals are found anew and every block is coloured again when drawn.
    scanKnown_ = false;
    ++colourGeneration_;
}

const JSONTextScan& JSONTextEditor::textScan() const {
    if (!scanKnown_) {
        scan_ = scanJSONText(rawText());
        scanKnown_ = true;
    }
    return scan_;
}

void JSONTextEditor::documentReplaced() {
    watchDocument();
    // The new document's blocks are uncoloured, and nothing of the old one's
    // highlight, literals or matches holds.
    textChangedHere();
    bracketPair_.reset();
    matchesKnown_ = false;
    documentReplacedThisTurn_ = true;
    // Not in the same turn as putting a large document in place: the
    // search may read all of its text, and so may the count of the matches,
    // which follows as after an edit.
    queueBracketCheck();
    if (!findBar_->isHidden()) findRefresh_->start();
    ruler_->update();
    viewport()->update();
}

// --- Colouring -------------------------------------------------------------------------------

void JSONTextEditor::colourBlock(const QTextBlock& block) {
    QTextBlock target = block;
    target.setUserState(colourGeneration_);
    // A text still loading is not the document's yet.
    if (isLoadingText()) return;
    const QString text = target.text();
    // Later kinds win where spans overlap; the block gets one run per colour.
    std::vector<signed char> kinds(static_cast<std::size_t>(text.size()), -1);
    for (const JSONTokenSpan& span : jsonTokenSpans(textScan(), text, rawPosition(target.position()))) {
        std::fill_n(kinds.begin() + span.start, span.length, static_cast<signed char>(span.kind));
    }
    QList<QTextLayout::FormatRange> ranges;
    const QPalette palette = this->palette();
    for (std::size_t at = 0; at < kinds.size();) {
        std::size_t end = at + 1;
        while (end < kinds.size() && kinds[end] == kinds[at]) ++end;
        if (kinds[at] >= 0) {
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(at);
            range.length = static_cast<int>(end - at);
            range.format.setForeground(colorFor(static_cast<JSONTokenKind>(kinds[at]), palette));
            ranges << range;
        }
        at = end;
    }
    if (target.layout()->formats() == ranges) return;
    colouring_ = true;
    target.layout()->setFormats(ranges);
    document()->markContentsDirty(target.position(), target.length());
    colouring_ = false;
}

void JSONTextEditor::colourVisibleBlocks() {
    const int bottom = viewport()->height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        if (!block.isVisible()) continue;
        if (block.userState() != colourGeneration_) colourBlock(block);
        if (blockBoundingGeometry(block).translated(contentOffset()).bottom() > bottom) break;
    }
}

void JSONTextEditor::paintEvent(QPaintEvent* event) {
    colourVisibleBlocks();
    PlainTextEditor::paintEvent(event);
}

void JSONTextEditor::changeEvent(QEvent* event) {
    PlainTextEditor::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The token colours come from the palette: a new appearance colours
        // the text anew instead of leaving the old appearance's colours on it.
        ++colourGeneration_;
        viewport()->update();
    } else if (event->type() == QEvent::ReadOnlyChange) {
        setTabChangesFocus(isReadOnly());
        refreshAccessibleDescription();
        refreshReplaceRow();
    }
}

void JSONTextEditor::refreshAccessibleDescription() {
    setAccessibleDescription(isReadOnly()
                                 ? QStringLiteral("Press Ctrl+F to find in the text. Tab moves the focus on.")
                                 : QStringLiteral("Press Ctrl+F to find in the text, Ctrl+H to replace. Tab types "
                                                  "a tab; press Ctrl+Tab to move the focus out of the editor."));
}

void JSONTextEditor::refreshReplaceRow() {
    const bool editable = !isReadOnly();
    if (replaceRow_->isHidden() == !editable) return;
    replaceRow_->setVisible(editable);
    replaceField_->setVisible(editable);
    if (!editable && replaceField_->hasFocus()) findField_->setFocus(Qt::OtherFocusReason);
    layoutMargins();
}

// --- Layout ----------------------------------------------------------------------------------

void JSONTextEditor::placeFindBarParts(bool narrow) {
    findBarNarrow_ = narrow;
    for (QWidget* part : {static_cast<QWidget*>(findCount_), findButtons_, replaceRow_}) findGrid_->removeWidget(part);
    if (narrow) {
        // The field, then its buttons; the replacement, then its buttons;
        // the count below.
        findGrid_->addWidget(findButtons_, 0, 1);
        findGrid_->addWidget(replaceRow_, 1, 1);
        findGrid_->addWidget(findCount_, 2, 0, 1, 2);
        findCount_->setMinimumWidth(0);
    } else {
        // The field, its count, its buttons; the replacement and its buttons.
        findGrid_->addWidget(findCount_, 0, 1);
        findGrid_->addWidget(findButtons_, 0, 2);
        findGrid_->addWidget(replaceRow_, 1, 1, 1, 2);
        findCount_->setMinimumWidth(countRoom());
    }
}

int JSONTextEditor::countRoom() const {
    // The longest count a text of the editor's size may show.
    return findCount_->fontMetrics().horizontalAdvance(replacedCountText(9'999'999));
}

void JSONTextEditor::layoutMargins() {
    // Setting the margins lays out the scroll bars, whose showing or hiding
    // comes back here.
    if (layingOut_) return;
    const QScopedValueRollback guard(layingOut_, true);
    const QRect contents = contentsRect();
    // The vertical scroll bar runs the editor's whole height: the bar stands
    // beside it, not under it. Its height may show or hide the scroll bar,
    // which changes its width: a second pass then settles it.
    int barHeight = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const QScrollBar* scroller = verticalScrollBar();
        const bool scrolling = scroller->isVisibleTo(this);
        int barRight = contents.right();
        if (scrolling) barRight = std::min(barRight, scroller->mapTo(this, QPoint(0, 0)).x() - 1);
        const int barWidth = barRight - contents.left() + 1;
        barHeight = 0;
        if (!findBar_->isHidden()) {
            const QMargins margins = findGrid_->contentsMargins();
            const int spacing = findGrid_->horizontalSpacing();
            // Beside the count the field still holds a few words.
            const int wide = margins.left() + 2 * findField_->minimumWidth() + spacing + countRoom() + spacing +
                             findButtons_->sizeHint().width() + margins.right();
            if ((barWidth < wide) != findBarNarrow_) placeFindBarParts(barWidth < wide);
            findGrid_->activate();
            barHeight = findBar_->sizeHint().height();
        }
        setViewportMargins(rulerWidth, barHeight, 0, 0);
        findBar_->setGeometry(contents.left(), contents.top(), barWidth, barHeight);
        if (scroller->isVisibleTo(this) == scrolling) break;
    }
    findBar_->raise();
    ruler_->setGeometry(contents.left(), contents.top() + barHeight, rulerWidth, contents.height() - barHeight);
}

void JSONTextEditor::resizeEvent(QResizeEvent* event) {
    PlainTextEditor::resizeEvent(event);
    layoutMargins();
}

// --- Keys ------------------------------------------------------------------------------------

bool JSONTextEditor::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // The editor's own keys are not the window's shortcuts while it has the focus.
        auto* key = static_cast<QKeyEvent*>(event);
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool ctrlTab =
            (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && (modifiers & Qt::ControlModifier);
        if (isFindKey(key) || ctrlTab || (key->key() == Qt::Key_Escape && !findBar_->isHidden())) {
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        // Ctrl+Tab leaves an editor that keeps Tab for itself.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && (modifiers & Qt::ControlModifier)) {
            const bool forward = key->key() == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier);
            QWidget::focusNextPrevChild(forward);
            return true;
        }
    }
    return PlainTextEditor::event(event);
}

void JSONTextEditor::keyPressEvent(QKeyEvent* event) {
    if (handleFindKey(event)) return;
    if (event->key() == Qt::Key_Escape && !findBar_->isHidden()) {
        hideFindBar();
        event->accept();
        return;
    }
    PlainTextEditor::keyPressEvent(event);
}

bool JSONTextEditor::handleFindKey(QKeyEvent* event) {
    if (isReplaceKey(event)) {
        if (isReadOnly()) return false;
        showReplaceBar();
    } else if (matchesKey(event, QKeySequence::Find)) {
        showFindBar();
    } else if (event->key() == Qt::Key_F3 && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        if (findField_->text().isEmpty()) {
            showFindBar();
        } else if (event->modifiers() & Qt::ShiftModifier) {
            findPrevious();
        } else {
            findNext();
        }
    } else {
        return false;
    }
    event->accept();
    return true;
}

bool JSONTextEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == verticalScrollBar() && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        if (!findBar_->isHidden()) layoutMargins();
        return PlainTextEditor::eventFilter(watched, event);
    }
    const bool barField = watched == findField_ || watched == replaceField_;
    if (barField && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const bool own = isFindKey(key) || isReturn || key->key() == Qt::Key_Escape;
        if (event->type() == QEvent::ShortcutOverride) {
            if (own) event->accept();
            return own;
        }
        if (isReturn) {
            // Return never reaches a sheet's buttons from here.
            if (watched == replaceField_) {
                replaceCurrent();
            } else if (key->modifiers() & Qt::ShiftModifier) {
                findPrevious();
            } else {
                findNext();
            }
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            hideFindBar();
            return true;
        }
        if (matchesKey(key, QKeySequence::Find) && !isReplaceKey(key)) {
            findField_->setFocus(Qt::ShortcutFocusReason);
            findField_->selectAll();
            return true;
        }
        if (isFindKey(key)) return handleFindKey(key) || isReplaceKey(key);
    }
    return PlainTextEditor::eventFilter(watched, event);
}

// --- Brackets and line numbers ---------------------------------------------------------------

void JSONTextEditor::updateBracketHighlight() {
    // The search starts at the selection's start, as the caret of a selection.
    const int caret = textCursor().selectionStart();
    const auto isBracketAt = [this](int position) {
        const QChar c = document()->characterAt(position);
        return QStringLiteral("[]{}()").contains(c) && !c.isNull();
    };
    // Most caret moves are nowhere near a bracket: only then read the text.
    std::optional<std::pair<int, int>> pair;
    if ((caret > 0 && isBracketAt(caret - 1)) || isBracketAt(caret)) {
        pair = matchingBracket(rawText(), textScan(), rawPosition(caret));
    }
    if (pair == bracketPair_) return;
    bracketPair_ = pair;
    QList<QTextEdit::ExtraSelection> selections;
    if (pair) {
        QColor yellow(255, 204, 0);
        yellow.setAlphaF(0.35);
        for (int position : {pair->first, pair->second}) {
            const int at = documentPosition(position, true);
            QTextEdit::ExtraSelection selection;
            selection.format.setBackground(yellow);
            selection.cursor = QTextCursor(document());
            selection.cursor.setPosition(at);
            selection.cursor.setPosition(at + 1, QTextCursor::KeepAnchor);
            selections.append(selection);
        }
    }
    setExtraSelections(selections);
}

int JSONTextEditor::logicalLineOf(int blockPosition) const {
    const QTextBlock block = document()->findBlock(blockPosition);
    const auto& breaks = softBreaks();
    const auto before = std::lower_bound(breaks.begin(), breaks.end(), blockPosition) - breaks.begin();
    return block.blockNumber() + 1 - static_cast<int>(before);
}

int JSONTextEditor::firstVisibleLineNumber() const {
    const QTextBlock block = firstVisibleBlock();
    return block.isValid() ? logicalLineOf(block.position()) : 1;
}

std::vector<std::pair<int, int>> JSONTextEditor::visibleLineLabels() const {
    std::vector<std::pair<int, int>> labels;
    const QTextBlock first = firstVisibleBlock();
    if (!first.isValid()) return labels;
    const int bottom = viewport()->height();
    // A line is a block and the pieces after it, each behind a soft break.
    const auto& breaks = softBreaks();
    auto nextBreak = std::lower_bound(breaks.begin(), breaks.end(), first.position() - 1);
    int line = logicalLineOf(first.position());
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        const int separator = block.position() - 1;
        while (nextBreak != breaks.end() && *nextBreak < separator) ++nextBreak;
        const bool continuesLine = nextBreak != breaks.end() && *nextBreak == separator;
        if (block != first && !continuesLine) ++line;
        if (!block.isVisible()) continue;
        const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
        if (box.top() > bottom) break;
        // The line's number stands beside its first row only: not beside
        // the rows it wraps onto, nor beside the pieces of a long line.
        if (continuesLine) continue;
        const QTextLayout* layout = block.layout();
        qreal top = box.top();
        qreal height = box.height();
        if (layout->lineCount() > 0) {
            const QTextLine row = layout->lineAt(0);
            top += layout->position().y() + row.y();
            height = row.height();
        }
        // A first row above the viewport is not shown, even in part.
        if (top + height <= 0) continue;
        labels.emplace_back(line, static_cast<int>(std::floor(top)));
    }
    return labels;
}

void JSONTextEditor::paintRuler(QPaintEvent* event) {
    QPainter painter(ruler_);
    painter.fillRect(event->rect(), palette().color(QPalette::AlternateBase));
    QFont font = textStyleFont(TextStyle::Monospaced, this->font());
    font.setPointSizeF(std::max<qreal>(7.0, font.pointSizeF() - 1));
    painter.setFont(font);
    painter.setPen(toneColor(Tone::Secondary, palette()));
    const int lineHeight = fontMetrics().height();
    for (const auto& [number, top] : visibleLineLabels()) {
        painter.drawText(QRect(0, top, rulerWidth - 6, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(number));
    }
}

}  // namespace tamrel::app::ui
