/*
 * Builds the dialog that stages one field update, or a delete, for the selected documents that are
 * loaded in the table. The functions in bulk turn counts, names and typed text into labels,
 * enabled states and a parsed value without touching a widget. refresh() feeds them the store's
 * current state, and the store's change signals and typing in the field line run it again, so the
 * sheet keeps no copy of the selection. A staging call that succeeds closes the sheet. One that
 * the store refuses leaves it open, with the store's query status as the error.
 */
#include "Sheets/BulkOperationsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Store/WorkspaceStore.h"
#include "Tools/ImportExport.h"
#include "Widgets/JSONTextEditor.h"
#include "Widgets/Labels.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/ReadableErrorLabel.h"
#include "Widgets/Tones.h"

namespace tamrel::app {

namespace bulk {

// Walks the documents, not the ID set, which gives table order and drops an ID that is selected
// but not loaded. Documents b, a, c with the selection {a, b, z} give b, a.
std::vector<FirestoreDocument> selectedDocuments(const std::vector<FirestoreDocument>& documents,
                                                 const std::set<std::string>& selectedIDs) {
    std::vector<FirestoreDocument> selected;
    for (const auto& document : documents) {
        if (selectedIDs.count(document.id()) != 0) selected.push_back(document);
    }
    return selected;
}

QString selectedNames(const std::vector<FirestoreDocument>& selected) {
    if (selected.empty()) return QStringLiteral("No documents");
    std::vector<std::string> ids;
    ids.reserve(selected.size());
    for (const auto& document : selected) ids.push_back(document.id());
    // Sorted as UTF-8 strings, because comparing their bytes gives code-point order. QString
    // compares UTF-16 units and would place characters outside the basic plane differently.
    // Capitals come first, so "B" stands before "a".
    std::sort(ids.begin(), ids.end());
    QStringList names;
    for (const auto& id : ids) names << QString::fromStdString(id);
    return names.join(QStringLiteral(", "));
}

// The collection name goes in last. Each arg() scans the result of the one before, so a name
// containing "%1" put in earlier would itself be taken for a marker.
QString scopeSentence(std::size_t count, const std::optional<std::string>& collection) {
    return QStringLiteral("Prepare the same field update or delete for %1 selected loaded document%2 in %3.")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"))
        .arg(collection ? QString::fromStdString(*collection) : QStringLiteral("this collection"));
}

QString selectionLine(std::size_t count, const QString& names) {
    return QStringLiteral("Selected loaded rows (%1): ").arg(count) + names;
}

QString deleteTitle(std::size_t count) {
    return QStringLiteral("Stage %1 Delete%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

bool canStageDelete(bool writesAllowed, std::size_t count) { return writesAllowed && count > 0; }

// Trimming serves only this test: a field of nothing but spaces counts as empty, while the text in
// the field line stays as typed.
bool canStageUpdate(bool writesAllowed, const QString& field, bool hasSelection) {
    return writesAllowed && !field.trimmed().isEmpty() && hasSelection;
}

// Exactly one half of the result carries meaning: a value with an empty error, or no value with a
// sentence. stageUpdate() therefore tests the value alone.
ParsedValue parseValue(const QString& text) {
    const QString invalidValue =
        QStringLiteral("Invalid value: Enter each filter value as valid extended JSON, such as \"active\", 42, true, "
                       "or {\"$timestamp\": \"2026-01-01T00:00:00Z\"}.");
    // Checked before the conversion, since toStdString() would silently turn a lone surrogate into
    // a replacement character and a changed value could be staged.
    if (!ui::isValidText(text)) return {std::nullopt, invalidValue};
    try {
        return {WorkspaceStore::readTypedValue(text.toStdString()), QString()};
    } catch (const FirestoreImportError&) {
        // The wrapped text is not exactly one member "value": more than one
        // value was typed.
        return {std::nullopt, invalidValue};
    } catch (const TamrelError& error) {
        // Here the reader's own reason is passed on, which tells the user more than the general
        // hint above.
        return {std::nullopt, QStringLiteral("Invalid value: ") + QString::fromUtf8(error.userMessage())};
    }
}

}  // namespace bulk

// Creates each widget once and leaves the scope, selection and delete texts blank for refresh().
// The signals are connected last, because refresh() uses the labels, the field line and both
// staging buttons and needs their pointers set.
BulkOperationsView::BulkOperationsView(WorkspaceStore& store, QWidget* parent) : QDialog(parent), store_(store) {
    setObjectName("bulk-operations");
    setWindowTitle("Update or Delete Selected");
    setFixedSize(620, 500);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* title = ui::plainLabel("Update or Delete Selected", this, {.style = ui::TextStyle::Title, .wordWrap = true});
    layout->addWidget(title);
    scope_ = ui::plainLabel(this, {.identifier = "bulk-scope-sentence", .tone = ui::Tone::Secondary, .wordWrap = true});
    layout->addWidget(scope_);
    layout->addWidget(
        ui::plainLabel("Scope: selected rows currently loaded in this table only. This never means every "
                       "matching document, collection, or project. Import is a separate action.",
                       this, ui::smallPrint));
    selection_ = ui::targetLabel("bulk-selected-scope", this);
    layout->addWidget(selection_);
    layout->addWidget(
        ui::plainLabel("Nothing is written until you review these exact document IDs and apply the pending "
                       "changes.",
                       this, ui::smallPrint));

    auto* fieldHeading = ui::plainLabel("Field to update", this, {.style = ui::TextStyle::Headline, .wordWrap = true});
    layout->addWidget(fieldHeading);
    field_ = new ui::PlainLineEdit(this);
    field_->setObjectName("bulk-field");
    field_->setPlaceholderText("For example: status");
    field_->setAccessibleName("Bulk update field");
    layout->addWidget(field_);

    auto* valueHeading = ui::plainLabel("New value (JSON)", this, {.style = ui::TextStyle::Headline, .wordWrap = true});
    layout->addWidget(valueHeading);
    layout->addWidget(ui::plainLabel(
        "Examples: \"active\", 42, true, null, or {\"$timestamp\": \"2026-01-01T00:00:00Z\"}", this, ui::smallPrint));
    value_ = new ui::JSONTextEditor(this);
    value_->setObjectName("bulk-value");
    value_->setAccessibleName("Bulk value JSON");
    // The editor starts with one of the examples above instead of empty text.
    value_->setRawText(QStringLiteral("null"));
    value_->setMinimumHeight(150);
    // The only row with a stretch factor, so the editor takes whatever height the other rows leave
    // in the fixed-size sheet.
    layout->addWidget(value_, 1);
    error_ = new ui::ReadableErrorLabel(this);
    error_->setObjectName("bulk-error");
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("bulk-cancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    exportButton_ = new QPushButton(QStringLiteral("Export Selected\u2026"), this);
    exportButton_->setObjectName("bulk-export");
    connect(exportButton_, &QPushButton::clicked, this, [this] {
        // The save panel runs from the store, over this sheet; the sheet
        // stays open.
        store_.exportSelectedDocumentsFromPanel(this);
    });
    deleteButton_ = new QPushButton(this);
    deleteButton_->setObjectName("bulk-stage-delete");
    deleteButton_->setProperty("role", "destructive");
    deleteButton_->setToolTip("Save these deletions locally for review; Firebase is unchanged");
    ui::setTone(deleteButton_, ui::Tone::Red);
    connect(deleteButton_, &QPushButton::clicked, this, [this] {
        // No list is passed: the store works out the documents from its own selection, the same
        // state refresh() reads for the button's count.
        if (!store_.stageBulkDeleteSelectedDocuments()) {
            // The store refused: its sentence is shown here and the sheet
            // stays open.
            error_->setMessage(QString::fromStdString(store_.queryStatus()));
            return;
        }
        accept();
    });
    updateButton_ = new QPushButton("Stage Update", this);
    updateButton_->setObjectName("bulk-stage-update");
    updateButton_->setToolTip("Save this update locally for review; Firebase is unchanged");
    connect(updateButton_, &QPushButton::clicked, this, &BulkOperationsView::stageUpdate);
    // Buttons in a QDialog are auto-default unless told otherwise, so Enter in the field line
    // could press one of them. With this off, staging needs a deliberate press.
    for (auto* button : {cancel, exportButton_, deleteButton_, updateButton_}) button->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addWidget(exportButton_);
    buttons->addStretch(1);
    buttons->addWidget(deleteButton_);
    buttons->addWidget(updateButton_);
    layout->addLayout(buttons);

    // These signals cover the store state that refresh() reads. The braced list deduces a single
    // type, so a signal with different parameters needs its own connect call.
    for (auto signal : {&WorkspaceStore::documentsChanged, &WorkspaceStore::selectedDocumentIDsChanged,
                        &WorkspaceStore::selectedCollectionChanged, &WorkspaceStore::protectionChanged}) {
        connect(&store_, signal, this, &BulkOperationsView::refresh);
    }
    connect(field_, &QLineEdit::textChanged, this, &BulkOperationsView::refresh);
    refresh();
}

// Recomputes every text and enabled state from the store. It leaves error_ alone, so a refusal
// stays readable while the user corrects the input.
void BulkOperationsView::refresh() {
    const auto selected = bulk::selectedDocuments(store_.documents(), store_.selectedDocumentIDs());
    // Permission is judged against the service clock at the moment of this call and is not stored.
    const bool writesAllowed = store_.protection().canWrite(store_.services().clock());
    scope_->setText(bulk::scopeSentence(selected.size(), store_.selectedCollection()));
    const QString line = bulk::selectionLine(selected.size(), bulk::selectedNames(selected));
    selection_->setText(line);
    // A set accessible name takes the place of the label's text for screen readers, so both must
    // be updated together.
    selection_->setAccessibleName(line);
    // Counts loaded rows only: three selected IDs of which two are loaded give "Stage 2 Deletes".
    deleteButton_->setText(bulk::deleteTitle(selected.size()));
    deleteButton_->setEnabled(bulk::canStageDelete(writesAllowed, selected.size()));
    updateButton_->setEnabled(bulk::canStageUpdate(writesAllowed, field_->text(), !store_.selectedDocumentIDs().empty()));
}

// Checks the field text, then the value, then asks the store. The first failure is the one shown,
// and it returns before anything later runs.
void BulkOperationsView::stageUpdate() {
    const QString field = field_->text();
    if (!ui::isValidText(field)) {
        // Never handed on with a replacement character in its place.
        error_->setMessage(ui::notValidTextSentence(QStringLiteral("The field name")));
        return;
    }
    const auto parsed = bulk::parseValue(value_->rawText());
    if (!parsed.value) {
        // The typed text stays; nothing reaches the store.
        error_->setMessage(parsed.error);
        return;
    }
    if (!store_.stageBulkUpdate(field.toStdString(), *parsed.value)) {
        // The store refused (changes of another project, a project still
        // loading): its sentence is shown here, and the field and the value
        // stay.
        error_->setMessage(QString::fromStdString(store_.queryStatus()));
        return;
    }
    // accept() hides the dialog but does not by itself delete it, so an old message is cleared
    // first.
    error_->setMessage(QString());
    accept();
}

}  // namespace tamrel::app
