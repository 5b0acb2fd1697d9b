/*
 * Builds a modeless-looking form whose inputs write straight into one draft, from which the texts
 * on the sheet are worked out again after an edit. Each condition exists twice, as a filter in
 * draft_.filters and as a Row of widgets in rows_, tied together by an id, so adding, removing and
 * resetting have to change both. Running and saving turn the draft into a query first and show the
 * reason when that fails. Store signals drive the other refreshes: target, loaded fields, messages
 * and run controls.
 */
#include "Sheets/QueryBuilderView.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "Store/WorkspaceStore.h"
#include "Widgets/FocusRing.h"
#include "Widgets/Labels.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/ReadableErrorLabel.h"
#include "Widgets/SheetButtons.h"
#include "Widgets/SymbolTextLabel.h"
#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"
#include "Widgets/WrappedText.h"

namespace tamrel::app {

namespace {

// The heading over an input.
const ui::LabelOptions kInputHeading{.style = ui::TextStyle::Caption, .weight = QFont::Bold, .wordWrap = true};

// Every button of the sheet: Return in a field never clicks one.
using ui::sheetButton;

// A small flat button that opens a menu ("Choose a loaded field").
QPushButton* menuButton(const QString& text, const QString& identifier, QWidget* parent) {
    // QPushButton::setMenu leaves ownership alone, so the menu is made a child of the button and
    // is destroyed with it. Callers reach it again through button->menu().
    auto* button = sheetButton(text, identifier, parent);
    button->setFlat(true);
    ui::setTextStyle(button, ui::TextStyle::Caption);
    button->setMenu(new QMenu(button));
    return button;
}

// A column of inputs under a caption heading.
QVBoxLayout* inputColumn(const QString& heading, QWidget* parent) {
    // The layout starts without a parent and the caller has to add it to another layout; only the
    // heading label belongs to `parent` from the start.
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(ui::plainLabel(heading, parent, kInputHeading));
    return column;
}

// A one-line entry of data typed as written: a field path or a JSON value.
ui::PlainLineEdit* dataEntry(const QString& identifier, const QString& placeholder, const QString& name,
                             QWidget* parent) {
    // The identifier is the object name, while `name` is what assistive technology reads, since a
    // placeholder disappears as soon as there is text.
    auto* entry = new ui::PlainLineEdit(parent);
    entry->setObjectName(identifier);
    entry->setPlaceholderText(placeholder);
    entry->setAccessibleName(name);
    ui::setTextStyle(entry, ui::TextStyle::Monospaced);
    return entry;
}

// A titled section added to `column`, and the widget that holds its content.
// Group box titles are headline text; their content keeps the body weight.
QWidget* addSection(QVBoxLayout* column, const QString& title, const QString& symbol, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    // A section without a symbol gets no property at all rather than an empty one.
    if (!symbol.isEmpty()) box->setProperty("symbol", symbol);
    box->setFont(ui::textStyleFont(ui::TextStyle::Headline, box->font()));
    auto* body = new QWidget(box);
    // Child widgets inherit the font of their parent, so without a font of its own the content
    // would take on the weight of the title.
    QFont font = body->font();
    font.setBold(false);
    body->setFont(font);
    (new QVBoxLayout(box))->addWidget(body);
    column->addWidget(box);
    return body;
}

// The layout of a section's content, flush with the section.
template <typename Layout>
Layout* sectionLayout(QWidget* body, int spacing) {
    // Creating the layout on `body` installs it there, so this may be called once for a body: a
    // widget holds a single layout.
    auto* layout = new Layout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

// Builds the widgets from top to bottom, then connects the store, and refreshes last. The order
// matters because refreshDraftTexts touches widgets from several sections, among them preview_ and
// saveButton_, so no input may report a change before they all exist. Initial values are therefore
// set before an input is connected, or left to the refreshes at the end.
QueryBuilderView::QueryBuilderView(WorkspaceStore& store, QWidget* parent) : QDialog(parent), store_(store) {
    setObjectName("query-builder");
    setWindowTitle("Build a read-only query");
    // The sheet never grows, so whatever can get longer has to scroll, wrap or be cut: the
    // sections scroll, the preview wraps and the confirmation is elided.
    setFixedSize(820, 700);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    // Header.
    const ui::SheetHeader top = ui::sheetHeader({.symbol = "line.3.horizontal.decrease.circle",
                                                 .title = "Build a read-only query",
                                                 .titleIdentifier = "query-builder-title",
                                                 .subtitleIdentifier = "query-builder-intro",
                                                 .titleSpacing = 3},
                                                this);
    intro_ = top.subtitle;
    auto* header = top.row;
    auto* close = sheetButton("Close", "query-close", this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(header);

    // Target line.
    const ui::TargetLine targetLine = ui::targetLine("query-target", this);
    target_ = targetLine.target;
    layout->addLayout(targetLine.row);

    // The four sections, scrolling.
    auto* scroll = new QScrollArea(this);
    // The sections take the width of the viewport. With the horizontal bar off, anything wider
    // would be out of reach, which is why their labels and the preview wrap.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the width of the sections the same while cards come and go.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* sections = new QWidget(scroll);
    auto* column = new QVBoxLayout(sections);
    // Clear of the keyboard's ring round the scrolling area.
    column->setContentsMargins(ui::focusMarkRoom, ui::focusMarkRoom, 4 + ui::focusMarkRoom, ui::focusMarkRoom);
    column->setSpacing(14);

    // 1. Conditions.
    auto* conditionsBody = addSection(column, "1. Choose what should match (optional)", "line.3.horizontal.decrease", sections);
    auto* conditionsLayout = sectionLayout<QVBoxLayout>(conditionsBody, 12);
    // Stands in for the cards while the draft has no filters; refreshDraftTexts shows and hides
    // it.
    noConditions_ = new QWidget(conditionsBody);
    noConditions_->setObjectName("query-no-conditions");
    {
        auto* row = new QHBoxLayout(noConditions_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        auto* check = new QLabel(noConditions_);
        ui::setSymbol(check, "checkmark.circle", 16);
        ui::setTone(check, ui::Tone::Green);
        row->addWidget(check, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(ui::plainLabel("No conditions \u2014 all documents can match", noConditions_,
                                        {.weight = QFont::Bold, .wordWrap = true}));
        texts->addWidget(
            ui::plainLabel("Add a condition only when you want to match a field, such as status is equal "
                           "to \"active\".",
                           noConditions_, ui::smallPrint));
        row->addLayout(texts, 1);
    }
    conditionsLayout->addWidget(noConditions_);
    // Holds one card for each condition, in the order they were added. It stays empty here, and
    // addCondition appends to it.
    cards_ = new QVBoxLayout;
    cards_->setSpacing(12);
    conditionsLayout->addLayout(cards_);
    auto* add = sheetButton("Add condition", "add-query-condition", conditionsBody);
    ui::setSymbol(add, "plus");
    add->setAccessibleName("Add Filter");
    connect(add, &QPushButton::clicked, this, &QueryBuilderView::addCondition);
    conditionsLayout->addWidget(add, 0, Qt::AlignLeading);

    // 2. Sort and limit.
    auto* sortingBody = addSection(column, "2. Sort and limit the results (optional)", "arrow.up.arrow.down", sections);
    auto* sortingLayout = sectionLayout<QVBoxLayout>(sortingBody, 10);
    auto* sortRow = new QHBoxLayout;
    sortRow->setSpacing(12);
    auto* sortColumn = inputColumn("Sort field", sortingBody);
    orderField_ = dataEntry("query-sort-field", "Optional, for example: createdAt", "Sort field", sortingBody);
    // The draft is updated before the refresh, because the refresh reads the draft and not the
    // widgets. The other input handlers keep the same order.
    connect(orderField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.orderField = text;
        refreshDraftTexts();
    });
    sortColumn->addWidget(orderField_);
    // Receives the entry so that a chosen field is written there; the entry's textChanged then
    // carries it into the draft like typed text.
    orderLoadedFields_ = loadedFieldsButton("query-sort-loaded-fields", orderField_, sortingBody);
    sortColumn->addWidget(orderLoadedFields_, 0, Qt::AlignLeading);
    sortRow->addLayout(sortColumn, 1);
    auto* directionColumn = inputColumn("Direction", sortingBody);
    direction_ = new QComboBox(sortingBody);
    direction_->setObjectName("query-direction");
    direction_->setAccessibleName("Direction");
    direction_->addItem("Ascending");
    direction_->addItem("Descending");
    direction_->setFixedWidth(150);
    // Connected after the items are added: the first item moves the index from -1 to 0, which
    // would call refreshDraftTexts while preview_ is not yet built.
    connect(direction_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Relies on the order of the items above: row 1 is descending, and every other index, -1
        // included, counts as ascending.
        draft_.orderDirection = index == 1 ? QueryOrder::Direction::descending : QueryOrder::Direction::ascending;
        refreshDraftTexts();
    });
    directionColumn->addWidget(direction_);
    directionColumn->addStretch(1);
    sortRow->addLayout(directionColumn);
    auto* limitColumn = inputColumn("Maximum results", sortingBody);
    limit_ = new QComboBox(sortingBody);
    limit_->setObjectName("query-limit");
    limit_->setAccessibleName("Maximum results");
    // The label is what is shown and the number travels as item data, so the handler below never
    // has to parse a label.
    for (int choice : querybuilder::limitChoices) limit_->addItem(querybuilder::limitChoiceLabel(choice), choice);
    // Selects the row by its value, not its position. A draft limit that is not among the choices
    // would give -1 and leave the box without a selection.
    limit_->setCurrentIndex(limit_->findData(draft_.limit));
    limit_->setFixedWidth(170);
    connect(limit_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means no selection. Its item data is invalid and converts to 0, which
        // would otherwise end up in the draft as the limit.
        if (index < 0) return;
        draft_.limit = limit_->itemData(index).toInt();
        refreshDraftTexts();
    });
    limitColumn->addWidget(limit_);
    limitColumn->addStretch(1);
    sortRow->addLayout(limitColumn);
    sortingLayout->addLayout(sortRow);
    sortingLayout->addWidget(ui::plainLabel("Sorting is optional. The maximum keeps accidental large reads bounded.",
                                            sortingBody, ui::smallPrint));

    // 3. Review.
    auto* reviewBody = addSection(column, "3. Review what will run", "doc.text.magnifyingglass", sections);
    auto* reviewLayout = sectionLayout<QVBoxLayout>(reviewBody, 6);
    // Wrapped between words and, for a long value, inside it, so that no
    // value widens the sheet.
    preview_ = new ui::WrappedText(reviewBody);
    preview_->setObjectName("query-preview");
    reviewLayout->addWidget(preview_);
    auto* readOnly = new ui::SymbolTextLabel(
        "lock.shield", "This is a read only operation. It never creates, edits, or deletes documents.", reviewBody);
    ui::setTextStyle(readOnly, ui::TextStyle::Caption);
    ui::setTone(readOnly, ui::Tone::Secondary);
    reviewLayout->addWidget(readOnly);

    // 4. Save for later.
    auto* savingBody = addSection(column, "Save this setup locally (optional)", QString(), sections);
    auto* savingLayout = sectionLayout<QHBoxLayout>(savingBody, 10);
    queryName_ = new ui::PlainLineEdit(savingBody);
    queryName_->setObjectName("saved-query-name");
    queryName_->setPlaceholderText("Name, for example: Active users");
    // Typing a name also has to refresh, because the state of the Save button depends on it.
    connect(queryName_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.queryName = text;
        refreshDraftTexts();
    });
    savingLayout->addWidget(queryName_, 1);
    saveButton_ = sheetButton("Save for Later", "query-save", savingBody);
    connect(saveButton_, &QPushButton::clicked, this, &QueryBuilderView::save);
    savingLayout->addWidget(saveButton_);
    column->addStretch(1);

    // Called once the sections have their layout: QScrollArea needs the layout in place before it
    // is given the widget. The scroll area owns the widget from here on.
    scroll->setWidget(sections);
    layout->addWidget(scroll, 1);

    // Messages and the missing-index link.
    errorLabel_ = new ui::ReadableErrorLabel(this);
    errorLabel_->setObjectName("query-builder-error");
    layout->addWidget(errorLabel_);
    confirmationLabel_ = new ui::SymbolTextLabel("checkmark.circle.fill", QString(), this);
    confirmationLabel_->setObjectName("query-builder-confirmation");
    ui::setTextStyle(confirmationLabel_, ui::TextStyle::Caption);
    ui::setTone(confirmationLabel_, ui::Tone::Green);
    confirmationLabel_->setVisible(false);
    // A long name is cut at the sheet's edge; the tooltip holds it whole.
    confirmationLabel_->setElided(true);
    layout->addWidget(confirmationLabel_);
    indexLink_ = sheetButton("Create required index in Google Cloud", "query-missing-index", this);
    indexLink_->setFlat(true);
    ui::setTone(indexLink_, ui::Tone::Accent);
    indexLink_->setCursor(Qt::PointingHandCursor);
    // The address is read from the store at the moment of the click, so the button follows a later
    // change without being connected again.
    connect(indexLink_, &QPushButton::clicked, this, [this] {
        // Only an https address goes to the browser.
        if (auto url = querybuilder::indexLinkTarget(store_.missingIndexURL())) QDesktopServices::openUrl(*url);
    });
    layout->addWidget(indexLink_, 0, Qt::AlignLeading);

    // Bottom row.
    auto* bottom = new QHBoxLayout;
    auto* resetButton = sheetButton("Reset Query", "query-reset", this);
    connect(resetButton, &QPushButton::clicked, this, &QueryBuilderView::reset);
    bottom->addWidget(resetButton);
    bottom->addStretch(1);
    runButton_ = sheetButton("Run Read-Only Query", "query-run", this);
    runButton_->setToolTip("Ctrl+Return");
    connect(runButton_, &QPushButton::clicked, this, &QueryBuilderView::run);
    bottom->addWidget(runButton_);
    // Shares the row with the run button. refreshRunControls decides whether it is visible, by a
    // different store flag from the one that enables running.
    cancelQuery_ = sheetButton("Cancel Query", "cancel-query", this);
    connect(cancelQuery_, &QPushButton::clicked, this,
            [this] { store_.cancelActiveQuery(std::string("Query cancelled")); });
    bottom->addWidget(cancelQuery_);
    layout->addLayout(bottom);

    // Qt gives the Enter key of the number pad its own code, so both keys are needed. The
    // shortcuts call run directly and not through the button, so a disabled button does not stop
    // them; run checks for itself.
    for (const auto& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &QueryBuilderView::run);
    }

