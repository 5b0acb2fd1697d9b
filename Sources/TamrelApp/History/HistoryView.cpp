/*
 * Builds the history dialog: a list model with its own copy of the store's entries, a detail pane
 * beside the list, and a page for when nothing is listed. Store signals drive it. A change of the
 * entries or the load error refills the model, restores the selection and redraws the detail; the
 * other signals update the file state or the revert message. The methods share selectedID_ rather
 * than a row, since a reload can move an entry to another row. Choosing the first entry and
 * placing the keyboard wait until the window has been shown once.
 */
#include "History/HistoryView.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "History/HistoryPresenter.h"
#include "Store/WorkspaceStore.h"
#include "Widgets/ConfirmationBox.h"
#include "Widgets/ContentUnavailablePanel.h"
#include "Widgets/DataText.h"
#include "Widgets/Dividers.h"
#include "Widgets/Labels.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/ReadableErrorLabel.h"
#include "Widgets/SymbolRowDelegate.h"
#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"
#include "Widgets/WrappedText.h"

namespace tamrel::app {

namespace {

QString fromUTF8(const std::string& text) { return QString::fromStdString(text); }

// A snapshot's JSON, read-only. A document near the 1 MiB limit loads step
// by step, and a very long line (a long string value) shows in pieces, as in
// the JSON editor: laid out whole, one such line stops the window for half a
// second.
ui::PlainTextEditor* snapshotEditor(const QString& identifier, QWidget* parent) {
    auto* editor = new ui::PlainTextEditor(parent);
    editor->setObjectName(identifier);
    editor->setReadOnly(true);
    editor->setTabChangesFocus(true);
    // Set after setReadOnly, which replaces the interaction flags with its own. Keyboard selection
    // lets the JSON be selected and copied without a mouse.
    editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ui::setTextStyle(editor, ui::TextStyle::Monospaced);
    // The caption font is derived from the font the editor has at this point, so this call follows
    // the monospaced style.
    editor->setFont(ui::textStyleFont(ui::TextStyle::Caption, editor->font()));
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor->setMinimumHeight(120);
    return editor;
}

}  // namespace

// --- Model ----------------------------------------------------------------------------

HistoryListModel::HistoryListModel(QObject* parent) : QAbstractListModel(parent) {}

// Copies the entries and formats each row's texts once, so that data() only looks them up while
// the list paints. The reset drops the view's current index and selection, which the caller has to
// restore, and it invalidates pointers handed out earlier by entryAt.
void HistoryListModel::setEntries(const std::vector<OperationHistoryEntry>& entries) {
    beginResetModel();
    entries_ = entries;
    rows_.clear();
    rows_.reserve(entries_.size());
    for (const auto& entry : entries_) {
        // rows_ gets one element per entry in the same order, so a row number is valid for both
        // vectors.
        rows_.push_back(Row{ui::shownData(entry.path), history::captionLine(entry), history::rowAccessibleLabel(entry),
                            fromUTF8(entry.id.string()), entry.outcome.isSucceeded()});
    }
    endResetModel();
}

// Any row outside the list gives null, including the -1 that rowOf returns for an unknown ID and
// that an invalid QModelIndex reports. The pointer leads into entries_ and holds only until the
// next setEntries.
const OperationHistoryEntry* HistoryListModel::entryAt(int row) const {
    if (row < 0 || row >= static_cast<int>(entries_.size())) return nullptr;
    return &entries_[static_cast<std::size_t>(row)];
}

// A linear search that returns the first match, or -1 when the ID is not listed. The result can go
// straight to entryAt, which turns -1 into null.
int HistoryListModel::rowOf(const Uuid& id) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invisible root has rows, so a valid parent reports none.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole: return row.path;
    case CaptionRole: return row.caption;
    case Qt::AccessibleTextRole: return row.accessibleLabel;
    // Qt renders a tooltip that looks like HTML as rich text. Escaping makes a path containing
    // "<b>" show those characters instead of turning bold.
    case Qt::ToolTipRole: return row.path.toHtmlEscaped();
    case IdentifierRole: return row.identifier;
    case SymbolRole: return row.succeeded ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.octagon.fill");
    default: return {};
    }
}

// --- View -----------------------------------------------------------------------------

