#include "Widgets/JSONTextEditor.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include "Widgets/JSONSyntax.h"

#include <algorithm>

// The JSON editor's find bar at work: matches, the count, Replace and
// Replace All (the bar itself is built in JSONTextEditor.cpp).

namespace tamrel::app::ui {

// --- Finding ---------------------------------------------------------------------------------

bool JSONTextEditor::isFindBarVisible() const { return !findBar_->isHidden(); }

void JSONTextEditor::showFindBar() {
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        const QString selected = rawSlice(rawText(), cursor.selectionStart(), cursor.selectionEnd());
        const bool oneLine = std::none_of(selected.begin(), selected.end(),
                                          [](QChar c) { return isLineBreak(c) || c == QChar::LineSeparator; });
        if (oneLine && selected != findField_->text()) {
            findField_->setText(selected);
            matchesKnown_ = false;
        }
    }
    if (findBar_->isHidden()) {
        findBar_->show();
        layoutMargins();
    }
    findField_->setFocus(Qt::ShortcutFocusReason);
    findField_->selectAll();
    refreshFindCount();
}

void JSONTextEditor::showReplaceBar() {
    if (isReadOnly()) return;
    showFindBar();
    replaceField_->setFocus(Qt::ShortcutFocusReason);
    replaceField_->selectAll();
}

void JSONTextEditor::hideFindBar() {
    if (!findBar_->isHidden()) {
        findBar_->hide();
        layoutMargins();
    }
    findRefresh_->stop();
    setFocus(Qt::OtherFocusReason);
}

const std::vector<int>& JSONTextEditor::matches() {
    if (!matchesKnown_) {
        // On the text, not on its layout: a large text is searched in one pass.
        matches_ = literalMatches(rawText(), findField_->text(),
                                  matchCase_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive);
        matchesKnown_ = true;
    }
    return matches_;
}

int JSONTextEditor::currentMatch() {
    const QTextCursor cursor = textCursor();
    const int length = static_cast<int>(findField_->text().size());
    if (!cursor.hasSelection() || length == 0) return -1;
    const int start = rawPosition(cursor.selectionStart());
    if (rawPosition(cursor.selectionEnd()) - start != length) return -1;
    const auto& all = matches();
    const auto it = std::lower_bound(all.begin(), all.end(), start);
    return it != all.end() && *it == start ? static_cast<int>(it - all.begin()) : -1;
}

