// The marked rows of the lists as a reader sees them, light and dark: the
// chosen utility's row and the command palette's current row are filled so
// that they stand out (3:1 against the list), every text on them reads
// (4.5:1), and a list taking the keyboard holds no current row it does not
// show. Colours are read from rendered images (QWidget::grab).

#include "WindowFixture.h"

#include "DeveloperTools/DeveloperToolsView.h"
#include "Store/WorkspaceStore.h"
#include "Widgets/Appearance.h"
#include "Widgets/Contrast.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <map>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// The most common colour inside `area` of `image`: a row's fill.
QColor fillOf(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y)];
    }
    QRgb most = 0;
    int highest = -1;
    for (const auto& [rgb, count] : counts) {
        if (count > highest) {
            highest = count;
            most = rgb;
        }
    }
    return QColor::fromRgb(most);
}

// The colour inside `area` that stands farthest from `fill`: a text's ink.
QColor inkOn(const QImage& image, const QRect& area, const QColor& fill) {
    QColor ink = fill;
    double farthest = 1;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor color = QColor::fromRgb(image.pixel(x, y));
            if (const double ratio = ui::contrastRatio(color, fill); ratio > farthest) {
                farthest = ratio;
                ink = color;
            }
        }
    }
    return ink;
}

QString ratioText(const QString& what, const QColor& a, const QColor& b) {
    return QStringLiteral("%1: %2 on %3, %4:1").arg(what, a.name(), b.name()).arg(ui::contrastRatio(a, b), 0, 'f', 2);
}

}  // namespace

class ReadableRowsTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { prepareWindowTests(); }
    void cleanup() { applyAppearance("System"); }

    void marksAndTextsReadInBothAppearances_data() {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << QStringLiteral("Light");
        QTest::newRow("dark") << QStringLiteral("Dark");
    }

    // Developer Tools › Utilities: the chosen tool's row stands out from
    // the others, and its title and description read on it, as do the other
    // rows' on theirs.
    void marksAndTextsReadInBothAppearances() {
        QFETCH(QString, appearance);
        WindowFixture fixture;
        fixture.openDemoWindow();
        WorkspaceStore& store = fixture.store();
        store.setAppearance(appearance.toStdString());
        store.setDeveloperToolTab(DeveloperToolTab::utilities);
        DeveloperToolsView tools(store);
        tools.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tools));
        auto* list = tools.findChild<QTreeWidget*>("utility-list");
        QVERIFY(list);
        QTreeWidgetItem* chosen = list->currentItem();
        QVERIFY(chosen && chosen->isSelected());
        QTreeWidgetItem* other = chosen->parent()->child(chosen->parent()->indexOfChild(chosen) + 1);
        QVERIFY(other && !other->isSelected());
        QTRY_VERIFY(list->itemWidget(chosen, 0)->isVisible());
        const QImage image = list->viewport()->grab().toImage();
        const QColor chosenFill = fillOf(image, list->visualItemRect(chosen));
        const QColor otherFill = fillOf(image, list->visualItemRect(other));
        QVERIFY2(ui::contrastRatio(chosenFill, otherFill) >= 3.0,
                 qPrintable(ratioText(appearance + ", the chosen row's fill", chosenFill, otherFill)));
        for (QTreeWidgetItem* item : {chosen, other}) {
            const QColor fill = item == chosen ? chosenFill : otherFill;
            const auto labels = list->itemWidget(item, 0)->findChildren<QLabel*>();
            int texts = 0;
            for (QLabel* label : labels) {
                if (label->text().isEmpty()) continue;
                ++texts;
                const QRect area(label->mapTo(list->viewport(), QPoint(0, 0)), label->size());
                const QColor ink = inkOn(image, area, fill);
                QVERIFY2(ui::contrastRatio(ink, fill) >= 4.5,
                         qPrintable(ratioText(QStringLiteral("%1, %2 row, \"%3\"")
                                                  .arg(appearance, item == chosen ? "chosen" : "other",
                                                       label->text().left(24)),
                                              ink, fill)));
            }
            QCOMPARE(texts, 2);
        }
    }

    // The command palette: Tab from the search field puts the keyboard in
    // the list with no row marked; the first Down marks the first command,
    // filled to stand out, its title readable on it.
    void thePalettesCurrentRowStandsOut_data() { marksAndTextsReadInBothAppearances_data(); }

    void thePalettesCurrentRowStandsOut() {
        QFETCH(QString, appearance);
        WindowFixture fixture;
        WorkspaceWindow& window = fixture.openDemoWindow();
        WorkspaceStore& store = fixture.store();
        store.setAppearance(appearance.toStdString());
        QVERIFY(fixture.activate(window));
        store.setIsCommandPalettePresented(true);
        QDialog* sheet = fixture.waitForPresentation(QStringLiteral("command-palette"));
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        auto* list = sheet->findChild<QListWidget*>("command-palette-list");
        auto* search = sheet->findChild<QWidget*>("command-palette-search");
        QVERIFY(list && search);
        QTRY_VERIFY(search->hasFocus());
        QTest::keyClick(search, Qt::Key_Tab);
        QTRY_VERIFY(list->hasFocus());
        QCOMPARE(list->currentRow(), -1);
        QVERIFY(list->selectedItems().isEmpty());
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 0);
        QVERIFY(list->item(0)->isSelected());

        const QImage image = list->viewport()->grab().toImage();
        const QRect current = list->visualItemRect(list->item(0));
        const QColor fill = fillOf(image, current);
        const QColor rest = fillOf(image, list->visualItemRect(list->item(1)));
        QVERIFY2(ui::contrastRatio(fill, rest) >= 3.0, qPrintable(ratioText(appearance + ", the current row", fill, rest)));
        // The title, right of the symbol.
        const QRect title = current.adjusted(list->iconSize().width() + 8, 0, 0, 0);
        const QColor ink = inkOn(image, title, fill);
        QVERIFY2(ui::contrastRatio(ink, fill) >= 4.5, qPrintable(ratioText(appearance + ", its title", ink, fill)));
        const QColor otherInk = inkOn(image, list->visualItemRect(list->item(1)).adjusted(list->iconSize().width() + 8, 0, 0, 0), rest);
        QVERIFY2(ui::contrastRatio(otherInk, rest) >= 4.5,
                 qPrintable(ratioText(appearance + ", another title", otherInk, rest)));
    }

    // The inspector's field list: taking the keyboard marks no field, and
    // the first Down marks the first field, not the second.
    void theFieldListsFirstDownMarksTheFirstField() {
        WindowFixture fixture;
        WorkspaceWindow& window = fixture.openDemoWindow();
        WorkspaceStore& store = fixture.store();
        store.setIsInspectorPresented(true);
        QTRY_VERIFY(window.inspector() && window.inspector()->isVisible() && !window.isInspectorSliding());
        QVERIFY(fixture.activate(window));
        auto* list = fixture.find<QTreeView>("inspector-fields-list");
        QVERIFY(list && list->isVisible());
        QVERIFY(list->model()->rowCount() > 1);
        list->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(list->hasFocus());
        QVERIFY(!list->currentIndex().isValid());
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 0);
        QVERIFY(list->selectionModel()->isRowSelected(0, QModelIndex()));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 1);
    }
};

QTEST_MAIN(ReadableRowsTests)
#include "ReadableRowsTests.moc"
