#pragma once
// The "Accounts" sheet: the saved accounts with the active one marked, local
// nicknames edited in place, choosing, reconnecting and removing an account,
// connecting Google in the browser and importing a service-account key.
// Every change goes through one store operation; the sheet shows the store's
// account error and keeps only which row is being renamed and its draft.

#include "Values/Models.h"
#include "Values/Uuid.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tamrel::app {

class WorkspaceStore;

namespace ui {
class ContentUnavailablePanel;
class ReadableErrorLabel;
}  // namespace ui

namespace accounts {

inline constexpr const char* title = "Accounts";
inline constexpr const char* credentialsNote = "Workspace credentials stay separate in your desktop keyring.";
inline constexpr const char* nicknameNote = "Nicknames are local.";
inline constexpr const char* connectTitle = "Continue with Google";
inline constexpr const char* importTitle = "Import Service Account JSON\u2026";
inline constexpr const char* removeHelp = "Remove account and its keyring credential";
inline constexpr const char* reconnectHelp = "Reconnect this saved Google account without changing its credential ID";

// Where a user learns to set Google sign-in up, given with the store's
// sentence of a build without an OAuth client as its tooltip and accessible
// description.
inline constexpr const char* notConfiguredHelp =
    "To sign in with Google, give Tamrel an OAuth client of your own: see \"Google sign-in\" in Tamrel's "
    "README.md.";
// The help that goes with an account error: the way to set sign-in up for the
// not-configured sentence, nothing for any other.
QString errorHelp(const QString& error);

// What stands under the buttons: a placeholder or the list.
enum class Content { connecting, empty, list };
Content content(bool hasAccounts, bool isConnecting);

struct Placeholder {
    const char* title;
    const char* symbol;
    const char* description;
    const char* accessibleLabel;
    const char* identifier;
};
// The placeholder of the connecting or empty content.
const Placeholder& placeholder(Content content);

// How one account's row reads.
struct RowPresentation {
    QString kindSymbol;
    QString displayName;
    // Empty when the account has no e-mail address.
    QString email;
    QString credentialLine;
    bool isActive = false;
    bool isEditing = false;
    bool showsReconnect = false;
    bool showsRename = false;
    QString reconnectIdentifier;
    QString renameAccessibleName;

    friend bool operator==(const RowPresentation&, const RowPresentation&) = default;
};
RowPresentation row(const TamrelAccount& account, const std::optional<Uuid>& selectedAccountID,
                    const std::optional<Uuid>& editingAccountID);

// Whether a divider follows the row at `index`: after every row but the one
// whose ID is the last account's.
bool dividerFollows(const std::vector<TamrelAccount>& accounts, std::size_t index);

}  // namespace accounts

class AccountRowWidget;

class AccountManagerView : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize fixedSize{620, 430};
    // The pause between the sheet closing and the browser sign-in starting.
    static constexpr int connectDelayMilliseconds = 350;

    explicit AccountManagerView(WorkspaceStore& store, QWidget* parent = nullptr);

    // The row being renamed, and its draft.
    const std::optional<Uuid>& editingAccountID() const { return editingAccountID_; }
    QString nicknameDraft() const;

    // The sheet's actions, as its buttons and rows call them.
    void connectGoogle();
    void reconnect(const TamrelAccount& account);
    void importServiceAccount();
    void selectAccount(const TamrelAccount& account);
    void beginRenaming(const TamrelAccount& account);
    void cancelRenaming();
    void saveNickname(const TamrelAccount& account);
    void removeAccount(const TamrelAccount& account);

private:
    void refreshButtons();
    void refreshError();
    void refreshContent();
    void refreshRows();

    WorkspaceStore& store_;
    std::optional<Uuid> editingAccountID_;
    QString initialDraft_;

    QPushButton* connect_;
    QPushButton* import_;
    ui::ReadableErrorLabel* error_;
    QScrollArea* scroll_;
    ui::ContentUnavailablePanel* connecting_;
    ui::ContentUnavailablePanel* empty_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    std::vector<AccountRowWidget*> rows_;
    std::vector<QWidget*> dividers_;
};

// Closes nothing itself: waits the connect delay, connects Google (replacing
// the saved account `replacing`, when given) and raises the store's account
// sheet flag again when the connection ended with an account error. Runs on
// after the sheet that started it has gone.
void connectGoogleAfterSheetCloses(const std::shared_ptr<WorkspaceStore>& store, std::optional<Uuid> replacing);

}  // namespace tamrel::app
