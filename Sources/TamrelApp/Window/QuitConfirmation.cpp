/*
 * Decides what to ask before a quit or a window close that would lose work, shows that question,
 * and carries out the confirmed quit. The wording is a pure function of the ending, the pending
 * count and whether an apply runs. A quit gathers the distinct stores of the visible workspace
 * windows, asks if there is something to lose, waits until no gathered store is applying, then
 * discards staged changes and closes every window. Two function-local statics hold the shared
 * state: the flag that is true while a confirmed quit closes windows, and the quit question now
 * open.
 */
#include "Window/QuitConfirmation.h"

#include "Store/WorkspaceStore.h"
#include "Widgets/ConfirmationBox.h"
#include "Window/WorkspaceWindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <memory>
#include <vector>

namespace tamrel::app {

namespace quitconfirmation {

std::optional<Question> question(Ending ending, std::size_t pendingChanges, bool applying) {
    const bool quitting = ending == Ending::quit;
    const QString windowTitle = quitting ? QStringLiteral("Quit Tamrel") : QStringLiteral("Close Window");
    // A running apply takes precedence over the count: with 0 or 5 pending changes the text is the
    // same, because the number can still change before the apply ends.
    if (applying) {
        return Question{
            windowTitle,
            quitting ? QStringLiteral("Quit while changes are being applied?")
                     : QStringLiteral("Close this window while changes are being applied?"),
            quitting ? QStringLiteral("Tamrel finishes writing the changes being applied, then quits. Changes still "
                                      "pending after that are not kept.")
                     : QStringLiteral("Tamrel finishes writing the changes being applied, then closes this window. "
                                      "Changes still pending after that are not kept."),
            quitting ? QStringLiteral("Quit When Done") : QStringLiteral("Close When Done"),
        };
    }
    if (pendingChanges == 0) return std::nullopt;
    // A count of 1 gives "1 pending change", 3 gives "3 pending changes".
    const QString changes =
        QStringLiteral("%1 pending change%2").arg(pendingChanges).arg(pendingChanges == 1 ? "" : "s");
    return Question{
        windowTitle,
        quitting ? QStringLiteral("Quit with ") + changes + QStringLiteral("?")
                 : QStringLiteral("Close this window with ") + changes + QStringLiteral("?"),
        quitting ? QStringLiteral("Pending changes are not kept: quitting discards them, and they are gone when "
                                  "Tamrel starts again. Review and apply them first to keep them.")
                 : QStringLiteral("Pending changes are not kept: closing this window discards them. Review and "
                                  "apply them first to keep them."),
        quitting ? QStringLiteral("Discard and Quit") : QStringLiteral("Discard and Close"),
    };
}

}  // namespace quitconfirmation

namespace {

// Returned by reference so that quitNow can set and clear it; isQuitConfirmed gives the rest of
// the program a read-only copy.
bool& quitConfirmed() {
    static bool confirmed = false;
    return confirmed;
}

// Every open workspace window.
std::vector<WorkspaceWindow*> workspaceWindows() {
    std::vector<WorkspaceWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The cast yields null for dialogs and other top-level widgets, and hidden workspace
        // windows are left out, so a store held by a hidden window alone is not gathered.
        if (auto* window = qobject_cast<WorkspaceWindow*>(widget); window && window->isVisible()) {
            windows.push_back(window);
        }
    }
    return windows;
}

// The stores of the open windows, each once.
std::vector<std::shared_ptr<WorkspaceStore>> openStores() {
    std::vector<std::shared_ptr<WorkspaceStore>> stores;
    for (auto* window : workspaceWindows()) {
        // Shared pointers compare by address, so two windows on one store add it once and its
        // pending changes are not counted twice.
        if (std::find(stores.begin(), stores.end(), window->sharedStore()) == stores.end()) {
            stores.push_back(window->sharedStore());
        }
    }
    return stores;
}

bool anyApplying(const std::vector<std::shared_ptr<WorkspaceStore>>& stores) {
    return std::any_of(stores.begin(), stores.end(), [](const auto& store) { return store->isApplyingChanges(); });
}

// Ends the program: the answer was to discard what is pending, so every
// store still open lets its changes go before its windows close; the
// windows close without asking again, and so does every other window
// (settings), which would otherwise keep the program running.
void quitNow(const std::vector<std::shared_ptr<WorkspaceStore>>& stores) {
    // Must be set before the windows are told to close, since their close events are handled
    // inside closeAllWindows.
    quitConfirmed() = true;
    for (const auto& store : stores) {
        if (!store->stagedChanges().empty()) store->discardAllStagedChanges();
    }
    QApplication::closeAllWindows();
    QCoreApplication::quit();
    // Cleared again so that a window closed outside this call does not count as confirmed.
    quitConfirmed() = false;
}

// Quits once no store of `stores` applies changes any more: each end of an
// apply looks again.
void quitWhenAppliesEnd(std::vector<std::shared_ptr<WorkspaceStore>> stores) {
    if (!anyApplying(stores)) {
        quitNow(stores);
        return;
    }
    // The waiter is the context of every connection below, so deleting it removes them all at
    // once; the application owns it in case no apply ends before shutdown.
    auto* waiter = new QObject(qApp);
    for (const auto& store : stores) {
        // Each lambda holds its own copy of the shared pointers, which keeps the stores alive
        // while waiting even if their windows go away. With two stores applying, the end of the
        // first finds the second still busy and returns; the end of the second goes on to quit.
        QObject::connect(store.get(), &WorkspaceStore::isApplyingChangesChanged, waiter, [waiter, stores] {
            if (anyApplying(stores)) return;
            waiter->deleteLater();
            // Once the apply's own signal has been delivered everywhere.
            QMetaObject::invokeMethod(
                qApp, [stores] { quitNow(stores); }, Qt::QueuedConnection);
        });
    }
}

// A QPointer turns null by itself once the dialog is destroyed, so a later quit request can ask
// again without any explicit reset.
QPointer<QWidget>& openQuitQuestion() {
    static QPointer<QWidget> dialog;
    return dialog;
}

}  // namespace

