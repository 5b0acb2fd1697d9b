/*
 * Fills and runs the account sheet. Pure functions in accounts turn account data, selection and
 * editing state into texts and flags, and the sheet's refresh methods apply these to its widgets.
 * Store signals drive the refreshes, while a row's clicks call back into the sheet, which hands
 * the work to the store as coroutines. Rows are matched to accounts by id, and the id being edited
 * together with the initial draft decides which row holds the nickname editor. Google sign-in
 * closes the sheet first, so its coroutine holds the store by shared pointer and asks for the
 * sheet again if an error remains.
 */
#include "Sheets/AccountManagerView.h"

#include "Cloud/GoogleOAuth.h"
#include "Store/WorkspaceStore.h"
#include "Widgets/ContentUnavailablePanel.h"
#include "Widgets/FocusRing.h"
#include "Widgets/Labels.h"
#include "Widgets/ReadableErrorLabel.h"
#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

namespace tamrel::app {

// --- Presenter ---------------------------------------------------------------------

QString accounts::errorHelp(const QString& error) {
    // The match is on the whole sentence, so any other error, and an empty one, yields an empty
    // help text. refreshError() relies on that to clear the tooltip of an earlier error.
    return error == QLatin1String(WorkspaceStore::googleSignInNotConfiguredSentence) ? QString(notConfiguredHelp)
                                                                                      : QString();
}

// Accounts take precedence over a running sign-in: with one account stored and a connection under
// way the result is list, and connecting is reached just when there are none.
accounts::Content accounts::content(bool hasAccounts, bool isConnecting) {
    if (hasAccounts) return Content::list;
    return isConnecting ? Content::connecting : Content::empty;
}

// Anything but connecting gets the empty texts, list included. Both placeholders are function
// statics, so the returned reference stays valid after the call.
const accounts::Placeholder& accounts::placeholder(Content content) {
    static const Placeholder connecting{
        "Connecting to Google\u2026", "person.crop.circle.badge.clock",
        "Finish the secure sign-in in your browser, then return to Tamrel.",
        "Connecting to Google. Finish the secure sign-in in your browser, then return to Tamrel.",
        "account-connecting-state"};
    static const Placeholder empty{"No accounts", "person.crop.circle.badge.plus",
                                   "Connect Google or import a service account to begin.",
                                   "No accounts. Connect Google or import a service account to begin.",
                                   "account-empty-state"};
    return content == Content::connecting ? connecting : empty;
}

// Works from its arguments alone, without widgets or store. Calling it again after a change of
// selection or editing state therefore gives the complete new look of the row.
accounts::RowPresentation accounts::row(const TamrelAccount& account, const std::optional<Uuid>& selectedAccountID,
                                        const std::optional<Uuid>& editingAccountID) {
    RowPresentation row;
    const QString id = QString::fromStdString(account.id.lowercaseString());
    row.kindSymbol = account.kind == AccountKind::serviceAccount ? QStringLiteral("key.horizontal")
                                                                 : QStringLiteral("person.crop.circle.badge.checkmark");
    row.displayName = QString::fromStdString(account.displayName);
    // An empty address counts as a missing one: row.email stays empty in both cases and update()
    // hides the label.
    if (account.email && !account.email->empty()) row.email = QString::fromStdString(*account.email);
    row.credentialLine = QStringLiteral("Credential ID: ") + id;
    // An optional without a value equals no id, so with nothing selected no row is active, and
    // with nothing edited no row is editing.
    row.isActive = selectedAccountID == account.id;
    row.isEditing = editingAccountID == account.id;
    // Reconnect and Rename give way to Save and Cancel while the row is edited. An account that
    // needs reconnecting shows the button again once editing ends.
    row.showsReconnect = !row.isEditing && requiresGoogleIdentityReconnect(account);
    row.showsRename = !row.isEditing;
    if (row.showsReconnect) row.reconnectIdentifier = QStringLiteral("reconnect-google-") + id;
    row.renameAccessibleName = QStringLiteral("Rename ") + row.displayName;
    return row;
}

// Gives a divider after a row unless its account has the id of the last one. For three accounts
// with distinct ids, indexes 0 and 1 give true and 2 gives false. The range check comes first
// because back() must not be called on an empty vector.
bool accounts::dividerFollows(const std::vector<TamrelAccount>& accounts, std::size_t index) {
    if (index >= accounts.size()) return false;
    return accounts[index].id != accounts.back().id;
}

// --- Row -----------------------------------------------------------------------------

namespace {

QToolButton* borderlessSymbolButton(const QString& symbol, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    ui::setSymbol(button, symbol);
    return button;
}

QPushButton* borderlessButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    // Push buttons in a QDialog are auto-default unless told otherwise. With that left on, a
    // focused row button would take over Return from the sheet's default button.
    button->setAutoDefault(false);
    return button;
}

// Return in the nickname editor saves; it must not reach the sheet, whose
// default button would close it.
class ReturnSaves : public QObject {
public:
    // The parent should be the watched editor, as in update(), so that the filter and its callback
    // go away together with it.
    ReturnSaves(QObject* parent, std::function<void()> save) : QObject(parent), save_(std::move(save)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Key_Return is the main key and Key_Enter the one on the keypad; both have to be
            // caught, or one of them would still reach the default button.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                save_();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> save_;
};

// The rounded background of the account list.
class AccountListFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Taking the text colour at five percent opacity makes the tint follow the palette: a
        // faint dark wash on a light theme, a faint light one on a dark theme.
        QColor fill = palette().color(QPalette::Text);
        fill.setAlphaF(0.05);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

}  // namespace

// One account: kind, name or nickname editor, e-mail, credential ID, the
// active badge and the row's buttons. A click outside its controls chooses
// the account.
class AccountRowWidget : public QWidget {
public:
    // Creates the lasting controls once; update() later decides which of them show. The nickname
    // editor is the exception, since it exists just while the row is edited.
    AccountRowWidget(AccountManagerView& view, TamrelAccount account, QWidget* parent)
        : QWidget(parent), view_(view), account_(std::move(account)) {
        setObjectName(QStringLiteral("account-row-") + QString::fromStdString(account_.id.lowercaseString()));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 9, 0, 9);
        layout->setSpacing(10);

