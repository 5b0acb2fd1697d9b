/*
 * Helpers for tests that drive the program on a real X server and look at what comes out. Mouse
 * clicks here are made by QTest inside the process, while key presses, the focused window and the
 * stacking order go through the xdotool and xwininfo programs. Where a helper checks with QVERIFY,
 * a failure is recorded and ends that helper alone, so its caller runs on. Screenshots are taken
 * of the whole screen once it has stopped changing, and numbered in the order they are asked for.
 */
#include "DisplayWalk.h"

#include "WindowFixture.h"

#include "Widgets/SymbolTextLabel.h"
#include "Widgets/WrappedText.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QScrollArea>
#include <QScreen>
#include <QTest>

namespace tamrel::app::testing {

void prepareDisplayWalk() {
    QVERIFY2(QGuiApplication::platformName() == QStringLiteral("xcb"),
             "the walk-through runs on a real X server (QT_QPA_PLATFORM=xcb)");
    prepareWindowTests();
}

// A null or unsupported widget falls through the casts to the placeholder, so a comparison fails
// with a readable text.
QString shownText(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* symbolLabel = qobject_cast<ui::SymbolTextLabel*>(widget)) return symbolLabel->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* text = qobject_cast<ui::WrappedText*>(widget)) return text->text();
    return QStringLiteral("<no text widget>");
}

// Searches the top-level rows of column 0 and returns the first match, or an invalid index, which
// clickRow rejects.
QModelIndex rowWithText(QAbstractItemView* list, const QString& text, int role) {
    QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(role).toString() == text) return index;
    }
    return {};
}

QStringList rowTexts(QAbstractItemView* list, int role) {
    QStringList texts;
    if (list == nullptr) return texts;
    QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) texts << model->index(row, 0).data(role).toString();
    return texts;
}

void clickRow(QAbstractItemView* list, const QModelIndex& index) {
    QVERIFY(index.isValid());
    // Scrolling comes first because visualRect is in viewport coordinates, which move with the
    // scroll position.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

// Walks outwards from the widget, so nested scroll areas are scrolled from the innermost to the
// outermost.
void reveal(QWidget* widget) {
    for (QWidget* parent = widget->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(parent)) area->ensureWidgetVisible(widget);
    }
}

void click(QWidget* widget) {
    QVERIFY(widget != nullptr);
    const QByteArray name = widget->objectName().toUtf8();
    QVERIFY2(widget->isVisible(), name.constData());
    QVERIFY2(widget->isEnabled(), name.constData());
    reveal(widget);
    const QPoint centre = widget->rect().center();
    // A centre that is still clipped or covered by a sibling fails here, since a person could not
    // click it.
    QVERIFY2(widget->visibleRegion().contains(centre), name.constData());
    QTest::mouseClick(widget, Qt::LeftButton, {}, centre);
}

void pressRealKeys(const QStringList& keys) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} + keys);
    QVERIFY2(xdotool.waitForFinished(10000) && xdotool.exitCode() == 0, "xdotool key failed");
    // The X server's events reach Qt from the event loop.
    QTest::qWait(100);
}

// Returns 0 when xdotool does not finish or prints no number.
WId focusedXWindow() {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
    if (!xdotool.waitForFinished(10000)) return 0;
    return static_cast<WId>(xdotool.readAllStandardOutput().trimmed().toULongLong());
}

bool stackedAbove(WId upper, WId lower) {
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    if (!xwininfo.waitForFinished(10000)) return false;
    // Listed from the top of the stack down.
    const auto id = [](WId window) { return QStringLiteral("0x%1").arg(qulonglong(window), 0, 16).toLatin1(); };
    qsizetype upperLine = -1;
    qsizetype lowerLine = -1;
    const QList<QByteArray> lines = xwininfo.readAllStandardOutput().split('\n');
    for (qsizetype line = 0; line < lines.size(); ++line) {
        const QByteArray first = lines[line].trimmed().split(' ').value(0);
        if (first == id(upper)) upperLine = line;
        if (first == id(lower)) lowerLine = line;
    }
    // False when either window is not listed, and also when both ids are the same.
    return upperLine >= 0 && lowerLine >= 0 && upperLine < lowerLine;
}

Screenshots::Screenshots(QString prefix) : prefix_(std::move(prefix)) {
    const QString folder = qEnvironmentVariable("TAMREL_SCREENSHOTS", QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    folder_ = QDir(folder);
    // Clears pictures of an earlier run, so a second instance with the same prefix would delete
    // the first one's.
    for (const QString& old : folder_.entryList({prefix_ + QStringLiteral("-*.png")})) folder_.remove(old);
}

QString Screenshots::take(const char* step, int timeoutMilliseconds) {
    ++step_;
    constexpr qint64 kSettledMilliseconds = 300;
    QImage shot;
    QElapsedTimer unchanged;
    unchanged.start();
    // The first grab differs from the empty image and starts the clock; each later difference
    // restarts it. The timeout must therefore exceed 300 ms, and a grab that stays null ends as a
    // timeout.
    const bool settled = QTest::qWaitFor(
        [&] {
            QCoreApplication::processEvents();
            const QImage next = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            if (next.isNull() || next != shot) {
                shot = next;
                unchanged.restart();
                return false;
            }
            return unchanged.elapsed() >= kSettledMilliseconds;
        },
        timeoutMilliseconds);
    if (!settled) return QStringLiteral("the screen kept changing");
    // With prefix query-paste, the first step long-value gives query-paste-01-long-value.png. A
    // failed step still uses up its number.
    const QString name = QStringLiteral("%1-%2-%3.png")
                             .arg(prefix_)
                             .arg(step_, 2, 10, QLatin1Char('0'))
                             .arg(QString::fromUtf8(step));
    if (!shot.save(folder_.filePath(name))) return QStringLiteral("could not save ") + name;
    // An empty string means success; otherwise the text says what failed.
    return {};
}

}  // namespace tamrel::app::testing
