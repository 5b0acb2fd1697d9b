/*
 * Lays out the new-document form and turns what is typed into a create staged in the store. The
 * store's collection, project and database signals lead to refresh, which rewrites the target
 * line, shows or hides the collection inputs and sizes the sheet. The save button leads to stage,
 * which passes the typed texts through createdocument::check and then hands the resulting request
 * to the store; a failure at either step puts a sentence in the error label and keeps the dialog
 * open. The functions in createdocument touch no widgets, so they can be called without a dialog.
 */
#include "Sheets/CreateDocumentView.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Store/WorkspaceStore.h"
#include "Values/ExtendedJSON.h"
#include "Widgets/Dividers.h"
#include "Widgets/JSONTextEditor.h"
#include "Widgets/Labels.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/ReadableErrorLabel.h"
#include "Widgets/SymbolTextLabel.h"
#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"

namespace tamrel::app {

namespace createdocument {

QString initialJSON() { return QStringLiteral("{\n  \"name\": \"\"\n}"); }

// The extra 80 pixels make room for the collection's heading, field and hint, which refresh shows
// in the same case.
int sheetHeight(bool hasOpenCollection) { return hasOpenCollection ? 680 : 760; }

QString targetLine(const std::string& projectID, const std::string& databaseID,
                   const std::optional<std::string>& collection) {
    return QStringLiteral("Target: ") + QString::fromStdString(projectID) + QStringLiteral(" / ") +
           QString::fromStdString(databaseID) + QStringLiteral(" / ") +
           (collection ? QString::fromStdString(*collection) : QStringLiteral("new root collection"));
}

// Stops at the first fault, in the order collection ID, document ID, JSON encoding, JSON parsing.
// Exactly one side of the result is filled: a request with an empty error, or no request and a
// sentence to show.
Checked check(const std::optional<std::string>& openCollection, const QString& collectionID, const QString& documentID,
              const QString& json) {
    std::optional<std::string> collection;
    // With a collection open, collectionID is ignored, even if text was typed before the input was
    // hidden, and the request's collection stays empty.
    if (!openCollection) {
        // Outer spaces are dropped before the tests, so " users " is staged as "users" and a field
        // of blanks counts as empty.
        const QString typed = collectionID.trimmed();
        if (typed.isEmpty()) return {std::nullopt, QStringLiteral("Enter a collection ID.")};
        // A slash separates path segments in Firestore, so "users/a" would name more than one
        // collection level; "." and ".." are not allowed as IDs there.
        if (typed.contains(QLatin1Char('/')) || typed == QLatin1String(".") || typed == QLatin1String("..") ||
            !ui::isValidText(typed)) {
            return {std::nullopt, QStringLiteral("Use a single root collection ID without slashes.")};
        }
        collection = typed.toStdString();
    }
    if (!ui::isValidText(documentID)) {
        // Never handed on with a replacement character in its place.
        return {std::nullopt, ui::notValidTextSentence(QStringLiteral("The document ID"))};
    }
    // This has to come before toStdString, whose UTF-8 conversion would quietly put a replacement
    // character where an unpaired surrogate stood.
    if (!ui::isValidText(json)) {
        return {std::nullopt, QStringLiteral("Invalid JSON: The text holds characters that are not valid Unicode.")};
    }
    // Declared outside the try block so that the decoded fields are still there to be moved into
    // the request.
    FieldMap fields;
    try {
        // Validates under the default limits before it reads.
        fields = ExtendedJSON::decode(json.toStdString());
    } catch (const std::exception& error) {
        return {std::nullopt, QStringLiteral("Invalid JSON: ") + QString::fromUtf8(error.what())};
    }
    // The document ID is passed on untrimmed, and a blank one is not a fault at this point.
    return {Request{std::move(collection), documentID.toStdString(), std::move(fields)}, QString()};
}

}  // namespace createdocument

namespace {

// A field's heading.
const ui::LabelOptions kHeading{.style = ui::TextStyle::Headline, .wordWrap = true};

// One numbered step of "What happens next".
QWidget* workflowStep(const QString& number, const QString& title, const QString& detail, QWidget* parent) {
    // The step widget owns everything built below: the badge and labels are its children, and the
    // layouts hang on its row, so the caller just has to place the returned widget.
    auto* step = new QWidget(parent);
    auto* row = new QHBoxLayout(step);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* badge = ui::plainLabel(number, step);
    badge->setAlignment(Qt::AlignCenter);
    // Half of 22 is the 11px border radius in the style sheet below, which makes the square badge
    // a circle; change the two together.
    badge->setFixedSize(22, 22);
    QFont badgeFont = ui::textStyleFont(ui::TextStyle::Caption, badge->font());
    badgeFont.setBold(true);
    badge->setFont(badgeFont);
    // The accent colour is worked out from the palette handed to the callback, not fixed when the
    // step is built.
    ui::setStyleSheetFollowingPalette(badge, [](const QPalette& palette) {
        return QStringLiteral("QLabel { color: white; background: %1; border-radius: 11px; }")
            .arg(ui::toneColor(ui::Tone::Accent, palette).name());
    });
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(ui::plainLabel(title, step, {.weight = QFont::Bold, .wordWrap = true}));
    texts->addWidget(ui::plainLabel(detail, step, ui::smallPrint));
    row->addLayout(texts, 1);
    return step;
}

}  // namespace

CreateDocumentView::CreateDocumentView(WorkspaceStore& store, QWidget* parent) : QDialog(parent), store_(store) {
    setObjectName("create-document");
    setWindowTitle("Create Document");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    // Header.
    layout->addLayout(ui::sheetHeader({.symbol = "doc.badge.plus",
                                       .title = "Create Document",
                                       .titleIdentifier = "create-document-title",
                                       .subtitle = "Prepare a new Firestore document without writing it yet."},
                                      this)
                          .row);

    // What happens next.
    auto* workflow = new QGroupBox("What happens next", this);
    workflow->setObjectName("create-document-workflow");
    workflow->setProperty("symbol", "checklist");
    auto* steps = new QHBoxLayout(workflow);
    steps->setSpacing(12);
    steps->addWidget(workflowStep("1", "Draft", "Choose its ID and fields", workflow), 1, Qt::AlignTop);
    steps->addWidget(ui::divider(Qt::Vertical, workflow));
    steps->addWidget(workflowStep("2", "Review", "Check the exact change", workflow), 1, Qt::AlignTop);
    steps->addWidget(ui::divider(Qt::Vertical, workflow));
    steps->addWidget(workflowStep("3", "Apply", "Confirm the Firebase write", workflow), 1, Qt::AlignTop);
    layout->addWidget(workflow);

    // Target line.
    const ui::TargetLine targetLine = ui::targetLine("create-document-target", this);
    target_ = targetLine.target;
    layout->addLayout(targetLine.row);

    // The collection, only while none is open.
    collectionInputs_ = new QWidget(this);
    auto* collectionLayout = new QVBoxLayout(collectionInputs_);
    collectionLayout->setContentsMargins(0, 0, 0, 0);
    // Takes over the outer column's 16 pixels, so the nested widgets are spaced like the rows
    // around them.
    collectionLayout->setSpacing(layout->spacing());
    collectionLayout->addWidget(ui::plainLabel("Collection ID", collectionInputs_, kHeading));
    collection_ = new ui::PlainLineEdit(collectionInputs_);
    collection_->setObjectName("create-document-collection");
    collection_->setPlaceholderText("For example: users");
    collection_->setAccessibleName("Collection ID");
    ui::setTextStyle(collection_, ui::TextStyle::Monospaced);
    collectionLayout->addWidget(collection_);
    collectionLayout->addWidget(ui::plainLabel("This creates the first root collection when the database is empty.",
                                               collectionInputs_, ui::smallPrint));
    layout->addWidget(collectionInputs_);

    layout->addWidget(ui::plainLabel("Document ID", this, kHeading));
    documentID_ = new ui::PlainLineEdit(this);
    documentID_->setObjectName("create-document-id");
    documentID_->setPlaceholderText("Leave blank to generate an ID");
    documentID_->setAccessibleName("Document ID");
    ui::setTextStyle(documentID_, ui::TextStyle::Monospaced);
    layout->addWidget(documentID_);
    layout->addWidget(ui::plainLabel(
        "Leave this blank for a Firebase-generated ID, or enter a stable ID you already use.", this, ui::smallPrint));

    layout->addWidget(ui::plainLabel("Document fields (JSON)", this, kHeading));
    layout->addWidget(
        ui::plainLabel("Replace the example field below. Standard JSON works; Extended JSON preserves "
                       "Firestore-specific types such as {\"$integer\": \"42\"}.",
                       this, ui::smallPrint));
    json_ = new ui::JSONTextEditor(this);
    json_->setObjectName("create-document-json");
    json_->setAccessibleName("New document JSON");
    json_->setRawText(createdocument::initialJSON());
    json_->setFixedHeight(220);
    layout->addWidget(json_);

    error_ = new ui::ReadableErrorLabel(this);
    error_->setObjectName("create-document-error");
    layout->addWidget(error_);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("create-document-cancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* draftOnly = new ui::SymbolTextLabel("shield.checkered", "Draft only \u2014 Firebase stays unchanged", this);
    ui::setTextStyle(draftOnly, ui::TextStyle::Caption);
    ui::setTone(draftOnly, ui::Tone::Secondary);
    buttons->addWidget(draftOnly);
    buttons->addStretch(1);
    auto* save = new QPushButton("Save Draft for Review", this);
    save->setObjectName("stage-create-document");
    save->setToolTip("Save this create locally, then review it before any Firebase write");
    connect(save, &QPushButton::clicked, this, &CreateDocumentView::stage);
    buttons->addWidget(save);
    // Return in a field neither stages nor closes the sheet.
    for (auto* button : {cancel, save}) button->setAutoDefault(false);
    layout->addLayout(buttons);

    // A braced list in a range-for needs elements of one type, so a signal with a different
    // signature cannot join this list and needs its own connect.
    for (auto signal : {&WorkspaceStore::selectedCollectionChanged, &WorkspaceStore::projectIDChanged,
                        &WorkspaceStore::databaseIDChanged}) {
        connect(&store_, signal, this, &CreateDocumentView::refresh);
    }
    // The signals report later changes, so the first state is drawn here, once the widgets that
    // refresh touches exist.
    refresh();
}

void CreateDocumentView::refresh() {
    const auto& collection = store_.selectedCollection();
    const QString target = createdocument::targetLine(store_.projectID(), store_.databaseID(), collection);
    if (target_->text() != target) target_->setText(target);
    target_->setAccessibleName(target);
    // The accessible name is set apart from the text so that the two carry the same sentence;
    // change both if the wording is built differently.
    collectionInputs_->setVisible(!collection.has_value());
    // The sheet is 640 by 680 with a collection open and 640 by 760 without one.
    const QSize size(640, createdocument::sheetHeight(collection.has_value()));
    // The minimum size is compared too because setFixedSize works by setting the size limits: a
    // dialog that merely happens to measure the right size would otherwise stay resizable.
    if (this->size() != size || minimumSize() != size) setFixedSize(size);
}

void CreateDocumentView::stage() {
    // The open collection is read from the store at the moment of the click, so the check goes by
    // the store's present state and not by what refresh last drew.
    auto checked =
        createdocument::check(store_.selectedCollection(), collection_->text(), documentID_->text(), json_->rawText());
    if (!checked.request) {
        // Everything typed stays; nothing reaches the store.
        error_->setMessage(checked.error);
        return;
    }
    // A reference into checked, which lives until the method returns.
    auto& request = *checked.request;
    if (!store_.stageCreateDocument(request.collectionID, request.documentID, request.fields)) {
        // The store refused (an ID that is not one path segment, a project
        // still loading, changes of another project): its sentence is shown
        // here and the draft stays.
        error_->setMessage(QString::fromStdString(store_.queryStatus()));
        return;
    }
    // Reached once the store has taken the create; closing earlier would lose the typed text on a
    // refusal.
    accept();
}

}  // namespace tamrel::app
