#pragma once
// The workspace window: the welcome screen while no workspace is open, else
// the sidebar beside the detail column (context bar over the document table,
// the project loading screen or the connection issue screen); the inspector
// column beside them while it is presented and the project is resolved; the
// toolbar and the status bar in every mode; and the presentations of the
// store's flags. Every part comes from ViewFactories.h and SheetFactories.h.

#include <QMainWindow>
#include <QPointer>
#include <QSplitter>

#include <memory>

#include "Window/WorkspaceLayout.h"

class QVariantAnimation;

namespace tamrel::app {

class WorkspaceStore;
class PresentationCoordinator;

class WorkspaceWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize defaultSize{1180, 760};
    static constexpr QSize minimumContentSize{980, 640};
    // Column widths: minimum, ideal and maximum.
    static constexpr int sidebarMinimumWidth = 190;
    static constexpr int sidebarIdealWidth = 230;
    static constexpr int sidebarMaximumWidth = 320;
    static constexpr int inspectorMinimumWidth = 300;
    static constexpr int inspectorIdealWidth = 360;
    static constexpr int inspectorMaximumWidth = 420;
    // How long the inspector column takes to slide in or out.
    static constexpr int inspectorSlideMilliseconds = 160;

    explicit WorkspaceWindow(std::shared_ptr<WorkspaceStore> store, QWidget* parent = nullptr);
    ~WorkspaceWindow() override;

    WorkspaceStore& store() const { return *store_; }
    const std::shared_ptr<WorkspaceStore>& sharedStore() const { return store_; }
    PresentationCoordinator& presentations() const { return *coordinator_; }

    // Whether the window restores the store's accounts when first shown, once
    // it has painted, unless another window of the store did (on by default;
    // test fixtures that prepare the store turn it off).
    void setRestoresAccountsWhenShown(bool restores) { restoresAccounts_ = restores; }

    // Opens another window on the same store. When it closes with the
    // keyboard, the keyboard comes back to this window (else to another
    // window of the program), with or without a window manager.
    WorkspaceWindow* openNewWindow();

    // What is shown now, and the parts showing it (null when absent).
    const WorkspaceLayout& currentLayout() const { return layout_; }
    QWidget* welcomeView() const { return welcome_; }
    QWidget* sidebar() const { return sidebar_; }
    QWidget* contextBar() const { return contextBar_; }
    QWidget* detailView() const { return detail_; }
    QWidget* inspectorColumn() const { return inspectorColumn_; }
    QWidget* inspector() const { return inspector_; }
    QWidget* statusBarView() const { return statusBar_; }
    QSplitter* splitter() const { return split_; }
    // The inspector column is sliding in or out.
    bool isInspectorSliding() const;

    // The window's controls in the order Tab visits them: the screen's
    // parts from the top (toolbar; sidebar, context bar and detail view,
    // inspector; status bar), each part's controls row by row from the top,
    // each row from the left.
    QList<QWidget*> focusOrder() const;
    // Where the keyboard goes when it has no place in the window: the
    // document table while it shows rows, else the sidebar's collections
    // (their filter while none is listed), else the empty table; null with
    // no workspace open.
    QWidget* workArea() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Closing the last window of the store while changes are pending or
    // being applied asks first (QuitConfirmation.h).
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void refresh(bool animated);
    void showWelcome();
    void showSplit();
    void setDetail(DetailContent content);
    void showInspector(bool animated);
    void hideInspector(bool animated);
    void finishInspectorSlide();
    void applyAppearance();
    // The window that takes the keyboard when this one closes: its opener
    // while shown, else another shown window of the program; null when none.
    QWidget* windowAfterClosing() const;
    // Gives the keyboard owed to the work area once there is one, unless a
    // control of the window has it meanwhile.
    void keyboardToWorkArea();
    // The same, once control is back in the event loop: the store fills the
    // workspace after it switches its mode.
    void scheduleKeyboardToWorkArea();

    std::shared_ptr<WorkspaceStore> store_;
    PresentationCoordinator* coordinator_ = nullptr;
    bool restoresAccounts_ = true;
    bool restoreStarted_ = false;

    WorkspaceLayout layout_;
    QWidget* row_ = nullptr;
    QWidget* mainContent_ = nullptr;
    QPointer<QWidget> welcome_;
    QPointer<QSplitter> split_;
    QPointer<QWidget> sidebar_;
    QPointer<QWidget> detailColumn_;
    QPointer<QWidget> contextBar_;
    QPointer<QWidget> detail_;
    QWidget* inspectorColumn_ = nullptr;
    QPointer<QWidget> inspector_;
    QWidget* statusBar_ = nullptr;
    QVariantAnimation* slide_ = nullptr;
    // The inspector column is shown, or sliding in.
    bool inspectorShown_ = false;
    // The welcome screen went with the keyboard on it; the work area gets
    // it as soon as there is one.
    bool keyboardOwedToWorkArea_ = false;
    // The close now under way was confirmed with pending changes; set for
    // that one close only.
    bool closeConfirmed_ = false;
    QPointer<QWidget> closeQuestion_;
    // The window whose New Window opened this one: it takes the keyboard
    // back when this one closes.
    QPointer<WorkspaceWindow> opener_;
};

}  // namespace tamrel::app
