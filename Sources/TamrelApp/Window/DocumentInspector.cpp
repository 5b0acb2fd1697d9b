/*
 * Shows the store's selected document in a column: header, tab picker, one content view and action
 * buttons. DocumentInspector listens to the store, works out which kind of content fits, and
 * builds a new view when that kind changes. The views for fields, JSON and differences read the
 * store themselves and change documents through it, so a click goes to the store and its effect
 * comes back as a signal. The JSON view also keeps an undo history, for which it must tell the
 * user's edits from drafts the store writes anew.
 */
#include "Window/DocumentInspector.h"

#include "Sheets/FieldEditorView.h"
#include "Store/WorkspaceStore.h"
#include "Widgets/ChangeDiffRows.h"
#include "Widgets/ContentUnavailablePanel.h"
#include "Widgets/DataText.h"
#include "Widgets/ElidedLabel.h"
#include "Widgets/Dividers.h"
#include "Widgets/JSONTextEditor.h"
#include "Widgets/ListKeyboard.h"
#include "Widgets/Labels.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/ReadableErrorLabel.h"
#include "Widgets/SegmentedSwitch.h"
#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace tamrel::app {

namespace {

// Used both while typing and when staging, so the user reads the same sentence in either case.
const char* const kNotValidText =
    "Invalid JSON: The text holds characters that are not valid Unicode (an unpaired surrogate).";

}  // namespace

// --- Fields tab --------------------------------------------------------------------------

void FieldsModel::setFields(const FieldMap& fields) {
    // An unchanged map, or an empty one while no rows are shown, leaves the model alone: a reset
    // would make the list drop its selection and current row each time the store announces its
    // documents again.
    if (!rows_.empty() && fields == fields_) return;
    if (rows_.empty() && fields.empty()) return;
    beginResetModel();
    fields_ = fields;
    // names_ and rows_ share one order and one length, so a row number indexes either.
    // FieldsInspector::edit relies on this to get from a clicked row to the stored field name.
    names_ = fieldOrder(fields);
    rows_.clear();
    rows_.reserve(names_.size());
    for (const auto& name : names_) {
        // Dereferenced below without a check: fieldOrder must return only names that this same map
        // holds.
        const FirestoreValue* value = fields.get(name);
        rows_.push_back(Row{name, ui::shownData(name), QString::fromUtf8(value->typeName()),
                            ui::shownValue(value->displayText())});
    }
    endResetModel();
}

QModelIndex FieldsModel::index(int row, int column, const QModelIndex& parent) const {
    // The model is a flat table of two columns, so any valid parent has no children, and a row or
    // column out of range gives an invalid index.
    if (parent.isValid() || row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column > 1) return {};
    return createIndex(row, column);
}

QModelIndex FieldsModel::parent(const QModelIndex&) const { return {}; }

int FieldsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FieldsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant FieldsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    // Copying takes the value whole, as stored, from either cell of its row.
    if (role == ui::storedTextRole) return QString::fromStdString(fields_.get(row.name)->displayText());
    // Each row's button reads just "Edit", so the accessible text and the identifier carry the
    // field's name to tell the rows apart.
    if (index.column() == EditColumn) {
        switch (role) {
        case Qt::DisplayRole: return QString("Edit");
        case Qt::AccessibleTextRole: return editButtonLabel(row.name);
        case IdentifierRole: return editButtonIdentifier(row.name);
        case NameRole: return row.nameText;
        default: return {};
        }
    }
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return row.nameText;
    // The field cell is painted from several roles and has one accessible text, which therefore
    // joins name, type and value.
    case Qt::AccessibleTextRole: return row.nameText + ", " + row.type + ", " + row.value;
    case TypeRole: return row.type;
    case ValueRole: return row.value;
    default: return {};
    }
}

namespace {

// paint and sizeHint both use these; a number changed in only one of them would cut the value or
// leave a gap below it.
constexpr int kFieldPadding = 3;
constexpr int kFieldSpacing = 2;

QFont fieldNameFont(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::Medium);
    return font;
}
QFont fieldValueFont(const QFont& base) { return ui::textStyleFont(ui::TextStyle::Monospaced, base); }
QFont fieldTypeFont(const QFont& base) { return ui::textStyleFont(ui::TextStyle::Caption, base); }

}  // namespace

