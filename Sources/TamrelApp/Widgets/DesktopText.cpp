#include "Widgets/DesktopText.h"

#include "Widgets/PlainTextEntry.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyleHints>
#include <QTextEdit>

namespace tamrel::app::ui {

namespace {

// Whether a format list holds text Qt's QMimeData::text() reads: plain text
// (with or without a charset), or a list of files or addresses.
bool holdsText(const QStringList& formats) {
    for (const QString& format : formats) {
        if (format == u"text/plain" || format.startsWith(u"text/plain;") || format == u"text/uri-list") return true;
    }
    return false;
}

// The mode a paste key asks for: Ctrl+Shift+Insert pastes the X selection
// where the platform has one, as Qt's text widgets do.
QClipboard::Mode pasteKeyMode(const QKeyEvent* key) {
    if (QGuiApplication::clipboard()->supportsSelection() && key->key() == Qt::Key_Insert &&
        key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
        return QClipboard::Selection;
    }
    return QClipboard::Clipboard;
}

bool offersTextIn(QClipboard::Mode mode) { return offersText(QGuiApplication::clipboard()->mimeData(mode)); }

// The middle button's selection paste, where the platform has a selection.
bool isSelectionPaste(const QEvent* event) {
    return event->type() == QEvent::MouseButtonRelease &&
           static_cast<const QMouseEvent*>(event)->button() == Qt::MiddleButton &&
           QGuiApplication::clipboard()->supportsSelection();
}

// Pastes the clipboard into a line edit the way Qt's Paste does, once the
// clipboard is known to hold text: Qt then reads the formats it already
// has and fetches the text once.
void pasteClipboardInto(QLineEdit* edit) {
    if (!edit->isReadOnly() && offersTextIn(QClipboard::Clipboard)) edit->paste();
}

// Qt's own text editors, which are not the program's: the paste keys and
// the selection paste go on to Qt only when there is text to paste (Qt's
// insertion reads the first of the formats). Their drops and context menus
// are safe as Qt has them: both insert only what Qt has found to hold text.
bool handleTextEditTransfer(QAbstractScrollArea* area, QObject* watched, QEvent* event) {
    Qt::TextInteractionFlags flags;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(area)) {
        flags = plain->textInteractionFlags();
    } else if (auto* rich = qobject_cast<QTextEdit*>(area)) {
        flags = rich->textInteractionFlags();
    }
    if (!(flags & Qt::TextEditable)) return false;
    if (watched == area && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->matches(QKeySequence::Paste) || offersTextIn(pasteKeyMode(key))) return false;
        key->accept();
        return true;
    }
    if (watched == area->viewport() && isSelectionPaste(event)) {
        if (offersTextIn(QClipboard::Selection)) return false;
        event->accept();
        return true;
    }
    return false;
}

class DesktopTextGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::MouseButtonRelease:
            case QEvent::ContextMenu:
            case QEvent::DragEnter:
            case QEvent::DragMove:
                break;
            default:
                return false;
        }
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        // The program's line fields and editors take outside text
        // themselves.
        if (qobject_cast<PlainLineEdit*>(widget)) return false;
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) return handleLineEditTransfer(edit, event);
        // A text editor takes the keys itself, the pointer and drops on its
        // viewport.
        auto* area = qobject_cast<QAbstractScrollArea*>(widget);
        if (!area || (!qobject_cast<QPlainTextEdit*>(area) && !qobject_cast<QTextEdit*>(area))) {
            area = qobject_cast<QAbstractScrollArea*>(widget->parentWidget());
            if (!area || area->viewport() != widget) return false;
            if (!qobject_cast<QPlainTextEdit*>(area) && !qobject_cast<QTextEdit*>(area)) return false;
        }
        if (qobject_cast<PlainTextEditor*>(area)) return false;
        return handleTextEditTransfer(area, watched, event);
    }
};

}  // namespace

bool offersText(const QMimeData* data) { return data != nullptr && holdsText(data->formats()); }

