#include "WindowFixture.h"

#include "Widgets/ContentUnavailablePanel.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/ReadableErrorLabel.h"
#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"
#include "Window/Appearance.h"

#include <QAction>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace tamrel::app;
using namespace tamrel::app::ui;

Q_DECLARE_METATYPE(tamrel::app::ui::Tone)
Q_DECLARE_METATYPE(tamrel::app::ui::TextStyle)

namespace {

QLabel* childLabel(const QWidget& parent, const QString& text) {
    for (QLabel* label : parent.findChildren<QLabel*>()) {
        if (label->text() == text) return label;
    }
    return nullptr;
}

}  // namespace

class SharedWidgetsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { testing::prepareWindowTests(); }

    // --- Symbols ------------------------------------------------------------------

    void everyRegisteredSymbolHasAThemeIcon() {
        const QStringList symbols = registeredSymbols();
        QVERIFY(symbols.size() > 50);
        for (const QString& symbol : symbols) {
            const QIcon icon = symbolIcon(symbol);
            QVERIFY2(!icon.isNull(), qPrintable(symbol + " -> " + themeIconName(symbol)));
            QVERIFY2(!icon.pixmap(16, 16).isNull(), qPrintable(symbol));
        }
    }

    void setSymbolRecordsTheName_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("hasIcon");
        QTest::newRow("registered") << "trash" << true;
        QTest::newRow("unregistered") << "no.such.symbol" << false;
    }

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
        QCOMPARE(!label.pixmap().isNull(), hasIcon);
        if (hasIcon) QCOMPARE(label.pixmap().deviceIndependentSize().toSize(), QSize(24, 24));
    }

    void iconThemeFallsBackToBreezeOnlyWithoutADesktopTheme_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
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
        auto restore = qScopeGuard([] { QIcon::setThemeName("breeze"); });
        QIcon::setThemeName(before);
        installIconTheme();
        QCOMPARE(QIcon::themeName(), after);
        QVERIFY(QIcon::themeSearchPaths().contains("/usr/share/icons"));
    }

    void iconThemeFollowsThePalette_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("after");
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
        QCOMPARE(iconThemeForPalette(palette), after);
        followPaletteWithIcons(palette);
        QCOMPARE(QIcon::themeName(), after);
    }

    void everySymbolReadsOnTheDarkPalette() {
        auto restore = qScopeGuard([] { followPaletteWithIcons(schemePalette(ColorScheme::light)); });
        followPaletteWithIcons(schemePalette(ColorScheme::dark));
        QCOMPARE(QIcon::themeName(), QString("breeze-dark"));
        for (const QString& symbol : registeredSymbols()) {
            QVERIFY2(!symbolIcon(symbol).pixmap(16, 16).isNull(), qPrintable(symbol));
        }
    }

    void symbolLabelsAreDrawnAgainFromTheNewIconTheme() {
        auto restore = qScopeGuard([] { followPaletteWithIcons(schemePalette(ColorScheme::light)); });
        QLabel label;
        setSymbol(&label, "person.2", 16);
        QPushButton button;
        setSymbol(&button, "person.2");
        const QImage light = label.pixmap().toImage();
        const QImage lightButton = button.icon().pixmap(16, 16).toImage();

        followPaletteWithIcons(schemePalette(ColorScheme::dark));
        const QImage dark = symbolIcon("person.2").pixmap(16, 16).toImage();
        QVERIFY(dark != light);
        QCOMPARE(label.pixmap().toImage(), dark);
        // A button's icon looks its theme up as it is drawn.
        QCOMPARE(button.icon().pixmap(16, 16).toImage(), dark);

        followPaletteWithIcons(schemePalette(ColorScheme::light));
        QCOMPARE(label.pixmap().toImage(), light);
        QCOMPARE(button.icon().pixmap(16, 16).toImage(), lightButton);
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
        QFont bold = button->font();
        bold.setBold(true);
        button->setFont(bold);
        setStyleSheetFollowingPalette(button, QStringLiteral("QPushButton { border: none; padding: 0; }"));
        auto* row = new QVBoxLayout(button);
        auto* caption = new QLabel("3", button);
        setTone(caption, Tone::Secondary);
        row->addWidget(caption);
        layout->addWidget(button);
        auto* plain = new QPushButton("Plain", &window);
        layout->addWidget(plain);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        for (const QPalette& palette : {dark, light, dark}) {
            window.setPalette(palette);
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
        for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
            const QPalette palette = schemePalette(scheme);
            window.setPalette(palette);
            QCoreApplication::processEvents();
            const QString accent = toneColor(Tone::Accent, palette).name();
            QVERIFY2(badge->styleSheet().contains(accent), qPrintable(badge->styleSheet()));
            // The colours the sheet names win over the palette's.
            QCOMPARE(badge->palette().color(QPalette::WindowText), QColor(Qt::white));
            QCOMPARE(badge->grab().toImage().pixelColor(1, 1).name(), accent);
        }
    }

    // --- Tones and text styles ----------------------------------------------------

    void tonesFollowTheAppearance_data() {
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
        QCOMPARE(label->palette().color(QPalette::WindowText), toneColor(tone, dark));
        QCOMPARE(label->palette().color(QPalette::Text), toneColor(tone, dark));
        // The rest of the palette is still the window's.
        QCOMPARE(label->palette().color(QPalette::Window), dark.color(QPalette::Window));
        // Dark variants are lighter than the light ones, which stay readable on white.
        if (tone != Tone::Secondary && tone != Tone::Accent) {
            QVERIFY(toneColor(tone, dark).lightness() > toneColor(tone, light).lightness());
        }
    }

    void settingAnotherToneReplacesTheFirst() {
        QWidget window;
        auto* label = new QLabel("text", &window);
        setTone(label, Tone::Red);
        setTone(label, Tone::Green);
        QCOMPARE(label->property("tone").toString(), QString("green"));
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
        QVERIFY(QFontInfo(textStyleFont(TextStyle::Monospaced, base)).fixedPitch());
        QVERIFY(!QFontInfo(base).fixedPitch());
    }

    // --- Content-unavailable panel -------------------------------------------------

    void contentUnavailablePanelShowsItsTextsPlainly() {
        ContentUnavailablePanel panel("exclamationmark.triangle", "<b>No documents</b>", "Nothing in \"users\" & co",
                                      "documents-empty");
        QCOMPARE(panel.objectName(), QString("documents-empty"));
        QCOMPARE(panel.accessibleName(), QString("<b>No documents</b>"));
        QLabel* title = childLabel(panel, "<b>No documents</b>");
        QLabel* description = childLabel(panel, "Nothing in \"users\" & co");
        QVERIFY(title && description);
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(description->textFormat(), Qt::PlainText);
        QCOMPARE(description->property("tone").toString(), QString("secondary"));

        panel.show();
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
        QTest::addColumn<QString>("text");
        QTest::newRow("no-break space") << QString::fromUtf16(u"{\"a\u00A0b\": 1}");
        QTest::newRow("lines") << QString("{\n  \"a\": 1\n}");
        QTest::newRow("narrow no-break and line separator") << QString::fromUtf16(u"x\u202Fy\u2028z");
        QTest::newRow("tabs and trailing line") << QString("\t\"a\"\n");
    }

    void editorReadsTextAsTyped() {
        QFETCH(QString, text);
        PlainTextEditor editor;
        editor.setRawText(text);
        QCOMPARE(editor.rawText(), text);
        QCOMPARE(rawText(&editor), text);
    }

    void editorKeepsQuotesAndHyphensAsTyped() {
        PlainTextEditor editor;
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.setFocus();
        QTest::keyClicks(&editor, "{\"a--b\": \"x\"}");
        QCOMPARE(editor.rawText(), QString("{\"a--b\": \"x\"}"));
        QCOMPARE(editor.property("textStyle").toString(), QString("monospaced"));
        for (QWidget* widget : std::initializer_list<QWidget*>{&editor, new PlainLineEdit(&editor)}) {
            QVERIFY(widget->inputMethodHints().testFlag(Qt::ImhNoPredictiveText));
            QVERIFY(widget->inputMethodHints().testFlag(Qt::ImhNoAutoUppercase));
        }
    }

    void settingTheSameTextKeepsCursorAndSignals() {
        PlainTextEditor editor;
        editor.setRawText("{\"name\": \"Orla\"}");
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(5);
        editor.setTextCursor(cursor);
        QSignalSpy changed(&editor, &QPlainTextEdit::textChanged);
        editor.setRawText("{\"name\": \"Orla\"}");
        QCOMPARE(changed.count(), 0);
        QCOMPARE(editor.textCursor().position(), 5);
        // A shorter text keeps the cursor inside it.
        editor.setRawText("{}");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(editor.textCursor().position(), 2);
    }

    void validTextRefusesLoneSurrogates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ascii") << QString("{}") << true;
        QTest::newRow("pair") << QString::fromUtf16(u"\U0001F600") << true;
        QTest::newRow("lone high") << QString(QChar(0xD83D)) << false;
        QTest::newRow("lone low in text") << (QString("a") + QChar(0xDE00) + "b") << false;
        QTest::newRow("empty") << QString() << true;
    }

    void validTextRefusesLoneSurrogates() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(isValidText(text), valid);
    }

    // --- Readable error label -----------------------------------------------------

    void errorLabelShowsOnlyWithAMessage() {
        QWidget container;
        auto* layout = new QVBoxLayout(&container);
        auto* error = new ReadableErrorLabel(&container);
        layout->addWidget(error);
        container.show();
        QVERIFY(!error->isVisible());
        error->setMessage("<i>Expected a value</i> at line 1, column 5");
        QVERIFY(error->isVisible());
        QCOMPARE(error->message(), QString("<i>Expected a value</i> at line 1, column 5"));
        QCOMPARE(error->accessibleName(), error->message());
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
        error->setMessage("");
        QVERIFY(!error->isVisible());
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
        error->setMessage(sentence);
        container.show();
        QVERIFY(QTest::qWaitForWindowExposed(&container));
        QLabel* text = childLabel(*error, sentence);
        QVERIFY(text);
        QVERIFY(text->wordWrap());
        // Spread over the width of its container, and tall enough for every line.
        QVERIFY(text->width() >= 260 - 2 * layout->contentsMargins().left() - 40);
        QVERIFY(text->height() >= text->heightForWidth(text->width()));
        QVERIFY(text->height() > 2 * text->fontMetrics().height());
    }
};

QTEST_MAIN(SharedWidgetsTests)
#include "SharedWidgetsTests.moc"