        kind_ = ui::plainLabel(this, {.tone = ui::Tone::Secondary});
        kind_->setFixedWidth(24);
        kind_->setAlignment(Qt::AlignCenter);
        layout->addWidget(kind_);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        name_ = ui::plainLabel(this, {.identifier = QStringLiteral("account-name")});
        texts->addWidget(name_);
        // An empty layout that keeps the editor's place directly below the name, so an editor made
        // later lands above the e-mail line.
        editorSlot_ = new QVBoxLayout;
        editorSlot_->setContentsMargins(0, 0, 0, 0);
        texts->addLayout(editorSlot_);
        email_ = ui::plainLabel(this, {.identifier = QStringLiteral("account-email"),
                                       .style = ui::TextStyle::Caption,
                                       .tone = ui::Tone::Secondary});
        texts->addWidget(email_);
        credential_ = ui::plainLabel(this, {.identifier = QStringLiteral("account-credential-id"),
                                            .style = ui::TextStyle::Caption,
                                            .tone = ui::Tone::Secondary,
                                            .selectable = true});
        texts->addWidget(credential_);
        layout->addLayout(texts, 1);

        active_ = ui::plainLabel(this, {.identifier = QStringLiteral("account-active-badge")});
        active_->setAccessibleName(QStringLiteral("Active account"));
        active_->setToolTip(QStringLiteral("Active"));
        ui::setSymbol(active_, QStringLiteral("checkmark.circle.fill"));
        ui::setTone(active_, ui::Tone::Green);
        // Without an icon for this symbol the badge would be blank, so it falls back to a word.
        if (ui::symbolIcon(QStringLiteral("checkmark.circle.fill")).isNull()) active_->setText(QStringLiteral("Active"));
        layout->addWidget(active_);

