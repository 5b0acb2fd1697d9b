// A new user's first session, walked through the real workspace window on a
// real X server (Xvfb, the xcb platform): start with no account, explore the
// sample data, open collections, edit a field in the inspector, review and
// apply, revert from the history, leave the demo. Each step checks what the
// user sees and saves a screenshot of the screen as
// walkthrough-NN-<step>.png in $TAMREL_SCREENSHOTS (build/screenshots).
//
// Run by ctest under `xvfb-run -a` with QT_QPA_PLATFORM=xcb.

#include "History/HistoryView.h"
#include "Sheets/ChangeReviewView.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/SymbolTextLabel.h"
#include "Window/DocumentInspector.h"
#include "Window/WorkspaceToolbar.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// Generous: the machine running the suite may be busy.
constexpr int kTimeout = 15000;

// The text a label, symbol label or button shows.
QString shownText(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* symbolLabel = qobject_cast<ui::SymbolTextLabel*>(widget)) return symbolLabel->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    return QStringLiteral("<no text widget>");
}

// The row of `list` whose display text is `text`, or an invalid index.
QModelIndex rowWithText(QAbstractItemView* list, const QString& text, int role = Qt::DisplayRole) {
    QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(role).toString() == text) return index;
    }
    return {};
}

void clickRow(QAbstractItemView* list, const QModelIndex& index) {
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

}  // namespace

class WalkThroughTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == QStringLiteral("xcb"),
                 "the walk-through runs on a real X server (QT_QPA_PLATFORM=xcb)");
        prepareWindowTests();
        // Screenshots without a folder named go to the working folder.
        const QString folder = qEnvironmentVariable("TAMREL_SCREENSHOTS", QStringLiteral("screenshots"));
        QVERIFY(QDir().mkpath(folder));
        screenshots_ = QDir(folder);
        for (const QString& old : screenshots_.entryList({QStringLiteral("walkthrough-*.png")})) {
            screenshots_.remove(old);
        }
    }

    void aNewUsersFirstSession() {
        WindowFixture windows;

        // 1. No account: the window offers to connect and lists nothing.
        WorkspaceWindow& window = windows.openDisconnectedWindow();
        WorkspaceStore& store = windows.store();
        QVERIFY(windows.activate(window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Welcome to Tamrel"));
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows.find("manage-accounts")), QStringLiteral("Connect"), kTimeout);
        QCOMPARE(store.workspaceMode(), WorkspaceMode::disconnected);
        // The welcome screen stands in for the workspace: no collections shown.
        auto* noCollections = windows.find<QListView>("collection-list");
        QVERIFY(noCollections == nullptr || !noCollections->isVisible() || noCollections->model()->rowCount() == 0);
        QVERIFY(windows.find("leave-demo") == nullptr || !windows.find("leave-demo")->isVisible());
        screenshot("no-account");

        // 2. Exploring the sample data: the demo opens "users" with its five
        // sample people and the first one in the inspector. (The welcome
        // screen's button is not in the window yet: the store's action.)
        store.startDemo();
        QTRY_COMPARE_WITH_TIMEOUT(store.workspaceMode(), WorkspaceMode::demo, kTimeout);
        QListView* collections = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (collections = windows.find<QListView>("collection-list")) != nullptr && collections->isVisible(),
            kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(rowWithText(collections, QStringLiteral("users")).isValid(), kTimeout);
        QVERIFY(rowWithText(collections, QStringLiteral("projects")).isValid());
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows.find("manage-accounts")), QStringLiteral("Accounts"), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(windows.find("leave-demo") != nullptr && windows.find("leave-demo")->isVisible(),
                                 kTimeout);
        QVERIFY(windows.find("leave-demo")->isEnabled());
        QCOMPARE(store.selectedCollection(), std::string("users"));
        QCOMPARE(store.documents().size(), std::size_t(5));
        screenshot("sample-data");

        // 3. Opening another collection from the sidebar, then back.
        clickRow(collections, rowWithText(collections, QStringLiteral("projects")));
        QTRY_COMPARE_WITH_TIMEOUT(store.selectedCollection(), std::string("projects"), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(store.documents().size(), std::size_t(3), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(crumbTexts(windows).contains(QStringLiteral("projects")), kTimeout);
        screenshot("projects-collection");
        clickRow(collections, rowWithText(collections, QStringLiteral("users")));
        QTRY_COMPARE_WITH_TIMEOUT(store.selectedCollection(), std::string("users"), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(store.documents().size(), std::size_t(5), kTimeout);

        // 4. Selecting a document shows it in the inspector. (The document
        // table is not in the window yet: the selection goes through the
        // store, as a click in the table would.)
        store.setIsInspectorPresented(true);
        store.selectDocument(loadedDocument(store, "users/orla"));
        QTRY_COMPARE_WITH_TIMEOUT(fieldValue(windows, "name"), QStringLiteral("Orla Brennick"), kTimeout);
        QCOMPARE(fieldValue(windows, "status"), QStringLiteral("active"));
        QVERIFY(windows.find("review-staged-changes") == nullptr ||
                !windows.find("review-staged-changes")->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(crumbTexts(windows).contains(QStringLiteral("users")), kTimeout);
        screenshot("document-selected");

        // 5. Editing "status" in the inspector stages one change.
        editField(windows, "status", QStringLiteral("{\"value\": \"away\"}"));
        QTRY_COMPARE_WITH_TIMEOUT(store.stagedChanges().size(), std::size_t(1), kTimeout);
        auto* review = windows.find<QToolButton>("review-staged-changes");
        QTRY_VERIFY_WITH_TIMEOUT(review->isVisible() && review->isEnabled(), kTimeout);
        QCOMPARE(review->text(), QStringLiteral("Review 1 Pending"));
        QVERIFY(!windows.find("leave-demo")->isEnabled());
        screenshot("field-edited");

        // 6. One change in the demo applies at once from the review.
        QTest::mouseClick(review, Qt::LeftButton);
        QVERIFY(windows.waitForPresentation(QStringLiteral("change-review"), kTimeout) != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows.find("change-review-count")), QStringLiteral("1 pending"),
                                  kTimeout);
        auto* apply = windows.find<QPushButton>("apply-reviewed-changes");
        QVERIFY(apply->isEnabled());
        screenshot("review-one-change");
        QTest::mouseClick(apply, Qt::LeftButton);
        QVERIFY(windows.waitForNoPresentation(kTimeout));
        QTRY_COMPARE_WITH_TIMEOUT(store.queryStatus(), std::string("Applied 1 change"), kTimeout);
        QVERIFY(store.stagedChanges().empty());
        QTRY_COMPARE_WITH_TIMEOUT(fieldValue(windows, "status"), QStringLiteral("away"), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(windows.find("status-sentence")->accessibleName(),
                                  QStringLiteral("Status: Applied 1 change"), kTimeout);
        screenshot("one-change-applied");

        // 7. Two changes ask first; applying writes both.
        editField(windows, "status", QStringLiteral("{\"value\": \"busy\"}"));
        store.selectDocument(loadedDocument(store, "users/wren"));
        QTRY_COMPARE_WITH_TIMEOUT(fieldValue(windows, "name"), QStringLiteral("Wren Castellane"), kTimeout);
        editField(windows, "status", QStringLiteral("{\"value\": \"away\"}"));
        QTRY_COMPARE_WITH_TIMEOUT(store.stagedChanges().size(), std::size_t(2), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(review->text(), QStringLiteral("Review 2 Pending"), kTimeout);
        QTest::mouseClick(review, Qt::LeftButton);
        QVERIFY(windows.waitForPresentation(QStringLiteral("change-review"), kTimeout) != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows.find("change-review-count")), QStringLiteral("2 pending"),
                                  kTimeout);
        QTest::mouseClick(windows.find<QPushButton>("apply-reviewed-changes"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(windows.find<QMessageBox>("apply-confirmation") != nullptr &&
                                     windows.find<QMessageBox>("apply-confirmation")->isVisible(),
                                 kTimeout);
        QCOMPARE(windows.find<QMessageBox>("apply-confirmation")->text(), QStringLiteral("Apply 2 reviewed changes?"));
        QCOMPARE(store.stagedChanges().size(), std::size_t(2));
        screenshot("two-changes-ask-first");
        QTest::mouseClick(windows.find<QPushButton>("apply-confirmation-apply"), Qt::LeftButton);
        QVERIFY(windows.waitForNoPresentation(kTimeout));
        QTRY_COMPARE_WITH_TIMEOUT(store.queryStatus(), std::string("Applied 2 changes"), kTimeout);
        QVERIFY(store.stagedChanges().empty());
        screenshot("two-changes-applied");

        // 8. The history lists the three writes, newest first; its revert of
        // the newest is safe and stages one change.
        auto* historyAction = windows.findAction(QStringLiteral("history"));
        QVERIFY(historyAction != nullptr && historyAction->isEnabled());
        historyAction->trigger();
        QDialog* history = windows.waitForPresentation(QStringLiteral("history-window"), kTimeout);
        QVERIFY(history != nullptr);
        auto* historyList = windows.find<QListView>("history-list");
        QTRY_COMPARE_WITH_TIMEOUT(historyList->model()->rowCount(), 3, kTimeout);
        QCOMPARE(historyList->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("update users/wren, Succeeded"));
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows.find("history-path")), QStringLiteral("users/wren"), kTimeout);
        auto* revert = windows.find<QPushButton>("stage-history-revert");
        QTRY_VERIFY_WITH_TIMEOUT(revert->isEnabled(), kTimeout);
        screenshot("history");
        QTest::mouseClick(revert, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(store.stagedChanges().size(), std::size_t(1), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(windows.find("history-action-message")->isVisible(), kTimeout);
        QCOMPARE(store.queryStatus(), std::string("History revert pending for users/wren"));
        screenshot("revert-staged");
        if (windows.presentation() != nullptr) {
            QTest::mouseClick(windows.find<QPushButton>("history-done"), Qt::LeftButton);
            QVERIFY(windows.waitForNoPresentation(kTimeout));
        }

        // 9. Applying the revert brings wren's status back.
        QTRY_COMPARE_WITH_TIMEOUT(review->text(), QStringLiteral("Review 1 Pending"), kTimeout);
        QTest::mouseClick(review, Qt::LeftButton);
        QVERIFY(windows.waitForPresentation(QStringLiteral("change-review"), kTimeout) != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows.find("change-review-count")), QStringLiteral("1 pending"),
                                  kTimeout);
        screenshot("review-revert");
        QTest::mouseClick(windows.find<QPushButton>("apply-reviewed-changes"), Qt::LeftButton);
        QVERIFY(windows.waitForNoPresentation(kTimeout));
        QTRY_COMPARE_WITH_TIMEOUT(store.queryStatus(), std::string("Applied 1 change"), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(*loadedDocument(store, "users/wren").fields.get("status"),
                                  FirestoreValue::string("active"), kTimeout);
        screenshot("revert-applied");

        // 10. Leaving the demo returns to the window without an account.
        auto* leave = windows.find<QPushButton>("leave-demo");
        QTRY_VERIFY_WITH_TIMEOUT(leave->isEnabled(), kTimeout);
        QTest::mouseClick(leave, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(store.workspaceMode(), WorkspaceMode::disconnected, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows.find("manage-accounts")), QStringLiteral("Connect"), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!collections->isVisible() || collections->model()->rowCount() == 0, kTimeout);
        // The welcome state shows no workspace columns.
        QWidget* inspectorColumn = windows.find("workspace-inspector-column");
        QTRY_VERIFY_WITH_TIMEOUT(inspectorColumn == nullptr || !inspectorColumn->isVisible(), kTimeout);
        screenshot("demo-left");
    }

private:
    // The value text of `field` in the inspector's shown fields list; empty
    // while the list or the field is not shown. The list is made anew when
    // its tab comes into sight, so it is looked up every time.
    static QString fieldValue(const WindowFixture& windows, const char* field) {
        auto* list = windows.find<QTreeView>("inspector-fields-list");
        if (list == nullptr || !list->isVisible()) return {};
        return rowWithText(list, QString::fromUtf8(field), FieldsModel::NameRole)
            .data(FieldsModel::ValueRole)
            .toString();
    }

    // The texts of the context bar's crumbs.
    static QStringList crumbTexts(const WindowFixture& windows) {
        QStringList texts;
        for (QWidget* crumb : windows.findAll(QStringLiteral("collection-crumb"))) texts << shownText(crumb);
        return texts;
    }

    // Clicks "Edit" of `field` in the inspector, replaces the editor's text
    // and saves.
    static void editField(const WindowFixture& windows, const char* field, const QString& text) {
        auto* list = windows.find<QTreeView>("inspector-fields-list");
        QVERIFY(list != nullptr);
        const QModelIndex name = rowWithText(list, QString::fromUtf8(field), FieldsModel::NameRole);
        QVERIFY(name.isValid());
        clickRow(list, name.siblingAtColumn(FieldsModel::EditColumn));
        QTRY_VERIFY_WITH_TIMEOUT(
            windows.find("field-editor-text") != nullptr && windows.find("field-editor-text")->isVisible(), kTimeout);
        QCOMPARE(shownText(windows.find("field-editor-title")), QStringLiteral("Edit ") + QString::fromUtf8(field));
        auto* editor = windows.find<ui::PlainTextEditor>("field-editor-text");
        editor->setFocus();
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QCOMPARE(editor->rawText(), text);
        QTest::mouseClick(windows.find<QPushButton>("field-editor-save"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            windows.find("field-editor-text") == nullptr || !windows.find("field-editor-text")->isVisible(), kTimeout);
    }

    // Saves the screen as walkthrough-NN-<step>.png once every shown window
    // has drawn its current state.
    void screenshot(const char* step) {
        ++step_;
        // The screen is taken once two grabs in a row agree: layouts, shows
        // and paints queued by the last step have reached the X server.
        QImage shot;
        const bool settled = QTest::qWaitFor(
            [&] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (widget->isVisible()) widget->repaint();
                }
                QCoreApplication::processEvents();
                const QImage next = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                const bool same = !next.isNull() && next == shot;
                shot = next;
                return same;
            },
            kTimeout);
        QVERIFY2(settled, "the screen kept changing");
        const QString name =
            QStringLiteral("walkthrough-%1-%2.png").arg(step_, 2, 10, QLatin1Char('0')).arg(QString::fromUtf8(step));
        QVERIFY2(shot.save(screenshots_.filePath(name)), qPrintable(name));
    }

    QDir screenshots_;
    int step_ = 0;
};

QTEST_MAIN(WalkThroughTests)
#include "WalkThroughTests.moc"
