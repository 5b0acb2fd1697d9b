/*
 * Builds a dialog around the store's list of staged changes and keeps its widgets in step with
 * that store. Buttons and keys only call the store; its change signals then lead back to the
 * refresh methods, which read the current state anew and write it into the labels, the list and
 * the buttons. The list itself is not copied: the model reads the store's vector in place, so each
 * change of the list has to pass through refreshChanges. Applying takes two steps, a request that
 * leads to a confirmation box and a click in that box that starts the run. Closing the sheet
 * lowers both of the store's presentation flags, and a lowered sheet flag closes the sheet.
 */
#include "Sheets/ChangeReviewView.h"

#include "Sheets/ChangeReviewModel.h"
#include "Store/AsyncBridge.h"
#include "Store/WorkspaceStore.h"
#include "Widgets/ConfirmationBox.h"
#include "Widgets/ContentUnavailablePanel.h"
#include "Widgets/CurrentRowMark.h"
#include "Widgets/DataText.h"
#include "Widgets/Dividers.h"
#include "Widgets/Labels.h"
#include "Widgets/ReadableErrorLabel.h"
#include "Widgets/SheetButtons.h"
#include "Widgets/Tones.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace tamrel::app {

namespace {

using ui::sheetButton;

}  // namespace

// Keeps a reference to the store, which must therefore outlive the sheet. The widgets are children
// of the dialog and are deleted with it. Connections come before the first refreshes at the end,
// which are needed because the signals report only later changes, not the state the sheet opens
// with.
ChangeReviewView::ChangeReviewView(WorkspaceStore& store, QWidget* parent)
    : QDialog(parent),
      store_(store),
      contextLine_(new QLabel(this)),
      badge_(new QLabel(this)),
      list_(new QTreeView(this)),
      model_(new ChangeReviewModel(this)),
      delegate_(new ChangeReviewDelegate(this)),
      emptyPanel_(new ui::ContentUnavailablePanel("checkmark.circle", "No pending changes", QString(),
                                                  "change-review-empty", this)),
      discardAll_(sheetButton("Discard All", "change-review-discard-all", this)),
      footerTarget_(new QLabel(this)),
      failure_(new ui::ReadableErrorLabel(this)),
      progress_(new QProgressBar(this)),
      close_(sheetButton("Close", "change-review-close", this)),
      apply_(sheetButton("Apply Changes", "apply-reviewed-changes", this)) {
    setObjectName("change-review");
    setWindowTitle("Review pending changes");
    setMinimumSize(720, 520);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header: title, explanation, the target, and the count.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(ui::plainLabel("Review pending changes", this,
                                     {.identifier = "change-review-title", .style = ui::TextStyle::Title}));
    titles->addWidget(ui::plainLabel("Nothing is sent until you apply. Review every document and field first.", this,
                                     {.tone = ui::Tone::Secondary, .wordWrap = true}));
    contextLine_->setObjectName("change-review-context");
    // Plain text keeps a project or database name that holds markup characters from being rendered
    // as rich text.
    contextLine_->setTextFormat(Qt::PlainText);
    contextLine_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    {
        QFont font = ui::textStyleFont(ui::TextStyle::Monospaced, contextLine_->font());
        font.setPointSizeF(font.pointSizeF() * 0.95);
        contextLine_->setFont(font);
        contextLine_->setProperty("textStyle", ui::textStyleName(ui::TextStyle::Monospaced));
    }
    titles->addWidget(contextLine_);
    header->addLayout(titles, 1);
    badge_->setObjectName("change-review-count");
    badge_->setTextFormat(Qt::PlainText);
    ui::setTextStyle(badge_, ui::TextStyle::Callout);
    {
        QFont font = badge_->font();
        font.setWeight(QFont::DemiBold);
        badge_->setFont(font);
    }
    badge_->setContentsMargins(10, 5, 10, 5);
    {
        // A capsule in the accent colour at low opacity.
        ui::setStyleSheetFollowingPalette(badge_, [](const QPalette& palette) {
            const QColor tint = palette.color(QPalette::Highlight);
            // The alpha is out of 255, so 31 gives about 12 percent of the highlight colour.
            return QString("QLabel { background: rgba(%1, %2, %3, 31); border-radius: 10px; }")
                .arg(tint.red())
                .arg(tint.green())
                .arg(tint.blue());
        });
    }
    header->addWidget(badge_, 0, Qt::AlignTop);
    root->addLayout(header);
    root->addWidget(ui::divider(Qt::Horizontal, this));

    // The list, or the empty panel over its place.
    list_->setObjectName("change-review-list");
    list_->setAccessibleName("Pending changes");
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    // The model is flat, with headers and difference rows on one level, so the tree view needs
    // neither branch decorations nor indentation.
    list_->setIndentation(0);
    // Header rows and difference rows may differ in height, so the view must ask the delegate for
    // each row it lays out.
    list_->setUniformRowHeights(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Scrolling by item lets the scroll bar count rows. Scrolling by pixel would need the heights
    // of rows that are not drawn.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    ui::copyStoredText(list_);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui::markCurrentRowWithTheKeyboard(list_);
    auto* stack = new QStackedWidget(this);
    stack->setObjectName("change-review-content");
    stack->addWidget(list_);
    stack->addWidget(emptyPanel_);
    root->addWidget(stack, 1);
    failure_->setObjectName("change-review-failure");
    failure_->setContentsMargins(16, 6, 16, 0);
    root->addWidget(failure_);
    root->addWidget(ui::divider(Qt::Horizontal, this));

    // Footer: discard all, the target, close and apply.
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    // Its own spacing: the sheet's layout has none, and the buttons would touch.
    footer->setSpacing(8);
    ui::setTone(discardAll_, ui::Tone::Red);
    footer->addWidget(discardAll_);
    footer->addStretch(1);
    footerTarget_->setObjectName("change-review-target");
    footerTarget_->setTextFormat(Qt::PlainText);
    ui::setTextStyle(footerTarget_, ui::TextStyle::Caption);
    footer->addWidget(footerTarget_);
    footer->addStretch(1);
    // A run's progress: the changes are written one at a time, with no
    // count known ahead of each write, so the bar only says it is busy.
    progress_->setObjectName("change-review-progress");
    progress_->setAccessibleName("Applying changes");
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumWidth(120);
    progress_->setVisible(false);
    footer->addWidget(progress_);
    footer->addWidget(close_);
    footer->addWidget(apply_);
    root->addLayout(footer);

    connect(delegate_, &ChangeReviewDelegate::discardClicked, this, &ChangeReviewView::discardRow);

    connect(discardAll_, &QPushButton::clicked, this, [this] { store_.discardAllStagedChanges(); });
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    // This only asks the store. The box opens when the store reports its confirmation flag as
    // raised, through refreshConfirmation.
    connect(apply_, &QPushButton::clicked, this, [this] { store_.requestApplyStagedChanges(); });

    // The list comes first, so that the model no longer reads the earlier state when the page is
    // switched and the apply rule is worked out. The captured stack is a child of the dialog, and
    // the connection ends with the dialog too.
    connect(&store_, &WorkspaceStore::stagedChangesChanged, this, [this, stack] {
        refreshChanges();
        stack->setCurrentWidget(store_.stagedChanges().empty() ? static_cast<QWidget*>(emptyPanel_) : list_);
        refreshContext();
        refreshApplyRule();
    });
    // Each of these can alter the target shown, its tone or whether applying is allowed, but not
    // the list, so the model is left alone.
    for (auto signal : {&WorkspaceStore::stagedChangeContextChanged, &WorkspaceStore::workspaceModeChanged,
                        &WorkspaceStore::projectIDChanged, &WorkspaceStore::databaseIDChanged,
                        &WorkspaceStore::selectedAccountIDChanged, &WorkspaceStore::protectionChanged,
                        &WorkspaceStore::connectionStatusChanged, &WorkspaceStore::projectConnectionIssueChanged,
                        &WorkspaceStore::isApplyingChangesChanged}) {
        connect(&store_, signal, this, [this] {
            refreshContext();
            refreshApplyRule();
        });
    }
    // Connected after the loop above, which listens to the same signal. Qt calls slots in
    // connection order, so the button and progress bar are updated before the failure message.
    connect(&store_, &WorkspaceStore::isApplyingChangesChanged, this, &ChangeReviewView::runStartedOrEnded);
    connect(&store_, &WorkspaceStore::isApplyConfirmationPresentedChanged, this,
            &ChangeReviewView::refreshConfirmation);
    // The store closes the sheet (the last change discarded, every change
    // applied); closing it by any way lowers the store's flag.
    connect(&store_, &WorkspaceStore::isChangeReviewPresentedChanged, this, [this] {
        // The visibility check ends the circle with the handler below: QDialog hides itself before
        // it emits finished, so lowering the flag there does not reject a second time.
        if (!store_.isChangeReviewPresented() && isVisible()) reject();
    });
    // The confirmation belongs to the sheet and closes with it.
    connect(this, &QDialog::finished, this, [this] {
        store_.setIsApplyConfirmationPresented(false);
        store_.setIsChangeReviewPresented(false);
    });

    refreshChanges();
    stack->setCurrentWidget(store_.stagedChanges().empty() ? static_cast<QWidget*>(emptyPanel_) : list_);
    refreshContext();
    refreshApplyRule();
    refreshConfirmation();
}

void ChangeReviewView::refreshChanges() {
    // The model keeps a pointer to this vector, so it has to be told of each change before its
    // rows are read again.
    model_->setChanges(store_.stagedChanges());
    const QString badge = pendingBadgeText(store_.stagedChanges().size());
    if (badge_->text() != badge) badge_->setText(badge);
    discardAll_->setEnabled(!store_.stagedChanges().empty());
}

void ChangeReviewView::refreshContext() {
    const auto& context = store_.stagedChangeContext();
    const ui::Tone tone = contextTone(store_.stagedChangesBelongToCurrentContext());
    const auto line = contextLine(context);
    // Without a context the line is hidden and keeps its old text, while the footer falls back to
    // "Local demo changes".
    contextLine_->setVisible(line.has_value());
    if (line && contextLine_->text() != *line) contextLine_->setText(*line);
    const QString footer = footerTargetText(context);
    if (footerTarget_->text() != footer) footerTarget_->setText(footer);
    // The context line's tone stands for both labels. They must be set together, or the footer
    // could keep an outdated colour.
    if (contextLine_->property("tone").toString() != ui::toneName(tone)) {
        ui::setTone(contextLine_, tone);
        ui::setTone(footerTarget_, tone);
    }
}

void ChangeReviewView::refreshApplyRule() {
    ApplyRuleInputs inputs;
    inputs.hasStagedChanges = !store_.stagedChanges().empty();
    // The answer depends on the store's clock as well as its protection, so it is asked for at
    // each refresh and not kept.
    inputs.canWriteNow = store_.protection().canWrite(store_.services().clock());
    inputs.isApplying = store_.isApplyingChanges();
    inputs.belongsToCurrentContext = store_.stagedChangesBelongToCurrentContext();
    inputs.isProjectContextResolved = store_.isProjectContextResolved();
    apply_->setEnabled(applyChangesEnabled(inputs));
    progress_->setVisible(store_.isApplyingChanges());
}

// Brings the box in line with the store's flag and may be called repeatedly: a lowered flag closes
// an open box, and a raised one opens a box only if none exists. The guarded pointer turns null
// when the box is deleted.
void ChangeReviewView::refreshConfirmation() {
    if (!store_.isApplyConfirmationPresented()) {
        if (confirmation_) confirmation_->close();
        return;
    }
    if (confirmation_) return;

    const auto& changes = store_.stagedChanges();
    // The count in the title and the role of the apply button are taken once, when the box is
    // built. One staged delete among several updates is enough to make the button destructive.
    auto* box = ui::confirmationBox(this, {"apply-confirmation", "Apply Changes", confirmationTitle(changes.size()),
                                           confirmationMessage()});
    // Neither button is a default: Return must not write anything.
    auto* apply = box->addButton("Apply Changes", confirmationIsDestructive(changes) ? QMessageBox::DestructiveRole
                                                                                    : QMessageBox::ActionRole);
    apply->setObjectName("apply-confirmation-apply");
    auto* cancel = box->addButton("Cancel", QMessageBox::RejectRole);
    cancel->setObjectName("apply-confirmation-cancel");
    // Push buttons inside a dialog are auto-default unless told otherwise, so both properties have
    // to be cleared.
    for (QPushButton* button : {apply, cancel}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Escape and the window's close button then count as Cancel.
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, apply](QAbstractButton* clicked) {
        // Cancel arrives here as well and must not start a run.
        if (clicked != apply) return;
        // The run outlives the sheet: it holds the store, not this view.
        auto store = store_.shared_from_this();
        WorkerPool::shared().postToMainThread([store] { store->applyStagedChanges(); });
    });
    // Runs however the box was closed, so the store's flag cannot stay raised without a box.
    connect(box, &QDialog::finished, this, [this] { store_.setIsApplyConfirmationPresented(false); });
    confirmation_ = box;
    // Shows the box modal to the sheet and returns at once, so the loop below runs while the box
    // is open.
    box->open();
    // The button box makes an accepting button the default when shown; none
    // of these may be.
    for (QPushButton* button : {apply, cancel}) button->setDefault(false);
}

