// What a keyboard user and a reader of the dark appearance see: the
// segmented switches' selected segment, the focus mark of every control Tab
// reaches and the order Tab visits them in, and where a new window opens.
// Colours are read from rendered images (QWidget::grab), not from palettes.

#include "WindowFixture.h"

#include "DeveloperTools/DeveloperToolsView.h"
#include "History/HistoryView.h"
#include "Sheets/ChangeReviewView.h"
#include "Widgets/ConfirmationBox.h"
#include "Widgets/FocusRing.h"
#include "Widgets/SegmentedSwitch.h"
#include "Widgets/Appearance.h"
#include "Window/WindowPlacement.h"
#include "Window/WorkspaceToolbar.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QMessageBox>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <map>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// The accessibility guidelines' contrast ratio, worked out here on its own.
double luminance(const QColor& color) {
    // Undoes the sRGB encoding so that the weighted sum works on linear light. Channels up to
    // 0.04045, which is 10 of 255, take the straight part of the curve. The weights add up to 1,
    // so black gives 0 and white gives 1.
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    // The lighter colour always goes on top, so the argument order does not matter. The result
    // runs from 1 for equal colours to 21 for black and white: (1 + 0.05) / (0 + 0.05).
    const double x = luminance(a);
    const double y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// From 0 for a grey to 1 for a pure colour. The switch test uses it to tell a coloured selected
// fill from a greyed one.
double saturation(const QColor& color) { return color.toHsl().hslSaturationF(); }

// --- Reading a switch from its picture ------------------------------------------------

struct SegmentLook {
    bool selected = false;
    QColor fill;
    QColor text;
};

// Each segment's fill (its most common colour, inside its rounded edge) and
// text (the colour inside it that differs most from the fill).
std::vector<SegmentLook> lookOf(ui::SegmentedSwitch* toggle) {
    // The segments' geometry, in the switch's own coordinates, indexes this image directly, so the
    // sampling relies on one image pixel for each widget pixel.
    const QImage image = toggle->grab().toImage();
    std::vector<SegmentLook> looks;
    for (int index = 0; index < toggle->count(); ++index) {
        QPushButton* segment = toggle->segment(index);
        // Cuts 6 pixels off each side and 3 off top and bottom, so border and rounded corners are
        // not counted. An 80x24 segment leaves 68x18, or 1224 samples. A segment must be larger
        // than 12x6, since the maximum taken below needs at least one counted colour.
        const QRect area = segment->geometry().adjusted(6, 3, -6, -3);
        std::map<QRgb, int> counts;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
        }
        // The background covers more pixels than the thin strokes of the label, so the most
        // frequent colour is taken as the fill. On a tie the lowest colour value wins, because the
        // map is sorted by it.
        const auto most = std::max_element(counts.begin(), counts.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        SegmentLook look{segment->isChecked(), QColor::fromRgb(most->first), QColor()};
        // Smoothed glyph edges are blends of text and fill, so the colour farthest from the fill
        // is the text itself. Starting at 0 lets the fill's own ratio of 1 count: a segment of one
        // colour reports text equal to fill, not an invalid colour, and then fails the contrast
        // checks.
        double farthest = 0;
        for (const auto& [rgb, count] : counts) {
            if (const double ratio = contrast(QColor::fromRgb(rgb), look.fill); ratio > farthest) {
                farthest = ratio;
                look.text = QColor::fromRgb(rgb);
            }
        }
        looks.push_back(look);
    }
    return looks;
}

// --- The focus mark and the order of Tab ------------------------------------------------

QRect placeIn(QWidget* window, QWidget* widget) {
    // Puts widgets with different parents into one coordinate system, so their rectangles can be
    // compared. `window` must be `widget` itself or one of its ancestors.
    return {widget->mapTo(window, QPoint(0, 0)), widget->size()};
}

// Whether `next` comes after `previous` in the order of the screen: inside
// it, below it, or on its row further right.
bool followsOnScreen(const QRect& previous, const QRect& next) {
    // Lets neighbours overlap by a couple of pixels. QRect::bottom() is the last row inside the
    // rectangle, so after one with top 10 and height 20 (bottom 29) a widget starting at 27 still
    // counts as below.
    constexpr int slack = 2;
    if (previous.contains(next)) return true;
    if (next.top() >= previous.bottom() - slack) return true;
    // Two widgets share a row when their vertical spans overlap, even if their tops differ. After
    // a 100x30 widget at (0,0), one at (110,5) 20 high passes, since 110 is at least 99 - 2; the
    // same widget at x = 60 fails.
    const bool sameRow = next.top() < previous.bottom() && previous.top() < next.bottom();
    return sameRow && next.left() >= previous.right() - slack;
}

// How many pixels of `focused` stand at least 3:1 against the same pixel of
// `unfocused`.
int markedPixels(const QImage& focused, const QImage& unfocused) {
    // Counts over the area both pictures share, so a widget that changes size with focus is not
    // read out of bounds. Equal pixels skip the contrast calculation; their ratio would be 1
    // anyway.
    int marked = 0;
    for (int y = 0; y < std::min(focused.height(), unfocused.height()); ++y) {
        for (int x = 0; x < std::min(focused.width(), unfocused.width()); ++x) {
            const QRgb a = focused.pixel(x, y);
            const QRgb b = unfocused.pixel(x, y);
            if (a != b && contrast(QColor::fromRgb(a), QColor::fromRgb(b)) >= 3.0) ++marked;
        }
    }
    return marked;
}

// Names a widget for failure messages: object name, or class name where that is empty, then the
// accessible name in quotes. Null is accepted, since Tab may leave no widget focused.
QString nameOf(QWidget* widget) {
    if (widget == nullptr) return QStringLiteral("(none)");
    QString name = widget->objectName().isEmpty() ? QString::fromUtf8(widget->metaObject()->className())
                                                  : widget->objectName();
    if (!widget->accessibleName().isEmpty()) name += QStringLiteral(" \"%1\"").arg(widget->accessibleName());
    return name;
}

// Goes round the Tab chain of `window` from `first`, and back with
// Shift+Tab: every stop shows a mark of at least 3:1 against itself
// unfocused, as large as a line all round it; the stops come area by area
// in the order of `areas` (widgets of the window, null for none), each
// area's stops in the order of the screen; Shift+Tab visits them backwards.
void walkTheTabChain(QWidget* window, QWidget* first, const QList<QWidget*>& areas, const QString& label) {
    // Gives the index of the first area that is the widget or holds it, or -1 for none. Null areas
    // are skipped but keep their index, so the order of the others stays as listed.
    const auto areaOf = [&](QWidget* widget) -> int {
        for (int index = 0; index < areas.size(); ++index) {
            if (areas[index] && (areas[index] == widget || areas[index]->isAncestorOf(widget))) return index;
        }
        return -1;
    };
    // Uses the reason the Tab key itself gives, so the first stop is pictured in the same state as
    // the stops reached by key.
    first->setFocus(Qt::TabFocusReason);
    // A failing check here returns from this function only, not from the test that called it. The
    // callers therefore make the walk their last statement; anything placed after it would still
    // run on a failure.
    QTRY_COMPARE(QApplication::focusWidget(), first);
    QList<QWidget*> stops{first};
    // Each stop is pictured while it has the focus and kept until the next key press, because its
    // unfocused picture can only be taken once the focus has moved on.
    QImage focused = first->grab().toImage();
    // Bounds the walk at 120 stops. A longer chain ends the loop with the focus somewhere other
    // than `first`, which the comparison after the loop reports.
    for (int step = 0; step < 120; ++step) {
        QWidget* at = QApplication::focusWidget();
        QTest::keyClick(at, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        // Catches a control that swallows Tab as input and so traps the keyboard, and a chain that
        // drops the focus altogether.
        QVERIFY2(next != nullptr && next != at, qPrintable(label + ": Tab stayed on " + nameOf(at)));
        // The stop just left, unfocused now, against itself focused.
        const QImage unfocused = at->grab().toImage();
        // A ring one pixel wide just inside the edge falls four short of this, because its corners
        // are shared: 244 against 248 for a 100x24 button. Two pixels give 480. The picture holds
        // only the widget and its children, so a mark painted outside its rectangle does not
        // count.
        const int perimeter = 2 * (at->width() + at->height());
        const int marked = markedPixels(focused, unfocused);
        // With DEBUG_MARKS set, a stop about to fail leaves both its pictures in /tmp. The file
        // name is cut at the first space, which drops the quoted accessible name; stops with the
        // same name overwrite each other.
        if (qEnvironmentVariableIsSet("DEBUG_MARKS") && marked < perimeter) {
            focused.save("/tmp/marks-focused-" + nameOf(at).section(' ', 0, 0) + ".png");
            unfocused.save("/tmp/marks-unfocused-" + nameOf(at).section(' ', 0, 0) + ".png");
        }
        QVERIFY2(marked >= perimeter, qPrintable(QStringLiteral("%1: %2 shows %3 pixels of focus mark at 3:1, "
                                                                "fewer than its perimeter %4")
                                                     .arg(label, nameOf(at))
                                                     .arg(marked)
                                                     .arg(perimeter)));
        // Must come before the repeat check: `first` is already in `stops`, so closing the circle
        // would otherwise be reported as an error.
        if (next == first) break;
        // Finds a chain that loops among later stops without returning to `first`, which would
        // leave part of the window out of reach.
        QVERIFY2(!stops.contains(next), qPrintable(label + ": Tab came back to " + nameOf(next)));
        stops << next;
        focused = next->grab().toImage();
    }
    QCOMPARE(QApplication::focusWidget(), first);
    // Keeps the walk from passing on a window where almost nothing takes the focus.
    QVERIFY2(stops.size() >= 3, qPrintable(label + ": too few stops"));

    // Area by area, each in the order of the screen.
    int area = areaOf(first);
    // Since the area starts at 0 or more and may only grow, a later stop outside all areas, with
    // its -1, fails the check on going back.
    QVERIFY2(area >= 0, qPrintable(label + ": the first stop lies in no area"));
    // Compares neighbours in the chain only. The step from the last stop round to the first is
    // left out, as it goes back up the screen.
    for (qsizetype index = 1; index < stops.size(); ++index) {
        QWidget* previous = stops[index - 1];
        QWidget* next = stops[index];
        const int nextArea = areaOf(next);
        const QString pair = QStringLiteral("%1: %2 then %3").arg(label, nameOf(previous), nameOf(next));
        QVERIFY2(nextArea >= area, qPrintable(pair + ", going back to an earlier area"));
        // Positions are compared only inside one area. On a move to a later area the stop may
        // stand higher on the screen, as when leaving the bottom of one column for the top of the
        // next.
        if (nextArea == area) {
            QVERIFY2(followsOnScreen(placeIn(window, previous), placeIn(window, next)),
                     qPrintable(pair + QStringLiteral(", at (%1,%2) after (%3,%4)")
                                           .arg(placeIn(window, next).left())
                                           .arg(placeIn(window, next).top())
                                           .arg(placeIn(window, previous).left())
                                           .arg(placeIn(window, previous).top())));
        }
        area = nextArea;
    }
    // The areas stand in that order on the screen too.
    for (qsizetype index = 1; index < areas.size(); ++index) {
        // Only direct neighbours in the list are compared, so a null or hidden area drops out of
        // both its comparisons. With a single area the loop does nothing.
        if (areas[index - 1] && areas[index] && areas[index - 1]->isVisible() && areas[index]->isVisible()) {
            QVERIFY2(followsOnScreen(placeIn(window, areas[index - 1]), placeIn(window, areas[index])),
                     qPrintable(QStringLiteral("%1: area %2 before area %3").arg(label).arg(index - 1).arg(index)));
        }
    }

    // Shift+Tab goes back the same way.
    for (qsizetype index = stops.size() - 1; index >= 0; --index) {
        // The focus is on `first` again, so the first Shift+Tab must wrap round to the last stop.
        // For stops A, B, C the expected visits are C, B, A, which leaves the focus where the walk
        // began.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY2(QApplication::focusWidget() == stops[index],
                 qPrintable(QStringLiteral("%1: Shift+Tab reached %2 instead of %3")
                                .arg(label, nameOf(QApplication::focusWidget()), nameOf(stops[index]))));
    }
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in `_data` supplies the
// rows for the test of the same name. Renaming one of such a pair without the other leaves the
// test without its rows.
class KeyboardAndContrastTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { prepareWindowTests(); }
    // Runs after every test and every data row, failed ones included, so a Light or Dark set by
    // one does not carry over into the next.
    void cleanup() { applyAppearance("System"); }

    // --- The switches ---------------------------------------------------------------

    void everySwitchMarksItsSelectedSegmentInBothAppearances_data() {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << QStringLiteral("Light");
        QTest::newRow("dark") << QStringLiteral("Dark");
    }

    // Renders each switch enabled and disabled, then judges the colours that lookOf() reads back:
    // first within each state, then one state against the other.
    void everySwitchMarksItsSelectedSegmentInBothAppearances() {
        QFETCH(QString, appearance);
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        auto& store = fixture.store();
        store.setAppearance(appearance.toStdString());
        store.setIsInspectorPresented(true);
        // Waits until the inspector has stopped sliding, so that the switch in it is pictured at
        // its final place and size.
        QTRY_VERIFY(window.inspector() && window.inspector()->isVisible() && !window.isInspectorSliding());
        // The loop below demands that every switch is visible, the one for the utilities output
        // included, so this tab is chosen before the view is built.
        store.setDeveloperToolTab(DeveloperToolTab::utilities);
        DeveloperToolsView tools(store);
        tools.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tools));

        // The three switches, each one widget of the same kind; no other
        // group of checkable buttons is left in these windows.
        struct Case {
            const char* label;
            ui::SegmentedSwitch* toggle;
        };
        const std::vector<Case> cases = {
            {"inspector tabs", window.findChild<ui::SegmentedSwitch*>("inspector-tabs")},
            {"developer tool tabs", tools.findChild<QWidget*>("developer-tool-tabs")->findChild<ui::SegmentedSwitch*>()},
            {"utilities output", tools.findChild<ui::SegmentedSwitch*>("utility-output-switch")},
        };
        for (QWidget* root : {static_cast<QWidget*>(&window), static_cast<QWidget*>(&tools)}) {
            for (QButtonGroup* group : root->findChildren<QButtonGroup*>()) {
                // The search goes through all descendants, and a group must be the direct child of
                // a switch. A hand-made row of checkable buttons with its own group fails here.
                QVERIFY2(qobject_cast<ui::SegmentedSwitch*>(group->parent()),
                         qPrintable(QStringLiteral("a group of buttons outside a switch in %1").arg(nameOf(root))));
            }
        }
        for (const Case& c : cases) {
            QVERIFY2(c.toggle && c.toggle->isVisible(), c.label);
            // The selected segment has to meet its limits in both states; unselected text is held
            // to 4.5:1 only while enabled.
            for (const bool enabled : {true, false}) {
                c.toggle->setEnabled(enabled);
                const QString label =
                    QStringLiteral("%1, %2, %3").arg(c.label, appearance, enabled ? "enabled" : "disabled");
                const auto looks = lookOf(c.toggle);
                const auto selected = std::find_if(looks.begin(), looks.end(), [](auto& l) { return l.selected; });
                QVERIFY2(selected != looks.end(), qPrintable(label));
                // 4.5:1 is the guidelines' minimum for normal text. The fills are compared at 3:1
                // further down, the minimum for parts of a control that are not text.
                QVERIFY2(contrast(selected->text, selected->fill) >= 4.5,
                         qPrintable(label + QStringLiteral(": selected text %1 on %2, %3:1")
                                                .arg(selected->text.name(), selected->fill.name())
                                                .arg(contrast(selected->text, selected->fill))));
                for (const SegmentLook& other : looks) {
                    if (other.selected) continue;
                    QVERIFY2(contrast(selected->fill, other.fill) >= 3.0,
                             qPrintable(label + QStringLiteral(": selected fill %1 against %2, %3:1")
                                                    .arg(selected->fill.name(), other.fill.name())
                                                    .arg(contrast(selected->fill, other.fill))));
                    // The selection has to show in the text as well as in the fill. Any difference
                    // in colour is enough here; no ratio is asked for.
                    QVERIFY2(other.text != selected->text, qPrintable(label + ": the texts alike"));
                    if (enabled) {
                        QVERIFY2(contrast(other.text, other.fill) >= 4.5,
                                 qPrintable(label + QStringLiteral(": text %1 on %2, %3:1")
                                                        .arg(other.text.name(), other.fill.name())
                                                        .arg(contrast(other.text, other.fill))));
                    }
                }
            }
            // Disabled is told from enabled: a grey selected fill, dimmer
            // texts.
            c.toggle->setEnabled(true);
            // Both lists follow the order of the segments, so equal indices mean the same segment.
            // The switch is enabled explicitly first because the loop above left it disabled.
            const auto enabledLooks = lookOf(c.toggle);
            c.toggle->setEnabled(false);
            const auto disabledLooks = lookOf(c.toggle);
            c.toggle->setEnabled(true);
            for (std::size_t index = 0; index < enabledLooks.size(); ++index) {
                const SegmentLook& on = enabledLooks[index];
                const SegmentLook& off = disabledLooks[index];
                if (on.selected) {
                    // Saturation runs from 0 to 1, so an enabled fill at 0.8 needs a disabled one
                    // below 0.5.
                    QVERIFY2(saturation(on.fill) > saturation(off.fill) + 0.3, c.label);
                } else {
                    // Compares ratios, not colours, so it holds for light and dark alike: text at
                    // 6:1 when enabled must fall below 4:1 when disabled.
                    QVERIFY2(contrast(on.text, on.fill) > contrast(off.text, off.fill) * 1.5, c.label);
                }
            }
        }
    }

    void theArrowKeysChooseANeighbouringSegment() {
        ui::SegmentedSwitch toggle;
        // The spy listens before the first selection is set, so the count of 0 below shows that
        // setCurrentIndex() does not announce itself as a click.
        QSignalSpy chosen(&toggle, &ui::SegmentedSwitch::segmentClicked);
        for (const char* text : {"One", "Two", "Three"}) toggle.addSegment(text, QString(text).toLower());
        toggle.setCurrentIndex(0);
        QCOMPARE(chosen.count(), 0);
        toggle.show();
        // Key presses are sent to the application's focus widget, which exists only while one of
        // its windows is active.
        QVERIFY(QTest::qWaitForWindowActive(&toggle));
        // Only the selected segment takes Tab, as in a group of radio
        // buttons.
        QVERIFY(toggle.segment(0)->focusPolicy() & Qt::TabFocus);
        QVERIFY(!(toggle.segment(1)->focusPolicy() & Qt::TabFocus));
        toggle.segment(0)->setFocus(Qt::TabFocusReason);
        struct Step {
            Qt::Key key;
            int selected;
        };
        // From segment 0 the six keys give 1, 2, 2, 1, 0, 2. The third Right stays at the end
        // instead of wrapping round, so only five of them change the selection.
        for (const Step step : {Step{Qt::Key_Right, 1}, Step{Qt::Key_Right, 2}, Step{Qt::Key_Right, 2},
                                Step{Qt::Key_Left, 1}, Step{Qt::Key_Home, 0}, Step{Qt::Key_End, 2}}) {
            // Sent to whatever has the focus, not to a fixed segment, so each step also depends on
            // the focus having followed the selection in the step before.
            QTest::keyClick(QApplication::focusWidget(), step.key);
            QCOMPARE(toggle.currentIndex(), step.selected);
            QCOMPARE(QApplication::focusWidget(), toggle.segment(step.selected));
            QVERIFY(toggle.segment(step.selected)->focusPolicy() & Qt::TabFocus);
        }
        // Each move announced as the user's choice; none at an end.
        QCOMPARE(chosen.count(), 5);
        // After End the last segment is selected, so the tones must have moved along with the
        // selection: accent on the new segment, secondary on one left earlier.
        QCOMPARE(toggle.segment(2)->property("tone").toString(), QString("accent"));
        QCOMPARE(toggle.segment(0)->property("tone").toString(), QString("secondary"));
    }

    // --- The focus mark and the order of Tab --------------------------------------------

    void tabWalksTheWorkspaceWindowInScreenOrderWithAVisibleMark_data() {
        // The review sheet and history window tests call this function for their rows as well, so
        // a row added here runs in all three.
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << QStringLiteral("Light");
        QTest::newRow("dark") << QStringLiteral("Dark");
    }

    void tabWalksTheWorkspaceWindowInScreenOrderWithAVisibleMark() {
        QFETCH(QString, appearance);
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        fixture.store().setAppearance(appearance.toStdString());
        fixture.store().setIsInspectorPresented(true);
        // The walk compares positions and pictures, and a panel still moving would change both
        // between two key presses.
        QTRY_VERIFY(window.inspector() && window.inspector()->isVisible() && !window.isInspectorSliding());
        QVERIFY(fixture.activate(window));
        // The order is the expected order of Tab, and each entry must also follow its predecessor
        // on the screen. A part the window does not have may be null.
        const QList<QWidget*> areas = {WorkspaceToolbar::of(window), window.sidebar(),   window.contextBar(),
                                       window.detailView(),          window.inspector(), window.statusBarView()};
        // The start has to lie in the first area that has stops. From a later one, the earlier
        // areas would be visited at the end of the round and fail as going back.
        walkTheTabChain(&window, window.focusOrder().front(), areas, "workspace window, " + appearance);
    }

    void tabWalksTheReviewSheetInScreenOrderWithAVisibleMark_data() {
        tabWalksTheWorkspaceWindowInScreenOrderWithAVisibleMark_data();
    }

    void tabWalksTheReviewSheetInScreenOrderWithAVisibleMark() {
        QFETCH(QString, appearance);
        StoreFixture stores;
        auto store = stores.demoStore();
        applyAppearance(appearance.toStdString());
        // Each selection is staged before the next one is set, so the sheet is opened on two
        // separately staged deletions.
        store->setSelectedDocumentIDs({"wren"});
        store->stageBulkDeleteSelectedDocuments();
        store->setSelectedDocumentIDs({"orla"});
        store->stageBulkDeleteSelectedDocuments();
        store->reviewStagedChanges();
        ChangeReviewView sheet(*store);
        sheet.resize(800, 600);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        QWidget* first = sheet.findChild<QWidget*>("change-review-list");
        // With the sheet as its only area, the walk checks plain screen order. The list must then
        // be the first stop on the screen, or the wrap from the bottom to the top would fall in
        // the middle of the walk.
        walkTheTabChain(&sheet, first, {&sheet}, "review sheet, " + appearance);
    }

    void tabWalksTheHistoryWindowInScreenOrderWithAVisibleMark_data() {
        tabWalksTheWorkspaceWindowInScreenOrderWithAVisibleMark_data();
    }

    void tabWalksTheHistoryWindowInScreenOrderWithAVisibleMark() {
        QFETCH(QString, appearance);
        StoreFixture stores;
        applyAppearance(appearance.toStdString());
        // Two recorded writes: two rows.
        for (const char* path : {"orders/a1", "orders/b2"}) {
            // The same document serves as the state before and after the write. The walk needs
            // rows in the list, not a difference between the states.
            const FirestoreDocument document{
                "projects/demo-project/databases/(default)/documents/" + std::string(path),
                {{"n", FirestoreValue::integer(1)}}, instantFromUnixSeconds(1'700'000'000),
                instantFromUnixSeconds(1'700'000'100)};
            stores.historyStore()->record(OperationHistoryEntry{
                Uuid::random(), std::nullopt, "demo-project", "(default)", path, ChangeOperation::update, document,
                document, instantFromUnixSeconds(1'700'000'200), OperationOutcome::succeeded()});
        }
        auto store = stores.demoStore();
        store->openHistory();
        HistoryView view(*store);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        auto* list = view.findChild<QListView*>("history-list");
        // Waits for both rows to reach the model, so the list does not change while the walk is
        // under way.
        QTRY_COMPARE(list->model()->rowCount(), 2);
        QWidget* first = view.findChild<QWidget*>("clear-history");
        walkTheTabChain(&view, first, {&view}, "history window, " + appearance);
    }

    // A control whose focus proxy is one of its parts: the mark goes around
    // the whole control where that part is its only one to take the keys,
    // else around the part that has them. The confirmation box is the one
    // the review sheet asks before applying: two buttons and no default.
    void theMarkGoesAroundTheControlThatHasTheKeys_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("confirmation: its first button") << QStringLiteral("confirmation");
        QTest::newRow("message with one button: that button") << QStringLiteral("message");
        QTest::newRow("editable combo box: the whole box") << QStringLiteral("combo box");
        QTest::newRow("spin box: the whole box") << QStringLiteral("spin box");
    }

    // Opens one dialog for each kind, lets the focus settle by itself, and then checks twice: that
    // focusMarkTarget() names the expected control, and that the visible ring is a child of it.
    void theMarkGoesAroundTheControlThatHasTheKeys() {
        QFETCH(QString, kind);
        QWidget owner;
        owner.show();
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        QDialog* dialog = nullptr;
        QWidget* marked = nullptr;
        if (kind == "confirmation") {
            auto* box = ui::confirmationBox(&owner, {"box", "Apply Changes", "Apply 2 reviewed changes?", "Sure?"});
            auto* apply = box->addButton("Apply Changes", QMessageBox::DestructiveRole);
            auto* cancel = box->addButton("Cancel", QMessageBox::RejectRole);
            for (QPushButton* button : {apply, cancel}) {
                // Clearing the default alone is not enough: a QDialog without a default button
                // promotes the first auto-default one when shown. With both cleared, the focus has
                // to arrive without help from a default.
                button->setAutoDefault(false);
                button->setDefault(false);
            }
            // open() returns at once, unlike exec(), so the checks below can run while the dialog
            // is up.
            box->open();
            dialog = box;
            marked = apply;
        } else if (kind == "message") {
            // A button box left with one button hands its focus to it, yet the
            // box is no control of its own: the ring stays on the button.
            auto* box = new QMessageBox(QMessageBox::Warning, "Tamrel did not start", "The lock is held.",
                                        QMessageBox::Close, &owner);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            dialog = box;
            marked = box->button(QMessageBox::Close);
        } else {
            dialog = new QDialog(&owner);
            // Closing deletes the dialog and the controls in it, so none of these pointers may be
            // used after close(). If a check fails earlier, `owner` deletes the dialog as its
            // parent.
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            auto* layout = new QVBoxLayout(dialog);
            if (kind == "combo box") {
                auto* combo = new QComboBox(dialog);
                combo->setEditable(true);
                layout->addWidget(combo);
                marked = combo;
            } else {
                marked = new QSpinBox(dialog);
                layout->addWidget(marked);
            }
            // A second control that takes the focus, added after the one under test, so the mark
            // has another place it could wrongly go.
            layout->addWidget(new QLineEdit(dialog));
            dialog->open();
        }
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTRY_VERIFY(QApplication::focusWidget() != nullptr && dialog->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(ui::focusMarkTarget(QApplication::focusWidget()), marked);
        // The ring that shows lies over that control.
        QWidget* ring = nullptr;
        // Several rings may exist under one dialog, hidden ones among them, so the name alone does
        // not settle which one shows.
        for (auto* candidate : dialog->findChildren<QWidget*>("focus-ring")) {
            if (candidate->isVisible()) ring = candidate;
        }
        QVERIFY(ring != nullptr);
        QCOMPARE(ring->parentWidget(), marked);
        dialog->close();
    }

    // --- New Window -------------------------------------------------------------------

    void aNewWindowCascadesWithinTheScreen() {
        // The numbers leave little play on purpose: a frame of 1180x760 on this screen can move by
        // 220 across and 140 down. The opener at (220,140) already touches the right and bottom
        // edges, so any step from there leaves the screen.
        const QRect screen(0, 0, 1400, 900);
        const QSize frame(1180, 760);
        const QSize minimum(980, 640);
        const int step = windowplacement::cascadeStep;
        struct Case {
            const char* label;
            QRect opener;
            QSize size;
            QRect available;
            QRect expected;
        };
        // With 1200x780 available only 20 pixels are free each way, hence (20,20). Going back to
        // the top left would put the window exactly on its opener there. Where the screen is
        // smaller than the frame, the full step is taken although the window then runs off the
        // edge.
        const std::vector<Case> cases = {
            {"down and right of its opener", QRect(QPoint(0, 0), frame), frame, screen,
             QRect(QPoint(step, step), frame)},
            {"from an opener further in", QRect(QPoint(100, 60), frame), frame, screen,
             QRect(QPoint(100 + step, 60 + step), frame)},
            {"back at the top left when the next step leaves the screen", QRect(QPoint(220, 140), frame), frame,
             screen, QRect(QPoint(0, 0), frame)},
            {"a screen with a panel: its available area", QRect(QPoint(0, 30), frame), frame,
             QRect(0, 30, 1400, 870), QRect(QPoint(step, 30 + step), frame)},
            {"a screen with little room: as far as it goes", QRect(QPoint(0, 0), frame), frame,
             QRect(0, 0, 1200, 780), QRect(QPoint(20, 20), frame)},
            {"a window larger than the screen: offset all the same", QRect(QPoint(0, 0), frame), frame,
             QRect(0, 0, 1024, 740), QRect(QPoint(step, step), frame)},
            {"a size under the minimum: the minimum", QRect(QPoint(0, 0), frame), QSize(600, 400), screen,
             QRect(QPoint(step, step), minimum)},
        };
        for (const Case& c : cases) {
            const QRect placed = windowplacement::cascadedFrame(c.opener, c.size, minimum, c.available);
            QVERIFY2(placed == c.expected, qPrintable(QStringLiteral("%1: (%2,%3 %4x%5)")
                                                          .arg(c.label)
                                                          .arg(placed.x())
                                                          .arg(placed.y())
                                                          .arg(placed.width())
                                                          .arg(placed.height())));
            // Holds for every row, the one that starts again at the top left included: a new
            // window must not hide its opener completely.
            QVERIFY2(placed.topLeft() != c.opener.topLeft(), c.label);
            // Staying on the screen is asked only where the frame fits. The 1024x740 row is
            // exempt, since 1180x760 cannot fit into it.
            if (c.available.width() >= placed.width() && c.available.height() >= placed.height()) {
                QVERIFY2(c.available.contains(placed), c.label);
            }
        }
    }

    void newWindowOpensOffsetAndTakesTheKeyboard() {
        WindowFixture fixture;
        auto& first = fixture.openDemoWindow();
        first.move(40, 30);
        QVERIFY(fixture.activate(first));
        QTest::keyClick(&first, Qt::Key_N, Qt::ControlModifier);
        WorkspaceWindow* second = nullptr;
        // The macro evaluates the search again and again until it yields a window or time runs
        // out, and keeps the result in `second`. The opener and hidden windows are passed over.
        QTRY_VERIFY((second = [&first]() -> WorkspaceWindow* {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<WorkspaceWindow*>(widget);
                if (window && window != &first && window->isVisible()) return window;
            }
            return nullptr;
        }()));
        // Deletes the second window even when a later check returns early. Declared after the
        // fixture, it also runs first, so the window goes before the fixture does.
        const auto close = qScopeGuard([second] { delete second; });
        QVERIFY(QTest::qWaitForWindowActive(second));
        QCOMPARE(QApplication::activeWindow(), second);
        // Down and right of the first, as far as the screen allows (the
        // offscreen screen is smaller than a window: see the table above).
        const QSize frame = first.frameGeometry().size() - first.geometry().size();
        const QRect expected =
            windowplacement::cascadedFrame(first.frameGeometry(), WorkspaceWindow::defaultSize + frame,
                                           WorkspaceWindow::minimumContentSize + frame,
                                           first.screen()->availableGeometry());
        QCOMPARE(second->frameGeometry(), expected);
        QVERIFY(second->pos() != first.pos());
        // Ctrl+F and typing go to the new window's filter.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : second, Qt::Key_F,
                        Qt::ControlModifier);
        // The focus must lie inside the second window before its name is compared, because the
        // first window may have a filter field of the same name.
        QTRY_VERIFY(second->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("document-filter-field"));
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(KeyboardAndContrastTests)
#include "KeyboardAndContrastTests.moc"