// Draws a field cell as a first line with the name on the left and the type on the right, and the
// wrapped value below; the other column becomes a flat button. Everything is measured with the
// fonts that sizeHint uses, which is what makes the value fit its row.
void FieldsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    ChangeDiffRowDelegate::paintBackground(painter, opt);
    const bool selected = opt.state & QStyle::State_Selected;
    const QColor primary = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // On a selected row both colours are the highlight's text colour, as the secondary tone is
    // chosen for the normal background.
    const QColor secondary = selected ? primary : ui::toneColor(ui::Tone::Secondary, opt.palette);
    // The 4 pixels on each side are the 8 that sizeHint takes off before it wraps the value.
    const QRect inner = opt.rect.adjusted(4, kFieldPadding, -4, -kFieldPadding);

    painter->save();
    // Stacked combining marks stay inside their own row.
    painter->setClipRect(opt.rect);
    if (index.column() == FieldsModel::EditColumn) {
        // A borderless button at the row's top trailing corner.
        QStyleOptionButton button;
        const QFontMetrics metrics(opt.font);
        // Only as tall as one line plus 6, as in sizeHint, so the button stays at the top of a row
        // made tall by a long value.
        button.rect = QRect(inner.left(), inner.top(), inner.width(), metrics.height() + 6);
        button.text = index.data(Qt::DisplayRole).toString();
        button.state = QStyle::State_Enabled;
        button.features = QStyleOptionButton::Flat;
        button.palette = opt.palette;
        const QWidget* widget = option.widget;
        // The view's own style draws the button when there is a view; the application's style
        // stands in without one.
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
        painter->restore();
        return;
    }
    const QFont nameFont = fieldNameFont(opt.font);
    const QFont typeFont = fieldTypeFont(opt.font);
    const QFont valueFont = fieldValueFont(opt.font);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics typeMetrics(typeFont);
    const QString type = index.data(FieldsModel::TypeRole).toString();
    const int typeWidth = typeMetrics.horizontalAdvance(type);
    painter->setFont(typeFont);
    painter->setPen(secondary);
    // QRect::right() is the last pixel inside, hence the extra one in the width. With
    // inner.right() at 235 and a type 40 wide, the rectangle starts at 195, is 41 wide and ends at
    // 235 again.
    painter->drawText(QRect(inner.right() - typeWidth, inner.top(), typeWidth + 1, nameMetrics.height()),
                      Qt::AlignRight | Qt::AlignVCenter, type);
    painter->setFont(nameFont);
    painter->setPen(primary);
    // The type takes its room first, with a gap of 8, and the name is elided to what is left. In a
    // very narrow column that would go below zero, so it stops at 0.
    const int nameWidth = std::max(0, inner.width() - typeWidth - 8);
    // The name's marks stay on the name's line, the value's on each of its own.
    const QRect nameRect(inner.left(), inner.top(), nameWidth, nameMetrics.height());
    painter->save();
    // Intersected with the row's clip, not put in its place, so the name cannot reach outside the
    // row either. The inner save and restore give the value the row's clip back.
    painter->setClipRect(nameRect, Qt::IntersectClip);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(index.data(FieldsModel::NameRole).toString(), Qt::ElideRight, nameWidth));
    painter->restore();
    // The value gets all the height below the name. With the inner top at 3, a name 16 high and
    // the bottom at 60, it starts at 21 and is 60 - 21 + 1 = 40 high, its last pixel row being 60.
    const QRect valueRect(inner.left(), inner.top() + nameMetrics.height() + kFieldSpacing, inner.width(),
                          inner.bottom() - (inner.top() + nameMetrics.height() + kFieldSpacing) + 1);
    ui::drawWrappedData(painter, valueRect, index.data(FieldsModel::ValueRole).toString(), valueFont);
    painter->restore();
}

QSize FieldsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics nameMetrics(fieldNameFont(option.font));
    if (index.column() == FieldsModel::EditColumn) {
        const QFontMetrics metrics(option.font);
        return QSize(metrics.horizontalAdvance("Edit") + 24, metrics.height() + 6 + 2 * kFieldPadding);
    }
    int width = 240;
    // The delegate is created with the list as its parent, and the width of the list's column 0
    // decides where values wrap. The 240 is used only when the parent is no tree view.
    if (const auto* view = qobject_cast<const QTreeView*>(parent())) width = view->columnWidth(0);
    const QFontMetrics valueMetrics(fieldValueFont(option.font));
    const int value = ui::wrappedDataHeight(index.data(FieldsModel::ValueRole).toString(), fieldValueFont(option.font),
                                            width - 8);
    // An empty value still takes one line. With a name 16 high and a value 30 high the row is 16 +
    // 2 + 30 + 6 = 54.
    return QSize(width, nameMetrics.height() + kFieldSpacing + std::max(value, valueMetrics.height()) +
                            2 * kFieldPadding);
}