        save_ = borderlessButton(QStringLiteral("Save"), this);
        save_->setObjectName(QStringLiteral("account-nickname-save"));
        cancel_ = borderlessButton(QStringLiteral("Cancel"), this);
        cancel_->setObjectName(QStringLiteral("account-nickname-cancel"));
        reconnect_ = borderlessButton(QStringLiteral("Reconnect"), this);
        reconnect_->setToolTip(QString::fromUtf8(accounts::reconnectHelp));
        rename_ = borderlessSymbolButton(QStringLiteral("pencil"), this);
        rename_->setObjectName(QStringLiteral("account-rename"));
        rename_->setToolTip(QStringLiteral("Edit local nickname"));
        remove_ = borderlessSymbolButton(QStringLiteral("trash"), this);
        remove_->setObjectName(QStringLiteral("account-remove"));
        remove_->setToolTip(QString::fromUtf8(accounts::removeHelp));
        remove_->setAccessibleName(QStringLiteral("Remove account"));
        ui::setTone(remove_, ui::Tone::Red);
        // The casts give the list one element type, as the buttons are a mix of QPushButton and
        // QToolButton. The list order is the order on screen.
        for (QWidget* button : {static_cast<QWidget*>(save_), static_cast<QWidget*>(cancel_),
                                static_cast<QWidget*>(reconnect_), static_cast<QWidget*>(rename_),
                                static_cast<QWidget*>(remove_)}) {
            layout->addWidget(button);
        }

        // The handlers read account_ when clicked instead of capturing a copy, so they pass on the
        // data of the latest update().
        QObject::connect(save_, &QPushButton::clicked, this, [this] { view_.saveNickname(account_); });
        QObject::connect(cancel_, &QPushButton::clicked, this, [this] { view_.cancelRenaming(); });
        QObject::connect(reconnect_, &QPushButton::clicked, this, [this] { view_.reconnect(account_); });
        QObject::connect(rename_, &QToolButton::clicked, this, [this] { view_.beginRenaming(account_); });
        QObject::connect(remove_, &QToolButton::clicked, this, [this] { view_.removeAccount(account_); });
    }

    const TamrelAccount& account() const { return account_; }
    QLineEdit* editor() const { return editor_; }

    // Brings the row in line with a fresh presentation; refreshRows() calls it for new and reused
    // rows alike. The draft matters only at the moment an editor is created.
    void update(const TamrelAccount& account, const accounts::RowPresentation& row, const QString& draft) {
        account_ = account;
        // The kind label's symbol property tells which symbol it shows, so symbol and accessible
        // name are set again only when the kind looks different.
        if (kind_->property("symbol").toString() != row.kindSymbol) {
            ui::setSymbol(kind_, row.kindSymbol, 20);
            kind_->setAccessibleName(account.kind == AccountKind::serviceAccount ? QStringLiteral("Service account")
                                                                                 : QStringLiteral("Google account"));
        }
        ui::setTextIfChanged(name_, row.displayName);
        name_->setVisible(!row.isEditing);
        ui::setTextIfChanged(email_, row.email);
        email_->setVisible(!row.email.isEmpty());
        ui::setTextIfChanged(credential_, row.credentialLine);
        active_->setVisible(row.isActive);

        // The editor is made on the change into editing and removed on the change out of it. A
        // refresh while editing continues enters neither branch, so typed text and cursor survive,
        // for instance when another account is added.
        if (row.isEditing && !editor_) {
            editor_ = new QLineEdit(this);
            editor_->setObjectName(QStringLiteral("account-nickname-editor"));
            editor_->setPlaceholderText(QStringLiteral("Local nickname"));
            editor_->setAccessibleName(QStringLiteral("Local nickname"));
            editor_->setText(draft);
            editor_->installEventFilter(new ReturnSaves(editor_, [this] { view_.saveNickname(account_); }));
            editorSlot_->addWidget(editor_);
            editor_->show();
        } else if (!row.isEditing && editor_) {
            editor_->hide();
            // Deletion is deferred because this can run inside the editor's own key event, when
            // Return saves and the rename finishes without waiting. Clearing the pointer right
            // away makes editor() report that editing is over.
            editor_->deleteLater();
            editor_ = nullptr;
        }
        save_->setVisible(row.isEditing);
        cancel_->setVisible(row.isEditing);
        reconnect_->setVisible(row.showsReconnect);
        if (reconnect_->objectName() != row.reconnectIdentifier) reconnect_->setObjectName(row.reconnectIdentifier);
        rename_->setVisible(row.showsRename);
        rename_->setAccessibleName(row.renameAccessibleName);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) pressed_ = true;
        // Accepting the press makes this widget the one that gets the matching release, and keeps
        // the click from passing to the widgets behind it.
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A click needs both halves: a left press on the row and a left release inside its bounds.
        // Pressing here, dragging off the row and letting go selects nothing.
        const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        pressed_ = false;
        if (click) view_.selectAccount(account_);
        event->accept();
    }