std::optional<QString> offeredText(const QMimeData* data) {
    if (!offersText(data)) return std::nullopt;
    // The formats are known now: Qt fetches the first form of text they
    // hold (and the file list only where there is no plain text).
    QString text = data->text();
    // A null text: the owner did not give it.
    if (text.isNull()) return std::nullopt;
    return text;
}

bool handleLineEditTransfer(QLineEdit* edit, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (edit->isReadOnly() || !key->matches(QKeySequence::Paste)) return false;
            // Qt's paste goes on (and fetches the text once) only when there
            // is text; its own look at the clipboard asks three times.
            if (offersTextIn(pasteKeyMode(key))) return false;
            key->accept();
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (edit->isReadOnly() || !isSelectionPaste(event) || offersTextIn(QClipboard::Selection)) return false;
            event->accept();
            return true;
        case QEvent::ContextMenu: {
            if (edit->contextMenuPolicy() != Qt::DefaultContextMenu) return false;
            auto* menu = static_cast<QContextMenuEvent*>(event);
            showLineEditMenu(edit, menu->globalPos());
            menu->accept();
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Qt's line edit takes drops of plain text only, though its drop
            // inserts what the data holds as text: a list of files is taken
            // here as the editors take it. What holds no text stays refused.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            const QMimeData* data = drag->mimeData();
            if (edit->isReadOnly() || !data || data->hasFormat(QStringLiteral("text/plain")) || !offersText(data)) {
                return false;
            }
            drag->acceptProposedAction();
            edit->setCursorPosition(edit->cursorPositionAt(drag->position().toPoint()));
            return true;
        }
        default:
            return false;
    }
}

void showLineEditMenu(QLineEdit* edit, const QPoint& globalPosition) {
    // Qt's standard menu, whose Paste asks the clipboard for all of its
    // text (and, with an owner that does not answer, waits three times).
    auto* menu = new QMenu(edit);
    menu->setObjectName(QStringLiteral("qt_edit_menu"));
    const bool editable = !edit->isReadOnly();
    const bool shown = edit->echoMode() == QLineEdit::Normal;
    const bool selected = edit->hasSelectedText();
    const auto add = [menu, edit](const char* text, QKeySequence::StandardKey key, const char* name, bool enabled,
                                  auto act) {
        QString label = QString::fromUtf8(text);
        if (key != QKeySequence::UnknownKey && QGuiApplication::styleHints()->showShortcutsInContextMenus()) {
            label += QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
        }
        QAction* action = menu->addAction(label);
        action->setObjectName(QString::fromLatin1(name));
        const QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
        if (!icon.isNull()) action->setIcon(icon);
        action->setEnabled(enabled);
        QObject::connect(action, &QAction::triggered, edit, act);
    };
    if (editable) {
        add("&Undo", QKeySequence::Undo, "edit-undo", edit->isUndoAvailable(), [edit] { edit->undo(); });
        add("&Redo", QKeySequence::Redo, "edit-redo", edit->isRedoAvailable(), [edit] { edit->redo(); });
        menu->addSeparator();
        add("Cu&t", QKeySequence::Cut, "edit-cut", selected && shown, [edit] { edit->cut(); });
    }
    add("&Copy", QKeySequence::Copy, "edit-copy", selected && shown, [edit] { edit->copy(); });
    if (editable) {
        add("&Paste", QKeySequence::Paste, "edit-paste", offersTextIn(QClipboard::Clipboard),
            [edit] { pasteClipboardInto(edit); });
        add("Delete", QKeySequence::UnknownKey, "edit-delete", selected, [edit] { edit->del(); });
    }
    if (!menu->isEmpty()) menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, "select-all",
        !edit->text().isEmpty() && edit->selectedText().size() != edit->text().size(), [edit] { edit->selectAll(); });
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

void guardDesktopText() {
    static QPointer<DesktopTextGuard> guard;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || guard) return;
    guard = new DesktopTextGuard(application);
    application->installEventFilter(guard);
}

}  // namespace tamrel::app::ui
