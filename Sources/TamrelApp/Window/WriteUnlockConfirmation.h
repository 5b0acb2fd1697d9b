#pragma once
// The confirmation asked when a document is to be drafted while the
// environment's write protection forbids writes. Its destructive action
// unlocks writes for 15 minutes and begins the draft; "Cancel" only closes it.

#include <QMessageBox>
#include <QString>

#include <string>

namespace tamrel::app {

class WorkspaceStore;

// The texts of the confirmation.
namespace writeunlock {
inline constexpr const char* title = "Enable writes to prepare a document?";
// The window's own title, short enough for any window manager.
inline constexpr const char* windowTitle = "Enable Writes";
inline constexpr const char* enableAction = "Enable for 15 minutes and create draft";
inline constexpr const char* cancelAction = "Cancel";
// The message for the store's current project and database.
std::string message(const std::string& projectID, const std::string& databaseID);
}  // namespace writeunlock

class WriteUnlockConfirmation : public QMessageBox {
    Q_OBJECT
public:
    WriteUnlockConfirmation(WorkspaceStore& store, QWidget* parent);

    QPushButton* enableButton() const { return enable_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void refreshMessage();

    WorkspaceStore& store_;
    QPushButton* enable_;
    QPushButton* cancel_;
};

}  // namespace tamrel::app