private:
    AccountManagerView& view_;
    // The row's own copy, replaced by each update(). Its id is what refreshRows() matches rows by,
    // so a row must keep serving the same account.
    TamrelAccount account_;
    bool pressed_ = false;
    QLabel* kind_;
    QLabel* name_;
    QVBoxLayout* editorSlot_;
    // Null unless the row is being edited. nicknameDraft() and beginRenaming() find the edited row
    // by this pointer.
    QLineEdit* editor_ = nullptr;
    QLabel* email_;
    QLabel* credential_;
    QLabel* active_;
    QPushButton* save_;
    QPushButton* cancel_;
    QPushButton* reconnect_;
    QToolButton* rename_;
    QToolButton* remove_;
};

// --- Tasks that outlive the sheet ------------------------------------------------------

namespace {

// The parameters are taken by value so that they live in the coroutine's frame: the caller returns
// at the first wait, and the sheet may be gone by the time the work resumes.
QCoro::Task<> connectThenReopen(std::shared_ptr<WorkspaceStore> store, std::optional<Uuid> replacing) {
    // The sheet is gone before the browser opens.
    co_await QCoro::sleepFor(std::chrono::milliseconds(AccountManagerView::connectDelayMilliseconds));
    co_await store->connectGoogleAccount(replacing);
    // The error is read after the connection attempt has ended. If one is set, the sheet is asked
    // for again so that it can be shown; otherwise it stays closed.
    if (store->accountError()) store->setIsAccountManagerPresented(true);
}

// The rename holds the store itself, so closing the sheet does not stop it. The callback runs only
// if the rename succeeded and the sheet still exists; after a failure the editor stays open with
// its text.
QCoro::Task<> renameThenClose(std::shared_ptr<WorkspaceStore> store, QPointer<AccountManagerView> view,
                              TamrelAccount account, std::string nickname, std::function<void()> saved) {
    const bool renamed = co_await store->renameAccount(std::move(account), std::move(nickname));
    if (renamed && view) saved();
}

}  // namespace

void connectGoogleAfterSheetCloses(const std::shared_ptr<WorkspaceStore>& store, std::optional<Uuid> replacing) {
    // The returned task can be dropped: a QCoro coroutine starts at once and carries on without
    // its Task object.
    [[maybe_unused]] auto task = connectThenReopen(store, replacing);
}

// --- Sheet -----------------------------------------------------------------------------