    // These three signals have the same signature, which lets one list hold them. Each of them
    // changes the target line, and the collection is also part of the preview.
    for (auto signal : {&WorkspaceStore::projectIDChanged, &WorkspaceStore::databaseIDChanged,
                        &WorkspaceStore::selectedCollectionChanged}) {
        connect(&store_, signal, this, &QueryBuilderView::refreshTarget);
    }
    connect(&store_, &WorkspaceStore::documentsChanged, this, &QueryBuilderView::refreshKnownFields);
    connect(&store_, &WorkspaceStore::queryBuilderErrorChanged, this, &QueryBuilderView::refreshMessages);
    connect(&store_, &WorkspaceStore::missingIndexURLChanged, this, &QueryBuilderView::refreshMessages);
    connect(&store_, &WorkspaceStore::isLoadingDocumentsChanged, this, &QueryBuilderView::refreshRunControls);
    connect(&store_, &WorkspaceStore::isQueryRunningChanged, this, &QueryBuilderView::refreshRunControls);

    // The store signals report only changes from now on, so its present state is read once here.
    // hasKnownFields_ is also set by this, before a first card can be added.
    refreshTarget();
    refreshKnownFields();
    refreshDraftTexts();
    refreshMessages();
    refreshRunControls();
}

// --- Actions ------------------------------------------------------------------------

void QueryBuilderView::run() {
    // Ctrl+Return answers only while the button would.
    if (!querybuilder::canRun(store_.isLoadingDocuments())) return;
    // Yields either a query or an error, made from the draft and the collection selected right
    // now, so a collection changed while the sheet is open is the one that counts.
    auto built = querybuilder::makeQuery(draft_, store_.selectedCollection());
    if (!built.query) {
        error_ = built.error;
        refreshMessages();
        return;
    }
    // Messages of an earlier attempt go before the query starts. Should the store report an error
    // afterwards, its signal calls refreshMessages again.
    error_.reset();
    confirmation_.reset();
    refreshMessages();
    // The store closes the sheet when the results arrive.
    store_.beginQuery(*built.query);
}

// Goes through the same makeQuery as run, so a draft that cannot be turned into a query is refused
// with the same message. The outcome arrives later, through finishSave.
void QueryBuilderView::save() {
    auto built = querybuilder::makeQuery(draft_, store_.selectedCollection());
    if (!built.query) {
        error_ = built.error;
        refreshMessages();
        return;
    }
    error_.reset();
    confirmation_.reset();
    refreshMessages();
    // The name is fixed here because the field stays editable while the save is under way; the
    // confirmation then names what was saved, not what has been typed since.
    const QString name = draft_.queryName.trimmed();
    // The save completes in the store even when the sheet has closed; only
    // an open sheet shows its outcome.
    [](QPointer<QueryBuilderView> self, std::shared_ptr<WorkspaceStore> store, FirestoreQuery query,
       QString name) -> QCoro::Task<> {
        // The lambda captures nothing and gets all it needs as parameters, because a coroutine
        // copies its parameters into its frame, while captures would vanish with the temporary
        // lambda. The shared pointer keeps the store alive across the wait.
        const bool saved = co_await store->saveQuery(std::move(query), name.toStdString());
        // The QPointer turns null when the sheet is destroyed during the wait, so this test has to
        // come after co_await.
        if (self) self->finishSave(saved, name);
    }(QPointer<QueryBuilderView>(this), store_.shared_from_this(), std::move(*built.query), name);
}

// Second half of save, called when the store has answered and the sheet still exists. It sets
// error_ or confirmation_ and leaves the choice of what is shown to refreshMessages.
void QueryBuilderView::finishSave(bool saved, const QString& name) {
    if (saved) {
        confirmation_ = querybuilder::savedConfirmation(name);
        // Clearing a filled field emits textChanged, which empties draft_.queryName and refreshes
        // the Save button, so neither needs doing here.
        queryName_->clear();
    } else {
        // The store has just written its reason there.
        error_ = QString::fromStdString(store_.queryStatus());
    }
    refreshMessages();
}

// Replaces the draft first, then brings the widgets in line with it, and refreshes once at the
// end.
void QueryBuilderView::reset() {
    draft_ = querybuilder::Draft{};
    // Deleted at once, unlike in removeCondition, because the Reset button is not inside a card.
    // The rows hold dangling pointers until they are cleared, so nothing may refresh between these
    // two steps.
    for (auto& row : rows_) delete row.card;
    rows_.clear();
    {
        // Without the blockers, each changed input would write to the draft and refresh all texts
        // halfway through the reset. The inner scope lifts them again before the refreshes below.
        const QSignalBlocker blockOrder(orderField_);
        const QSignalBlocker blockDirection(direction_);
        const QSignalBlocker blockLimit(limit_);
        const QSignalBlocker blockName(queryName_);
        orderField_->clear();
        direction_->setCurrentIndex(0);
        limit_->setCurrentIndex(limit_->findData(draft_.limit));
        queryName_->clear();
    }
    error_.reset();
    confirmation_.reset();
    // The missing-index link stays, and a running query goes on.
    store_.setQueryBuilderError(std::nullopt);
    // Needed because the blocked inputs reported nothing: the preview, the headings and the
    // enabled states still describe the old draft.
    refreshDraftTexts();
    refreshMessages();
}

// Adds the filter, then its card, then refreshes. Ids must be unique, since filter() returns the
// first match and removeCondition erases every match.
void QueryBuilderView::addCondition() {
    draft_.filters.push_back(querybuilder::FilterDraft{});
    // This reference holds only until draft_.filters grows or shrinks; makeCard reads it at once
    // and keeps just the id.
    const auto& filter = draft_.filters.back();
    auto* card = makeCard(filter);
    cards_->addWidget(card);
    // Shown now, not when the layout gets to it, so the row is complete at once.
    card->show();
    // makeCard has already put the row in rows_, so this decides whether its loaded-fields button
    // shows, and the next call writes its heading and the spoken name of its remove button.
    refreshKnownFields();
    refreshDraftTexts();
}

// Takes the filter and its row out together. `id` must not refer into draft_.filters or rows_,
// because it is still compared while their elements are being erased; the Remove button passes its
// own copy.
void QueryBuilderView::removeCondition(const Uuid& id) {
    std::erase_if(draft_.filters, [&](const querybuilder::FilterDraft& filter) { return filter.id == id; });
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (it->id == id) {
            // The click that leads here comes from a button inside this card, so the card has to
            // outlive the signal. deleteLater waits for the event loop, and hiding takes the card
            // off the sheet in the meantime.
            it->card->deleteLater();
            it->card->hide();
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    // Headings are worked out from the whole list of filters, so the remaining cards are refreshed
    // too, and the notice returns when the last condition goes.
    refreshDraftTexts();
}

// Finds a condition by id, or gives null when it is gone. The pointer leads into the vector, so
// use it straight away and do not keep it across an added or removed condition.
querybuilder::FilterDraft* QueryBuilderView::filter(const Uuid& id) {
    auto found = std::find_if(draft_.filters.begin(), draft_.filters.end(),
                              [&](const querybuilder::FilterDraft& filter) { return filter.id == id; });
    return found == draft_.filters.end() ? nullptr : &*found;
}

// Builds the widgets for one filter, connects them to the draft and records them in rows_. The
// card comes back without a parent, and the caller has to put it in a layout, which gives it an
// owner.
QFrame* QueryBuilderView::makeCard(const querybuilder::FilterDraft& draft) {
    // Copied because the handlers below outlive the reference. They look the filter up by id at
    // each change, since the vector may have moved its elements by then.
    const Uuid id = draft.id;
    auto* card = new QFrame;
    card->setObjectName("query-condition");
    card->setFrameShape(QFrame::StyledPanel);
    // A card on the base colour of the palette it inherits from the sheet,
    // so it follows the window's appearance (a palette copied here, before
    // the card has a parent, would be the application's).
    card->setAutoFillBackground(true);
    card->setBackgroundRole(QPalette::Base);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(9);

    auto* top = new QHBoxLayout;
    // Left empty, as the text depends on the other conditions as well; refreshDraftTexts fills it
    // in.
    auto* heading =
        ui::plainLabel(card, {.identifier = "query-condition-heading", .weight = QFont::Bold, .wordWrap = true});
    top->addWidget(heading);
    top->addStretch(1);
    auto* remove = sheetButton("Remove", "query-condition-remove", card);
    remove->setFlat(true);
    remove->setProperty("role", "destructive");
    ui::setSymbol(remove, "trash");
    ui::setTone(remove, ui::Tone::Red);
    connect(remove, &QPushButton::clicked, this, [this, id] { removeCondition(id); });
    top->addWidget(remove);
    layout->addLayout(top);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(10);
    // Field.
    auto* fieldColumn = inputColumn("Field", card);
    auto* field = dataEntry("query-condition-field", "For example: status", "Filter field path", card);
    // Set before the connection below, so that loading the initial text does not count as an edit.
    // The operator and the value follow the same order.
    field->setText(draft.fieldPath);
    connect(field, &QLineEdit::textChanged, this, [this, id](const QString& text) {
        if (auto* row = filter(id)) row->fieldPath = text;
        refreshDraftTexts();
    });
    fieldColumn->addWidget(field);
    auto* loaded = loadedFieldsButton("query-condition-loaded-fields", field, card);
    fieldColumn->addWidget(loaded, 0, Qt::AlignLeading);
    fieldColumn->addStretch(1);
    columns->addLayout(fieldColumn, 1);
    // Operator.
    auto* operatorColumn = inputColumn("Match", card);
    auto* operation = new QComboBox(card);
    operation->setObjectName("query-condition-operator");
    operation->setAccessibleName("Match");
    // The operator itself is stored as item data, so the handler reads it back from there and does
    // not depend on the order of the list.
    for (QueryOperator candidate : allQueryOperators) {
        operation->addItem(querybuilder::label(candidate), static_cast<int>(candidate));
    }
    operation->setCurrentIndex(operation->findData(static_cast<int>(draft.operation)));
    operation->setFixedWidth(190);
    connect(operation, &QComboBox::currentIndexChanged, this, [this, id, operation](int index) {
        // With no selection the item data would convert to 0 and be cast to whichever operator has
        // that number.
        if (index < 0) return;
        if (auto* row = filter(id)) row->operation = static_cast<QueryOperator>(operation->itemData(index).toInt());
        refreshDraftTexts();
    });
    operatorColumn->addWidget(operation);
    operatorColumn->addStretch(1);
    columns->addLayout(operatorColumn);
    // Value.
    auto* valueColumn = inputColumn("Value", card);
    auto* value =
        dataEntry("query-condition-value", "\"active\", 42, or true", "Filter comparison value as JSON", card);
    value->setText(draft.value);
    connect(value, &QLineEdit::textChanged, this, [this, id](const QString& text) {
        if (auto* row = filter(id)) row->value = text;
        refreshDraftTexts();
    });
    valueColumn->addWidget(value);
    auto* examples = menuButton("Insert an example", "query-condition-examples", card);
    for (const auto& [title, text] : querybuilder::valueExamples()) {
        // The menu shows the title, and the value field receives the text. Setting it emits
        // textChanged, so the draft follows through the handler above.
        auto* action = examples->menu()->addAction(title);
        action->setData(text);
        // The example replaces the whole value text.
        connect(action, &QAction::triggered, value, [value, text = text] { value->setText(text); });
    }
    valueColumn->addWidget(examples, 0, Qt::AlignLeading);
    valueColumn->addStretch(1);
    columns->addLayout(valueColumn, 1);
    layout->addLayout(columns);

    layout->addWidget(ui::plainLabel("Text values need straight quotes. Numbers, true, false, and null do not.", card,
                                     ui::smallPrint));
    // The values follow the order of the members of Row. The pointers do not own anything: the
    // card owns the other widgets, so a row has to leave rows_ whenever its card is destroyed.
    rows_.push_back(Row{id, card, heading, remove, field, loaded, operation, value});
    return card;
}

// The list is built each time the menu opens, so a change of documents needs no update here.
// `entry` is the context of the item connections, which therefore end with it.
QPushButton* QueryBuilderView::loadedFieldsButton(const QString& identifier, QLineEdit* entry, QWidget* parent) {
    auto* button = menuButton("Choose a loaded field", identifier, parent);
    QMenu* menu = button->menu();
    connect(menu, &QMenu::aboutToShow, this, [this, menu, entry] {
        // QMenu deletes the actions it owns when cleared, and their connections go with them, so
        // reopening does not pile up entries.
        menu->clear();
        for (const auto& name : querybuilder::knownFields(store_.documents())) {
            auto* action = menu->addAction(querybuilder::menuText(name));
            // The label, the path and the name are kept apart: the menu shows a form made for
            // display, the entry gets the path, and the action's data holds the plain name.
            const QString path = querybuilder::fieldPathForName(name);
            action->setData(QString::fromStdString(name));
            connect(action, &QAction::triggered, entry, [entry, path] { entry->setText(path); });
        }
    });
    return button;
}

// --- Refreshing ---------------------------------------------------------------------

void QueryBuilderView::refreshTarget() {
    // The text is written only when it differs, which spares needless updates. The draft texts are
    // refreshed as well, because the preview depends on the selected collection.
    const QString target =
        querybuilder::targetLine(store_.projectID(), store_.databaseID(), store_.selectedCollection());
    if (target_->text() != target) target_->setText(target);
    target_->setAccessibleName(target);
    refreshDraftTexts();
}

void QueryBuilderView::refreshKnownFields() {
    // One document with at least one field is enough. The result is applied to the sort button and
    // to every card, and is run again for a new card, whose button has not been set yet.
    const auto& documents = store_.documents();
    hasKnownFields_ = std::any_of(documents.begin(), documents.end(),
                                  [](const FirestoreDocument& document) { return !document.fields.empty(); });
    orderLoadedFields_->setVisible(hasKnownFields_);
    for (auto& row : rows_) row.loadedFields->setVisible(hasKnownFields_);
}

void QueryBuilderView::refreshDraftTexts() {
    // Brings everything derived from the draft up to date. It only reads the draft and sets no
    // input's text or selection, so the input handlers can call it without setting each other off.
    const QString intro = querybuilder::introLine(draft_.limit);
    if (intro_->text() != intro) intro_->setText(intro);
    const QString preview = querybuilder::preview(draft_, store_.selectedCollection());
    const QString shown = querybuilder::shownPreview(draft_, store_.selectedCollection());
    preview_->setText(shown);
    // A tooltip appears only when the shown preview differs from the full one; otherwise it would
    // just repeat the text on the sheet.
    const QString tip = shown == preview ? QString() : ui::plainToolTip(preview);
    if (preview_->toolTip() != tip) preview_->setToolTip(tip);
    if (preview_->accessibleName() != preview) preview_->setAccessibleName(preview);
    noConditions_->setVisible(draft_.filters.empty());
    direction_->setEnabled(querybuilder::isDirectionEnabled(draft_.orderField));
    saveButton_->setEnabled(querybuilder::canSave(draft_.queryName));
    for (auto& row : rows_) {
        // Looked up for every row, not just the edited one, because a heading can depend on the
        // whole list.
        const QString heading = querybuilder::conditionHeading(draft_.filters, row.id);
        if (row.heading->text() != heading) row.heading->setText(heading);
        if (const auto* draft = filter(row.id))
            row.remove->setAccessibleName(querybuilder::removeLabel(draft->fieldPath));
    }
}

void QueryBuilderView::refreshMessages() {
    // Picks one message from the sheet's own error, the store's error and the confirmation. Both
    // labels are set on each call, so the one not chosen is emptied.
    const auto shown = querybuilder::message(error_, store_.queryBuilderError(), confirmation_);
    errorLabel_->setMessage(shown.kind == querybuilder::Message::Kind::error ? shown.text : QString());
    const bool confirming = shown.kind == querybuilder::Message::Kind::confirmation;
    confirmationLabel_->setText(confirming ? shown.text : QString());
    confirmationLabel_->setToolTip(confirming ? ui::plainToolTip(shown.text) : QString());
    confirmationLabel_->setVisible(confirming);
    const auto& url = store_.missingIndexURL();
    // Follows the store alone, independently of the message above, so the link can stay while the
    // error text changes.
    indexLink_->setVisible(url.has_value());
    // Qt shows a tooltip as rich text when it looks like markup, so the address is escaped to
    // appear as written.
    indexLink_->setToolTip(url ? QString::fromStdString(*url).toHtmlEscaped() : QString());
}

void QueryBuilderView::refreshRunControls() {
    // Uses the same test as run, so the button and the shortcuts agree on when a query may start.
    runButton_->setEnabled(querybuilder::canRun(store_.isLoadingDocuments()));
    cancelQuery_->setVisible(store_.isQueryRunning());
}

}  // namespace tamrel::app
