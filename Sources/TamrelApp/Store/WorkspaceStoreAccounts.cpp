// The saved accounts: restoring them when the window opens, importing a
// service-account key, choosing, renaming and removing accounts, and going
// back from the demo to a saved account.
//
// `accounts` and `accountRecords_` always hold the same accounts in the same
// order: every change to one is made to the other in the same step. Choosing
// an account is left to activation, which selects it and remembers it in the
// settings. These operations own no staleness token; a cancelled wait is
// reported like any other failure.

#include "Store/WorkspaceStore.h"

#include "Cloud/ServiceAccount.h"

#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace tamrel::app {

namespace {

// A key file that could not be read, told with the desktop's usual sentence.
class KeyFileReadError : public TamrelError {
public:
    enum class Case { noSuchFile, permissionDenied, unreadable, notARegularFile, tooLarge };

    KeyFileReadError(Case errorCase, const std::string& fileName, int code)
        : TamrelError(sentence(errorCase, fileName)), case_(errorCase), code_(code) {}

    static KeyFileReadError fromErrno(int code, const std::string& fileName) {
        switch (code) {
            case ENOENT:
            case ENOTDIR: return KeyFileReadError(Case::noSuchFile, fileName, code);
            case EACCES:
            case EPERM: return KeyFileReadError(Case::permissionDenied, fileName, code);
            default: return KeyFileReadError(Case::unreadable, fileName, code);
        }
    }

    Case errorCase() const { return case_; }
    // The system's error number, for diagnosis.
    int code() const { return code_; }

private:
    static std::string sentence(Case errorCase, const std::string& fileName) {
        const std::string opened = "The file “" + fileName + "” couldn’t be opened";
        switch (errorCase) {
            case Case::noSuchFile: return opened + " because there is no such file.";
            case Case::permissionDenied: return opened + " because you don’t have permission to view it.";
            case Case::notARegularFile: return opened + " because it isn’t a regular file.";
            case Case::tooLarge: return opened + " because it is too large to be a service-account key.";
            case Case::unreadable: break;
        }
        return opened + ".";
    }

    Case case_;
    int code_;
};

// A service-account key is about 2.3 KB; anything far beyond that is not one.
constexpr std::size_t kKeyFileLimit = 64 * 1024;

// The whole file, refusing devices, pipes and anything over the limit before
// reading them, so a wrong choice such as /dev/zero never reads forever. Runs
// on a worker.
Bytes readKeyFile(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    // Not blocking: opening a named pipe would otherwise wait for a writer.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) throw KeyFileReadError::fromErrno(errno, name);
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};

    struct stat status {};
    if (::fstat(descriptor, &status) != 0) throw KeyFileReadError::fromErrno(errno, name);
    // A folder keeps the desktop's plain sentence, as reading it would.
    if (S_ISDIR(status.st_mode)) throw KeyFileReadError(KeyFileReadError::Case::unreadable, name, EISDIR);
    if (!S_ISREG(status.st_mode)) throw KeyFileReadError(KeyFileReadError::Case::notARegularFile, name, 0);
    if (status.st_size > static_cast<off_t>(kKeyFileLimit))
        throw KeyFileReadError(KeyFileReadError::Case::tooLarge, name, EFBIG);

    // The size may change while reading (or be reported as 0, as for files
    // the kernel makes up): the limit holds for what is read, too.
    Bytes data;
    std::uint8_t buffer[16384];
    while (true) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            throw KeyFileReadError::fromErrno(errno, name);
        }
        data.insert(data.end(), buffer, buffer + count);
        if (data.size() > kKeyFileLimit) throw KeyFileReadError(KeyFileReadError::Case::tooLarge, name, EFBIG);
    }
    return data;
}

// The account of a newly imported key: named after the key's project, with
// that one project as its only and last opened project.
AccountRecord importedAccountRecord(const ServiceAccountCredentials& key, Instant now) {
    AccountRecord record;
    record.account = TamrelAccount{Uuid::random(), key.projectID, key.clientEmail, AccountKind::serviceAccount,
                                   std::nullopt,   std::nullopt};
    record.projects = {GoogleCloudProject{key.projectID, "", key.projectID, "ACTIVE"}};
    record.lastOpenedProjectID = key.projectID;
    record.createdAt = now;
    return record;
}

