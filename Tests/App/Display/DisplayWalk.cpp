#include "DisplayWalk.h"

#include "Widgets/SymbolTextLabel.h"
#include "Widgets/WrappedText.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>

namespace tamrel::app::testing {

QString shownText(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* symbolLabel = qobject_cast<ui::SymbolTextLabel*>(widget)) return symbolLabel->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* text = qobject_cast<ui::WrappedText*>(widget)) return text->text();
    return QStringLiteral("<no text widget>");
}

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
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

Screenshots::Screenshots(QString prefix) : prefix_(std::move(prefix)) {
    const QString folder = qEnvironmentVariable("TAMREL_SCREENSHOTS", QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    folder_ = QDir(folder);
    for (const QString& old : folder_.entryList({prefix_ + QStringLiteral("-*.png")})) folder_.remove(old);
}

QString Screenshots::take(const char* step, int timeoutMilliseconds) {
    ++step_;
    constexpr qint64 kSettledMilliseconds = 300;
    QImage shot;
    QElapsedTimer unchanged;
    unchanged.start();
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
    const QString name = QStringLiteral("%1-%2-%3.png")
                             .arg(prefix_)
                             .arg(step_, 2, 10, QLatin1Char('0'))
                             .arg(QString::fromUtf8(step));
    if (!shot.save(folder_.filePath(name))) return QStringLiteral("could not save ") + name;
    return {};
}

}  // namespace tamrel::app::testing