bool JSONTextEditor::selectMatch(int index) {
    const auto& all = matches();
    // A text still loading is counted, but has no place to select yet.
    if (index < 0 || index >= static_cast<int>(all.size()) || isLoadingText()) {
        refreshFindCount();
        return false;
    }
    const int start = all[static_cast<std::size_t>(index)];
    QTextCursor cursor(document());
    cursor.setPosition(documentPosition(start, true));
    cursor.setPosition(documentPosition(start + static_cast<int>(findField_->text().size()), false),
                       QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
    refreshFindCount();
    return true;
}

// With no match, selectMatch is given an index out of range: it counts and
// selects nothing.
bool JSONTextEditor::findNext() {
    const auto& all = matches();
    const int after = rawPosition(textCursor().selectionEnd());
    const auto it = std::lower_bound(all.begin(), all.end(), after);
    return selectMatch(it == all.end() ? 0 : static_cast<int>(it - all.begin()));
}

bool JSONTextEditor::findPrevious() {
    const auto& all = matches();
    const int before = rawPosition(textCursor().selectionStart());
    const auto it = std::lower_bound(all.begin(), all.end(), before);
    return selectMatch(it == all.begin() ? static_cast<int>(all.size()) - 1 : static_cast<int>(it - all.begin()) - 1);
}

void JSONTextEditor::findTextEdited() {
    matchesKnown_ = false;
    if (findField_->text().isEmpty()) {
        refreshFindCount();
        return;
    }
    // As the text to find grows, the selection stays on the match it began at.
    const auto& all = matches();
    const int from = rawPosition(textCursor().selectionStart());
    const auto it = std::lower_bound(all.begin(), all.end(), from);
    if (all.empty()) {
        refreshFindCount();
    } else {
        selectMatch(it == all.end() ? 0 : static_cast<int>(it - all.begin()));
    }
}

void JSONTextEditor::setFindText(const QString& text) {
    if (findField_->text() == text) return;
    findField_->setText(text);
    matchesKnown_ = false;
    refreshFindCount();
}

QString JSONTextEditor::findCountText() const { return findCount_->text(); }

bool JSONTextEditor::replaceCurrent() {
    if (isReadOnly() || isLoadingText()) return false;
    const int index = currentMatch();
    if (index < 0) {
        findNext();
        return false;
    }
    // One edit, so one step to undo.
    replaceSelection(replaceField_->text());
    findNext();
    return true;
}

int JSONTextEditor::replaceAll() {
    if (isReadOnly() || isLoadingText()) return 0;
    const std::vector<int> all = matches();
    if (all.empty()) {
        refreshFindCount();
        return 0;
    }
    const int length = static_cast<int>(findField_->text().size());
    const QString replacement = replaceField_->text();
    const int replaced = static_cast<int>(all.size());
    const auto showReplaced = [this, replaced] {
        // The edits asked for a count of the matches anew; this one stays.
        findRefresh_->stop();
        const QString text = replacedCountText(replaced);
        findCount_->setText(text);
        findCount_->setAccessibleName(text);
    };
    const QString text = rawText();
    if (all.size() <= inPlaceReplacements) {
        // From the last match back, so that the offsets of the ones before
        // stay right; one edit block, so one step to undo. (The soft breaks
        // are read as they were before the edit, until its end.)
        const std::vector<int>& breaks = softBreaks();
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            const int start = documentPosition(*it, true);
            const int end = documentPosition(*it + length, false);
            // A match across the cut of a long line keeps the cut: the text
            // after it goes, and the replacement ends the piece before it.
            // Joined, the pieces around every such match would make a line
            // that Qt lays out whole.
            const auto cut = std::upper_bound(breaks.begin(), breaks.end(), start);
            const bool across = cut != breaks.end() && *cut < end;
            if (across) {
                cursor.setPosition(*cut + 1);
                cursor.setPosition(end, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            }
            cursor.setPosition(start);
            cursor.setPosition(across ? *cut : end, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            insertRawText(cursor, replacement);
        }
        cursor.endEditBlock();
        showReplaced();
        return replaced;
    }
    // The text from `from` to `to` (around every match), each match
    // replaced: written into a text of its final size, not appended piece
    // by piece, as a large text may hold a hundred thousand matches.
    const auto replacedBetween = [&](int from, int to) {
        QString result(to - from + static_cast<qsizetype>(all.size()) * (replacement.size() - length),
                       Qt::Uninitialized);
        QChar* out = result.data();
        int copied = from;
        for (const int at : all) {
            out = std::copy(text.constData() + copied, text.constData() + at, out);
            out = std::copy(replacement.constData(), replacement.constData() + replacement.size(), out);
            copied = at + length;
        }
        std::copy(text.constData() + copied, text.constData() + to, out);
        return result;
    };
    // The text from the first match to the end of the last, replaced.
    const int first = all.front();
    const int last = all.back() + length;
    if (!loadsInBackground(text)) {
        const QString span = replacedBetween(first, last);
        // A text that loads at once takes the span as one edit.
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        cursor.setPosition(documentPosition(first, true));
        cursor.setPosition(documentPosition(last, false), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        insertRawText(cursor, span);
        cursor.endEditBlock();
        showReplaced();
        return replaced;
    }
    // Edits of this many places in a large text would hold the window:
    // the new text goes in as a large text loads, as one change.
    const QString whole = replacedBetween(0, static_cast<int>(text.size()));
    // The caret keeps its place among the characters around it.
    const int caret = rawPosition(textCursor().selectionStart());
    const auto before = std::lower_bound(all.begin(), all.end(), caret);
    const int shift = static_cast<int>(before - all.begin()) * (static_cast<int>(replacement.size()) - length);
    replaceWholeText(whole, caret + shift, showReplaced);
    return replaced;
}

void JSONTextEditor::refreshFindCount() {
    const bool hasNeedle = !findField_->text().isEmpty();
    const int total = hasNeedle ? static_cast<int>(matches().size()) : 0;
    const QString text = ui::findCountText(hasNeedle, hasNeedle ? currentMatch() : -1, total);
    if (findCount_->text() != text) findCount_->setText(text);
    findCount_->setAccessibleName(text);
}

}  // namespace tamrel::app::ui
