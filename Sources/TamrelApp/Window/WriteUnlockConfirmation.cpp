/*
 * Builds a warning box whose message follows the store while the box exists. The constructor
 * creates both buttons, makes Cancel the way out and subscribes to the store; refreshMessage then
 * fills in the text, and runs again when the project or database ID changes. Clicking the enable
 * button hands over to the store, while Cancel has no handler here and just closes the box.
 */
#include "Window/WriteUnlockConfirmation.h"

#include "Store/WorkspaceStore.h"
#include "Widgets/ConfirmationBox.h"

#include <QPushButton>

namespace tamrel::app {

std::string writeunlock::message(const std::string& projectID, const std::string& databaseID) {
    return "Tamrel is read-only by default. This only unlocks staging a draft for " + projectID + " / " + databaseID +
           "; nothing reaches Firebase until you review and confirm the pending change.";
}

WriteUnlockConfirmation::WriteUnlockConfirmation(WorkspaceStore& store, QWidget* parent)
    : QMessageBox(parent), store_(store) {
    setObjectName(QStringLiteral("write-unlock-confirmation"));
    setIcon(QMessageBox::Warning);
    setWindowTitle(QString::fromUtf8(writeunlock::windowTitle));
    setText(QString::fromUtf8(writeunlock::title));
    setTextFormat(Qt::PlainText);

    enable_ = addButton(QString::fromUtf8(writeunlock::enableAction), QMessageBox::DestructiveRole);
    enable_->setObjectName(QStringLiteral("write-unlock-enable"));
    cancel_ = addButton(QString::fromUtf8(writeunlock::cancelAction), QMessageBox::RejectRole);
    cancel_->setObjectName(QStringLiteral("write-unlock-cancel"));
    // Return must not unlock writes; Escape cancels, and the box opens on
    // Cancel.
    enable_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    setEscapeButton(cancel_);
    ui::startOnCancel(this);

    // The box keeps only a reference to the store, so the store must outlive it.
    connect(enable_, &QPushButton::clicked, this, [this] { store_.enableWritesAndBeginCreatingDocument(); });
    // The message names whatever project and database are current.
    connect(&store_, &WorkspaceStore::projectIDChanged, this, &WriteUnlockConfirmation::refreshMessage);
    connect(&store_, &WorkspaceStore::databaseIDChanged, this, &WriteUnlockConfirmation::refreshMessage);
    // The signals report later changes only, so the first message is set here. Project "shop" with
    // database "(default)" reads "shop / (default)".
    refreshMessage();
}

void WriteUnlockConfirmation::refreshMessage() {
    const QString text = QString::fromStdString(writeunlock::message(store_.projectID(), store_.databaseID()));
    // The message carries data: never read as rich text.
    if (informativeText() != text) ui::setPlainInformativeText(this, text);
}

}  // namespace tamrel::app