FieldsInspector::FieldsInspector(WorkspaceStore& store, QWidget* parent)
    : QWidget(parent), store_(store), model_(new FieldsModel(this)), list_(new QTreeView(this)) {
    setObjectName("inspector-fields");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_->setObjectName("inspector-fields-list");
    list_->setAccessibleName("Document fields");
    list_->setModel(model_);
    list_->setItemDelegate(new FieldsDelegate(list_));
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setIndentation(0);
    // Rows differ in height with their wrapped values, so the view must ask for each row's hint
    // rather than reuse the first one's.
    list_->setUniformRowHeights(false);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With the last section's stretch off, the Edit column keeps its fixed width and the field
    // column takes all the rest, which sets the width that values wrap at.
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(FieldsModel::FieldColumn, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(FieldsModel::EditColumn, QHeaderView::Fixed);
    list_->header()->resizeSection(FieldsModel::EditColumn, QFontMetrics(font()).horizontalAdvance("Edit") + 28);
    // The resize is watched on the viewport, since that is the area the columns share; its width
    // also changes when a scroll bar comes or goes.
    list_->viewport()->installEventFilter(this);
    ui::copyStoredText(list_);
    ui::keepNoHiddenCurrentRow(list_);
    layout->addWidget(list_);

    // "Edit" opens the field editor; Return on a row does the same.
    connect(list_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        // A click on the field cell only selects the row, so its text can be copied without
        // opening the editor.
        if (index.column() == FieldsModel::EditColumn) edit(index);
    });
    connect(list_, &QTreeView::activated, this, [this](const QModelIndex& index) { edit(index); });
    connect(&store_, &WorkspaceStore::documentsChanged, this, &FieldsInspector::refresh);
    connect(&store_, &WorkspaceStore::selectedDocumentIDChanged, this, &FieldsInspector::refresh);
    refresh();
}

// Runs when the documents or the selection change. No selected document gives an empty map and so
// an empty list; setFields drops calls that change nothing.
void FieldsInspector::refresh() {
    const auto document = store_.selectedDocument();
    model_->setFields(document ? document->fields : FieldMap());
}

void FieldsInspector::edit(const QModelIndex& index) {
    if (!index.isValid()) return;
    // The store is given the name as stored, not the text shown in the row, which may carry
    // markers.
    store_.beginEditingField(model_->names()[static_cast<std::size_t>(index.row())]);
}

bool FieldsInspector::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::Resize) {
        // Wrapped values take another height at another width.
        auto* resize = static_cast<QResizeEvent*>(event);
        // A change of height alone wraps nothing differently, so the costly new layout, which
        // measures every row again, is done for the width only. The event itself goes on to the
        // viewport.
        if (resize->oldSize().width() != resize->size().width()) list_->doItemsLayout();
    }
    return QWidget::eventFilter(watched, event);
}

// --- JSON tab ------------------------------------------------------------------------------

