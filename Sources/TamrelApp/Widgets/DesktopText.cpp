#include "Widgets/DesktopText.h"

#include "Widgets/PlainTextEntry.h"

#include <QAbstractItemView>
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
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>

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

bool holdsPlainText(const QStringList& formats) {
    for (const QString& format : formats) {
        if (format == u"text/plain" || format.startsWith(u"text/plain;")) return true;
    }
    return false;
}

// The text of a list of files as it is pasted: a file on this computer as
// its path, anything else as its address (spaces and all still encoded),
// one a line. Nothing when the list holds no entry.
std::optional<QString> fileListText(const QList<QUrl>& urls) {
    QStringList lines;
    for (const QUrl& url : urls) {
        if (url.isEmpty()) continue;
        lines << (url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded));
    }
    if (lines.isEmpty()) return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

// The text to insert in place of Qt's own insertion: where `data` offers
// files only as addresses (no plain text), their paths; nothing otherwise
// (no text, or plain text, which Qt's widgets insert as they are).
std::optional<QString> filesOnlyText(const QMimeData* data) {
    if (data == nullptr) return std::nullopt;
    const QStringList formats = data->formats();
    if (holdsPlainText(formats) || !holdsText(formats)) return std::nullopt;
    return fileListText(data->urls());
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
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (edit->isReadOnly() || !offersText(data)) return;
    if (const auto files = filesOnlyText(data)) {
        edit->insert(*files);
        return;
    }
    edit->paste();
}

// Inserts text into one of Qt's text editors at `cursor`, as one edit, and
// leaves the caret after it.
void insertInto(QAbstractScrollArea* area, QTextCursor cursor, const QString& text) {
    cursor.insertText(text);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(area)) {
        plain->setTextCursor(cursor);
        plain->ensureCursorVisible();
    } else if (auto* rich = qobject_cast<QTextEdit*>(area)) {
        rich->setTextCursor(cursor);
        rich->ensureCursorVisible();
    }
}

QTextCursor textCursorOf(QAbstractScrollArea* area) {
    if (auto* plain = qobject_cast<QPlainTextEdit*>(area)) return plain->textCursor();
    return static_cast<QTextEdit*>(area)->textCursor();
}

QTextCursor cursorAt(QAbstractScrollArea* area, QPoint point) {
    if (auto* plain = qobject_cast<QPlainTextEdit*>(area)) return plain->cursorForPosition(point);
    return static_cast<QTextEdit*>(area)->cursorForPosition(point);
}

// Pastes the clipboard (or the selection) into one of Qt's text editors at
// `cursor`: what Qt would insert itself goes on to Qt (false); a list of
// files is inserted here, and data without text changes nothing (true).
bool pasteIntoTextEdit(QAbstractScrollArea* area, QClipboard::Mode mode, const QTextCursor& cursor) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
    if (!offersText(data)) return true;
    const auto files = filesOnlyText(data);
    if (!files) return false;
    insertInto(area, cursor, *files);
    return true;
}