HistoryView::HistoryView(WorkspaceStore& store, QWidget* parent)
    : QDialog(parent), store_(store), model_(new HistoryListModel(this)) {
    setObjectName("history-window");
    setWindowTitle("Operation History");
    setFixedSize(860, 560);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    // Its own spacing: the window's layout has none, and the buttons would touch.
    header->setSpacing(8);
    header->setContentsMargins(20, 20, 20, 20);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(
        ui::plainLabel("Operation History", this, {.identifier = "history-title", .style = ui::TextStyle::Title}));
    titles->addWidget(
        ui::plainLabel("Stored locally on this computer; document contents never leave the device through history.",
                       this, {.style = ui::TextStyle::Caption, .tone = ui::Tone::Secondary}));
    header->addLayout(titles);
    header->addStretch(1);
    clearButton_ = new QPushButton("Clear History", this);
    clearButton_->setObjectName("clear-history");
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return could then
    // press this one. The other buttons of the window switch it off too.
    clearButton_->setAutoDefault(false);
    clearButton_->setProperty("role", "destructive");
    ui::setTone(clearButton_, ui::Tone::Red);
    connect(clearButton_, &QPushButton::clicked, this, &HistoryView::confirmClear);
    header->addWidget(clearButton_);
    done_ = new QPushButton("Done", this);
    done_->setObjectName("history-done");
    done_->setAutoDefault(false);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done_);
    layout->addLayout(header);
    // What is wrong with the history file, while something is.
    fileProblem_ = new ui::ReadableErrorLabel(this);
    fileProblem_->setObjectName("history-file-problem");
    auto* problemRow = new QVBoxLayout;
    problemRow->setContentsMargins(20, 0, 20, 12);
    problemRow->addWidget(fileProblem_);
    layout->addLayout(problemRow);

    layout->addWidget(ui::divider(Qt::Horizontal, this));

    // Body: the empty state, or the list beside the detail.
    body_ = new QStackedWidget(this);
    auto* empty = new QWidget(body_);
    empty->setObjectName("history-empty");
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setContentsMargins(20, 20, 20, 20);
    emptyLayout->setSpacing(8);
    auto* emptyTitleRow = new QHBoxLayout;
    // The page starts with the texts for an empty, readable history. refreshEntries compares later
    // states with the title shown here and replaces the symbol only when that title changes.
    const auto emptyState = history::emptyState(std::nullopt);
    emptySymbol_ = new QLabel(empty);
    ui::setSymbol(emptySymbol_, emptyState.symbol, 16);
    emptyTitleRow->addWidget(emptySymbol_);
    emptyTitle_ = ui::plainLabel(emptyState.title, empty, {.style = ui::TextStyle::Headline});
    emptyTitle_->setObjectName("history-empty-title");
    emptyTitleRow->addWidget(emptyTitle_);
    emptyTitleRow->addStretch(1);
    emptyLayout->addLayout(emptyTitleRow);
    emptyDescription_ = ui::plainLabel(emptyState.description, empty, {.tone = ui::Tone::Secondary, .wordWrap = true});
    emptyDescription_->setObjectName("history-empty-description");
    emptyLayout->addWidget(emptyDescription_);
    emptyLayout->addStretch(1);
    // Page 0 of body_; the splitter added further down becomes page 1. refreshEntries switches by
    // these numbers, so the order of the two addWidget calls matters.
    body_->addWidget(empty);

    auto* split = new QSplitter(Qt::Horizontal, body_);
    split->setChildrenCollapsible(false);
    list_ = new QListView(split);
    list_->setObjectName("history-list");
    list_->setModel(model_);
    // The view does not take ownership of a delegate, so list_ is passed as its parent to have it
    // deleted with the list.
    list_->setItemDelegate(new ui::SymbolRowDelegate({HistoryListModel::CaptionRole, HistoryListModel::SymbolRole}, list_));
    // Lets the view measure one row and use its size for all of them, which holds only while every
    // row has the same height.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setMinimumWidth(360);
    // The connection must follow setModel, because that call gives the view a new selection model
    // and a connection to the earlier one would be lost.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        const auto* entry = model_->entryAt(current.row());
        // An invalid index has row -1 and finds no entry. selectedID_ then keeps its value, so
        // losing the current row does not make the window forget the chosen entry.
        if (!entry) return;
        selectedID_ = entry->id;
        refreshDetail();
    });
    split->addWidget(list_);
    detail_ = new QStackedWidget(split);
    detail_->setMinimumWidth(360);
    // Page 0 of detail_ is the "nothing selected" panel and page 1 the entry's detail, the numbers
    // refreshDetail switches by. detail_ has to be assigned before makeDetail runs, which uses it
    // as the parent.
    detail_->addWidget(new ui::ContentUnavailablePanel("clock", "Select an operation", QString(),
                                                       "history-no-selection", detail_));
    detail_->addWidget(makeDetail());
    split->addWidget(detail_);
    split->setSizes({400, 460});
    body_->addWidget(split);
    layout->addWidget(body_, 1);

    connect(&store_, &WorkspaceStore::historyEntriesChanged, this, &HistoryView::refreshEntries);
    connect(&store_, &WorkspaceStore::historyActionMessageChanged, this, &HistoryView::refreshMessage);
    // A load error changes the texts of the empty page as well as the file state, so it needs the
    // full refresh; the next three signals affect only the Clear button and the problem line.
    connect(&store_, &WorkspaceStore::historyLoadErrorChanged, this, &HistoryView::refreshEntries);
    connect(&store_, &WorkspaceStore::historyClearErrorChanged, this, &HistoryView::refreshFileState);
    connect(&store_, &WorkspaceStore::historyRecordErrorChanged, this, &HistoryView::refreshFileState);
    connect(&store_, &WorkspaceStore::historyFileIsFolderChanged, this, &HistoryView::refreshFileState);
    // The store may already hold entries or a message from before this window existed, and no
    // signal will repeat them. Nothing is selected or focused yet, as both wait for showEvent.
    refreshEntries();
    refreshMessage();
}

