#include "Widgets/JSONTextEditor.h"

#include <QPainter>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <limits>

#include "Widgets/JSONSyntax.h"
#include "Widgets/Tones.h"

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

}  // namespace

class JSONHighlighter : public QSyntaxHighlighter {
public:
    explicit JSONHighlighter(QTextDocument* document, QWidget* owner) : QSyntaxHighlighter(document), owner_(owner) {}

    // Lines from this block number on are left uncoloured for now.
    int colouredBlockLimit = std::numeric_limits<int>::max();

protected:
    void highlightBlock(const QString& text) override {
        if (currentBlock().blockNumber() >= colouredBlockLimit) return;
        const QPalette palette = owner_->palette();
        for (const JSONTokenSpan& span : jsonTokenSpans(text)) {
            QTextCharFormat format;
            format.setForeground(colorFor(span.kind, palette));
            setFormat(span.start, span.length, format);
        }
    }

private:
    QWidget* owner_;
};

JSONTextEditor::JSONTextEditor(QWidget* parent)
    : PlainTextEditor(parent), ruler_(new JSONLineNumberRuler(this)), highlighter_(nullptr) {
    setViewportMargins(rulerWidth, 0, 0, 0);
    // Heard before the highlighter hears the same change: a large text put in
    // at once (a document shown, a value to edit) is coloured a share at a
    // time from the event loop, so the window does not stall while its
    // lines are coloured.
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int, int added) {
        if (added < progressiveColouringThreshold) return;
        highlighter_->colouredBlockLimit = 0;
        colouring_->start();
    });
    highlighter_ = new JSONHighlighter(document(), this);
    colouring_ = new QTimer(this);
    colouring_->setInterval(0);
    connect(colouring_, &QTimer::timeout, this, &JSONTextEditor::colourNextLines);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &JSONTextEditor::updateBracketHighlight);
    // From the document, not the editor: views replace the text with the
    // editor's signals blocked, and the ruler and the pair must follow then too.
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        // An edit moves the old highlight with the text: find the pair anew.
        bracketPair_.reset();
        setExtraSelections({});
        updateBracketHighlight();
        ruler_->update();
        // A caller that replaced the text with the signals blocked may move
        // the caret right after, unheard: look again once it is done.
        if (!bracketCheckQueued_) {
            bracketCheckQueued_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    bracketCheckQueued_ = false;
                    updateBracketHighlight();
                },
                Qt::QueuedConnection);
        }
    });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy != 0) {
            ruler_->scroll(0, dy);
        } else {
            ruler_->update(0, rect.y(), ruler_->width(), rect.height());
        }
    });
}

bool JSONTextEditor::isColouring() const { return colouring_->isActive(); }

void JSONTextEditor::colourNextLines() {
    // From the top, a share of lines at a time.
    const int first = highlighter_->colouredBlockLimit;
    const int total = document()->blockCount();
    if (first >= total) {
        highlighter_->colouredBlockLimit = std::numeric_limits<int>::max();
        colouring_->stop();
        return;
    }
    const int last = std::min(total, first + linesColouredAtOnce);
    highlighter_->colouredBlockLimit = last;
    // The formats go straight onto the lines' layouts, as the highlighter
    // would put them: through the highlighter each line would count as an
    // edit of the text, heard by every listener to the editor's changes.
    const QPalette palette = this->palette();
    const QTextBlock start = document()->findBlockByNumber(first);
    int end = start.position();
    for (QTextBlock block = start; block.isValid() && block.blockNumber() < last; block = block.next()) {
        QList<QTextLayout::FormatRange> ranges;
        for (const JSONTokenSpan& span : jsonTokenSpans(block.text())) {
            QTextLayout::FormatRange range;
            range.start = span.start;
            range.length = span.length;
            range.format.setForeground(colorFor(span.kind, palette));
            ranges.append(range);
        }
        block.layout()->setFormats(ranges);
        end = block.position() + block.length();
    }
    document()->markContentsDirty(start.position(), end - start.position());
    if (last >= total) {
        highlighter_->colouredBlockLimit = std::numeric_limits<int>::max();
        colouring_->stop();
    }
}

void JSONTextEditor::resizeEvent(QResizeEvent* event) {
    PlainTextEditor::resizeEvent(event);
    const QRect contents = contentsRect();
    ruler_->setGeometry(contents.left(), contents.top(), rulerWidth, contents.height());
}

void JSONTextEditor::changeEvent(QEvent* event) {
    PlainTextEditor::changeEvent(event);
    // The token colours come from the palette: a new appearance colours the
    // text anew instead of leaving the old appearance's colours on it.
    if (event->type() == QEvent::PaletteChange) highlighter_->rehighlight();
}

void JSONTextEditor::updateBracketHighlight() {
    // The search starts at the selection's start, as the caret of a selection.
    const int caret = textCursor().selectionStart();
    const auto isBracketAt = [this](int position) {
        const QChar c = document()->characterAt(position);
        return QStringLiteral("[]{}()").contains(c) && !c.isNull();
    };
    // Most caret moves are nowhere near a bracket: only then read the text.
    std::optional<std::pair<int, int>> pair;
    if ((caret > 0 && isBracketAt(caret - 1)) || isBracketAt(caret)) pair = matchingBracket(rawText(), caret);
    if (pair == bracketPair_) return;
    bracketPair_ = pair;
    QList<QTextEdit::ExtraSelection> selections;
    if (pair) {
        QColor yellow(255, 204, 0);
        yellow.setAlphaF(0.35);
        for (int position : {pair->first, pair->second}) {
            QTextEdit::ExtraSelection selection;
            selection.format.setBackground(yellow);
            selection.cursor = QTextCursor(document());
            selection.cursor.setPosition(position);
            selection.cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
            selections.append(selection);
        }
    }
    setExtraSelections(selections);
}

int JSONTextEditor::firstVisibleLineNumber() const {
    const QTextBlock block = firstVisibleBlock();
    return block.isValid() ? block.blockNumber() + 1 : 1;
}

std::vector<std::pair<int, int>> JSONTextEditor::visibleLineLabels() const {
    std::vector<std::pair<int, int>> labels;
    QTextBlock block = firstVisibleBlock();
    const int bottom = viewport()->height();
    while (block.isValid()) {
        const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
        if (box.top() > bottom) break;
        // The number sits on the block's first line fragment only; a block
        // whose first fragment is scrolled above the top shows none.
        if (block.isVisible() && box.top() >= 0) labels.emplace_back(block.blockNumber() + 1, static_cast<int>(box.top()));
        block = block.next();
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