bool isQuitConfirmed() { return quitConfirmed(); }

void quitDiscardingChanges(const std::shared_ptr<WorkspaceStore>& store) {
    auto stores = openStores();
    // Adds a store that no visible window holds, so that its changes are waited for and discarded
    // too; one already gathered is not added twice.
    if (store && std::find(stores.begin(), stores.end(), store) == stores.end()) stores.push_back(store);
    quitWhenAppliesEnd(std::move(stores));
}

QWidget* openQuitConfirmation(QWidget* parent, const quitconfirmation::Question& question,
                              std::function<void()> confirmed) {
    auto* box = ui::confirmationBox(parent, {QString::fromLatin1(quitconfirmation::dialogIdentifier),
                                             question.windowTitle, question.title, question.message});
    QPushButton* confirm = box->addButton(question.confirm, QMessageBox::DestructiveRole);
    confirm->setObjectName(QString::fromLatin1(quitconfirmation::confirmIdentifier));
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    cancel->setObjectName(QString::fromLatin1(quitconfirmation::cancelIdentifier));
    // Return and Escape both keep the changes.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [confirm, confirmed = std::move(confirmed)](QAbstractButton* button) {
                         // Cancel also arrives here, and nothing needs to be done for it: the
                         // changes stay and the callback is dropped with the box.
                         if (button != confirm) return;
                         // After the box has gone: what follows may close its parent.
                         QMetaObject::invokeMethod(qApp, confirmed, Qt::QueuedConnection);
                     });
    box->open();
    return box;
}

void requestQuit(WorkspaceWindow& window) {
    const auto stores = openStores();
    std::size_t pending = 0;
    // Sums over distinct stores: one with 2 staged changes and another with 1 lead to "Quit with 3
    // pending changes?".
    for (const auto& store : stores) pending += store->stagedChanges().size();
    const auto question = quitconfirmation::question(quitconfirmation::Ending::quit, pending, anyApplying(stores));
    // No question means nothing is staged and nothing is being applied, so quitting at once needs
    // no waiting.
    if (!question) {
        quitNow(stores);
        return;
    }
    // One question at a time.
    if (auto& open = openQuitQuestion()) {
        open->raise();
        open->activateWindow();
        return;
    }
    // The callback passes no list of stores: quitDiscardingChanges gathers them afresh when it
    // runs, so windows opened or applies started while the question was up are taken into account.
    openQuitQuestion() = openQuitConfirmation(&window, *question, [] { quitDiscardingChanges(); });
}

}  // namespace tamrel::app