JSONInspector::JSONInspector(WorkspaceStore& store, QWidget* parent)
    : QWidget(parent),
      store_(store),
      editor_(new ui::JSONTextEditor(this)),
      error_(new ui::ReadableErrorLabel(this)),
      undo_(new QPushButton("Undo Edit", this)),
      add_(new QPushButton("Add to Pending", this)),
      history_(store.jsonDraftDocument()),
      shownDraft_(store.jsonDraft()),
      shownDraftHeldEdits_(store.jsonDraftHoldsEdits()) {
    setObjectName("inspector-json");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(
        ui::plainLabel("Document fields (JSON)", this, {.style = ui::TextStyle::Caption, .weight = QFont::DemiBold}));
    layout->addWidget(
        ui::plainLabel("Standard JSON is accepted. Extended JSON preserves Firestore integers, timestamps, "
                       "references, bytes, and geo points.",
                       this, ui::smallPrint));

    editor_->setObjectName("json-editor");
    editor_->setAccessibleName("Document JSON editor");
    // One history: this view's. The editor keeps none of its own; its undo
    // and redo keys step through this one.
    editor_->setUndoRedoEnabled(false);
    // The filter sees the keys before the editor does, which is how undo and redo reach this
    // view's history.
    editor_->installEventFilter(this);
    editor_->setMinimumHeight(220);
    // Set before textChanged is connected below, so a signal raised by this call is not taken for
    // an edit and does not enter the history.
    editor_->setRawText(QString::fromStdString(shownDraft_));
    layout->addWidget(editor_, 1);
    error_->setObjectName("json-error");
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    undo_->setObjectName("json-undo");
    undo_->setToolTip("Undo only the most recent JSON edit");
    // Off until refreshButtons finds a step in the history.
    undo_->setEnabled(false);
    add_->setObjectName("json-add-to-pending");
    // Without this, a push button inside a dialog could be pressed by Return.
    for (QPushButton* button : {undo_, add_}) button->setAutoDefault(false);
    buttons->addWidget(undo_);
    buttons->addStretch(1);
    buttons->addWidget(add_);
    layout->addLayout(buttons);

    // Each change the editor reports is one change of the store's draft, read
    // raw so U+00A0 stays itself.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        // The way of an edit: the editor's text goes to the store's draft, the store announces
        // jsonDraftChanged, and draftChanged records the step in the history.
        const QString text = editor_->rawText();
        if (!ui::isValidText(text)) {
            // Never replaced: the text stays as typed, is not staged, and
            // the error line says why until it is valid again.
            editorTextInvalid_ = true;
            // The store's draft is left at the last valid text while the editor shows something
            // newer; addToPending checks the editor again for this reason.
            store_.setJsonError(std::string(kNotValidText));
            return;
        }
        const bool wasInvalid = std::exchange(editorTextInvalid_, false);
        // draftChanged runs inside the setJsonDraft call and reads typing_ to see that the text
        // came from the editor. The rollback puts the flag back on leaving the slot, whichever way
        // it is left.
        const QScopedValueRollback typing(typing_, true);
        store_.setJsonDraft(ui::utf8Text(text));
        // draftChanged removes the error as well, but only if the draft is announced as changed.
        // Removing an invalid character can bring the text back to the draft already held, and the
        // message must go then too.
        if (wasInvalid) store_.setJsonError(std::nullopt);
    });
    connect(undo_, &QPushButton::clicked, this, &JSONInspector::undo);
    // No step while a text loads (the new text of a Replace All, say): it
    // would undo the edit before it and drop the new text. Nor is the draft
    // staged meanwhile: it still holds the text from before, which the user
    // has just replaced.
    connect(editor_, &ui::PlainTextEditor::textLoadingChanged, this, &JSONInspector::refreshButtons);
    connect(add_, &QPushButton::clicked, this, &JSONInspector::addToPending);
    connect(&store_, &WorkspaceStore::selectedDocumentIDChanged, this, &JSONInspector::selectionChanged);
    connect(&store_, &WorkspaceStore::jsonDraftChanged, this, &JSONInspector::draftChanged);
    connect(&store_, &WorkspaceStore::jsonDraftDocumentChanged, this, &JSONInspector::draftDocumentChanged);
    connect(&store_, &WorkspaceStore::jsonErrorChanged, this, &JSONInspector::refreshError);
    // An error the store already holds is shown from the start, not only after its next change.
    refreshError();
}