// Builds the detail page once and keeps pointers to the widgets that vary. refreshDetail and
// refreshMessage fill them in later, so both may run only after this has returned.
QWidget* HistoryView::makeDetail() {
    auto* scroll = new QScrollArea(detail_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the pane's width the same for short and long entries, so
    // the wrapped values do not rewrap when the content outgrows the pane.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    // The values wrap at the pane's width, long IDs and paths too: the pane
    // never scrolls sideways.
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Adds one labelled row to the form and returns its value widget, which the caller stores in a
    // member for refreshDetail.
    const auto value = [&](const QString& label, const QString& identifier, bool monospaced) {
        auto* text = new ui::WrappedText(content);
        text->setObjectName(identifier);
        if (monospaced) ui::setTextStyle(text, ui::TextStyle::Monospaced);
        form->addRow(ui::plainLabel(label, content), text);
        return text;
    };
    operationValue_ = value("Operation", "history-operation", false);
    projectValue_ = value("Project", "history-project", true);
    databaseValue_ = value("Database", "history-database", true);
    pathValue_ = value("Path", "history-path", true);
    timestampValue_ = value("Timestamp", "history-timestamp", false);
    outcomeValue_ = value("Outcome", "history-outcome", false);
    layout->addLayout(form);

    auto* note = ui::plainLabel(
        "Revert never writes immediately. It stages the inverse change for review and checks that "
        "the current remote document still matches this history entry before applying.",
        content, ui::smallPrint);
    note->setObjectName("history-revert-note");
    layout->addWidget(note);

    revertButton_ = new QPushButton("Add Safe Revert to Pending", content);
    revertButton_->setObjectName("stage-history-revert");
    revertButton_->setAutoDefault(false);
    connect(revertButton_, &QPushButton::clicked, this, [this] {
        // The entry is looked up by ID at the time of the click, since the list may have been
        // reloaded after the page was drawn. With no selection, or an entry that has gone, the
        // click does nothing.
        const int row = selectedID_ ? model_->rowOf(*selectedID_) : -1;
        if (const auto* entry = model_->entryAt(row)) {
            // entry points into the model's vector. If the store's entries change during the call,
            // setEntries replaces that vector, so the store is given a copy that outlives it.
            const OperationHistoryEntry copy = *entry;
            store_.stageRevert(copy);
        }
    });
    layout->addWidget(revertButton_, 0, Qt::AlignLeft);

    messageRow_ = new QWidget(content);
    messageRow_->setObjectName("history-action-message");
    auto* messageLayout = new QHBoxLayout(messageRow_);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    messageSymbol_ = new QLabel(messageRow_);
    messageLayout->addWidget(messageSymbol_, 0, Qt::AlignTop);
    messageText_ = new ui::WrappedText(messageRow_);
    ui::setTextStyle(messageText_, ui::TextStyle::Caption);
    messageLayout->addWidget(messageText_, 1);
    layout->addWidget(messageRow_);

    layout->addWidget(ui::divider(Qt::Horizontal, content));

    // Adds a heading, an editor and a dash label for one snapshot, and writes the two widgets into
    // the caller's members through the reference parameters. The label's identifier is derived
    // from the editor's: "history-before" gives "history-before-missing". refreshDetail shows one
    // of the two at a time.
    const auto snapshot = [&](const QString& title, const QString& identifier, ui::PlainTextEditor*& text,
                              QLabel*& missing) {
        layout->addWidget(ui::plainLabel(title, content, {.style = ui::TextStyle::Headline}));
        text = snapshotEditor(identifier, content);
        layout->addWidget(text);
        missing = ui::plainLabel(QStringLiteral("\u2014"), content,
                                 {.identifier = identifier + "-missing", .tone = ui::Tone::Secondary});
        layout->addWidget(missing);
    };
    snapshot("Before", "history-before", beforeText_, beforeMissing_);
    snapshot("After", "history-after", afterText_, afterMissing_);
    layout->addStretch(1);
    // The scroll area takes ownership of content here. Qt asks for the widget's layout to be in
    // place before this call, so it comes last.
    scroll->setWidget(content);
    return scroll;
}

// Runs each time the window is shown, but the steps after the check happen on the first show only,
// so reopening the same window keeps the user's selection.
void HistoryView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (appeared_) return;
    // Both flags are set before the reload. If historyEntriesChanged arrives during that call,
    // refreshEntries already finds them set, selects the first entry and moves the keyboard to the
    // list.
    appeared_ = true;
    placingKeyboard_ = true;
    if (store_.historyEntries().empty()) {
        // The list fills in when the reload ends (historyEntriesChanged).
        store_.reloadHistory();
    } else if (!selectedID_) {
        selectEntry(store_.historyEntries().front().id);
    }
    // While the reload is still running the empty page is up, so this puts the keyboard on Done;
    // the call from refreshEntries moves it on once the list appears.
    placeKeyboard();
}

