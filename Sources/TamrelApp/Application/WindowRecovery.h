#pragma once
// Tamrel never stays running without a workspace window on screen. Shortly
// after launch, and after a reopen (a second plain `tamrel`) or an activation
// while no window is visible, a recovery step brings an existing window back
// (un-minimising it) or, failing that, shows the one recovery window: a
// workspace window of 1180 by 760 titled "Tamrel" over a store of its own,
// made once and brought back with that same store afterwards.

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

#include "Widgets/FocusReturn.h"

namespace tamrel::app {

class WorkspaceStore;
class WorkspaceWindow;

using ui::bringWindowToFront;

class WindowRecovery : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds launchDelay{750};
    static constexpr std::chrono::milliseconds reopenDelay{100};

    // Runs `work` once after `delay` (a single-shot timer in the application).
    using DelayRunner = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;
    using StoreFactory = std::function<std::shared_ptr<WorkspaceStore>()>;

    explicit WindowRecovery(StoreFactory makeStore, DelayRunner runDelayed = {}, QObject* parent = nullptr);
    ~WindowRecovery() override;

    // The launch step, 0.75 s from now.
    void applicationDidFinishLaunching();
    // A reopen: a step 0.1 s from now unless a window is visible.
    void reopen();
    // The application became active: a step 0.1 s from now unless a window is
    // visible or minimised.
    void applicationBecameActive();

    // The recovery step itself, with the store a new recovery window would show.
    void recover(std::shared_ptr<WorkspaceStore> store);

    WorkspaceWindow* recoveryWindow() const { return recoveryWindow_; }

private:
    void schedule(std::chrono::milliseconds delay);

    StoreFactory makeStore_;
    DelayRunner runDelayed_;
    QPointer<WorkspaceWindow> recoveryWindow_;
};

}  // namespace tamrel::app