// A starting run clears the message of the one before. An ending run shows the store's status only
// if changes are still listed and the status does not begin with "Applied ". The test relies on
// that exact wording, including the space, so the store's text and this prefix must change
// together.
void ChangeReviewView::runStartedOrEnded() {
    if (store_.isApplyingChanges()) {
        failure_->setMessage(QString());
        return;
    }
    // A run that left changes behind because they failed (or because the
    // workspace changed) says so beside them, in the store's words; changes
    // staged during a run that wrote everything else need no message.
    const QString status = QString::fromStdString(store_.queryStatus());
    if (!store_.stagedChanges().empty() && !status.startsWith("Applied ")) failure_->setMessage(status);
}

// Accepts any row of a change, not just its header. If the first change has a header and two
// differences, rows 0 to 2 all lead to it and row 3 is the next header. A row outside the list
// discards nothing.
void ChangeReviewView::discardRow(int row) {
    const StagedChange* change = model_->changeAt(model_->changeIndexOfRow(row));
    if (change == nullptr) return;
    // The pointer leads into the store's own vector, from which the discard removes the element,
    // so the store is handed a copy that stays valid throughout.
    const StagedChange copy = *change;
    store_.discardStagedChange(copy);
}

void ChangeReviewView::keyPressEvent(QKeyEvent* event) {
    // Delete discards the change of the marked row, and only one shown as
    // marked: with none, it does nothing.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && list_->hasFocus()) {
        if (ui::hasMarkedCurrentRow(list_)) discardRow(list_->currentIndex().row());
        // Accepted even when no row is marked, so the key goes no further.
        event->accept();
        return;
    }
    // Return and Enter do nothing here: no button of the sheet is a default.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    // Escape still reaches QDialog, which rejects the sheet and so runs the finished handler that
    // lowers the store's flags.
    QDialog::keyPressEvent(event);
}

}  // namespace tamrel::app