// Qt's standard menu of a text editor, its Paste going the way of the paste
// keys.
void showTextEditMenu(QAbstractScrollArea* area, const QPoint& position, const QPoint& globalPosition) {
    QMenu* menu = nullptr;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(area)) {
        menu = plain->createStandardContextMenu(position);
    } else {
        menu = static_cast<QTextEdit*>(area)->createStandardContextMenu(position);
    }
    if (!menu) return;
    if (auto* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
        QObject::disconnect(paste, &QAction::triggered, nullptr, nullptr);
        QObject::connect(paste, &QAction::triggered, area, [area = QPointer<QAbstractScrollArea>(area)] {
            if (!area) return;
            if (!pasteIntoTextEdit(area, QClipboard::Clipboard, textCursorOf(area))) {
                if (auto* plain = qobject_cast<QPlainTextEdit*>(area.data())) {
                    plain->paste();
                } else if (auto* rich = qobject_cast<QTextEdit*>(area.data())) {
                    rich->paste();
                }
            }
        });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

// The actions of a drag, rewritten: Qt gives drops no setter for them.
struct DropActions : QDropEvent {
    // A drag from another program is taken as a copy, whatever it proposes:
    // a program that honours a move deletes its own copy once the drop is
    // done.
    static void takeAsCopy(QDropEvent* event) {
        if (event->source() != nullptr || event->proposedAction() == Qt::IgnoreAction) return;
        event->*(&DropActions::m_actions) = Qt::CopyAction;
        event->*(&DropActions::m_defaultAction) = Qt::CopyAction;
        event->*(&DropActions::m_dropAction) = Qt::CopyAction;
    }
};

// Qt's own text editors, which are not the program's: the paste keys and
// the selection paste go on to Qt only when there is plain text to paste
// (Qt's insertion reads the first of the formats); a list of files alone is
// inserted here as offeredText() gives it, by keys, the selection paste, the
// context menu's Paste and a drop. Qt's drops and menus otherwise insert
// only what Qt has found to hold text.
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
        if (!key->matches(QKeySequence::Paste) ||
            !pasteIntoTextEdit(area, pasteKeyMode(key), textCursorOf(area))) {
            return false;
        }
        key->accept();
        return true;
    }
    if (watched != area->viewport()) return false;
    if (isSelectionPaste(event)) {
        const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (!pasteIntoTextEdit(area, QClipboard::Selection, cursorAt(area, point))) return false;
        event->accept();
        return true;
    }
    if (event->type() == QEvent::ContextMenu && area->contextMenuPolicy() == Qt::DefaultContextMenu) {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        showTextEditMenu(area, menu->pos(), menu->globalPos());
        menu->accept();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const auto files = filesOnlyText(drop->mimeData());
        if (!files) return false;
        insertInto(area, cursorAt(area, drop->position().toPoint()), *files);
        drop->acceptProposedAction();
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
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::Drop:
                // On its way to the window, and to the widget under it.
                DropActions::takeAsCopy(static_cast<QDropEvent*>(event));
                break;
            case QEvent::KeyPress:
            case QEvent::MouseButtonRelease:
            case QEvent::ContextMenu:
                break;
            default:
                return false;
        }
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        // A completion list shows over a line field and hands it the keys
        // itself, past this filter: its keys are the field's.
        if (event->type() == QEvent::KeyPress && qobject_cast<QAbstractItemView*>(widget) &&
            widget->isWindow() && widget->focusProxy() != nullptr) {
            widget = widget->focusProxy();
            watched = widget;
        }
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
    // The formats are known now: a list of files alone is fetched once as
    // addresses and pasted as paths; else Qt fetches the plain text once.
    if (!holdsPlainText(data->formats())) return fileListText(data->urls());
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
            // is plain text; its own look at the clipboard asks three times.
            const QMimeData* data = QGuiApplication::clipboard()->mimeData(pasteKeyMode(key));
            if (!offersText(data)) {
                key->accept();
                return true;
            }
            const auto files = filesOnlyText(data);
            if (!files) return false;
            edit->insert(*files);
            key->accept();
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (edit->isReadOnly() || !isSelectionPaste(event)) return false;
            const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Selection);
            if (!offersText(data)) {
                event->accept();
                return true;
            }
            // At the caret the middle button's press put there, as Qt's.
            const auto files = filesOnlyText(data);
            if (!files) return false;
            edit->deselect();
            edit->insert(*files);
            event->accept();
            return true;
        }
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
        case QEvent::Drop: {
            // Qt's drop inserts a list of files as addresses: it goes in as
            // paths, where the pointer is.
            auto* drop = static_cast<QDropEvent*>(event);
            if (edit->isReadOnly()) return false;
            const auto files = filesOnlyText(drop->mimeData());
            if (!files) return false;
            edit->deselect();
            edit->setCursorPosition(edit->cursorPositionAt(drop->position().toPoint()));
            edit->insert(*files);
            drop->acceptProposedAction();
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