// How a blocking call that returns nothing ended: its failure, or nothing.
struct CallFailure {
    std::exception_ptr error;
    explicit operator bool() const { return static_cast<bool>(error); }
};

// Runs such a call on a worker.
template <typename Work>
QCoro::Task<CallFailure> failureOf(Work work, std::stop_token stop) {
    CallFailure failure;
    try {
        co_await onWorker(std::move(work), std::move(stop));
    } catch (...) {
        failure.error = std::current_exception();
    }
    co_return failure;
}

template <typename Records>
auto findRecord(Records& records, const Uuid& id) {
    return std::find_if(records.begin(), records.end(), [&](const auto& record) { return record.id() == id; });
}

}  // namespace

// --- Restoring ----------------------------------------------------------------

QCoro::Task<> WorkspaceStore::restoreAccounts(std::stop_token stop) {
    auto self = shared_from_this();

    // A file that cannot be read is kept as it is; what follows must not
    // hide that it was, so the sentence is set again at the end.
    bool savedQueriesFailed = false;
    try {
        auto queries =
            co_await onWorker([store = services_.savedQueryStore](std::stop_token) { return store->records(); }, stop);
        setSavedQueries(std::move(queries));
        setSavedQueriesError(std::nullopt);
    } catch (...) {
        savedQueriesFailed = true;
        setQueryStatus("Could not restore saved queries");
        setSavedQueriesError(unreadableStoreSentence("Could not restore saved queries: ", std::current_exception(),
                                                     "saving a query fails until it is repaired or removed."));
    }

    std::vector<AccountRecord> records;
    std::exception_ptr failure;
    try {
        records = co_await onWorker(
            [registry = services_.accountRegistry](std::stop_token) { return registry->records(); }, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const std::string sentence = failedActionSentence("Could not restore accounts: ", failure);
        setAccountError(sentence);
        // Said where the user is, not only in the accounts sheet, with what
        // becomes of the file.
        // What the start itself found follows.
        const std::string kept = services_.accountRegistry->unreadableFileCopy().filename().string();
        const std::optional<std::string> started = startNotice();
        setQueryStatus(unreadableStoreSentence("Could not restore accounts: ", failure,
                                               "adding an account keeps it beside the new list as " + kept + ".") +
                       (started ? " " + *started : std::string()));
        co_return;
    }

    accountRecords_ = records;
    if (records.empty()) {
        services_.defaults->remove(lastSelectedAccountIDKey);
        setWorkspaceMode(WorkspaceMode::disconnected);
        setConnectionStatus("Not connected");
        // A settings file set aside is said where the user looks; the saved
        // queries' failure stays in the sidebar.
        const std::optional<std::string> settings = startNotice();
        setQueryStatus(settings             ? *settings
                       : savedQueriesFailed ? "Could not restore saved queries"
                                            : "Connect an account or explore the demo");
        prepareAutomaticOnboarding(false);
        co_return;
    }

    prepareAutomaticOnboarding(true);
    std::vector<TamrelAccount> accounts;
    for (const auto& record : records) accounts.push_back(record.account);
    setAccounts(std::move(accounts));

    const auto remembered = Uuid::parse(services_.defaults->value(lastSelectedAccountIDKey).toString().toStdString());
    auto chosen = records.begin();
    if (remembered) {
        if (auto found = findRecord(records, *remembered); found != records.end()) chosen = found;
    }
    co_await activate(*chosen, stop);
    if (const std::optional<std::string> settings = startNotice()) setQueryStatus(*settings);
}

std::optional<std::string> WorkspaceStore::startNotice() const {
    std::vector<std::string> sentences = services_.startNotices;
    if (!services_.signInChannel.isOpen()) sentences.push_back(signInChannelClosedSentence(services_.signInChannel));
    for (const QString& notice : services_.defaults->notices()) sentences.push_back(notice.toStdString());
    if (sentences.empty()) return std::nullopt;
    std::string joined;
    for (const std::string& sentence : sentences) joined += (joined.empty() ? "" : " ") + sentence;
    return joined;
}

void WorkspaceStore::restoreAccountsForFirstWindow() {
    if (accountRestoreStarted_) return;
    accountRestoreStarted_ = true;
    [[maybe_unused]] auto restore = restoreAccounts(accountRestoreStop_.get_token());
}

// --- Importing a service-account key ---------------------------------------------

QCoro::Task<> WorkspaceStore::importServiceAccount(FileChooserOutcome outcome, std::stop_token stop) {
    auto self = shared_from_this();
    if (isConnectingAccount_) co_return;
    setIsConnectingAccount(true);
    setAccountError(std::nullopt);

    std::exception_ptr failure;
    try {
        if (auto* error = std::get_if<std::exception_ptr>(&outcome)) {
            if (*error) std::rethrow_exception(*error);
            throw AuthenticationError::invalidServiceAccount("No file was selected.");
        }
        const auto& files = std::get<std::vector<std::filesystem::path>>(outcome);
        if (files.empty()) throw AuthenticationError::invalidServiceAccount("No file was selected.");

        // Read and validated away from the window: a key file is small, but
        // the folder it sits in may be slow.
        const ServiceAccountCredentials key = co_await onWorker(
            [path = files.front()](std::stop_token) { return ServiceAccountCredentials::fromData(readKeyFile(path)); },
            stop);
        const AccountRecord record = importedAccountRecord(key, services_.clock());
        const Bytes secret = key.keychainData();
        const std::string reference = record.credentialReference();

        // The keychain first: an account in the file always has its secret.
        co_await onWorker([credentials = services_.credentialStore, secret,
                           reference](std::stop_token) { credentials->save(secret, reference); },
                          stop);

        auto registryFailure = co_await failureOf(
            [registry = services_.accountRegistry, record](std::stop_token) { registry->upsert(record); }, stop);
        if (registryFailure) {
            // Take the secret back out so no item is left that no account
            // names; a failing deletion leaves it, and the registry's error is
            // the one reported.
            co_await failureOf([credentials = services_.credentialStore,
                                reference](std::stop_token) { credentials->remove(reference); },
                               {});
            std::rethrow_exception(registryFailure.error);
        }

        accountRecords_.push_back(record);
        auto accounts = accounts_;
        accounts.push_back(record.account);
        setAccounts(std::move(accounts));
        co_await activate(record, stop);
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) setAccountError(failedActionSentence("Service-account import failed: ", failure));
    setIsConnectingAccount(false);
}

// --- Choosing an account -----------------------------------------------------------

QCoro::Task<> WorkspaceStore::selectAccount(TamrelAccount account, std::stop_token stop) {
    auto self = shared_from_this();
    auto found = findRecord(accountRecords_, account.id);
    if (found == accountRecords_.end()) co_return;
    co_await activate(*found, stop);
}

QCoro::Task<> WorkspaceStore::returnToFirebase(std::stop_token stop) {
    auto self = shared_from_this();
    if (workspaceMode_ != WorkspaceMode::demo) co_return;
    if (!stagedChanges_.empty()) {
        setQueryStatus("Review or discard pending demo changes before returning to Firebase");
        setIsChangeReviewPresented(true);
        co_return;
    }

    std::optional<TamrelAccount> account;
    if (accountBeforeDemoID_) {
        auto found = std::find_if(accounts_.begin(), accounts_.end(), [&](const TamrelAccount& candidate) {
            return candidate.id == *accountBeforeDemoID_;
        });
        if (found != accounts_.end()) account = *found;
    }
    if (!account && !accounts_.empty()) account = accounts_.front();
    if (!account) {
        leaveDemo();
        co_return;
    }

    co_await selectAccount(*account, stop);
    if (workspaceMode_ == WorkspaceMode::connected) accountBeforeDemoID_.reset();
}

// --- Renaming --------------------------------------------------------------------------

QCoro::Task<bool> WorkspaceStore::renameAccount(TamrelAccount account, std::string nickname, std::stop_token stop) {
    auto self = shared_from_this();
    const QString trimmed = QString::fromStdString(nickname).trimmed();
    if (trimmed.isEmpty()) {
        setAccountError("Account nickname cannot be blank.");
        co_return false;
    }
    for (const auto& other : accounts_) {
        if (other.id == account.id) continue;
        if (QString::compare(QString::fromStdString(other.displayName), trimmed, Qt::CaseInsensitive) == 0) {
            setAccountError("Another account already uses that nickname.");
            co_return false;
        }
    }
    auto found = findRecord(accountRecords_, account.id);
    if (found == accountRecords_.end()) {
        setAccountError("The account could not be found.");
        co_return false;
    }

    AccountRecord renamed = *found;
    renamed.account.displayName = trimmed.toStdString();
    // Only a record the file still holds is renamed: a removal of the
    // account may have taken it out while this rename waited its turn, and
    // writing it back would list an account whose secret is gone.
    bool stillSaved = false;
    std::exception_ptr failure;
    try {
        stillSaved = co_await onWorker(
            [registry = services_.accountRegistry, renamed](std::stop_token) { return registry->update(renamed); },
            stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        setAccountError(failedActionSentence("Could not rename the account: ", failure));
        co_return false;
    }
    if (!stillSaved) {
        setAccountError("The account could not be found.");
        co_return false;
    }

    // Other account operations may have changed the lists meanwhile: the
    // entries are found again by the account's ID, and left alone when the
    // account has gone.
    if (auto record = findRecord(accountRecords_, account.id); record != accountRecords_.end()) {
        *record = renamed;
        auto accounts = accounts_;
        for (auto& entry : accounts) {
            if (entry.id == account.id) entry = renamed.account;
        }
        setAccounts(std::move(accounts));
    }
    setAccountError(std::nullopt);
    setQueryStatus("Account nickname updated");
    co_return true;
}

// --- Removing ----------------------------------------------------------------------------

QCoro::Task<> WorkspaceStore::removeAccount(TamrelAccount account, std::stop_token stop) {
    auto self = shared_from_this();
    setAccountError(std::nullopt);

    // The keychain item is named by the account's ID alone, so it is deleted
    // even when the account file no longer holds the record: an earlier
    // removal may have taken the record out and then failed to delete the
    // item, and the account must not stay listed with its secret left behind.
    AccountRecord named;
    named.account = account;
    const std::string reference = named.credentialReference();

    auto failure = co_await failureOf(
        [registry = services_.accountRegistry, id = account.id](std::stop_token) { registry->remove(id); }, stop);
    if (!failure) {
        failure = co_await failureOf(
            [credentials = services_.credentialStore, reference](std::stop_token) { credentials->remove(reference); },
            stop);
    }
    if (failure) {
        // The lists keep the account, so removing it can be tried again.
        setAccountError(failedActionSentence("Could not remove the account: ", failure.error));
        co_return;
    }

    std::erase_if(accountRecords_, [&](const AccountRecord& record) { return record.id() == account.id; });
    auto accounts = accounts_;
    std::erase_if(accounts, [&](const TamrelAccount& entry) { return entry.id == account.id; });
    setAccounts(std::move(accounts));

    if (selectedAccountID_ != account.id) co_return;

    // A running activation of the removed account must not land.
    activeProjectActivationID_ = Uuid::random();
    setProjectConnectionIssue(std::nullopt);
    setSelectedAccountID(std::nullopt);
    setAvailableProjects({});
    setAvailableDatabases({});

    if (!accountRecords_.empty()) {
        co_await activate(accountRecords_.front(), stop);
        co_return;
    }
    services_.defaults->remove(lastSelectedAccountIDKey);
    showEmptyWorkspace();
}

}  // namespace tamrel::app
