// A session with a service-account key, walked through the real workspace
// window on a real X server (Xvfb, the xcb platform) against a local
// Firestore-shaped server on 127.0.0.1: add the key in the accounts sheet,
// browse the project's collections, run a query from the query builder, edit
// a field, unlock writes, review and apply, then apply two changes of which
// the server refuses one. The key's token address is Google's, as every key
// must name; the session's requests to it are taken to the local server, so
// the real JWT-bearer exchange runs and nothing leaves this computer. Each
// step checks what the user sees and saves a screenshot of the screen as
// connected-NN-<step>.png in $TAMREL_SCREENSHOTS (build/screenshots).
//
// Run by ctest under scripts/with-xvfb with QT_QPA_PLATFORM=xcb.

#include "FakeFirestoreServer.h"
#include "RedirectingHTTPSession.h"
#include "ServiceAccountTestKey.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/SymbolTextLabel.h"
#include "Window/DocumentInspector.h"
#include "DisplayWalk.h"
#include "WindowFixture.h"

#include "Cloud/GoogleOAuth.h"
#include "Values/Base64.h"
#include "Values/JSON.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;
using tamrel::testing::FakeFirestoreServer;
using tamrel::testing::ServiceAccountTestKey;

namespace {

// Generous: the machine running the suite may be busy.
constexpr int kTimeout = 20000;

// The key's project, served by the local server.
const std::string kProject = "tamrel-test";





// The requests of the server whose decoded path ends with `suffix`.
std::vector<FakeFirestoreServer::Received> requestsEndingWith(const FakeFirestoreServer& server,
                                                              const std::string& method, const std::string& suffix) {
    std::vector<FakeFirestoreServer::Received> found;
    for (auto& request : server.requests()) {
        if (request.method == method && request.path.ends_with(suffix)) found.push_back(request);
    }
    return found;
}

}  // namespace

class ConnectedWalkThroughTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        prepareDisplayWalk();
    }

    void aServiceAccountSession() {
        // Declared first, so the server outlives the window and its calls.
        FakeFirestoreServer server(kProject);
        server.put("orders/o-1001", {{"total", FirestoreValue::integer(42)}});
        server.put("users/ada",
                   {{"name", FirestoreValue::string("Ada Quill")}, {"status", FirestoreValue::string("active")}});
        server.put("users/bram",
                   {{"name", FirestoreValue::string("Bram Osei")}, {"status", FirestoreValue::string("away")}});
        server.put("users/cleo",
                   {{"name", FirestoreValue::string("Cleo Marsh")}, {"status", FirestoreValue::string("active")}});
        const ServiceAccountTestKey& key = ServiceAccountTestKey::shared();
        server.issueTokens([&key](const std::string& assertion) { return key.verifiesJWT(assertion); });

        WindowFixture windows;
        StoreFixture& stores = windows.stores();
        const QString keyPath = stores.path(QStringLiteral("tamrel-test-key.json"));
        {
            QFile file(keyPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(key.keyFile(kProject).dump(2)));
        }
        // The application's services over the fixture's files, with Google's
        // addresses served on 127.0.0.1.
        WorkspaceServices services = stores.services();
        services.endpoints.firestoreBaseURL = server.baseURL();
        services.makeHTTPSession = [tokenURL = server.tokenURL()]() -> std::shared_ptr<HTTPSession> {
            return std::make_shared<tamrel::testing::RedirectingHTTPSession>(
                std::string(GoogleOAuthTokenClient::defaultTokenURL), tokenURL);
        };

        // 1. Adding the key in the accounts sheet connects its project.
        WorkspaceWindow& window = windows.openWindow(WorkspaceStore::disconnected(std::move(services)));
        WorkspaceStore& store = windows.store();
        QVERIFY(windows.activate(window));
        auto* accounts = windows.find("manage-accounts");
        QTRY_COMPARE_WITH_TIMEOUT(shownText(accounts), QStringLiteral("Connect"), kTimeout);
        QTest::mouseClick(accounts, Qt::LeftButton);
        QVERIFY(windows.waitForPresentation(QStringLiteral("account-manager"), kTimeout) != nullptr);
        auto* importKey = windows.find<QPushButton>("import-service-account");
        QVERIFY(isShown(importKey) && importKey->isEnabled());
        stores.filePanels()->keyChoices.push_back(keyPath);
        QTest::mouseClick(importKey, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(store.connectionStatus(), std::string("Connected"), kTimeout);
        QCOMPARE(stores.filePanels()->keyRequests, 1);
        QCOMPARE(store.workspaceMode(), WorkspaceMode::connected);
        QCOMPARE(store.projectID(), kProject);
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows.find("account-name")), kTimeout);
        QCOMPARE(shownText(windows.find("account-name")), QString::fromStdString(kProject));
        QCOMPARE(shownText(windows.find("account-email")),
                 QString::fromStdString("tamrel-reader@" + kProject + ".iam.gserviceaccount.com"));
        QVERIFY(isShown(windows.find("account-active-badge")));
        QVERIFY(!isShown(windows.find("account-error")) || shownText(windows.find("account-error")).isEmpty());
        // The key's signed assertion was traded for a token, and every
        // Firestore request carried that token.
        QCOMPARE(server.issuedTokens(), std::vector<std::string>{"local-access-token-1"});
        for (const auto& request : server.requests()) {
            if (request.path == "/token") {
                QCOMPARE(request.queryValue("grant_type"),
                         std::optional<std::string>("urn:ietf:params:oauth:grant-type:jwt-bearer"));
                // The assertion names the key's account, Google's token
                // address and the Datastore scope.
                const std::string jwt = request.queryValue("assertion").value_or("");
                const auto firstDot = jwt.find('.');
                const auto lastDot = jwt.rfind('.');
                QVERIFY(firstDot != std::string::npos && lastDot > firstDot);
                const auto claimBytes =
                    base64::decodeURL(std::string_view(jwt).substr(firstDot + 1, lastDot - firstDot - 1));
                QVERIFY(claimBytes.has_value());
                const auto claims = nlohmann::json::parse(claimBytes->begin(), claimBytes->end());
                QCOMPARE(claims.at("iss").get<std::string>(), "tamrel-reader@" + kProject + ".iam.gserviceaccount.com");
                QCOMPARE(claims.at("aud").get<std::string>(), std::string(GoogleOAuthTokenClient::defaultTokenURL));
                QCOMPARE(claims.at("scope").get<std::string>(),
                         std::string("https://www.googleapis.com/auth/datastore"));
            } else {
                QCOMPARE(request.authorization, std::string("Bearer local-access-token-1"));
            }
        }
        // The key is kept in the keyring, not in the account file.
        QCOMPARE(stores.accountRegistry()->records().size(), std::size_t(1));
        screenshot("key-added");
        QTest::mouseClick(windows.find<QPushButton>("account-manager-done"), Qt::LeftButton);
        QVERIFY(windows.waitForNoPresentation(kTimeout));
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows.find("manage-accounts")),
                                  QStringLiteral("Account: ") + QString::fromStdString(kProject), kTimeout);

        // 2. Browsing: the project's collections in the sidebar; opening
        // "users" lists its documents in the table.
        auto* collections = windows.find<QListView>("collection-list");
        QTRY_VERIFY_WITH_TIMEOUT(isShown(collections), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(rowTexts(collections), (QStringList{"orders", "users"}), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(
            shownText(windows.find("workspace-project")).contains(QString::fromStdString(kProject)), kTimeout);
        auto* table = windows.find<QTableView>("document-table");
        QTRY_VERIFY_WITH_TIMEOUT(isShown(table) && rowTexts(table) == QStringList{"o-1001"}, kTimeout);
        clickRow(collections, rowWithText(collections, QStringLiteral("users")));
        QTRY_COMPARE_WITH_TIMEOUT(store.selectedCollection(), std::optional<std::string>("users"), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(rowTexts(table), (QStringList{"ada", "bram", "cleo"}), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(crumbTexts(windows).contains(QStringLiteral("users")), kTimeout);
        QCOMPARE(cellText(table, "bram", "status"), QStringLiteral("away"));
        screenshot("users-listed");

        // 3. A query from the builder: status is equal to "active".
        QTest::mouseClick(windows.find("run-query"), Qt::LeftButton);
        QVERIFY(windows.waitForPresentation(QStringLiteral("query-builder"), kTimeout) != nullptr);
        QTest::mouseClick(windows.find<QPushButton>("add-query-condition"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows.find("query-condition-field")), kTimeout);
        typeInto(windows.find<QLineEdit>("query-condition-field"), QStringLiteral("status"));
        QCOMPARE(windows.find<QComboBox>("query-condition-operator")->currentText(), QStringLiteral("Is equal to"));
        typeInto(windows.find<QLineEdit>("query-condition-value"), QStringLiteral("\"active\""));
        auto* run = windows.find<QPushButton>("query-run");
        QVERIFY(run->isEnabled());
        screenshot("query-built");
        const std::size_t queriesBefore = requestsEndingWith(server, "POST", ":runQuery").size();
        QTest::mouseClick(run, Qt::LeftButton);
        QVERIFY(windows.waitForNoPresentation(kTimeout));
        QTRY_COMPARE_WITH_TIMEOUT(rowTexts(table), (QStringList{"ada", "cleo"}), kTimeout);
        const auto queries = requestsEndingWith(server, "POST", ":runQuery");
        QCOMPARE(queries.size(), queriesBefore + 1);
        {
            const auto body = nlohmann::json::parse(queries.back().body);
            const auto& structured = body.at("structuredQuery");
            QCOMPARE(structured.at("from").at(0).at("collectionId").get<std::string>(), std::string("users"));
            const auto& filter = structured.at("where").at("fieldFilter");
            QCOMPARE(filter.at("field").at("fieldPath").get<std::string>(), std::string("status"));
            QCOMPARE(filter.at("op").get<std::string>(), std::string("EQUAL"));
            QCOMPARE(filter.at("value").at("stringValue").get<std::string>(), std::string("active"));
        }
        screenshot("query-results");

        // 4. Editing ada's status in the inspector, then review and apply:
        // writes are locked until the user enables them. A new account's
        // window starts with the inspector closed; the toolbar opens it.
        QVERIFY(!isShown(windows.find("inspector-fields-list")));
        QTest::mouseClick(windows.find("toggle-inspector"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows.find("workspace-inspector-column")), kTimeout);
        clickRow(table, table->model()->index(rowOf(table, "ada"), 0));
        QTRY_COMPARE_WITH_TIMEOUT(fieldValue(windows, "name"), QStringLiteral("Ada Quill"), kTimeout);
        const FirestoreDocument adaLoaded = loadedDocument(store, "users/ada");
        QCOMPARE(adaLoaded.updateTime, server.document("users/ada")->updateTime);
        editField(windows, "status", QStringLiteral("{\"value\": \"retired\"}"));
        QTRY_COMPARE_WITH_TIMEOUT(store.stagedChanges().size(), std::size_t(1), kTimeout);
        auto* review = windows.find<QToolButton>("review-staged-changes");
        QTRY_VERIFY_WITH_TIMEOUT(review->isVisible() && review->isEnabled(), kTimeout);
        QCOMPARE(review->text(), QStringLiteral("Review 1 Pending"));
        QTest::mouseClick(review, Qt::LeftButton);
        QVERIFY(windows.waitForPresentation(QStringLiteral("change-review"), kTimeout) != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows.find("change-review-count")), QStringLiteral("1 pending"),
                                  kTimeout);
        QVERIFY(!windows.find<QPushButton>("apply-reviewed-changes")->isEnabled());
        screenshot("review-writes-locked");
        QTest::mouseClick(windows.find<QPushButton>("change-review-close"), Qt::LeftButton);
        QVERIFY(windows.waitForNoPresentation(kTimeout));
        auto* enableWrites = windows.find<QPushButton>("enable-production-writes");
        QTRY_VERIFY_WITH_TIMEOUT(isShown(enableWrites) && enableWrites->isEnabled(), kTimeout);
        QTest::mouseClick(enableWrites, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(store.queryStatus(), std::string("Production writes enabled for 15 minutes"),
                                  kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!isShown(windows.find("enable-production-writes")), kTimeout);
        QTest::mouseClick(review, Qt::LeftButton);
        QVERIFY(windows.waitForPresentation(QStringLiteral("change-review"), kTimeout) != nullptr);
        auto* apply = windows.find<QPushButton>("apply-reviewed-changes");
        QTRY_VERIFY_WITH_TIMEOUT(apply->isEnabled(), kTimeout);
        QTest::mouseClick(apply, Qt::LeftButton);
        // Production asks before every write.
        confirmApply(windows, QStringLiteral("Apply 1 reviewed change?"), "apply-one-confirmation");
        QVERIFY(windows.waitForNoPresentation(kTimeout));
        QTRY_COMPARE_WITH_TIMEOUT(store.queryStatus(), std::string("Applied 1 change"), kTimeout);
        QVERIFY(store.stagedChanges().empty());
        {
            // One update, over the version that was loaded, to the microsecond.
            const auto writes = requestsEndingWith(server, "PATCH", "/documents/users/ada");
            QCOMPARE(writes.size(), std::size_t(1));
            const auto precondition = writes[0].queryValue("currentDocument.updateTime");
            QCOMPARE(precondition, std::optional<std::string>(formatRFC3339(*adaLoaded.updateTime)));
            // The server's time has microseconds; none were lost on the way.
            QVERIFY(adaLoaded.updateTime->time_since_epoch() % std::chrono::milliseconds(1) !=
                    std::chrono::microseconds(0));
            QCOMPARE(parseRFC3339(*precondition), adaLoaded.updateTime);
        }
        QCOMPARE(*server.document("users/ada")->fields.get("status"), FirestoreValue::string("retired"));
        QTRY_COMPARE_WITH_TIMEOUT(cellText(table, "ada", "status"), QStringLiteral("retired"), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(fieldValue(windows, "status"), QStringLiteral("retired"), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(windows.find("status-sentence")->accessibleName(),
                                  QStringLiteral("Status: Applied 1 change"), kTimeout);
        screenshot("edit-applied");

        // 5. Two changes, one of them over a document someone else changed
        // meanwhile: the server refuses that one, the other is written.
        editField(windows, "name", QStringLiteral("{\"value\": \"Ada Q. Quill\"}"));
        clickRow(table, table->model()->index(rowOf(table, "cleo"), 0));
        QTRY_COMPARE_WITH_TIMEOUT(fieldValue(windows, "name"), QStringLiteral("Cleo Marsh"), kTimeout);
        editField(windows, "status", QStringLiteral("{\"value\": \"away\"}"));
        QTRY_COMPARE_WITH_TIMEOUT(store.stagedChanges().size(), std::size_t(2), kTimeout);
        const FirestoreDocument cleoLoaded = loadedDocument(store, "users/cleo");
        const FirestoreDocument cleoElsewhere = server.put(
            "users/cleo", {{"name", FirestoreValue::string("Cleo Marsh")}, {"status", FirestoreValue::string("busy")}});
        QVERIFY(cleoElsewhere.updateTime != cleoLoaded.updateTime);
        QTRY_COMPARE_WITH_TIMEOUT(review->text(), QStringLiteral("Review 2 Pending"), kTimeout);
        QTest::mouseClick(review, Qt::LeftButton);
        QVERIFY(windows.waitForPresentation(QStringLiteral("change-review"), kTimeout) != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows.find("change-review-count")), QStringLiteral("2 pending"),
                                  kTimeout);
        apply = windows.find<QPushButton>("apply-reviewed-changes");
        QTRY_VERIFY_WITH_TIMEOUT(apply->isEnabled(), kTimeout);
        screenshot("review-two-changes");
        QTest::mouseClick(apply, Qt::LeftButton);
        confirmApply(windows, QStringLiteral("Apply 2 reviewed changes?"), "apply-two-confirmation");
        const std::string failureSentence = "1 applied, 1 failed: The stored document was last updated at " +
                                            formatRFC3339(*cleoElsewhere.updateTime) + ", not at " +
                                            formatRFC3339(*cleoLoaded.updateTime) + ".";
        QTRY_COMPARE_WITH_TIMEOUT(store.queryStatus(), failureSentence, kTimeout);
        // The review stays open with the refused change still pending and the
        // store's sentence beside it.
        QDialog* stillOpen = windows.presentation();
        QVERIFY(stillOpen != nullptr && stillOpen->objectName() == QStringLiteral("change-review"));
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows.find("change-review-count")), QStringLiteral("1 pending"),
                                  kTimeout);
        QCOMPARE(store.stagedChanges().size(), std::size_t(1));
        QVERIFY(store.stagedChanges().front().path.ends_with("/documents/users/cleo"));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows.find("change-review-failure")), kTimeout);
        QVERIFY(failureText(windows).contains(QString::fromStdString(failureSentence)));
        QCOMPARE(*server.document("users/ada")->fields.get("name"), FirestoreValue::string("Ada Q. Quill"));
        QCOMPARE(*server.document("users/cleo"), cleoElsewhere);
        QTRY_COMPARE_WITH_TIMEOUT(windows.find("status-sentence")->accessibleName(),
                                  QStringLiteral("Status: ") + QString::fromStdString(failureSentence), kTimeout);
        screenshot("partial-failure");
        QTest::mouseClick(windows.find<QPushButton>("change-review-close"), Qt::LeftButton);
        QVERIFY(windows.waitForNoPresentation(kTimeout));
        QTRY_COMPARE_WITH_TIMEOUT(review->text(), QStringLiteral("Review 1 Pending"), kTimeout);

        // The history records both outcomes, newest first.
        auto* historyAction = windows.findAction(QStringLiteral("history"));
        QVERIFY(historyAction != nullptr && historyAction->isEnabled());
        historyAction->trigger();
        QVERIFY(windows.waitForPresentation(QStringLiteral("history-window"), kTimeout) != nullptr);
        auto* historyList = windows.find<QListView>("history-list");
        QTRY_COMPARE_WITH_TIMEOUT(historyList->model()->rowCount(), 3, kTimeout);
        QCOMPARE(rowTexts(historyList, Qt::AccessibleTextRole),
                 QStringList({"update users/cleo, Failed", "update users/ada, Succeeded", "update users/ada, Succeeded"}));
        clickRow(historyList, historyList->model()->index(0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows.find("history-path")), QStringLiteral("users/cleo"), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(
            shownText(windows.find("history-outcome")).startsWith(QStringLiteral("Failed: The stored document")),
            kTimeout);
        QCOMPARE(shownText(windows.find("history-project")), QString::fromStdString(kProject));
        QVERIFY(!windows.find<QPushButton>("stage-history-revert")->isEnabled());
        screenshot("history");
        QTest::mouseClick(windows.find<QPushButton>("history-done"), Qt::LeftButton);
        QVERIFY(windows.waitForNoPresentation(kTimeout));
    }

private:
    // Types `text` into an empty line edit as a user would.
    static void typeInto(QLineEdit* field, const QString& text) {
        QVERIFY(field != nullptr);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QCOMPARE(field->text(), text);
    }

    // Answers the production confirmation with "Apply Changes".
    void confirmApply(const WindowFixture& windows, const QString& title, const char* step) {
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows.find<QMessageBox>("apply-confirmation")), kTimeout);
        QCOMPARE(windows.find<QMessageBox>("apply-confirmation")->text(), title);
        screenshot(step);
        QTest::mouseClick(windows.find<QPushButton>("apply-confirmation-apply"), Qt::LeftButton);
    }

    // The row of the table showing the document `id`; -1 when none does.
    static int rowOf(QTableView* table, const char* id) { return rowTexts(table).indexOf(QString::fromUtf8(id)); }

    // The text the table shows for `field` of the document `id`.
    static QString cellText(QTableView* table, const char* id, const char* field) {
        QAbstractItemModel* model = table->model();
        const int row = rowOf(table, id);
        if (row < 0) return QStringLiteral("<no row %1>").arg(QString::fromUtf8(id));
        for (int column = 0; column < model->columnCount(); ++column) {
            if (model->headerData(column, Qt::Horizontal).toString() == QString::fromUtf8(field)) {
                return model->index(row, column).data().toString();
            }
        }
        return QStringLiteral("<no column %1>").arg(QString::fromUtf8(field));
    }

    // The text of the review's failure label.
    static QString failureText(const WindowFixture& windows) {
        QString text;
        for (auto* label : windows.find("change-review-failure")->findChildren<QLabel*>()) text += label->text();
        if (auto* label = windows.find<QLabel>("change-review-failure")) text += label->text();
        return text;
    }

    // The value text of `field` in the inspector's shown fields list; empty
    // while the list or the field is not shown.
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
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows.find("field-editor-text")), kTimeout);
        QCOMPARE(shownText(windows.find("field-editor-title")), QStringLiteral("Edit ") + QString::fromUtf8(field));
        auto* editor = windows.find<ui::PlainTextEditor>("field-editor-text");
        editor->setFocus();
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QCOMPARE(editor->rawText(), text);
        QTest::mouseClick(windows.find<QPushButton>("field-editor-save"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!isShown(windows.find("field-editor-text")), kTimeout);
    }

    void screenshot(const char* step) {
        const QString failure = screenshots_.take(step, kTimeout);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    Screenshots screenshots_{QStringLiteral("connected")};
};

QTEST_MAIN(ConnectedWalkThroughTests)
#include "ConnectedWalkThroughTests.moc"