// May run several times while the window fills. placingKeyboard_ stays set as long as the focus
// only waits on Done, and is cleared once the list has it or the user has moved it, after which
// later refreshes leave the keyboard alone.
void HistoryView::placeKeyboard() {
    if (!placingKeyboard_) return;
    // Called on the dialog, this gives the child that holds the focus within this window, or null
    // when none has had it.
    QWidget* focused = focusWidget();
    // Unless the user has put it somewhere else meanwhile.
    if (focused != nullptr && focused != done_ && focused != list_ && focused != clearButton_) {
        placingKeyboard_ = false;
        return;
    }
    // The list's parent is the splitter, so this asks whether the list page is the one showing.
    // The focus goes to Done while the list is hidden.
    if (body_->currentWidget() == list_->parentWidget()) {
        list_->setFocus(Qt::OtherFocusReason);
        placingKeyboard_ = false;
    } else {
        done_->setFocus(Qt::OtherFocusReason);
    }
}

// Makes the entry the selected one in both selectedID_ and the list. An ID that is not listed
// clears the highlight, and refreshDetail then shows the "Select an operation" panel.
void HistoryView::selectEntry(const Uuid& id) {
    selectedID_ = id;
    const int row = model_->rowOf(id);
    if (row >= 0) {
        list_->selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::ClearAndSelect);
    } else {
        list_->selectionModel()->clearSelection();
    }
    // Needed besides the currentChanged handler, which does not run when the row was already
    // current or was not found.
    refreshDetail();
}

void HistoryView::refreshEntries() {
    const auto& entries = store_.historyEntries();
    // Comes first because the row lookups below search the model, and must find the new entries
    // rather than the old ones.
    model_->setEntries(entries);
    refreshFileState();
    body_->setCurrentIndex(entries.empty() ? 0 : 1);
    const auto emptyState = history::emptyState(store_.historyLoadError());
    // The two empty states have different titles, so the title alone tells whether the symbol and
    // its tone must change too.
    if (emptyTitle_->text() != emptyState.title) {
        ui::setSymbol(emptySymbol_, emptyState.symbol, 16);
        emptyTitle_->setText(emptyState.title);
        ui::setTone(emptySymbol_, emptyState.isFailure ? ui::Tone::Orange : ui::Tone::Primary);
    }
    // Compared separately from the title: a second load failure keeps the title but can bring
    // another reason.
    if (emptyDescription_->text() != emptyState.description) emptyDescription_->setText(emptyState.description);
    // The newest entry is selected once the list first has one.
    if (!selectedID_ && appeared_ && !entries.empty()) selectedID_ = entries.front().id;
    // The model's reset cleared the list's current row, so it is found again by ID. If entries
    // were added above it, a selection at row 0 may now be at row 2. An entry that has gone leaves
    // selectedID_ set, and the detail pane falls back to its empty panel.
    if (selectedID_) {
        const int row = model_->rowOf(*selectedID_);
        if (row >= 0) {
            // Keeps currentChanged from calling refreshDetail here, as the call below does so
            // anyway; otherwise both snapshots would be encoded twice for each refresh.
            QSignalBlocker blocker(list_->selectionModel());
            list_->selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::ClearAndSelect);
        }
    }
    refreshDetail();
    if (appeared_) placeKeyboard();
}