AccountManagerView::AccountManagerView(WorkspaceStore& store, QWidget* parent) : QDialog(parent), store_(store) {
    setObjectName(QStringLiteral("account-manager"));
    setWindowTitle(QString::fromUtf8(accounts::title));
    setFixedSize(fixedSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    // Header.
    auto* header = new QHBoxLayout;
    auto* headings = new QVBoxLayout;
    headings->setSpacing(3);
    auto* title = ui::plainLabel(
        QString::fromUtf8(accounts::title), this,
        {.identifier = QStringLiteral("account-manager-title"), .style = ui::TextStyle::Title, .weight = QFont::Bold});
    headings->addWidget(title);
    auto* note =
        ui::plainLabel(QString::fromUtf8(accounts::credentialsNote), this,
                       {.identifier = QStringLiteral("account-credentials-note"), .tone = ui::Tone::Secondary});
    headings->addWidget(note);
    header->addLayout(headings);
    header->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("account-manager-done"));
    done->setAutoDefault(false);
    // Done is the explicit default, so Return closes the sheet unless something handles the key
    // first, as the nickname editor's filter does.
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    layout->addLayout(header);

    // The two ways to add an account; both fit side by side at this width.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    connect_ = new QPushButton(QString::fromUtf8(accounts::connectTitle), this);
    connect_->setObjectName(QStringLiteral("connect-google"));
    connect_->setAutoDefault(false);
    ui::setSymbol(connect_, QStringLiteral("person.crop.circle.badge.plus"));
    import_ = new QPushButton(QString::fromUtf8(accounts::importTitle), this);
    import_->setObjectName(QStringLiteral("import-service-account"));
    import_->setAutoDefault(false);
    ui::setSymbol(import_, QStringLiteral("doc.badge.plus"));
    for (QPushButton* button : {connect_, import_}) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        actions->addWidget(button);
    }
    actions->addStretch(1);
    layout->addLayout(actions);
    connect(connect_, &QPushButton::clicked, this, &AccountManagerView::connectGoogle);
    connect(import_, &QPushButton::clicked, this, &AccountManagerView::importServiceAccount);

    // The scrolling part: error, content, note.
    auto* scroll = scroll_ = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("account-manager-scroll"));
    // The body follows the width of the viewport, which is why the horizontal scroll bar can be
    // off; only its height can outgrow the view.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("account-manager-body"));
    auto* bodyLayout = new QVBoxLayout(body);
    // Clear of the keyboard's ring round the scrolling area.
    bodyLayout->setContentsMargins(ui::focusMarkRoom, ui::focusMarkRoom, ui::focusMarkRoom, ui::focusMarkRoom);
    bodyLayout->setSpacing(14);

    error_ = new ui::ReadableErrorLabel(body);
    error_->setObjectName(QStringLiteral("account-error"));
    bodyLayout->addWidget(error_);

    // Builds both placeholder panels at start. They are shown and hidden later by
    // refreshContent(), never rebuilt.
    const auto makePlaceholder = [body](accounts::Content content) {
        const auto& texts = accounts::placeholder(content);
        auto* panel = new ui::ContentUnavailablePanel(QString::fromUtf8(texts.symbol), QString::fromUtf8(texts.title),
                                                      QString::fromUtf8(texts.description),
                                                      QString::fromUtf8(texts.identifier), body);
        panel->setAccessibleName(QString::fromUtf8(texts.accessibleLabel));
        panel->setMinimumHeight(190);
        return panel;
    };
    connecting_ = makePlaceholder(accounts::Content::connecting);
    // The browser cannot tell when the user gives up, so the wait can be
    // ended here instead of at the sign-in's time-out.
    auto* cancelSignIn = connecting_->addButton(QStringLiteral("Cancel Sign-In"), QStringLiteral("cancel-google-sign-in"));
    connect(cancelSignIn, &QPushButton::clicked, this, [this] { store_.cancelGoogleSignIn(); });
    bodyLayout->addWidget(connecting_);
    empty_ = makePlaceholder(accounts::Content::empty);
    bodyLayout->addWidget(empty_);

    list_ = new AccountListFrame(body);
    list_->setObjectName(QStringLiteral("account-list"));
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(10, 0, 10, 0);
    listLayout_->setSpacing(0);
    bodyLayout->addWidget(list_);

    auto* nickname = ui::plainLabel(QString::fromUtf8(accounts::nicknameNote), body,
                                    {.identifier = QStringLiteral("account-nickname-note"),
                                     .style = ui::TextStyle::Caption,
                                     .tone = ui::Tone::Secondary});
    nickname->setAccessibleName(QString::fromUtf8(accounts::nicknameNote));
    bodyLayout->addWidget(nickname);
    // Takes up the spare height, so that a short list stays at the top instead of being stretched.
    bodyLayout->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    // The connecting state affects two things: whether accounts can be added, and which
    // placeholder shows while there are none.
    connect(&store_, &WorkspaceStore::isConnectingAccountChanged, this, [this] {
        refreshButtons();
        refreshContent();
    });
    connect(&store_, &WorkspaceStore::accountErrorChanged, this, &AccountManagerView::refreshError);
    connect(&store_, &WorkspaceStore::accountsChanged, this, &AccountManagerView::refreshContent);
    // A new selection moves the active badge and cannot change which of list and placeholders is
    // visible, so refreshing the rows is enough.
    connect(&store_, &WorkspaceStore::selectedAccountIDChanged, this, &AccountManagerView::refreshRows);
    // The signals report later changes only, so the state the store already has, such as an error
    // from a sign-in that ended before this sheet was made, is read here once.
    refreshButtons();
    refreshError();
    refreshContent();
}

// Returns the text of the open editor. beginRenaming() allows one edited account at a time, so the
// first editor found is the right one; with none open the result is the draft that editing last
// started from.
QString AccountManagerView::nicknameDraft() const {
    for (const AccountRowWidget* row : rows_) {
        if (row->editor()) return row->editor()->text();
    }
    return initialDraft_;
}

void AccountManagerView::connectGoogle() {
    // Where no browser can hand its answer back, the sheet stays and the
    // store's account error says why at once.
    if (!store_.signInChannel().isOpen()) {
        [[maybe_unused]] auto refused = store_.connectGoogleAccount();
        return;
    }
    // The shared pointer is taken before the sheet closes, so what follows reject() no longer
    // depends on the sheet's reference to the store.
    auto store = store_.shared_from_this();
    reject();
    connectGoogleAfterSheetCloses(store, std::nullopt);
}

