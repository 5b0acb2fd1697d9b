#include "Store/FilePanels.h"

#include "Store/AsyncBridge.h"

namespace tamrel::app {

PanelAnswer::PanelAnswer(std::function<void(FilePanels::Answer)> request) : request_(std::move(request)) {}

bool PanelAnswer::await_suspend(std::coroutine_handle<> handle) {
    auto state = state_;
    state->handle = handle;
    request_([state](std::optional<QString> path) {
        if (state->answered) return;
        state->answered = true;
        state->value = std::move(path);
        // A later answer comes from inside the chooser's own signal: the
        // operation goes on from the event loop, once the chooser is done.
        if (state->suspended) WorkerPool::shared().postToMainThread([state] { state->handle.resume(); });
    });
    if (state->answered) return false;  // answered at once: no suspension
    state->suspended = true;
    return true;
}

DocumentFileError DocumentFileError::unreadable(QString detail) {
    return DocumentFileError(Case::unreadable, std::move(detail), "Tamrel could not read the file.");
}

DocumentFileError DocumentFileError::unwritable(QString detail) {
    return DocumentFileError(Case::unwritable, std::move(detail), "Tamrel could not save the file.");
}

}  // namespace tamrel::app