void HistoryView::refreshFileState() {
    const bool hasEntries = !store_.historyEntries().empty();
    // With no entries, a load error and no folder in the way, the button is enabled while the
    // problem line stays empty, because the empty page already shows that error.
    clearButton_->setEnabled(history::canClear(hasEntries, store_.historyLoadError(), store_.historyFileIsFolder()));
    fileProblem_->setMessage(history::fileProblem(hasEntries, store_.historyLoadError(), store_.historyClearError(),
                                                  store_.historyRecordError()));
}

// Redraws the pane from selectedID_ and the model. Without a selection, or with an ID no longer
// listed, the row is -1, entryAt gives null and the method stops after switching to the panel.
void HistoryView::refreshDetail() {
    const int row = selectedID_ ? model_->rowOf(*selectedID_) : -1;
    const OperationHistoryEntry* entry = model_->entryAt(row);
    detail_->setCurrentIndex(entry ? 1 : 0);
    if (!entry) return;
    operationValue_->setText(history::operationTitle(entry->operation));
    projectValue_->setText(fromUTF8(entry->projectID));
    databaseValue_->setText(fromUTF8(entry->databaseID));
    pathValue_->setStoredText(fromUTF8(entry->path));
    timestampValue_->setText(history::detailTime(*entry));
    outcomeValue_->setText(history::detailOutcomeLabel(entry->outcome));
    revertButton_->setEnabled(history::isRevertable(*entry));
    // Snapshots are encoded for the selected entry only.
    const auto show = [](const std::optional<QString>& text, ui::PlainTextEditor* editor, QLabel* missing) {
        editor->setVisible(text.has_value());
        missing->setVisible(!text.has_value());
        // Also runs without a text, so that the hidden editor does not keep the JSON of the entry
        // selected before.
        editor->setRawText(text.value_or(QString()));
    };
    show(history::snapshotText(entry->before), beforeText_, beforeMissing_);
    show(history::snapshotText(entry->after), afterText_, afterMissing_);
}

void HistoryView::refreshMessage() {
    const auto& message = store_.historyActionMessage();
    messageRow_->setVisible(message.has_value());
    // The row is hidden before the early return, so a message that the store has withdrawn does
    // not stay on screen.
    if (!message) return;
    const QString text = fromUTF8(*message);
    // The text itself decides between the green check mark and the orange warning.
    const bool pending = history::isRevertPendingMessage(text);
    messageText_->setText(text);
    ui::setSymbol(messageSymbol_, pending ? "checkmark.circle.fill" : "exclamationmark.triangle.fill", 12);
    ui::setTone(messageText_, pending ? ui::Tone::Green : ui::Tone::Orange);
    ui::setTone(messageRow_, pending ? ui::Tone::Green : ui::Tone::Orange);
}

// Asks before deleting. The message is chosen when the box opens, from the load error at that
// moment, so an unreadable file gets the stronger wording.
void HistoryView::confirmClear() {
    auto* box = ui::confirmationBox(this, {"clear-history-confirmation", "Clear History",
                                           "Clear local operation history?",
                                           history::clearConfirmationMessage(store_.historyLoadError())});
    auto* clear = box->addButton("Clear History", QMessageBox::DestructiveRole);
    clear->setObjectName("confirm-clear-history");
    auto* cancel = box->addButton("Cancel", QMessageBox::RejectRole);
    cancel->setObjectName("cancel-clear-history");
    // When no default is set, QDialog makes an auto-default button the default, and Return would
    // press it. Switching the flag off on both leaves it nothing to pick.
    for (auto* button : {clear, cancel}) button->setAutoDefault(false);
    box->setDefaultButton(static_cast<QPushButton*>(nullptr));
    // Escape and closing the box then count as Cancel.
    box->setEscapeButton(cancel);
    QPointer<HistoryView> self(this);
    // buttonClicked is sent for either button, so the handler compares with clear and ignores
    // Cancel. The QPointer becomes null if the view is destroyed while the box is open.
    connect(box, &QMessageBox::buttonClicked, this, [self, clear](QAbstractButton* button) {
        if (self && button == clear) self->store_.clearHistory();
    });
    // open() returns at once rather than waiting for an answer, so nothing after it may rely on
    // the user's choice; the handler above carries it out.
    box->open();
}

}  // namespace tamrel::app