bool JSONInspector::eventFilter(QObject* watched, QEvent* event) {
    // Only the editor's key events matter here: ShortcutOverride, which Qt sends first to ask
    // whether the widget wants a key, and the KeyPress that follows.
    if (watched != editor_ || (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)) {
        return QWidget::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const bool isUndo = key->matches(QKeySequence::Undo);
    // Ctrl+Shift+Z redoes on every platform, also where the platform's standard redo key is
    // another one.
    const bool isRedo = key->matches(QKeySequence::Redo) ||
                        key->keyCombination() == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
    if (!isUndo && !isRedo) return QWidget::eventFilter(watched, event);
    // Claimed before any shortcut of the window can take the keys.
    event->accept();
    // The accepted override makes Qt deliver the keys as a KeyPress instead of firing a shortcut.
    // Stepping here as well would undo twice for one press.
    if (event->type() == QEvent::ShortcutOverride) return false;
    isUndo ? undo() : redo();
    // Consumed even when there was nothing to undo, so the keys do not reach the editor.
    return true;
}

void JSONInspector::selectionChanged() {
    // The draft of the newly inspected document replaces this one's; the
    // history follows the document it belongs to (draftDocumentChanged).
    store_.refreshJSONDraft();
}

// The history is told which document the draft now belongs to, and what can be undone may differ
// after that, so the buttons are set again.
void JSONInspector::draftDocumentChanged() {
    history_.draftBelongsTo(store_.jsonDraftDocument());
    refreshButtons();
}

void JSONInspector::refreshButtons() {
    // Undo needs both a recorded step and a fully loaded text. The signal for loading calls this
    // again when the loading state changes, so the buttons come back by themselves.
    undo_->setEnabled(history_.canUndo() && !editor_->isLoadingText());
    add_->setEnabled(!editor_->isLoadingText());
}

// Runs for every announced change of the store's draft, whether typed, stepped to or written by
// the store. It brings the copy held here up to date, tells the history what kind of change it
// was, and puts the text into the editor unless it came from there.
void JSONInspector::draftChanged() {
    // The invalid text, if there was one, is either replaced below or has just become valid, so
    // the mark no longer applies.
    editorTextInvalid_ = false;
    // One copy of the draft (a large one is tens of megabytes).
    std::string previous = std::exchange(shownDraft_, store_.jsonDraft());
    const std::string& current = shownDraft_;
    // The store already speaks of the new draft; whether the one just replaced held edits is known
    // only from the value remembered at the previous change.
    const bool previousHeldEdits = std::exchange(shownDraftHeldEdits_, store_.jsonDraftHoldsEdits());
    // Every change of the draft removes the error line.
    store_.setJsonError(std::nullopt);
    // What the editor typed, or an undo or redo step, is an edit; any other
    // change is the store writing the draft anew.
    if (typing_ || history_.isStepping()) {
        // `previous` is moved into the history as the text to go back to, so it is not to be used
        // after this; `current` stays, as the editor may need it below.
        history_.draftChanged(std::move(previous), current, store_.jsonDraftDocument());
    } else {
        history_.draftReloaded(std::move(previous), current, store_.jsonDraftDocument(), previousHeldEdits);
    }
    // What the editor typed is its text already: a large text is not read
    // back and compared.
    if (!typing_) {
        // A large draft is decoded in steps, as it then loads.
        const QSignalBlocker blocker(editor_);
        // With the signals blocked, textChanged cannot send this text back to the store as if
        // typed. The blocker silences textLoadingChanged too, which is why the buttons are
        // refreshed by hand afterwards.
        editor_->setUtf8Text(current);
    }
    // After the text: it may have begun to load.
    refreshButtons();
}

void JSONInspector::refreshError() {
    // No error becomes an empty message, so an old one does not stay on the line.
    error_->setMessage(QString::fromStdString(store_.jsonError().value_or(std::string())));
}

// Hands the present draft to the history and gets back the text to return to, if there is one.
// Setting that as the store's draft leads to draftChanged, which sees a step rather than typing
// and so writes the text into the editor.
void JSONInspector::undo() {
    // Checked here although the button is off while loading, because the undo keys call this
    // directly.
    if (editor_->isLoadingText()) return;
    const auto entry = history_.undo(store_.jsonDraft());
    refreshButtons();
    if (entry) store_.setJsonDraft(std::move(*entry));
}

// The mirror of undo, reached by the keys alone, as there is no button for it. It has the same
// guard against a text that is still loading.
void JSONInspector::redo() {
    if (editor_->isLoadingText()) return;
    const auto entry = history_.redo(store_.jsonDraft());
    refreshButtons();
    if (entry) store_.setJsonDraft(std::move(*entry));
}

void JSONInspector::addToPending() {
    if (editor_->isLoadingText()) return;
    // While the editor's text is invalid, the store still holds the valid draft from before.
    // Without this check that older text would be staged in place of the one on the screen.
    if (!ui::isValidText(editor_->rawText())) {
        store_.setJsonError(std::string(kNotValidText));
        return;
    }
    // A refusal of the staging guard only speaks in the status sentence
    // (which may already hold the same words); the draft stays, and the error
    // line says why it was not staged.
    if (!store_.selectedDocument()) return;
    // An error that stageJSON has set itself is kept; the status sentence is used only when it
    // failed without giving one.
    if (!store_.stageJSON() && !store_.jsonError()) store_.setJsonError(store_.queryStatus());
}

// --- Diff tab ------------------------------------------------------------------------------

DiffInspector::DiffInspector(WorkspaceStore& store, QWidget* parent)
    : QWidget(parent),
      store_(store),
      model_(new DiffRowsModel(this)),
      list_(new QTreeView(this)),
      empty_(new ui::ContentUnavailablePanel("arrow.left.arrow.right", "No pending changes", QString(),
                                             "inspector-diff-empty", this)) {
    setObjectName("inspector-diff");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // List and panel lie in one stack, so exactly one of them is visible; the model's reset
    // decides which.
    auto* stack = new QStackedWidget(this);
    list_->setObjectName("inspector-diff-list");
    list_->setAccessibleName("Pending differences");
    list_->setModel(model_);
    list_->setItemDelegate(new ChangeDiffRowDelegate(list_));
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setIndentation(0);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui::copyStoredText(list_);
    stack->addWidget(list_);
    stack->addWidget(empty_);
    layout->addWidget(stack);
    connect(model_, &QAbstractItemModel::modelReset, this, [this, stack] {
        // The cast gives both branches of the conditional one pointer type, which they lack by
        // themselves.
        stack->setCurrentWidget(model_->rows().empty() ? static_cast<QWidget*>(empty_) : list_);
    });
    // The differences depend on the staged changes as well as on the document they are compared
    // with, so a change of either, or of the selection, works them out again.
    for (auto signal : {&WorkspaceStore::stagedChangesChanged, &WorkspaceStore::documentsChanged,
                        &WorkspaceStore::selectedDocumentIDChanged}) {
        connect(&store_, signal, this, &DiffInspector::refresh);
    }
    refresh();
    // Chosen once by hand too: the list was added first and is what the stack shows by default,
    // and the first refresh may have had no rows to report.
    stack->setCurrentWidget(model_->rows().empty() ? static_cast<QWidget*>(empty_) : list_);
}

// Without a selected document the rows are empty, which brings up the panel for no pending
// changes.
void DiffInspector::refresh() {
    const auto document = store_.selectedDocument();
    model_->setRows(document ? diffRows(pendingDiffEntries(store_.stagedChanges(), *document))
                             : std::vector<DiffRow>());
}

// --- The column ----------------------------------------------------------------------------

DocumentInspector::DocumentInspector(WorkspaceStore& store, QWidget* parent)
    : QWidget(parent),
      store_(store),
      subtitle_(new ui::ElidedLabel(this)),
      tabs_(new ui::SegmentedSwitch(this)),
      contentLayout_(new QVBoxLayout),
      actions_(new QWidget(this)),
      copyPath_(new QPushButton("Copy Path", actions_)),
      copyJSON_(new QPushButton("Copy JSON", actions_)),
      duplicate_(new QPushButton("Duplicate", actions_)),
      stageDelete_(new QPushButton("Stage Delete", actions_)) {
    setObjectName("document-inspector");
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header: title, the document's path, close.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 10, 12, 0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(
        ui::plainLabel("Inspector", this, {.identifier = "inspector-title", .style = ui::TextStyle::Headline}));
    subtitle_->setObjectName("inspector-subtitle");
    subtitle_->setTextFormat(Qt::PlainText);
    {
        QFont font = ui::textStyleFont(ui::TextStyle::Monospaced, subtitle_->font());
        // A little smaller than the style's own size: 10 points become 8.5.
        font.setPointSizeF(font.pointSizeF() * 0.85);
        subtitle_->setFont(font);
        subtitle_->setProperty("textStyle", ui::textStyleName(ui::TextStyle::Monospaced));
    }
    ui::setTone(subtitle_, ui::Tone::Secondary);
    // A long path is cut in its middle: its end names the document.
    subtitle_->setElideMode(Qt::ElideMiddle);
    subtitle_->setMaximumTextWidth(400);
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    auto* close = new QPushButton(this);
    close->setObjectName("inspector-close");
    close->setFlat(true);
    close->setAutoDefault(false);
    ui::setSymbol(close, "xmark");
    // A symbol that yields no icon would leave an empty flat button, so a cross drawn as text
    // takes its place.
    if (close->icon().isNull()) close->setText(QString(QChar(0x2715)));
    close->setToolTip("Close Inspector");
    close->setAccessibleName("Close Inspector");
    header->addWidget(close);
    root->addLayout(header);

    // The tab picker: one segment of three, the selected one checked.
    tabs_->setObjectName("inspector-tabs");
    tabs_->setAccessibleName("Inspector");
    tabs_->setSegmentsExpand(true);
    // Segments are added in the order of allInspectorTabs. The click handler and refreshTabs both
    // turn an index into a tab, or back, through that same array, so the two orders must stay
    // equal.
    for (InspectorTab tab : allInspectorTabs) {
        // The name is passed with its length, so it need not end in a null character.
        const auto raw = rawValue(tab);
        tabs_->addSegment(QString::fromUtf8(raw.data(), static_cast<int>(raw.size())), inspectorTabIdentifier(tab));
    }
    auto* picker = new QWidget(this);
    auto* pickerLayout = new QHBoxLayout(picker);
    pickerLayout->addWidget(tabs_);
    root->addWidget(picker);
    root->addWidget(ui::divider(Qt::Horizontal, this));

    contentLayout_->setContentsMargins(0, 0, 0, 0);
    // The content's layout alone has a stretch, so spare height goes to the view while header and
    // actions keep theirs.
    root->addLayout(contentLayout_, 1);
    root->addWidget(ui::divider(Qt::Horizontal, this));

    // The document actions.
    actions_->setObjectName("inspector-actions");
    auto* actionsLayout = new QVBoxLayout(actions_);
    actionsLayout->setContentsMargins(10, 10, 10, 10);
    actionsLayout->setSpacing(8);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    copyPath_->setObjectName("inspector-copy-path");
    copyJSON_->setObjectName("inspector-copy-json");
    duplicate_->setObjectName("inspector-duplicate");
    for (QPushButton* button : {copyPath_, copyJSON_, duplicate_, stageDelete_}) button->setAutoDefault(false);
    first->addWidget(copyPath_);
    first->addWidget(copyJSON_);
    first->addWidget(duplicate_);
    first->addStretch(1);
    actionsLayout->addLayout(first);
    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    auto* shield = new QLabel(actions_);
    ui::setSymbol(shield, "shield.checkered", 14);
    second->addWidget(shield, 0, Qt::AlignTop);
    second->addWidget(
        ui::plainLabel("Staged changes require review before Firebase is updated", actions_, ui::smallPrint), 1);
    second->addSpacing(8);
    stageDelete_->setObjectName("stage-document-delete");
    stageDelete_->setToolTip("Save this deletion locally for review; Firebase is unchanged");
    ui::setSymbol(stageDelete_, "trash");
    ui::setTone(stageDelete_, ui::Tone::Red);
    stageDelete_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A click leaves the keyboard where it was (the table's row), as the
    // toolbar's buttons do: it comes to a button that deletes only by Tab,
    // never back to it when a sheet closes.
    stageDelete_->setFocusPolicy(Qt::TabFocus);
    second->addWidget(stageDelete_);
    actionsLayout->addLayout(second);
    root->addWidget(actions_);

    connect(close, &QPushButton::clicked, this, [this] { store_.setIsInspectorPresented(false); });
    // A click only tells the store. The checked segment and the content then follow from
    // inspectorTabChanged, as they do when the tab is changed from elsewhere.
    connect(tabs_, &ui::SegmentedSwitch::segmentClicked, this,
            [this](int index) { store_.setInspectorTab(allInspectorTabs[static_cast<std::size_t>(index)]); });
    connect(copyPath_, &QPushButton::clicked, this, &DocumentInspector::copyPath);
    connect(copyJSON_, &QPushButton::clicked, this, &DocumentInspector::copyJSON);
    connect(duplicate_, &QPushButton::clicked, this, [this] { store_.duplicateSelectedDocument(); });
    connect(stageDelete_, &QPushButton::clicked, this, [this] { store_.stageDeleteSelectedDocument(); });

    for (auto signal : {&WorkspaceStore::selectedDocumentIDChanged, &WorkspaceStore::documentsChanged,
                        &WorkspaceStore::selectedDocumentIDsChanged, &WorkspaceStore::isFieldEditorPresentedChanged,
                        &WorkspaceStore::inspectorTabChanged}) {
        // One slot serves all five signals, as each can change what is shown. refreshActions must
        // come last: it reads contentKind_, which refreshContent sets.
        connect(&store_, signal, this, [this] {
            refreshHeader();
            refreshContent();
            refreshActions();
        });
    }
    connect(&store_, &WorkspaceStore::inspectorTabChanged, this, &DocumentInspector::refreshTabs);
    // The store announces the protection again when a write grant ends.
    connect(&store_, &WorkspaceStore::protectionChanged, this, &DocumentInspector::refreshActions);

    // The first filling, in the same order as in the slot above, so the action area is decided
    // from the content just built.
    refreshHeader();
    refreshTabs();
    refreshContent();
    refreshActions();
}

void DocumentInspector::refreshHeader() {
    subtitle_->setFullText(ui::shownData(inspectorSubtitle(store_.selectedDocument())));
}

void DocumentInspector::refreshTabs() {
    const auto tab = std::find(allInspectorTabs.begin(), allInspectorTabs.end(), store_.inspectorTab());
    // The position in allInspectorTabs is the segment's index, as the segments were added in that
    // order.
    tabs_->setCurrentIndex(static_cast<int>(tab - allInspectorTabs.begin()));
}

// Works out the kind of content from the field editor's state, the selected document, the number
// of rows selected and the tab, and replaces the view only if the kind differs from the one shown.
void DocumentInspector::refreshContent() {
    const auto document = store_.selectedDocument();
    const InspectorContent kind = inspectorContent(store_.isFieldEditorPresented(), document.has_value(),
                                                   store_.selectedDocumentIDs().size(), store_.inspectorTab());
    // A view of the same kind is kept, with its scroll position and, for JSON, its undo history;
    // it follows the store by itself. contentKind_ means nothing before the first view is built,
    // hence hasContent_.
    if (hasContent_ && kind == contentKind_) {
        if (kind == InspectorContent::multipleSelection) {
            if (auto* panel = qobject_cast<ui::ContentUnavailablePanel*>(content_.data())) {
                // This panel does not listen to the store, so its count is renewed here, for
                // instance when a third row joins two selected ones.
                panel->setTitle(multipleSelectionTitle(store_.selectedDocumentIDs().size()));
            }
        }
        return;
    }
    // The keyboard stays in the inspector when its view is replaced while it
    // works there, and never falls to whatever widget comes first in the
    // window.
    QWidget* focused = QApplication::focusWidget();
    // Found out before anything is replaced, since hiding the old view would move the focus away.
    // It covers the view itself and all widgets within it.
    const bool focusInContent =
        content_ && focused != nullptr && (focused == content_ || content_->isAncestorOf(focused));
    // content_ and contentKind_ are overwritten below, so the old view and its kind are remembered
    // here: one to remove it, the other to know whether the field editor has just closed.
    QPointer<QWidget> previous = content_;
    const InspectorContent previousKind = contentKind_;
    QWidget* next = nullptr;
    switch (kind) {
    case InspectorContent::fieldEditor: next = new FieldEditorView(store_, this); break;
    case InspectorContent::noSelection:
        next = new ui::ContentUnavailablePanel("doc", "No document selected",
                                               "Choose a row to inspect its fields and JSON.",
                                               "inspector-no-selection", this);
        break;
    case InspectorContent::multipleSelection:
        next = new ui::ContentUnavailablePanel(
            "doc.on.doc", multipleSelectionTitle(store_.selectedDocumentIDs().size()),
            "Bulk actions apply to every selected document. Select one row to inspect it.",
            "inspector-multiple-selection", this);
        break;
    case InspectorContent::fields: next = new FieldsInspector(store_, this); break;
    case InspectorContent::json: next = new JSONInspector(store_, this); break;
    case InspectorContent::diff: next = new DiffInspector(store_, this); break;
    }
    // The new view is in place and has the keyboard, if it is to have it, before the old one is
    // hidden; hiding first would let Qt pass the focus to some other widget.
    contentLayout_->addWidget(next);
    next->show();
    content_ = next;
    contentKind_ = kind;
    hasContent_ = true;

    if (auto* editor = qobject_cast<FieldEditorView*>(next)) {
        // A field opened for editing takes the keyboard, so what is typed
        // goes into its text.
        editor->editor()->setFocus(Qt::OtherFocusReason);
    } else if (focusInContent) {
        // Unlike the field editor, other views get the keyboard only if it was in the view they
        // replace, so choosing a row in a table does not take the focus from it.
        focusContent(previousKind == InspectorContent::fieldEditor);
    }
    // Null at the first call, when there is nothing to remove. Hiding comes at once, so the two
    // views are not seen together while the deletion waits for the event loop.
    if (previous) {
        // Later, not now: the old view may be the one whose button led here.
        previous->hide();
        previous->deleteLater();
    }
}

// Gives the keyboard to the part of the new view that can use it: the field list, the JSON editor,
// or the current tab when the content is a panel or the differences.
void DocumentInspector::focusContent(bool afterFieldEditor) {
    if (auto* fields = qobject_cast<FieldsInspector*>(content_.data())) {
        // Back to the row of the field that was edited, which opened the
        // editor.
        QTreeView* list = fields->list();
        const auto& names = fields->model()->names();
        const auto key = store_.editingFieldKey();
        // The store's editing key counts only right after the field editor. With no key, or a
        // field that is no longer in the document, the search ends at names.end() and the list
        // keeps its current row.
        const auto row = key && afterFieldEditor ? std::find(names.begin(), names.end(), *key) : names.end();
        if (row != names.end()) {
            // The Edit cell becomes the current one, so Return opens the same field again.
            list->setCurrentIndex(
                fields->model()->index(static_cast<int>(row - names.begin()), FieldsModel::EditColumn));
        }
        list->setFocus(Qt::OtherFocusReason);
    } else if (auto* json = qobject_cast<JSONInspector*>(content_.data())) {
        json->editor()->setFocus(Qt::OtherFocusReason);
    } else if (QPushButton* tab = tabs_->segment(tabs_->currentIndex())) {
        // A panel takes no keyboard: the tab picker does.
        tab->setFocus(Qt::OtherFocusReason);
    }
}

void DocumentInspector::refreshActions() {
    // Visibility follows the kind of content on show, so this must run after refreshContent has
    // settled it.
    actions_->setVisible(showsActionArea(contentKind_));
    // The protection is asked for the store's own clock time, as a permission to write can run out
    // without any other change. The two copy buttons write nothing to the database and stay
    // enabled.
    const bool writable = writesAllowedNow(store_.protection(), store_.services().clock());
    duplicate_->setEnabled(writable);
    stageDelete_->setEnabled(writable);
}

void DocumentInspector::copyPath() {
    const auto document = store_.selectedDocument();
    if (!document) return;
    // The path is copied as the document gives it, not in the form with markers that the header
    // shows.
    QGuiApplication::clipboard()->setText(QString::fromStdString(document->documentPath()));
}

// Reads the fields of the store's document, not the JSON tab's draft, so edits not yet taken over
// are not in the copied text.
void DocumentInspector::copyJSON() {
    const auto document = store_.selectedDocument();
    if (!document) return;
    // Fields that cannot be written as JSON leave the clipboard as it was.
    if (const auto text = copiedJSON(document->fields)) QGuiApplication::clipboard()->setText(*text);
}

}  // namespace tamrel::app
