/*
 * Exercises the shared widget helpers on real Qt widgets and reads the outcome back through public
 * state: geometry, fonts, palettes, rendered pixels and the dynamic properties "symbol", "tone"
 * and "textStyle" that the helpers leave on a widget. Qt Test calls the private slots one by one;
 * a slot with a _data twin runs once per row of the table the twin fills, fetching the cells by
 * column name. The icon theme belongs to the whole process, so tests that switch it reset it
 * through a scope guard for the tests that follow. Widgets are built afresh in each test, children
 * being owned by a parent on the stack.
 */
#include "WindowFixture.h"

#include "Widgets/ApplicationStyle.h"
#include "Widgets/ContentUnavailablePanel.h"
#include "Widgets/Dividers.h"
#include "Widgets/Labels.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/ReadableErrorLabel.h"
#include "Widgets/SheetButtons.h"
#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"
#include "Widgets/Appearance.h"

#include <QAction>
#include <QDialog>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <vector>

using namespace tamrel::app;
using namespace tamrel::app::ui;

// Test tables store their cells by meta type, so the types used as columns are declared here. The
// macro has to stand at global scope, outside any namespace, which is why the names are written in
// full despite the using directives above.
Q_DECLARE_METATYPE(tamrel::app::ui::Tone)
Q_DECLARE_METATYPE(tamrel::app::ui::TextStyle)
Q_DECLARE_METATYPE(tamrel::app::ui::LabelOptions)

namespace {

// Searches all descendants, not just direct children, and compares the whole text exactly, so
// finding a label also proves that its text was stored unaltered. With duplicates the first match
// wins. The result is null when nothing matches, so callers check it with QVERIFY before using it.
QLabel* childLabel(const QWidget& parent, const QString& text) {
    for (QLabel* label : parent.findChildren<QLabel*>()) {
        if (label->text() == text) return label;
    }
    return nullptr;
}

// Fusion, noting the palette of every push-button panel it draws.
class PanelPaletteRecorder : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the style handed to it, so the Fusion instance lives and dies
    // with the recorder.
    PanelPaletteRecorder() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    // Notes the key first and then lets Fusion draw as usual, so recording does not change the
    // picture. A palette's cache key identifies the shared instance: copies of one palette report
    // the same key, while two palettes built separately differ even if their colours are equal.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelButtonCommand) drawn.push_back(option->palette.cacheKey());
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    // Mutable because drawPrimitive is const in QStyle's interface. Keys pile up in drawing order
    // over all widgets using the style, so a test clears the list before the drawing it wants to
    // look at.
    mutable std::vector<qint64> drawn;
};

}  // namespace

class SharedWidgetsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test recognises this name and runs it once, before the first test. The application object
    // exists by then, since QTEST_MAIN creates it first.
    void initTestCase() { testing::prepareWindowTests(); }

    // --- Plain labels -------------------------------------------------------------

    void plainLabelAppliesOnlyTheOptionsGiven_data() {
        // An empty string in the objectName, textStyle or tone column means "not set": toString()
        // on a property that was never set is empty as well, so one comparison serves both cases.
        // Column names have to match the QFETCH names below exactly.
        QTest::addColumn<ui::LabelOptions>("options");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("textStyle");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<bool>("wordWrap");
        QTest::addColumn<bool>("selectable");
        QTest::addColumn<bool>("bold");
        QTest::newRow("defaults") << LabelOptions{} << QString() << QString() << QString() << false << false << false;
        QTest::newRow("identifier") << LabelOptions{.identifier = "the-label"} << "the-label" << QString() << QString()
                                    << false << false << false;
        QTest::newRow("caption, secondary")
            << LabelOptions{.style = TextStyle::Caption, .tone = Tone::Secondary} << QString() << "caption"
            << "secondary" << false << false << false;
        // No weight is given here, yet bold is expected: the title style brings its own.
        QTest::newRow("title") << LabelOptions{.style = TextStyle::Title} << QString() << "title" << QString() << false
                               << false << true;
        // The reverse of the title row: a weight given alone makes the font bold without recording
        // any text style.
        QTest::newRow("bold body") << LabelOptions{.weight = QFont::Bold} << QString() << QString() << QString()
                                   << false << false << true;
        QTest::newRow("wrapped, selectable") << LabelOptions{.wordWrap = true, .selectable = true} << QString()
                                             << QString() << QString() << true << true << false;
        // The section caption is demi-bold, which is lighter than QFont::Bold, so the bold column
        // is false for it. Its exact weight is checked in a test of its own.
        QTest::newRow("section caption") << ui::sectionCaption << QString() << "caption"
                                         << "secondary" << false << false << false;
    }

    // Puts every row through both overloads of plainLabel, with a text and without one, so that an
    // option honoured by one overload and dropped by the other shows up.
    void plainLabelAppliesOnlyTheOptionsGiven() {
        QFETCH(ui::LabelOptions, options);
        QFETCH(QString, objectName);
        QFETCH(QString, textStyle);
        QFETCH(QString, tone);
        QFETCH(bool, wordWrap);
        QFETCH(bool, selectable);
        QFETCH(bool, bold);
        QWidget parent;
        // Data shows as typed: markup stays text.
        const QString text = "<b>a & b</b>";
        QLabel* label = plainLabel(text, &parent, options);
        QCOMPARE(label->parent(), &parent);
        QCOMPARE(label->text(), text);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->objectName(), objectName);
        QCOMPARE(label->property("textStyle").toString(), textStyle);
        QCOMPARE(label->property("tone").toString(), tone);
        QCOMPARE(label->wordWrap(), wordWrap);
        QCOMPARE(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse), selectable);
        QCOMPARE(label->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard), selectable);
        // A threshold rather than an equality, so any weight from Bold upwards counts as bold and
        // demi-bold does not.
        QCOMPARE(label->font().weight() >= QFont::Bold, bold);
        // The expected colour is worked out from the parent's palette, because the label's own
        // palette already carries the tone and would be the wrong starting point.
        if (tone == "secondary") {
            QCOMPARE(label->palette().color(QPalette::WindowText), toneColor(Tone::Secondary, parent.palette()));
        }
        // The overload without a text still has to set the format and the identifier, since
        // callers fill such a label in later and data must then show as typed.
        QLabel* empty = plainLabel(&parent, options);
        QVERIFY(empty->text().isEmpty());
        QCOMPARE(empty->textFormat(), Qt::PlainText);
        QCOMPARE(empty->objectName(), objectName);
    }

    // The two option sets differ in weight only: the same text under both has to come out at the
    // same point size, so that a section heading lines up with the captions around it.
    void sectionCaptionIsDemiBoldOverTheCaptionFont() {
        QWidget parent;
        QLabel* caption = plainLabel("Input", &parent, ui::secondaryCaption);
        QLabel* section = plainLabel("Input", &parent, ui::sectionCaption);
        QCOMPARE(section->font().weight(), QFont::DemiBold);
        QCOMPARE(section->font().pointSizeF(), caption->font().pointSizeF());
        QCOMPARE(caption->font().weight(), QFont::Normal);
    }

    void settingTheSameTextLeavesTheWidgetAlone() {
        // A refresh with the text already shown keeps the cursor where the user put it.
        QLineEdit edit("users/ada");
        // QLineEdit::setText moves the cursor to the end. Had "users/ada" been written again, the
        // cursor would stand at 9 rather than at the 2 set here.
        edit.setCursorPosition(2);
        setTextIfChanged(&edit, "users/ada");
        QCOMPARE(edit.cursorPosition(), 2);
        setTextIfChanged(&edit, "users/bob");
        QCOMPARE(edit.text(), QString("users/bob"));

        QWidget parent;
        // A label accepts a selection only if its text is selectable, hence the option. Selecting
        // 8 characters from 0 covers "projects" and stops before the slash.
        QLabel* label = plainLabel("projects/p", &parent, {.selectable = true});
        label->setSelection(0, 8);
        setTextIfChanged(label, "projects/p");
        QCOMPARE(label->selectedText(), QString("projects"));
        setTextIfChanged(label, "projects/q");
        QCOMPARE(label->text(), QString("projects/q"));
    }

    // Checks the structure the helper returns as well as the look: the row holds the symbol first
    // and the column of titles second, and the title and subtitle pointers are the very widgets in
    // that column. Both texts contain characters that markup or mnemonics would treat specially.
    void sheetHeaderLaysOutSymbolTitleAndSubtitle() {
        QWidget sheet;
        const SheetHeader header = sheetHeader({.symbol = "doc.badge.plus",
                                                .title = "Create <Document>",
                                                .titleIdentifier = "sheet-title",
                                                .subtitle = "Prepare & review",
                                                .subtitleIdentifier = "sheet-subtitle",
                                                .titleSpacing = 3},
                                               &sheet);
        // Adding the row to the sheet's layout makes that layout its parent, so the row and the
        // titles layout nested in it are destroyed with the sheet. The labels are children of the
        // sheet already.
        auto* layout = new QVBoxLayout(&sheet);
        layout->addLayout(header.row);
        QCOMPARE(header.row->count(), 2);
        auto* symbol = qobject_cast<QLabel*>(header.row->itemAt(0)->widget());
        QVERIFY(symbol);
        QCOMPARE(symbol->property("symbol").toString(), QString("doc.badge.plus"));
        // Aligned to the top, the symbol stays beside the title's first line when wrapped text
        // makes the row taller; without an alignment it would be centred on the whole block.
        QCOMPARE(header.row->itemAt(0)->alignment(), Qt::AlignTop);
        QCOMPARE(header.row->itemAt(1)->layout(), header.titles);
        QCOMPARE(header.titles->spacing(), 3);
        QCOMPARE(header.titles->itemAt(0)->widget(), header.title);
        QCOMPARE(header.titles->itemAt(1)->widget(), header.subtitle);
        for (QLabel* label : {header.title, header.subtitle}) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY(label->wordWrap());
            QCOMPARE(label->parentWidget(), &sheet);
        }
        QCOMPARE(header.title->text(), QString("Create <Document>"));
        QCOMPARE(header.title->objectName(), QString("sheet-title"));
        QCOMPARE(header.title->property("textStyle").toString(), QString("title"));
        QCOMPARE(header.subtitle->text(), QString("Prepare & review"));
        QCOMPARE(header.subtitle->objectName(), QString("sheet-subtitle"));
        QCOMPARE(header.subtitle->property("tone").toString(), QString("secondary"));
        // isValid() tells a property that was never set from one set to an empty string, which
        // toString() cannot. The subtitle gets a tone but no text style.
        QVERIFY(!header.subtitle->property("textStyle").isValid());
    }

    void targetLabelShowsDataInAtMostTwoLines() {
        QWidget sheet;
        const TargetLine line = targetLine("sheet-target", &sheet);
        // Placed as a sheet places it, so the sheet owns the row.
        auto* layout = new QVBoxLayout(&sheet);
        layout->addLayout(line.row);
        QLabel* target = line.target;
        QCOMPARE(target->objectName(), QString("sheet-target"));
        QCOMPARE(target->textFormat(), Qt::PlainText);
        QVERIFY(target->wordWrap());
        QCOMPARE(target->property("textStyle").toString(), QString("monospaced"));
        QCOMPARE(target->property("tone").toString(), QString("secondary"));
        // Two lines plus 2 pixels of slack, measured with the label's own monospaced font: at a
        // line spacing of 15 the limit is 32. The metrics have to be read after the style is
        // applied, as here, or the limit would belong to another font.
        QCOMPARE(target->maximumHeight(), 2 * target->fontMetrics().lineSpacing() + 2);
        QCOMPARE(line.row->count(), 2);
        auto* scope = qobject_cast<QLabel*>(line.row->itemAt(0)->widget());
        QVERIFY(scope);
        QCOMPARE(scope->property("symbol").toString(), QString("scope"));
        QCOMPARE(line.row->itemAt(1)->widget(), target);
    }

    // --- Dividers and sheet buttons -----------------------------------------------

    void dividersRunTheirWay_data() {
        // The shape travels as an int, so the checks cast frameShape() to int as well.
        QTest::addColumn<Qt::Orientation>("orientation");
        QTest::addColumn<int>("shape");
        QTest::newRow("across") << Qt::Horizontal << int(QFrame::HLine);
        QTest::newRow("down") << Qt::Vertical << int(QFrame::VLine);
    }

    void dividersRunTheirWay() {
        QFETCH(Qt::Orientation, orientation);
        QFETCH(int, shape);
        QWidget parent;
        // Two kinds of line are compared for each orientation: the divider is sunken, while the
        // hairline is plain, takes its colour from the palette's Mid role and is held to one
        // pixel.
        QFrame* sunken = divider(orientation, &parent);
        QCOMPARE(int(sunken->frameShape()), shape);
        QCOMPARE(sunken->frameShadow(), QFrame::Sunken);
        QFrame* line = hairline(orientation, &parent);
        QCOMPARE(int(line->frameShape()), shape);
        QCOMPARE(line->frameShadow(), QFrame::Plain);
        QCOMPARE(line->foregroundRole(), QPalette::Mid);
        // Only the thickness is pinned. QWIDGETSIZE_MAX is Qt's default maximum, so along its
        // length the hairline still stretches with the layout it is put in.
        if (orientation == Qt::Horizontal) {
            QCOMPARE(line->minimumHeight(), 1);
            QCOMPARE(line->maximumHeight(), 1);
            QCOMPARE(line->maximumWidth(), QWIDGETSIZE_MAX);
        } else {
            QCOMPARE(line->minimumWidth(), 1);
            QCOMPARE(line->maximumWidth(), 1);
            QCOMPARE(line->maximumHeight(), QWIDGETSIZE_MAX);
        }
    }

    // In a QDialog push buttons are auto-default unless told otherwise, and Return pressed in a
    // line edit goes on to the dialog, which then clicks such a button. sheetButton has to turn
    // that off, or finishing an entry with Return would press Close.
    void returnInAFieldNeverClicksASheetButton() {
        QDialog sheet;
        auto* layout = new QVBoxLayout(&sheet);
        auto* field = new QLineEdit(&sheet);
        layout->addWidget(field);
        QPushButton* close = sheetButton("Close", "sheet-close", &sheet);
        layout->addWidget(close);
        QCOMPARE(close->objectName(), QString("sheet-close"));
        QVERIFY(!close->autoDefault());
        // An empty identifier leaves the button without an object name.
        QVERIFY(sheetButton("Cancel", QString(), &sheet)->objectName().isEmpty());
        QSignalSpy clicks(close, &QPushButton::clicked);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        sheet.activateWindow();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(clicks.count(), 0);
        // The click count covers the Close button alone; a sheet still on screen shows that Return
        // did not dismiss it by some other way either.
        QVERIFY(sheet.isVisible());
    }

    // --- Symbols ------------------------------------------------------------------

    void theStyleDrawsFusionsOwnIcons() {
        // A plain Fusion style serves as the reference. ApplicationStyle has to give the same
        // icons, compared by sizes and by pixels, for normal and disabled states alike.
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        ApplicationStyle style;
        QStyleOption rightToLeft;
        rightToLeft.direction = Qt::RightToLeft;
        // The extension buttons' icons (made when first drawn), in both
        // directions, and one icon the style passes straight on.
        for (const auto icon : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton,
                                QStyle::SP_DialogCloseButton}) {
            // The casts give both entries one type; without them the braced list mixes nullptr
            // with a pointer and its type cannot be deduced. The null entry stands for callers
            // that ask for an icon without an option.
            for (const QStyleOption* option : {static_cast<const QStyleOption*>(nullptr), static_cast<const QStyleOption*>(&rightToLeft)}) {
                const QIcon expected = fusion->standardIcon(icon, option);
                const QIcon made = style.standardIcon(icon, option);
                // Keeps the comparison from passing on two null icons.
                QVERIFY(!expected.isNull());
                QCOMPARE(made.isNull(), expected.isNull());
                QCOMPARE(made.availableSizes(), expected.availableSizes());
                // An icon answers a requested size with the nearest it can offer. actualSize shows
                // which one was picked and the image shows its pixels, so both are compared at
                // several sizes.
                for (const int size : {8, 16, 32}) {
                    QCOMPARE(made.actualSize(QSize(size, size)), expected.actualSize(QSize(size, size)));
                    QCOMPARE(made.pixmap(size).toImage(), expected.pixmap(size).toImage());
                    QCOMPARE(made.pixmap(size, QIcon::Disabled).toImage(), expected.pixmap(size, QIcon::Disabled).toImage());
                }
            }
        }
        // A tool bar's extension button shows it, from the application's style.
        QToolBar bar;
        // QToolBar creates this button itself and gives it an internal name. Should Qt rename it,
        // findChild returns null and the test stops at the check below instead of following a null
        // pointer.
        auto* extension = bar.findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY(extension);
        QCOMPARE(extension->icon().pixmap(16).toImage(),
                 fusion->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(16).toImage());
    }

    // A text field's outline stands out from a card of the field's own
    // colour (the query builder's condition cards) on either palette.
    void textFieldsShowTheirFrameOnEitherPalette() {
        // The card is filled with the Base colour, the same as the inside of the field, so nothing
        // but the frame can make the field visible. The palette is set on the card and the field
        // inherits it.
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            QWidget card;
            card.setPalette(schemePalette(scheme));
            card.setAutoFillBackground(true);
            card.setBackgroundRole(QPalette::Base);
            card.resize(240, 60);
            auto* field = new QLineEdit(&card);
            field->setGeometry(20, 15, 200, 28);
            const QImage drawn = card.grab().toImage();
            const QColor background = schemePalette(scheme).color(QPalette::Base);
            // The leftmost column of the field, halfway down: x is the field's own 20, and y is 15
            // plus half of its height of 28, which makes 29. That point is on the left edge, away
            // from the corners and from the text.
            const QColor edge = drawn.pixelColor(20, 15 + 14);
            // Lightness runs from 0 to 255. On a base of 255, for example, the edge has to be 230
            // or darker; the absolute value lets the edge be lighter than the base on the dark
            // palette.
            QVERIFY2(std::abs(edge.lightness() - background.lightness()) >= 25,
                     qPrintable(QString("%1: edge %2 on %3")
                                    .arg(scheme == ColorScheme::dark ? "dark" : "light", edge.name(), background.name())));
        }
    }

    void everyRegisteredSymbolHasAThemeIcon() {
        const QStringList symbols = registeredSymbols();
        // Without a lower bound an empty registry would pass, as the loop below would have nothing
        // to check.
        QVERIFY(symbols.size() > 50);
        for (const QString& symbol : symbols) {
            const QIcon icon = symbolIcon(symbol);
            QVERIFY2(!icon.isNull(), qPrintable(symbol + " -> " + themeIconName(symbol)));
            // An icon that is not null can still yield no picture at a given size, so it is
            // rendered too.
            QVERIFY2(!icon.pixmap(16, 16).isNull(), qPrintable(symbol));
        }
    }

    void setSymbolRecordsTheName_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("hasIcon");
        QTest::newRow("registered") << "trash" << true;
        // An unregistered name is still recorded in the property, but gives no icon and does not
        // fail.
        QTest::newRow("unregistered") << "no.such.symbol" << false;
    }

    // Covers the three overloads of setSymbol. Buttons and actions get an icon at once, while a
    // label gets a fixed picture of the given size, which is put off until the label is polished.
    void setSymbolRecordsTheName() {
        QFETCH(QString, symbol);
        QFETCH(bool, hasIcon);
        QPushButton button;
        QAction action(nullptr);
        QLabel label;
        setSymbol(&button, symbol);
        setSymbol(&action, symbol);
        setSymbol(&label, symbol, 24);
        QCOMPARE(button.property("symbol").toString(), symbol);
        QCOMPARE(action.property("symbol").toString(), symbol);
        QCOMPARE(label.property("symbol").toString(), symbol);
        QCOMPARE(!button.icon().isNull(), hasIcon);
        QCOMPARE(!action.icon().isNull(), hasIcon);
        // A label draws its picture once polished, before it is first laid out.
        QVERIFY(label.pixmap().isNull());
        label.ensurePolished();
        QCOMPARE(!label.pixmap().isNull(), hasIcon);
        // Measured in device-independent units, so the check also holds on a scaled screen, where
        // a picture 24 units wide has more pixels than that.
        if (hasIcon) QCOMPARE(label.pixmap().deviceIndependentSize().toSize(), QSize(24, 24));
        // Once polished, another symbol is drawn at once.
        setSymbol(&label, "trash", 16);
        // In the unregistered row this also covers a label that was polished without any picture
        // and is then given a symbol that has one.
        QCOMPARE(label.pixmap().deviceIndependentSize().toSize(), QSize(16, 16));
    }

    // A label's picture is drawn on polishing, so polishing has to come before the layout asks for
    // its size, or the label would get the size of an empty one. With no margins the label fills
    // the row's height, and the stretch takes the spare width, leaving 24 by 24.
    void symbolLabelsAreSizedBeforeTheirFirstLayout() {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(&window);
        setSymbol(label, "trash", 24);
        layout->addWidget(label);
        layout->addStretch(1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(label->size(), QSize(24, 24));
    }

    // A QLabel holds either a text or a picture. Polishing therefore has to leave a label without
    // an icon untouched, or the text set between setSymbol and ensurePolished would be lost. The
    // order of the calls is the point of this test.
    void aLabelWithoutASymbolKeepsTheTextGivenInstead() {
        QLabel label;
        setSymbol(&label, "no.such.symbol", 16);
        label.setText("Active");
        label.ensurePolished();
        QCOMPARE(label.text(), QString("Active"));
        QVERIFY(label.pixmap().isNull());
    }

    // A symbol's icon is looked up when first used, and then is the theme's
    // icon in every respect.
    void symbolIconsAreTheThemesIcons() {
        for (const QString symbol : {"trash", "person.2", "sidebar.right", "checkmark.circle.fill"}) {
            const QIcon expected = QIcon::fromTheme(themeIconName(symbol));
            const QIcon made = symbolIcon(symbol);
            // Makes sure the installed theme has the icon; the comparisons that follow would hold
            // trivially between two null icons.
            QVERIFY(!expected.isNull());
            QCOMPARE(made.isNull(), expected.isNull());
            QCOMPARE(made.name(), expected.name());
            QCOMPARE(made.availableSizes(), expected.availableSizes());
            for (const int size : {12, 16, 24, 38}) {
                QCOMPARE(made.actualSize(QSize(size, size)), expected.actualSize(QSize(size, size)));
                QCOMPARE(made.pixmap(size).toImage(), expected.pixmap(size).toImage());
                QCOMPARE(made.pixmap(size, QIcon::Disabled).toImage(), expected.pixmap(size, QIcon::Disabled).toImage());
                // On a high-resolution screen, from the same file.
                for (const qreal ratio : {1.5, 2.0}) {
                    // The size is in logical units: 16 at a ratio of 1.5 asks for 24 device
                    // pixels, and at 2.0 for 32. The ratio noted on the pixmap is compared too,
                    // because it decides how large the picture appears.
                    const QPixmap high = made.pixmap(QSize(size, size), ratio);
                    QCOMPARE(high.toImage(), expected.pixmap(QSize(size, size), ratio).toImage());
                    QCOMPARE(high.devicePixelRatio(), expected.pixmap(QSize(size, size), ratio).devicePixelRatio());
                }
            }
            // Drawn through a painter, as a button draws it.
            QImage drawnMade(40, 40, QImage::Format_ARGB32_Premultiplied);
            QImage drawnExpected(40, 40, QImage::Format_ARGB32_Premultiplied);
            for (auto [image, icon] : {std::pair{&drawnMade, &made}, std::pair{&drawnExpected, &expected}}) {
                // At a ratio of 2 the 40-pixel image measures 20 logical units, so the 16-unit
                // rectangle at (2, 2) leaves a margin of 2 all round. The ratio is set before the
                // painter opens, and the fill is needed because a new QImage holds undefined
                // pixels, which would make the comparison meaningless.
                image->setDevicePixelRatio(2.0);
                image->fill(Qt::transparent);
                QPainter painter(image);
                icon->paint(&painter, QRect(2, 2, 16, 16));
            }
            QCOMPARE(drawnMade, drawnExpected);
        }
        // An unknown name gives a null icon rather than a substitute picture.
        QVERIFY(symbolIcon("no.such.symbol").isNull());
        // Every use of one symbol shares one icon.
        QCOMPARE(symbolIcon("trash").cacheKey(), symbolIcon("trash").cacheKey());
    }

    void iconThemeFallsBackToBreezeOnlyWithoutADesktopTheme_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // An empty name and "hicolor", the bare fallback of the icon theme standard, both count as
        // having no desktop theme. Any other name, Adwaita here, is kept.
        QTest::newRow("none") << ""
                              << "breeze";
        QTest::newRow("bare hicolor") << "hicolor"
                                      << "breeze";
        QTest::newRow("desktop theme") << "Adwaita"
                                       << "Adwaita";
    }

    void iconThemeFallsBackToBreezeOnlyWithoutADesktopTheme() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        // Set up before the theme is touched. A failing QCOMPARE returns from the function at
        // once, and the guard still puts Breeze back, so one failure does not spread to later
        // tests.
        auto restore = qScopeGuard([] { QIcon::setThemeName("breeze"); });
        QIcon::setThemeName(before);
        installIconTheme();
        QCOMPARE(QIcon::themeName(), after);
        // The search path is expected in every row, also when the desktop's own theme is kept.
        QVERIFY(QIcon::themeSearchPaths().contains("/usr/share/icons"));
    }

    void iconThemeFollowsThePalette_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("after");
        // The rows cover both directions and the cases where the theme already fits, which must
        // not change it.
        QTest::newRow("breeze on a dark window") << "breeze" << true << "breeze-dark";
        QTest::newRow("breeze on a light window") << "breeze" << false << "breeze";
        QTest::newRow("dark variant on a light window") << "breeze-dark" << false << "breeze";
        QTest::newRow("dark variant on a dark window") << "breeze-dark" << true << "breeze-dark";
        // No dark variant of it is installed: the desktop's theme is kept.
        QTest::newRow("theme without a variant") << "Adwaita" << true << "Adwaita";
    }

    void iconThemeFollowsThePalette() {
        QFETCH(QString, before);
        QFETCH(bool, dark);
        QFETCH(QString, after);
        auto restore = qScopeGuard([] { QIcon::setThemeName("breeze"); });
        QIcon::setThemeName(before);
        const QPalette palette = schemePalette(dark ? ColorScheme::dark : ColorScheme::light);
        // The function is given only the palette, yet a dark one yields "breeze-dark" or "Adwaita"
        // depending on the row, so its answer rests on the theme in force. It is therefore asked
        // before followPaletteWithIcons, which applies the result and changes that theme.
        QCOMPARE(iconThemeForPalette(palette), after);
        followPaletteWithIcons(palette);
        QCOMPARE(QIcon::themeName(), after);
    }

    void everySymbolReadsOnTheDarkPalette() {
        auto restore = qScopeGuard([] { followPaletteWithIcons(schemePalette(ColorScheme::light)); });
        followPaletteWithIcons(schemePalette(ColorScheme::dark));
        // Confirms that the switch took place; otherwise the loop would check the light icons a
        // second time.
        QCOMPARE(QIcon::themeName(), QString("breeze-dark"));
        for (const QString& symbol : registeredSymbols()) {
            QVERIFY2(!symbolIcon(symbol).pixmap(16, 16).isNull(), qPrintable(symbol));
        }
    }

    // A text field's clear button (the find bar's, the filters') stands out
    // from the field on either palette, the one it was made under or not.
    void theClearButtonReadsOnEitherPalette() {
        auto restore = qScopeGuard([] { followPaletteWithIcons(schemePalette(ColorScheme::light)); });
        // Declared before the field so that it outlives it: QWidget::setStyle does not take
        // ownership. The style is also in place before the clear button is enabled, so the
        // button's icon can come from it.
        ApplicationStyle style;
        QLineEdit field;
        field.setStyle(&style);
        field.setClearButtonEnabled(true);
        // Qt's internal name for the action, which exists only once the clear button is enabled.
        auto* clear = field.findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"));
        QVERIFY(clear);
        // One and the same action is read under both palettes, without making the button again, so
        // its icon has to follow each switch by itself.
        for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
            const QPalette palette = schemePalette(scheme);
            followPaletteWithIcons(palette);
            // The lightness the symbol's strokes take most, against the field.
            const QImage drawn = clear->icon().pixmap(16, 16).toImage();
            QVERIFY(!drawn.isNull());
            // The bounds start crossed, so the first solid pixel sets both. A picture with no
            // solid pixel leaves 0 for the dark palette and 255 for the light one, values close to
            // the field's own colour, and so fails the contrast check instead of passing it.
            int darkest = 255;
            int lightest = 0;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    const QColor pixel = drawn.pixelColor(x, y);
                    // Skips see-through pixels and the soft edges of strokes, whose colour alone
                    // says little about how they look over the field.
                    if (pixel.alpha() < 200) continue;
                    darkest = std::min(darkest, pixel.lightness());
                    lightest = std::max(lightest, pixel.lightness());
                }
            }
            const int base = palette.color(QPalette::Base).lightness();
            // Strokes should be light on a dark field and dark on a light one, so the matching
            // extreme is taken. With a base of 30, for instance, the lightest stroke has to reach
            // 130.
            const int stroke = scheme == ColorScheme::dark ? lightest : darkest;
            QVERIFY2(std::abs(stroke - base) >= 100, qPrintable(QString("%1: strokes %2 on %3")
                                                                    .arg(scheme == ColorScheme::dark ? "dark" : "light")
                                                                    .arg(stroke)
                                                                    .arg(base)));
        }
    }

    // Fusion keeps a button's drawing in Qt's pixmap cache under its
    // palette's instance. A toned button has a palette of its own, made anew
    // with each sheet: buttons of one tone in two sheets must draw with one
    // palette, or every sheet opened leaves its images in the cache for good.
    void buttonsOfOneToneInTwoSheetsDrawWithOnePalette() {
        // Created with plain new because setBaseStyle hands it over to the style. The pointer
        // stays usable for as long as the style lives, which is longer than either window.
        auto* panels = new PanelPaletteRecorder;
        ApplicationStyle style;
        style.setBaseStyle(panels);
        std::vector<qint64> own;
        std::vector<qint64> drawnWith;
        for (int sheet = 0; sheet < 2; ++sheet) {
            QWidget window;
            QPushButton* discard = sheetButton("Discard All", QString(), &window);
            setTone(discard, Tone::Red);
            discard->setStyle(&style);
            discard->resize(120, 30);
            // Cleared after the button is fully set up, so that the list holds only what the grab
            // below draws. grab() renders the button without its window being shown.
            panels->drawn.clear();
            discard->grab();
            QVERIFY(!panels->drawn.empty());
            own.push_back(discard->palette().cacheKey());
            drawnWith.push_back(panels->drawn.back());
        }
        // The premise of the test: each button does have a palette of its own. If the two shared
        // one, the comparison below would hold without the style doing anything.
        QVERIFY(own[0] != own[1]);
        QCOMPARE(drawnWith[0], drawnWith[1]);
    }

    void symbolLabelsAreDrawnAgainFromTheNewIconTheme() {
        auto restore = qScopeGuard([] { followPaletteWithIcons(schemePalette(ColorScheme::light)); });
        QLabel label;
        setSymbol(&label, "person.2", 16);
        label.ensurePolished();
        // A label not polished yet draws from the theme in use when it is.
        QLabel later;
        setSymbol(&later, "person.2", 16);
        QPushButton button;
        setSymbol(&button, "person.2");
        // Both pictures are kept from the light theme, to compare with after switching there and
        // back.
        const QImage light = label.pixmap().toImage();
        const QImage lightButton = button.icon().pixmap(16, 16).toImage();

        followPaletteWithIcons(schemePalette(ColorScheme::dark));
        const QImage dark = symbolIcon("person.2").pixmap(16, 16).toImage();
        // The symbol has to look different in the two themes, or the checks that follow could not
        // tell a redrawn label from an old one. The label is not touched after the switch: the
        // change of theme alone has to redraw it.
        QVERIFY(dark != light);
        QCOMPARE(label.pixmap().toImage(), dark);
        later.ensurePolished();
        QCOMPARE(later.pixmap().toImage(), dark);
        // A button's icon looks its theme up as it is drawn.
        QCOMPARE(button.icon().pixmap(16, 16).toImage(), dark);

        followPaletteWithIcons(schemePalette(ColorScheme::light));
        QCOMPARE(label.pixmap().toImage(), light);
        QCOMPARE(button.icon().pixmap(16, 16).toImage(), lightButton);
        // Redrawing works from the recorded name, which has to survive both switches.
        QCOMPARE(label.property("symbol").toString(), QString("person.2"));
    }

    // --- Style sheets over the palette ---------------------------------------------

    void styleSheetedWidgetsFollowTheirWindowsPalette() {
        const QPalette light = schemePalette(ColorScheme::light);
        const QPalette dark = schemePalette(ColorScheme::dark);
        QWidget window;
        window.setPalette(light);
        auto* layout = new QVBoxLayout(&window);
        auto* button = new QPushButton("Leave", &window);
        // The bold font is set before the style sheet, to show that keeping the sheet in step with
        // the palette does not drop a font the widget was given earlier.
        QFont bold = button->font();
        bold.setBold(true);
        button->setFont(bold);
        setStyleSheetFollowingPalette(button, QStringLiteral("QPushButton { border: none; padding: 0; }"));
        // The button has a layout and a toned label inside, because the palette has to get through
        // the styled button to its children, and the label's tone has to be worked out from the
        // new palette.
        auto* row = new QVBoxLayout(button);
        auto* caption = new QLabel("3", button);
        setTone(caption, Tone::Secondary);
        row->addWidget(caption);
        layout->addWidget(button);
        auto* plain = new QPushButton("Plain", &window);
        layout->addWidget(plain);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Starts with a change from the light palette set above, goes back, and ends on dark. The
        // label added after the loop relies on that last value.
        for (const QPalette& palette : {dark, light, dark}) {
            window.setPalette(palette);
            // Lets posted events run before the palettes are read, so an update that is queued
            // rather than immediate is seen too.
            QCoreApplication::processEvents();
            const QColor text = palette.color(QPalette::ButtonText);
            // The button with a sheet reads as the one without.
            QCOMPARE(plain->palette().color(QPalette::ButtonText), text);
            QCOMPARE(button->palette().color(QPalette::ButtonText), text);
            QCOMPARE(button->palette().color(QPalette::Window), palette.color(QPalette::Window));
            QCOMPARE(caption->palette().color(QPalette::WindowText), toneColor(Tone::Secondary, palette));
            QVERIFY(button->font().bold());
            QCOMPARE(button->styleSheet(), QString("QPushButton { border: none; padding: 0; }"));
        }

        // A widget put inside later takes the palette too.
        auto* later = new QLabel("later", button);
        row->addWidget(later);
        later->show();
        QCoreApplication::processEvents();
        QCOMPARE(later->palette().color(QPalette::WindowText), dark.color(QPalette::WindowText));
    }

    // Covers the overload that takes a function instead of a fixed sheet. The function has to be
    // called again with each new palette, since the colour it writes into the sheet is plain text
    // and cannot change by itself.
    void styleSheetBuiltFromThePaletteIsBuiltAgain() {
        QWidget window;
        window.setPalette(schemePalette(ColorScheme::light));
        auto* badge = new QLabel("1", &window);
        badge->setAutoFillBackground(true);
        setStyleSheetFollowingPalette(badge, [](const QPalette& palette) {
            return QStringLiteral("QLabel { color: white; background: %1; }")
                .arg(toneColor(Tone::Accent, palette).name());
        });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window starts out light, so dark comes first to make both steps real changes.
        for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
            const QPalette palette = schemePalette(scheme);
            window.setPalette(palette);
            QCoreApplication::processEvents();
            const QString accent = toneColor(Tone::Accent, palette).name();
            QVERIFY2(badge->styleSheet().contains(accent), qPrintable(badge->styleSheet()));
            // The colours the sheet names win over the palette's.
            QCOMPARE(badge->palette().color(QPalette::WindowText), QColor(Qt::white));
            // A point just inside the corner, clear of the digit, shows the background as painted
            // and not only as written in the sheet.
            QCOMPARE(badge->grab().toImage().pixelColor(1, 1).name(), accent);
        }
    }

    // --- Tones and text styles ----------------------------------------------------

    void tonesFollowTheAppearance_data() {
        // Shared with the disabled-button test below, so a row added here runs in both. Primary is
        // left out because it behaves differently when disabled, and is checked there separately.
        QTest::addColumn<Tone>("tone");
        QTest::addColumn<QString>("name");
        QTest::newRow("secondary") << Tone::Secondary << "secondary";
        QTest::newRow("red") << Tone::Red << "red";
        QTest::newRow("orange") << Tone::Orange << "orange";
        QTest::newRow("green") << Tone::Green << "green";
        QTest::newRow("blue") << Tone::Blue << "blue";
        QTest::newRow("purple") << Tone::Purple << "purple";
        QTest::newRow("yellow") << Tone::Yellow << "yellow";
        QTest::newRow("accent") << Tone::Accent << "accent";
    }

    void tonesFollowTheAppearance() {
        QFETCH(Tone, tone);
        QFETCH(QString, name);
        const QPalette light = schemePalette(ColorScheme::light);
        const QPalette dark = schemePalette(ColorScheme::dark);
        QWidget window;
        window.setPalette(light);
        auto* label = new QLabel("text", &window);
        setTone(label, tone);
        QCOMPARE(label->property("tone").toString(), name);
        QCOMPARE(label->palette().color(QPalette::WindowText), toneColor(tone, light));
        // The window turns dark: the tone takes its dark variant.
        window.setPalette(dark);
        // Read straight after setPalette with no event processing in between, so the tone has to
        // be worked out again during the palette change itself.
        QCOMPARE(label->palette().color(QPalette::WindowText), toneColor(tone, dark));
        QCOMPARE(label->palette().color(QPalette::Text), toneColor(tone, dark));
        // The rest of the palette is still the window's.
        QCOMPARE(label->palette().color(QPalette::Window), dark.color(QPalette::Window));
        // Dark variants are lighter than the light ones, which stay readable on white.
        if (tone != Tone::Secondary && tone != Tone::Accent) {
            QVERIFY(toneColor(tone, dark).lightness() > toneColor(tone, light).lightness());
        }
    }

    // A toned button that cannot be pressed is drawn as a disabled one, in
    // either appearance; the primary tone (text colour) stays, as the
    // context bar's open collection needs.
    void aDisabledTonedButtonLooksDisabled_data() { tonesFollowTheAppearance_data(); }

    // A palette keeps separate colours for its Active and Disabled groups. The tone must colour
    // the Active group and leave the Disabled one as the window has it; a tone written to both
    // would make a disabled button look as if it could be pressed.
    void aDisabledTonedButtonLooksDisabled() {
        QFETCH(Tone, tone);
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            const QPalette palette = schemePalette(scheme);
            QWidget window;
            window.setPalette(palette);
            auto* button = new QPushButton("Clear History", &window);
            setTone(button, tone);
            button->setEnabled(false);
            QCOMPARE(button->palette().color(QPalette::Active, QPalette::ButtonText), toneColor(tone, palette));
            QCOMPARE(button->palette().color(QPalette::Disabled, QPalette::ButtonText),
                     palette.color(QPalette::Disabled, QPalette::ButtonText));
            // For the primary tone the rule is reversed: the disabled text takes the window's
            // normal text colour, so the button stays fully readable although it cannot be
            // clicked.
            auto* crumb = new QPushButton("users", &window);
            setTone(crumb, Tone::Primary);
            crumb->setEnabled(false);
            QCOMPARE(crumb->palette().color(QPalette::Disabled, QPalette::ButtonText),
                     palette.color(QPalette::WindowText));
        }
    }

    void settingAnotherToneReplacesTheFirst() {
        QWidget window;
        auto* label = new QLabel("text", &window);
        setTone(label, Tone::Red);
        setTone(label, Tone::Green);
        QCOMPARE(label->property("tone").toString(), QString("green"));
        // The palette changes after the second tone is set, because that is when a leftover of the
        // first could come back: only green may be worked out again.
        window.setPalette(schemePalette(ColorScheme::dark));
        QCOMPARE(label->palette().color(QPalette::WindowText),
                 toneColor(Tone::Green, schemePalette(ColorScheme::dark)));
    }

    void textStylesDoNotCompound_data() {
        QTest::addColumn<TextStyle>("style");
        QTest::addColumn<QString>("name");
        QTest::newRow("body") << TextStyle::Body << "body";
        QTest::newRow("callout") << TextStyle::Callout << "callout";
        QTest::newRow("caption") << TextStyle::Caption << "caption";
        QTest::newRow("headline") << TextStyle::Headline << "headline";
        QTest::newRow("title") << TextStyle::Title << "title";
        QTest::newRow("monospaced") << TextStyle::Monospaced << "monospaced";
    }

    // A style has to be computed from the original font, not from the current one. If a style took
    // a tenth off whatever size it found, a 10 point font would be 9 after one call and 8.1 after
    // two; here the second call must change nothing.
    void textStylesDoNotCompound() {
        QFETCH(TextStyle, style);
        QFETCH(QString, name);
        QLabel label("text");
        const QFont base = label.font();
        setTextStyle(&label, style);
        const QFont once = label.font();
        setTextStyle(&label, style);
        QCOMPARE(label.font(), once);
        QCOMPARE(label.property("textStyle").toString(), name);
        // Another style starts from the same base, not from the first style.
        setTextStyle(&label, TextStyle::Body);
        // Going back to Body restores the starting size, whichever style was set before. Only the
        // size is compared here.
        QCOMPARE(label.font().pointSizeF(), base.pointSizeF());
    }

    void textStylesDifferAsTheyShould() {
        const QFont base = QApplication::font();
        const QFont caption = textStyleFont(TextStyle::Caption, base);
        const QFont title = textStyleFont(TextStyle::Title, base);
        const QFont headline = textStyleFont(TextStyle::Headline, base);
        QVERIFY(caption.pointSizeF() < base.pointSizeF());
        QVERIFY(title.pointSizeF() > base.pointSizeF() && title.bold());
        QVERIFY(headline.bold());
        // Monospaced means every character advances alike, as drawn; whether
        // fontconfig marks the machine's monospace font as fixed-pitch (a
        // spacing entry some fonts lack) does not matter.
        const auto advancesAlike = [](const QFont& font) {
            // Compares a narrow character with a wide one twice, a letter pair and a full stop
            // with a capital; in a proportional font such pairs differ.
            const QFontMetricsF metrics(font);
            return metrics.horizontalAdvance(QChar('i')) == metrics.horizontalAdvance(QChar('W')) &&
                   metrics.horizontalAdvance(QChar('.')) == metrics.horizontalAdvance(QChar('M'));
        };
        const QFont monospaced = textStyleFont(TextStyle::Monospaced, base);
        QVERIFY(advancesAlike(monospaced));
        // Shows that the check can fail at all. It relies on the application's default font being
        // proportional.
        QVERIFY(!advancesAlike(base));
    }

    // --- Content-unavailable panel -------------------------------------------------

    void contentUnavailablePanelShowsItsTextsPlainly() {
        ContentUnavailablePanel panel("exclamationmark.triangle", "<b>No documents</b>", "Nothing in \"users\" & co",
                                      "documents-empty");
        QCOMPARE(panel.objectName(), QString("documents-empty"));
        QCOMPARE(panel.accessibleName(), QString("<b>No documents</b>"));
        QLabel* title = childLabel(panel, "<b>No documents</b>");
        QLabel* description = childLabel(panel, "Nothing in \"users\" & co");
        // Both lookups are checked before either pointer is used, as childLabel returns null when
        // a text was altered.
        QVERIFY(title && description);
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(description->textFormat(), Qt::PlainText);
        QCOMPARE(description->property("tone").toString(), QString("secondary"));

        panel.show();
        // isHidden() reports whether the label itself was hidden, whatever its parents do. An
        // empty description has to hide its label rather than leave a blank line, and a later text
        // has to bring it back.
        QVERIFY(!description->isHidden());
        panel.setDescription("");
        QVERIFY(description->isHidden());
        panel.setDescription("Back again");
        QVERIFY(!description->isHidden());
        QCOMPARE(panel.description(), QString("Back again"));
    }

    void contentUnavailablePanelButtonsKeepTheirOrder() {
        ContentUnavailablePanel panel("magnifyingglass", "No matches", "", "filter-empty");
        QPushButton* first = panel.addButton("Clear Filter", "clear-filter");
        QPushButton* second = panel.addButton("Reload", "reload");
        QCOMPARE(panel.findChild<QPushButton*>("clear-filter"), first);
        QVERIFY(!first->autoDefault() && !second->autoDefault());
        // Wide enough for both buttons in one row. Their positions are read only once the panel is
        // exposed, when the layout has been applied; the first must end before the second begins,
        // in the order they were added.
        panel.resize(600, 400);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(first->geometry().right() < second->geometry().left());
        QSignalSpy clicked(second, &QPushButton::clicked);
        QTest::mouseClick(second, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    // --- Plain-text entry ---------------------------------------------------------

    void editorReadsTextAsTyped_data() {
        // Qt's own plain-text read-back turns a no-break space into an ordinary space and a line
        // separator into a line feed. For a document's text that would be a silent change of data,
        // so each of these has to come back exactly as set.
        QTest::addColumn<QString>("text");
        QTest::newRow("no-break space") << QString::fromUtf16(u"{\"a\u00A0b\": 1}");
        QTest::newRow("lines") << QString("{\n  \"a\": 1\n}");
        QTest::newRow("narrow no-break and line separator") << QString::fromUtf16(u"x\u202Fy\u2028z");
        QTest::newRow("tabs and trailing line") << QString("\t\"a\"\n");
        // Each of these is a block break in Qt's document, which reads it back as a line feed.
        QTest::newRow("paragraph separator") << QString::fromUtf16(u"{\"a\": \"x\u2029y\"}\u2029");
        QTest::newRow("U+FDD0 and U+FDD1") << QString::fromUtf16(u"\uFDD0x\uFDD1\uFDD1y");
        // Three spellings of a line break in one text, and a lone CR at its end. A block break
        // does not remember which characters made it, so they cannot be told apart from the
        // document's blocks alone.
        QTest::newRow("CR, CR LF and LF CR") << QString("a\rb\r\nc\n\rd\r");
    }

    void editorReadsTextAsTyped() {
        QFETCH(QString, text);
        PlainTextEditor editor;
        editor.setRawText(text);
        QCOMPARE(editor.rawText(), text);
        // The free function has to agree with the member, as some callers hold the editor by
        // pointer only.
        QCOMPARE(rawText(&editor), text);
        // The same text again is no change.
        QSignalSpy changed(&editor, &QPlainTextEdit::textChanged);
        editor.setRawText(text);
        // Sameness has to be judged on the raw text. Compared with what Qt reads back, a text
        // holding a CR would look different each time and signal a change that never happened.
        QCOMPARE(changed.count(), 0);
    }

    void editorKeepsQuotesAndHyphensAsTyped() {
        PlainTextEditor editor;
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.setFocus();
        // Sends one key press per character, the way a user types, so any substitution made during
        // typing would show in the text, unlike with setRawText.
        QTest::keyClicks(&editor, "{\"a--b\": \"x\"}");
        QCOMPARE(editor.rawText(), QString("{\"a--b\": \"x\"}"));
        QCOMPARE(editor.property("textStyle").toString(), QString("monospaced"));
        // The list type is spelled out because the two entries are pointers to different classes.
        // The line edit is a child of the editor and goes with it. The hints ask input methods not
        // to predict words or capitalise, either of which would alter typed JSON.
        for (QWidget* widget : std::initializer_list<QWidget*>{&editor, new PlainLineEdit(&editor)}) {
            QVERIFY(widget->inputMethodHints().testFlag(Qt::ImhNoPredictiveText));
            QVERIFY(widget->inputMethodHints().testFlag(Qt::ImhNoAutoUppercase));
        }
    }

    void settingTheSameTextKeepsCursorAndSignals() {
        PlainTextEditor editor;
        editor.setRawText("{\"name\": \"Orla\"}");
        // textCursor() returns a copy, so moving it does nothing until it is set back on the
        // editor.
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(5);
        editor.setTextCursor(cursor);
        QSignalSpy changed(&editor, &QPlainTextEdit::textChanged);
        editor.setRawText("{\"name\": \"Orla\"}");
        QCOMPARE(changed.count(), 0);
        QCOMPARE(editor.textCursor().position(), 5);
        // A shorter text keeps the cursor inside it.
        editor.setRawText("{}");
        // Replacing the text counts as one change, not one for clearing and another for inserting.
        // The cursor was at 5 and the new text has 2 characters, so it comes to rest at 2, the
        // end.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(editor.textCursor().position(), 2);
    }

    void validTextRefusesLoneSurrogates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ascii") << QString("{}") << true;
        // U+1F600 lies above U+FFFF, so UTF-16 stores it as the pair D83D DE00. The two rows that
        // follow use the halves of that same pair on their own, which is not valid Unicode.
        QTest::newRow("pair") << QString::fromUtf16(u"\U0001F600") << true;
        QTest::newRow("lone high") << QString(QChar(0xD83D)) << false;
        QTest::newRow("lone low in text") << (QString("a") + QChar(0xDE00) + "b") << false;
        // An empty text has no lone half in it and counts as valid.
        QTest::newRow("empty") << QString() << true;
    }

    void validTextRefusesLoneSurrogates() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(isValidText(text), valid);
    }

    // The UTF-8 a draft is handed on as: what Qt's own conversion gives, in
    // a buffer of exactly its size.
    void utf8TextIsQtsConversion_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("ascii") << QString("{\"a\": 1}");
        // Covers two-byte and three-byte characters side by side: the first two take 2 bytes each
        // and the other three take 3, which makes 13 bytes for 5 UTF-16 units.
        QTest::newRow("two and three bytes") << QString::fromUtf16(u"\u00E9\u00A0\u20AC\uFFFD\u2029");
        // Each pair is two UTF-16 units but 4 bytes of UTF-8, so this text of 5 units takes 9
        // bytes. Counting the halves separately would give the wrong buffer size.
        QTest::newRow("pairs") << QString::fromUtf16(u"\U0001F600x\U0010FFFF");
        QTest::newRow("lone high at the end") << (QString("a") + QChar(0xD83D));
        QTest::newRow("lone low in text") << (QString("a") + QChar(0xDE00) + "b");
        // A high half followed by something other than a low one: skipping two units for each high
        // half would swallow the "b".
        QTest::newRow("high before a non-low") << (QString(QChar(0xD83D)) + "b");
    }

    // Texts with lone halves go through here too. Whatever Qt writes in their place, the helper
    // has to write the same and to count the same number of bytes for it.
    void utf8TextIsQtsConversion() {
        QFETCH(QString, text);
        const std::string utf8 = utf8Text(text);
        QCOMPARE(utf8, text.toStdString());
        QCOMPARE(utf8.size(), static_cast<std::size_t>(text.toUtf8().size()));
    }

    // --- Readable error label -----------------------------------------------------

    void errorLabelShowsOnlyWithAMessage() {
        QWidget container;
        auto* layout = new QVBoxLayout(&container);
        auto* error = new ReadableErrorLabel(&container);
        layout->addWidget(error);
        // isVisible() is true only if every parent is shown as well, so the container comes first.
        // The label is then hidden for want of a message and not because of its parent.
        container.show();
        QVERIFY(!error->isVisible());
        error->setMessage("<i>Expected a value</i> at line 1, column 5");
        QVERIFY(error->isVisible());
        QCOMPARE(error->message(), QString("<i>Expected a value</i> at line 1, column 5"));
        QCOMPARE(error->accessibleName(), error->message());
        // The text sits in an inner label, looked up by the full message, so the markup in it has
        // to have stayed plain characters.
        QLabel* text = childLabel(*error, error->message());
        QVERIFY(text);
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QVERIFY(text->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        QCOMPARE(text->property("tone").toString(), QString("red"));
        QCOMPARE(text->property("textStyle").toString(), QString("caption"));
        QVERIFY(!error->findChildren<QLabel*>().isEmpty());
        bool hasSymbol = false;
        for (QLabel* label : error->findChildren<QLabel*>()) {
            hasSymbol = hasSymbol || label->property("symbol").toString() == "exclamationmark.triangle.fill";
        }
        QVERIFY(hasSymbol);
        // An empty message hides the label again, which is how callers clear an error.
        error->setMessage("");
        QVERIFY(!error->isVisible());
    }

    // A message quoting an ID shows its override as a marker, as the table
    // does, and says so to assistive technology too.
    void errorLabelMarksTheControlsOfWhatItQuotes() {
        ReadableErrorLabel error;
        // U+202E makes the text after it run from right to left, so left as it is the file name
        // would be displayed reversed. The escape takes exactly four hex digits, so the "f" that
        // follows belongs to the name.
        error.setMessage(QString::fromUtf8("Document invoice\u202Efdp.exe already exists"));
        const QString shown = QString::fromUtf8("Document invoice\u27E8U+202E\u27E9fdp.exe already exists");
        // message() gives back the marked text and not the one passed in: the single control
        // character has become the eight characters of the bracketed code.
        QCOMPARE(error.message(), shown);
        QCOMPARE(error.accessibleName(), shown);
        QVERIFY(childLabel(error, shown));
    }

    void longErrorWrapsWholeAtTheFullWidth() {
        QWidget container;
        container.setFixedWidth(260);
        auto* layout = new QVBoxLayout(&container);
        auto* error = new ReadableErrorLabel(&container);
        layout->addWidget(error);
        layout->addStretch(1);
        const QString sentence =
            "The JSON text is not valid Extended JSON: expected a closing brace after the field \"profile\" at "
            "line 12, column 7. Check the nesting of the objects above it and try again.";
        // Set before the container is shown, so the first layout already has to find the wrapped
        // height.
        error->setMessage(sentence);
        container.show();
        QVERIFY(QTest::qWaitForWindowExposed(&container));
        QLabel* text = childLabel(*error, sentence);
        QVERIFY(text);
        QVERIFY(text->wordWrap());
        // Spread over the width of its container, and tall enough for every line.
        QVERIFY(text->width() >= 260 - 2 * layout->contentsMargins().left() - 40);
        // The height is compared with what the label needs at its actual width, so no line is cut
        // off. The next check makes sure the sentence really wrapped onto more than two lines,
        // without which this one would prove little.
        QVERIFY(text->height() >= text->heightForWidth(text->width()));
        QVERIFY(text->height() > 2 * text->fontMetrics().height());
    }
};

// Supplies main() with a QApplication, which has to exist before any widget or pixmap is made. As
// the test class is defined in a .cpp file, its generated meta-object code is included at the end,
// after the class it refers to.
QTEST_MAIN(SharedWidgetsTests)
#include "SharedWidgetsTests.moc"
