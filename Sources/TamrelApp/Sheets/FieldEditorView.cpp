/*
 * Edits one field's JSON text, with the store holding the state. A keystroke writes the draft into
 * the store, and the store's key, draft and error signals come back to the three refresh methods,
 * which redraw the title, text and message. Saving and cancelling are calls on the store as well.
 * Because the draft travels in both directions, refreshDraft has to break the loop between editor
 * and store.
 */
#include "Sheets/FieldEditorView.h"

#include "Sheets/FieldEditorPresenter.h"
#include "Store/WorkspaceStore.h"
#include "Widgets/JSONTextEditor.h"
#include "Widgets/Labels.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/ReadableErrorLabel.h"
#include "Widgets/Tones.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tamrel::app {

namespace {
const char* const kNotValidText =
    "Invalid value: The text holds characters that are not valid Unicode (an unpaired surrogate).";
}

FieldEditorView::FieldEditorView(WorkspaceStore& store, QWidget* parent)
    : QWidget(parent),
      store_(store),
      title_(ui::plainLabel(this, {.identifier = "field-editor-title", .style = ui::TextStyle::Title})),
      editor_(new ui::JSONTextEditor(this)),
      error_(new ui::ReadableErrorLabel(this)),
      cancel_(new QPushButton("Cancel", this)),
      save_(new QPushButton("Save Field", this)) {
    setObjectName("field-editor");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(14);

    layout->addWidget(title_);
    layout->addWidget(ui::plainLabel("Use a single extended JSON value. Objects and arrays are supported.", this,
                                     {.tone = ui::Tone::Secondary, .wordWrap = true}));

    editor_->setObjectName("field-editor-text");
    editor_->setAccessibleName("Field JSON editor");
    // Ctrl+Z and Ctrl+Shift+Z undo and redo typing; a draft the store
    // replaces (another field opened) starts a new history.
    editor_->setMinimumHeight(160);
    layout->addWidget(editor_, 1);
    error_->setObjectName("field-editor-error");
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    cancel_->setObjectName("field-editor-cancel");
    save_->setObjectName("field-editor-save");
    for (QPushButton* button : {cancel_, save_}) button->setAutoDefault(false);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    // Every keystroke is the store's draft, read raw so U+00A0 stays itself.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = editor_->rawText();
        if (!ui::isValidText(text)) return;  // refused at saving, never replaced
        store_.setEditingFieldDraft(text.toStdString());
    });
    connect(cancel_, &QPushButton::clicked, this, &FieldEditorView::cancel);
    connect(save_, &QPushButton::clicked, this, &FieldEditorView::save);
    connect(&store_, &WorkspaceStore::editingFieldKeyChanged, this, &FieldEditorView::refreshTitle);
    connect(&store_, &WorkspaceStore::editingFieldDraftChanged, this, &FieldEditorView::refreshDraft);
    connect(&store_, &WorkspaceStore::editingFieldErrorChanged, this, &FieldEditorView::refreshError);

    // The store may already hold a field, draft and error when the view is built, so each is drawn
    // once without waiting for a signal.
    refreshTitle();
    refreshDraft();
    refreshError();
}

void FieldEditorView::refreshTitle() {
    const QString title = fieldEditorTitle(store_.editingFieldKey());
    if (title_->text() != title) title_->setText(title);
}

void FieldEditorView::refreshDraft() {
    const QString draft = QString::fromStdString(store_.editingFieldDraft());
    // A keystroke comes back here through the store's signal with the text the editor already
    // shows. Setting it again would disturb the cursor and the undo history while the user types.
    if (editor_->rawText() == draft) return;
    // Keeps setRawText from firing textChanged, which would send the store's own draft straight
    // back to it; the block ends with the method.
    const QSignalBlocker blocker(editor_);
    editor_->setRawText(draft);
}

void FieldEditorView::refreshError() {
    error_->setMessage(QString::fromStdString(store_.editingFieldError().value_or(std::string())));
}

void FieldEditorView::save() {
    // Text that fails this test was not copied to the draft by the textChanged handler, so the
    // store still holds an earlier text. Saving without this check would save that earlier text in
    // place of what is on screen.
    if (!ui::isValidText(editor_->rawText())) {
        store_.setEditingFieldError(std::string(kNotValidText));
        return;
    }
    // A refusal of the staging guard only speaks in the status sentence
    // (which may already hold the same words); the editor then stays open
    // with the text, so it says why here as well.
    if (store_.saveFieldEdit()) return;
    // The status sentence fills in when the editor is still open on a field and the store left no
    // error of its own; an error already set is kept.
    if (store_.isFieldEditorPresented() && store_.editingFieldKey() && !store_.editingFieldError()) {
        store_.setEditingFieldError(store_.queryStatus());
    }
}

void FieldEditorView::cancel() {
    store_.setIsFieldEditorPresented(false);
    // Clears the message so that it does not linger in the store after the editor is put away.
    store_.setEditingFieldError(std::nullopt);
}

}  // namespace tamrel::app
