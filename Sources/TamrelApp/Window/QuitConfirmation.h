#pragma once
// Ending the program or a window while changes are pending: pending changes
// live only in the running store, so quitting (Ctrl+Q, the close button of the
// last window, Close Window) would discard them without a word. The ending
// asks first, in a window-modal confirmation whose destructive choice is not
// the default; a running apply is waited for before anything closes.

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tamrel::app {

class WorkspaceStore;
class WorkspaceWindow;

namespace quitconfirmation {

enum class Ending { quit, closeWindow };

// The confirmation's texts.
struct Question {
    QString windowTitle;  // short: "Quit Tamrel", "Close Window"
    QString title;        // the question: "Quit with 3 pending changes?"
    QString message;      // what happens to the changes
    QString confirm;      // the destructive choice: "Discard and Quit"
    friend bool operator==(const Question&, const Question&) = default;
};

// What the ending asks first, from what it would lose: nothing when no change
// is pending and no apply is running.
std::optional<Question> question(Ending ending, std::size_t pendingChanges, bool applying);

// The identifiers of the dialog and its two buttons.
inline constexpr const char* dialogIdentifier = "quit-confirmation";
inline constexpr const char* confirmIdentifier = "quit-confirmation-confirm";
inline constexpr const char* cancelIdentifier = "quit-confirmation-cancel";

}  // namespace quitconfirmation

// Quits the program from `window` (its Quit command): asks first when a
// window's store holds pending changes or is applying them, then, once every
// running apply has ended, closes every workspace window and ends the event
// loop.
void requestQuit(WorkspaceWindow& window);

// What "Discard and Quit" does, once the user has confirmed it: once every
// running apply has ended, discards the pending changes of every open
// window's store and of `store`, closes every window of the application
// (the settings window too) and ends the event loop.
void quitDiscardingChanges(const std::shared_ptr<WorkspaceStore>& store = nullptr);

// Whether a confirmed quit is closing the windows now.
bool isQuitConfirmed();

// Opens the confirmation as a window-modal child of `parent` (with open());
// `confirmed` runs when the user picks the destructive choice. Returns the
// dialog.
QWidget* openQuitConfirmation(QWidget* parent, const quitconfirmation::Question& question,
                              std::function<void()> confirmed);

}  // namespace tamrel::app
