// The marks of the keyboard and of the chosen rows as a reader sees them,
// light and dark: the chosen utility's row and the command palette's current
// row are filled so that they stand out (3:1 against the list), every text
// on them reads (4.5:1), and a list taking the keyboard holds no current row
// it does not show. The keyboard's ring lies whole over what shows of its
// control, above the control's scroll bars and clear of its texts. Colours
// are read from rendered images (QWidget::grab).

#include "WindowFixture.h"

#include "DeveloperTools/DeveloperToolsView.h"
#include "Store/WorkspaceStore.h"
#include "Widgets/Appearance.h"
#include "Widgets/Contrast.h"
#include "Widgets/FocusRing.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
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

    // The ring round the control that has the keyboard, where it went under
    // scroll bars or over texts: the document table, the scrolling areas of
    // the query builder and the accounts sheet, and the Saved Queries header.
    // After the control is laid out again, the ring covers what shows of
    // it, stacks above its scroll bars, and every text inside keeps clear
    // of its band.
    void theRingStaysWholeAboveScrollBarsAndClearOfTexts() {
        WindowFixture fixture;
        WorkspaceWindow& window = fixture.openDemoWindow();
        WorkspaceStore& store = fixture.store();
        QVERIFY(fixture.activate(window));
        const auto check = [&](const char* place, QWidget* control) {
            QVERIFY2(control && control->isVisible(), place);
            control->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY2(control->hasFocus(), place);
            // Laid out again: a scroll area raises its scroll bars then.
            control->resize(control->width() - 1, control->height());
            QCoreApplication::sendPostedEvents();
            QWidget* ring = nullptr;
            QTRY_VERIFY2((ring = control->findChild<QWidget*>("focus-ring", Qt::FindDirectChildrenOnly)) &&
                             ring->isVisible(),
                         place);
            QTest::qWait(20);
            QCOMPARE(ring->geometry(), ui::shownRect(control));
            const auto children = control->children();
            const qsizetype ringPlace = children.indexOf(ring);
            for (QScrollBar* bar : control->findChildren<QScrollBar*>()) {
                if (!bar->isVisible()) continue;
                // The bar's holder among the control's children.
                QObject* holder = bar;
                while (holder->parent() != control) holder = holder->parent();
                QVERIFY2(children.indexOf(holder) < ringPlace, place);
            }
            const QRect inside = ring->geometry().adjusted(ui::focusMarkRoom - 1, ui::focusMarkRoom - 1,
                                                           1 - ui::focusMarkRoom, 1 - ui::focusMarkRoom);
            for (QLabel* label : control->findChildren<QLabel*>()) {
                if (!label->isVisible() || label->text().isEmpty()) continue;
                const QRect text(label->mapTo(control, label->contentsRect().topLeft()), label->contentsRect().size());
                if (!text.intersects(ring->geometry())) continue;
                QVERIFY2(inside.contains(text),
                         qPrintable(QStringLiteral("%1: \"%2\" at %3,%4 %5x%6 under the ring %7,%8 %9x%10")
                                        .arg(place, label->text())
                                        .arg(text.x()).arg(text.y()).arg(text.width()).arg(text.height())
                                        .arg(ring->x()).arg(ring->y()).arg(ring->width()).arg(ring->height())));
            }
        };
        check("document table", fixture.find("document-table"));
        check("Saved Queries header", fixture.find("saved-queries-header"));

        store.showQueryBuilder();
        QDialog* builder = fixture.waitForPresentation(QStringLiteral("query-builder"));
        QVERIFY(builder);
        QVERIFY(QTest::qWaitForWindowActive(builder));
        check("query builder", builder->findChild<QScrollArea*>());
        builder->reject();
        QVERIFY(fixture.waitForNoPresentation());

        store.setIsAccountManagerPresented(true);
        QDialog* accounts = fixture.waitForPresentation(QStringLiteral("account-manager"));
        QVERIFY(accounts);
        QVERIFY(QTest::qWaitForWindowActive(accounts));
        check("accounts", accounts->findChild<QWidget*>("account-manager-scroll"));
    }
};

QTEST_MAIN(ReadableRowsTests)
#include "ReadableRowsTests.moc"
