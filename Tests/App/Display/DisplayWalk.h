#pragma once

// What the walk-throughs on a real X server share: reading what a widget
// shows, finding and clicking list rows, and saving screenshots once the
// screen has settled.

#include <QAbstractItemView>
#include <QDir>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tamrel::app::testing {

// What a walk-through's initTestCase does: it runs on a real X server (the
// xcb platform), with the window tests' preparations.
void prepareDisplayWalk();

// The text a label, symbol label, button or wrapped text shows.
QString shownText(QWidget* widget);

inline bool isShown(QWidget* widget) { return widget != nullptr && widget->isVisible(); }

// The row of `list` whose text in `role` is `text`, or an invalid index.
QModelIndex rowWithText(QAbstractItemView* list, const QString& text, int role = Qt::DisplayRole);

// The texts of a list's rows in `role`, top to bottom.
QStringList rowTexts(QAbstractItemView* list, int role = Qt::DisplayRole);

// Scrolls the row into sight and clicks its middle.
void clickRow(QAbstractItemView* list, const QModelIndex& index);

// Scrolls every scroll area around `widget` so that it comes into sight.
void reveal(QWidget* widget);

// Clicks a widget as a person would: it is shown and enabled, and its centre
// is in sight (not scrolled away, not outside its window).
void click(QWidget* widget);

// Presses keys on the real keyboard of the X server (xdotool key): they go
// to the window that has the X input focus, as a person's keys do, not to a
// widget the test names.
void pressRealKeys(const QStringList& keys);

// The X window that has the keyboard, as xdotool sees it.
WId focusedXWindow();

// Whether X window `upper` stacks above X window `lower` among the root
// window's children (no window manager frames them).
bool stackedAbove(WId upper, WId lower);

// Saves the whole screen as <prefix>-NN-<step>.png in $TAMREL_SCREENSHOTS
// (else ./screenshots), numbering the steps from 1.
class Screenshots {
public:
    // Makes the folder and removes the screenshots of an earlier run.
    explicit Screenshots(QString prefix);

    // Waits until the screen has stayed the same for a while (layouts,
    // paints and animations queued by the last step have reached the X
    // server; two grabs a few milliseconds apart may both fall inside one
    // frame of an animation), then saves it. Returns an empty text, else
    // what went wrong.
    QString take(const char* step, int timeoutMilliseconds);

private:
    QString prefix_;
    QDir folder_;
    int step_ = 0;
};

}  // namespace tamrel::app::testing