// Takes the same route as connectGoogle(), but passes the account's id along as the one to replace
// instead of asking for an additional account.
void AccountManagerView::reconnect(const TamrelAccount& account) {
    if (!store_.signInChannel().isOpen()) {
        [[maybe_unused]] auto refused = store_.connectGoogleAccount(account.id);
        return;
    }
    auto store = store_.shared_from_this();
    reject();
    connectGoogleAfterSheetCloses(store, account.id);
}

void AccountManagerView::importServiceAccount() {
    const auto& panels = store_.services().filePanels;
    // Without a file panel service there is nothing to choose with, and the button does nothing.
    if (!panels) return;
    // The chooser is this sheet's child; a sheet closed meanwhile is never
    // touched.
    panels->chooseServiceAccountKey(this, [self = QPointer<AccountManagerView>(this)](std::optional<QString> chosen) {
        // A cancelled chooser leaves everything as it was.
        if (!self || !chosen) return;
        [[maybe_unused]] auto task = self->store_.importServiceAccount(
            std::vector<std::filesystem::path>{std::filesystem::path(chosen->toStdString())});
    });
}

void AccountManagerView::selectAccount(const TamrelAccount& account) {
    // The row is not marked here. The badge moves when the store reports a new selected id and
    // refreshRows() runs.
    [[maybe_unused]] auto task = store_.selectAccount(account);
}

void AccountManagerView::beginRenaming(const TamrelAccount& account) {
    // Another row's unsaved draft is dropped with its editor.
    if (editingAccountID_ && *editingAccountID_ != account.id) {
        editingAccountID_.reset();
        refreshRows();
    }
    // The draft has to be set before refreshRows(), because update() copies it into the editor it
    // creates. Going from A to B, the first refresh removes A's editor, the draft becomes B's
    // name, and the second refresh opens B's editor with it.
    initialDraft_ = QString::fromStdString(account.displayName);
    editingAccountID_ = account.id;
    refreshRows();
    // If this account was already being edited, update() kept the old editor and its text, so the
    // draft is put in explicitly to start over from the stored name.
    for (AccountRowWidget* row : rows_) {
        if (row->editor()) row->editor()->setText(initialDraft_);
    }
}

void AccountManagerView::cancelRenaming() {
    // Clearing the id is what ends editing: the refresh then finds no row being edited and removes
    // the editor with its text. The store is not involved.
    editingAccountID_.reset();
    refreshRows();
}

// Serves both the Save button and Return in the editor. Draft and id are copied up front, since
// the editor, the row and the sheet may all be gone when the rename finishes.
void AccountManagerView::saveNickname(const TamrelAccount& account) {
    const std::string draft = nicknameDraft().toStdString();
    const Uuid id = account.id;
    QPointer<AccountManagerView> self(this);
    [[maybe_unused]] auto task =
        renameThenClose(store_.shared_from_this(), self, account, draft, [self, id] {
            // Editing may have moved on during the save. If A is being saved and the user starts
            // renaming B, the id no longer matches A and B's editor is left open; after Cancel
            // there is no id to match either.
            if (!self || self->editingAccountID_ != id) return;
            self->editingAccountID_.reset();
            self->refreshRows();
        });
}

void AccountManagerView::removeAccount(const TamrelAccount& account) {
    // No row is taken away here; it goes when a later refreshRows() no longer finds the account in
    // the store.
    [[maybe_unused]] auto task = store_.removeAccount(account);
}

void AccountManagerView::refreshButtons() {
    // A running sign-in blocks both ways of adding an account; refreshButtons() runs again when
    // the connecting state changes.
    const bool enabled = !store_.isConnectingAccount();
    connect_->setEnabled(enabled);
    import_->setEnabled(enabled);
}

