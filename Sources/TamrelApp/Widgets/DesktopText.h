#pragma once
// Text that other programs hand over: the clipboard, the X selection (the
// text selected last anywhere, pasted with the middle button) and drops.
// Like a file, what they hold may be anything or nothing, and the program
// that holds the clipboard may never answer.
//
// On X11 each question about the clipboard's formats or data is a round trip
// to the program that owns it, which Qt waits out (five seconds) when that
// program does not answer, and Qt's own text widgets ask several times for
// one paste. On Qt 6.4, QPlainTextEdit and QTextEdit read the first entry of
// the format list of what is pasted, which ends the process when the list is
// empty (the clipboard or the selection of a session where nothing owns it).
//
// So every paste, selection paste and drop of the program reads the formats
// once, and fetches the text once only when they hold text (plain text in
// any form, or a list of files). A list of files alone pastes as their
// paths where they are on this computer, else as their addresses, one a
// line. Data that holds neither (no format at all, only an image, only
// formats Tamrel does not read) pastes nothing, and neither does a clipboard
// whose owner does not answer: after one wait, the window answers again.
//
// A drag from another program is taken as a copy, whatever action it
// proposes: one that honours a move would delete its own copy.
//
// The program's own editors (PlainTextEditor, PlainLineEdit) take outside
// text this way themselves; guardDesktopText() routes Qt's own text widgets
// (a file chooser's name field, say) the same way, the keys a completion
// list hands its field included, and makes every drag from outside a copy.

#include <QString>

#include <optional>

class QEvent;
class QLineEdit;
class QMimeData;
class QPoint;
class QWidget;

namespace tamrel::app::ui {

// Whether `data` holds text, from its formats alone (read once). False for
// null data.
bool offersText(const QMimeData* data);
// The text `data` holds: its plain text, else its list of files (paths of
// local files, addresses of others, one a line). Nothing when it holds neither, or when the data is null. Reads the
// formats once and fetches the text once.
std::optional<QString> offeredText(const QMimeData* data);

// The events by which a line edit takes text from outside: the paste keys,
// the middle button's selection paste, the context menu (whose Paste asks
// the clipboard for its formats only) and drags. Plain text is pasted as
// Qt's line edit pastes it (one undo step), a list of files alone as
// offeredText() gives it; anything else changes nothing. True when the
// event was taken here.
bool handleLineEditTransfer(QLineEdit* edit, QEvent* event);
// The context menu of a line edit: Qt's standard entries, without asking
// the clipboard for its text to enable Paste.
void showLineEditMenu(QLineEdit* edit, const QPoint& globalPosition);

// Routes the paste keys (also those a completion list hands on), the
// selection paste, the context menus and the drops of Qt's own text widgets
// (QLineEdit, QPlainTextEdit, QTextEdit) that are not the program's editors
// through the checks above, and takes every drag from another program as a
// copy, from an event filter on the application. Installed once; later
// calls do nothing.
void guardDesktopText();

}  // namespace tamrel::app::ui