void AccountManagerView::refreshError() {
    const QString error = store_.accountError() ? QString::fromStdString(*store_.accountError()) : QString();
    // Compared with the message still on display, so this must come before setMessage(). The same
    // error reported again, or an error being cleared, does not move the user's scroll position.
    const bool news = !error.isEmpty() && error != error_->message();
    error_->setMessage(error);
    if (news) {
        // A new error shows whole, though the list was scrolled down to the
        // row whose button brought it: once the list is laid out with it.
        QTimer::singleShot(0, this, [this] {
            // The error may have been cleared between queuing this call and running it, and then
            // there is nothing to scroll to.
            if (!error_->isVisible()) return;
            // The layout is settled first, because ensureWidgetVisible() works from the label's
            // current geometry, which would otherwise predate the new message.
            if (QLayout* layout = error_->parentWidget()->layout()) layout->activate();
            scroll_->ensureWidgetVisible(error_, 0, 0);
        });
    }
    const QString help = accounts::errorHelp(error);
    error_->setToolTip(help);
    error_->setAccessibleDescription(help);
}

// Exactly one of the two placeholders and the list is visible. The rows are refreshed even when
// the list is hidden, so that the widgets of removed accounts are dropped as well.
void AccountManagerView::refreshContent() {
    const auto content = accounts::content(!store_.accounts().empty(), store_.isConnectingAccount());
    connecting_->setVisible(content == accounts::Content::connecting);
    empty_->setVisible(content == accounts::Content::empty);
    list_->setVisible(content == accounts::Content::list);
    refreshRows();
}

// Reconciles row widgets with the store's accounts: reuse by id, create what is new, drop what is
// left over, and rebuild the layout only if order or dividers changed. For rows A, B, C and
// accounts C, A, D it keeps C and A, creates D and drops B.
void AccountManagerView::refreshRows() {
    const auto& accounts = store_.accounts();
    // Rows are kept by account, so an open nickname editor keeps its text and
    // cursor while the list changes around it.
    std::vector<AccountRowWidget*> next;
    next.reserve(accounts.size());
    // Starts as all present rows and loses each one that finds its account. A widget therefore
    // cannot be used twice, and what remains belongs to accounts that are gone.
    std::vector<AccountRowWidget*> unused = rows_;
    for (const TamrelAccount& account : accounts) {
        auto found = std::find_if(unused.begin(), unused.end(),
                                  [&](AccountRowWidget* row) { return row->account().id == account.id; });
        AccountRowWidget* row = nullptr;
        if (found != unused.end()) {
            row = *found;
            unused.erase(found);
        } else {
            row = new AccountRowWidget(*this, account, list_);
        }
        row->update(account, accounts::row(account, store_.selectedAccountID(), editingAccountID_), initialDraft_);
        next.push_back(row);
    }
    for (AccountRowWidget* row : unused) {
        row->hide();
        // Deferred, as the removal may have been started from a button inside this very row, whose
        // click could still be in progress.
        row->deleteLater();
    }
    // An edited account that has vanished took its editor along with its row. Forgetting the id
    // keeps the editor from reopening should an account with that id come back.
    if (editingAccountID_ && std::none_of(accounts.begin(), accounts.end(),
                                          [&](const TamrelAccount& account) { return account.id == *editingAccountID_; })) {
        editingAccountID_.reset();
    }

    // Has to be worked out before rows_ is overwritten. It compares widget pointers, so a new,
    // removed or moved row makes it false, while changed texts or a moved badge do not.
    const bool sameOrder = next == rows_;
    rows_ = std::move(next);
    std::size_t dividersNeeded = 0;
    for (std::size_t index = 0; index < accounts.size(); ++index) {
        if (accounts::dividerFollows(accounts, index)) ++dividersNeeded;
    }
    // The usual case, where update() has already done all that is needed. Two empty lists also end
    // here, with no rows and no dividers.
    if (sameOrder && dividersNeeded == dividers_.size()) return;

    // Lay the rows out again in the store's order, with their dividers.
    while (listLayout_->count() > 0) delete listLayout_->takeAt(0);
    // Deleting the layout items taken out above does not delete their widgets, so kept rows can be
    // added again below. The dividers belong to no account and are simply made anew.
    for (QWidget* divider : dividers_) divider->deleteLater();
    dividers_.clear();
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        listLayout_->addWidget(rows_[index]);
        rows_[index]->show();
        if (accounts::dividerFollows(accounts, index)) {
            auto* divider = new QFrame(list_);
            divider->setObjectName(QStringLiteral("account-divider"));
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setForegroundRole(QPalette::Mid);
            listLayout_->addWidget(divider);
            divider->show();
            dividers_.push_back(divider);
        }
    }
}

}  // namespace tamrel::app
