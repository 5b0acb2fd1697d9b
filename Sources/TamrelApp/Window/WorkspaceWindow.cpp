#include "Window/WorkspaceWindow.h"

#include "Store/WorkspaceStore.h"
#include "Widgets/Appearance.h"
#include "Widgets/Dividers.h"
#include "Widgets/FirstPaint.h"
#include "Widgets/FocusReturn.h"
#include "Widgets/JSONTextEditor.h"
#include "Widgets/Motion.h"
#include "Widgets/ScreenOrder.h"
#include "Widgets/Symbols.h"
#include "Window/DocumentTable.h"
#include "Window/PresentationCoordinator.h"
#include "Window/QuitConfirmation.h"
#include "Window/ViewFactories.h"
#include "Window/WindowMenus.h"
#include "Window/WindowPlacement.h"
#include "Window/WorkspaceToolbar.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tamrel::app {

namespace {

// The inspector column: a divider, then the inspector at its ideal width.
class InspectorColumn : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {1 + WorkspaceWindow::inspectorIdealWidth, QWidget::sizeHint().height()}; }
};

// The detail column lays out the context bar over one detail view.
QVBoxLayout* stackLayout(QWidget* widget) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// Takes a view out of the window. It goes once control is back in the event
// loop: the store change that retires it may come from one of its own
// buttons, still inside its click.
void retire(QPointer<QWidget>& view) {
    QWidget* leaving = view.data();
    view = nullptr;
    if (!leaving) return;
    leaving->hide();
    if (QWidget* parent = leaving->parentWidget(); parent && parent->layout()) {
        parent->layout()->removeWidget(leaving);
    }
    leaving->deleteLater();
}

// Whether the focus is in a JSON editor, whose Ctrl+F is its own find.
bool isInJSONEditor(QWidget* widget) {
    for (; widget && !widget->isWindow(); widget = widget->parentWidget()) {
        if (qobject_cast<ui::JSONTextEditor*>(widget)) return true;
    }
    return false;
}

}  // namespace

WorkspaceWindow::WorkspaceWindow(std::shared_ptr<WorkspaceStore> store, QWidget* parent)
    : QMainWindow(parent), store_(std::move(store)) {
    setObjectName(QStringLiteral("workspace-window"));
    setWindowTitle(QStringLiteral("Tamrel"));
    setMinimumSize(minimumContentSize);
    resize(defaultSize);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("workspace-content"));
    auto* column = stackLayout(central);

    row_ = new QWidget(central);
    auto* rowLayout = new QHBoxLayout(row_);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    mainContent_ = new QWidget(row_);
    mainContent_->setObjectName(QStringLiteral("workspace-main-content"));
    mainContent_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    stackLayout(mainContent_);
    rowLayout->addWidget(mainContent_, 1);

    inspectorColumn_ = new InspectorColumn(row_);
    inspectorColumn_->setObjectName(QStringLiteral("workspace-inspector-column"));
    inspectorColumn_->setAutoFillBackground(true);
    inspectorColumn_->setBackgroundRole(QPalette::Window);
    inspectorColumn_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* inspectorLayout = new QHBoxLayout(inspectorColumn_);
    inspectorLayout->setContentsMargins(0, 0, 0, 0);
    inspectorLayout->setSpacing(0);
    inspectorLayout->addWidget(ui::hairline(Qt::Vertical, inspectorColumn_));
    inspectorColumn_->hide();
    rowLayout->addWidget(inspectorColumn_);
    column->addWidget(row_, 1);

    statusBar_ = makeStatusBar(*store_, central);
    column->addWidget(statusBar_);
    setCentralWidget(central);

    installToolbar(*this, *store_);
    installWindowMenus(*this);

    slide_ = new QVariantAnimation(this);
    slide_->setDuration(inspectorSlideMilliseconds);
    slide_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const int width = value.toInt();
        inspectorColumn_->setFixedWidth(width);
        if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(inspectorColumn_->graphicsEffect())) {
            fade->setOpacity(double(width) / double(1 + inspectorIdealWidth));
        }
    });
    connect(slide_, &QVariantAnimation::finished, this, &WorkspaceWindow::finishInspectorSlide);

    auto layoutChanged = [this] { refresh(false); };
    connect(store_.get(), &WorkspaceStore::workspaceModeChanged, this, layoutChanged);
    connect(store_.get(), &WorkspaceStore::projectConnectionIssueChanged, this, layoutChanged);
    connect(store_.get(), &WorkspaceStore::connectionStatusChanged, this, layoutChanged);
    // Only the inspector flag itself slides the column.
    connect(store_.get(), &WorkspaceStore::isInspectorPresentedChanged, this, [this] { refresh(true); });
    connect(store_.get(), &WorkspaceStore::appearanceChanged, this, &WorkspaceWindow::applyAppearance);
    // The rows or the collections a keyboard waits for.
    for (auto filled : {&WorkspaceStore::documentsChanged, &WorkspaceStore::collectionsChanged}) {
        connect(store_.get(), filled, this, &WorkspaceWindow::scheduleKeyboardToWorkArea);
    }

    applyAppearance();
    refresh(false);
    coordinator_ = new PresentationCoordinator(*store_, this);
}

WorkspaceWindow::~WorkspaceWindow() {
    // Nothing shows the subcollections any more once the store's last
    // window has gone, and the restore of its accounts ends at its next stop
    // point. A sign-in waiting for the browser ends too: no window would
    // show its account, and a later hand-over is refused as unawaited.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* other = qobject_cast<WorkspaceWindow*>(widget);
        if (other && other != this && other->store_ == store_) return;
    }
    store_->cancelSubcollectionListing();
    store_->stopAccountRestore();
    store_->cancelGoogleSignIn();
}

WorkspaceWindow* WorkspaceWindow::openNewWindow() {
    auto* window = new WorkspaceWindow(store_);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setRestoresAccountsWhenShown(restoresAccounts_);
    window->opener_ = this;
    // Down and to the right of this one, whole on its screen: over it
    // exactly, the new window would look like nothing had happened.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QRect available = screen() ? screen()->availableGeometry() : QRect(QPoint(0, 0), frameGeometry().size() * 2);
    window->move(windowplacement::cascadedFrame(frameGeometry(), window->size() + frame,
                                                window->minimumSize() + frame, available)
                     .topLeft());
    window->show();
    // It takes the keyboard, also where no window manager gives it (the
    // keys typed next would go to the window it covers).
    window->raise();
    window->activateWindow();
    return window;
}

QWidget* WorkspaceWindow::windowAfterClosing() const {
    if (opener_ && opener_->isVisible()) return opener_;
    // Else another workspace window, else any other window of the program
    // (the settings window).
    QWidget* other = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget == this || !widget->isVisible() || widget->isMinimized() || widget->windowType() != Qt::Window) {
            continue;
        }
        if (qobject_cast<WorkspaceWindow*>(widget)) return widget;
        if (!other) other = widget;
    }
    return other;
}

bool WorkspaceWindow::isInspectorSliding() const { return slide_->state() == QAbstractAnimation::Running; }

void WorkspaceWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (restoreStarted_ || !restoresAccounts_) return;
    restoreStarted_ = true;
    // The store's first window restores its accounts, starting once it has
    // painted: the window shows first, the accounts follow. A later window
    // shows the workspace as it stands; restoring again would throw it back
    // to the welcome screen, or to the remembered account, and drop what the
    // other windows work on.
    runAfterFirstPaint(this, [this] { store_->restoreAccountsForFirstWindow(); });
}

void WorkspaceWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        coordinator_->becomePresenter();
        // The control that had the keyboard went away while another window
        // had it (the review's button once nothing is pending, after an
        // apply): the keyboard goes where the user works, not to whatever
        // control follows that one in the chain (a button that deletes).
        if (QWidget* had = focusWidget(); had && had != this && (!had->isVisible() || !had->isEnabled())) {
            if (QWidget* area = workArea()) area->setFocus(Qt::OtherFocusReason);
        }
    }
    // The symbols' icon theme follows the window's palette: the appearance
    // chosen, or the desktop's palette under "System".
    if (event->type() == QEvent::PaletteChange) ui::followPaletteWithIcons(palette());
}

void WorkspaceWindow::closeEvent(QCloseEvent* event) {
    bool lastOnStore = true;
    bool lastWindow = true;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* other = qobject_cast<WorkspaceWindow*>(widget);
        if (!other || other == this || !other->isVisible()) continue;
        lastWindow = false;
        if (other->store_ == store_) lastOnStore = false;
    }
    // Another window on the store keeps its changes. An answer holds for the
    // close it was given for, never a later one.
    const auto ending = lastWindow ? quitconfirmation::Ending::quit : quitconfirmation::Ending::closeWindow;
    const auto question = closeConfirmed_ || isQuitConfirmed() || !lastOnStore
                              ? std::nullopt
                              : quitconfirmation::question(ending, store_->stagedChanges().size(),
                                                           store_->isApplyingChanges());
    if (!question) {
        QMainWindow::closeEvent(event);
        if (event->isAccepted()) ui::handKeyboardOnClose(this, windowAfterClosing());
        return;
    }
    event->ignore();
    if (closeQuestion_) {
        closeQuestion_->raise();
        closeQuestion_->activateWindow();
        return;
    }
    closeQuestion_ = openQuitConfirmation(this, *question, [window = QPointer<WorkspaceWindow>(this), ending] {
        if (!window) return;
        // "Discard and Quit" (or "Quit When Done"): the whole program ends.
        if (ending == quitconfirmation::Ending::quit) {
            quitDiscardingChanges(window->store_);
            return;
        }
        // A running apply finishes first; then the store's pending changes
        // go, and the window closes.
        const auto discardAndClose = [window] {
            if (!window) return;
            if (!window->store_->stagedChanges().empty()) window->store_->discardAllStagedChanges();
            window->closeConfirmed_ = true;
            window->close();
            window->closeConfirmed_ = false;
        };
        if (!window->store_->isApplyingChanges()) {
            discardAndClose();
            return;
        }
        auto* waiter = new QObject(window);
        connect(window->store_.get(), &WorkspaceStore::isApplyingChangesChanged, waiter,
                [window, waiter, discardAndClose] {
                    if (!window || window->store_->isApplyingChanges()) return;
                    waiter->deleteLater();
                    QMetaObject::invokeMethod(window.data(), discardAndClose, Qt::QueuedConnection);
                });
    });
}

// --- Keys -------------------------------------------------------------------------------

void WorkspaceWindow::keyPressEvent(QKeyEvent* event) {
    // Ctrl+F reaches the window only when the focused control has no use of
    // its own for it (a JSON editor keeps it for its find): it goes to the
    // table's filter field.
    if (event->matches(QKeySequence::Find) && !isInJSONEditor(focusWidget())) {
        if (auto* table = qobject_cast<DocumentTable*>(detail_.data()); table && table->focusFilterField()) {
            event->accept();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

QList<QWidget*> WorkspaceWindow::focusOrder() const {
    // The parts in the order of the screen: the toolbar above, then the
    // row from left to right, then the status bar below; what lies in none
    // of them (the menu bar's controls, say) comes last.
    const QList<QWidget*> parts = {WorkspaceToolbar::of(*this), welcome_.data(), sidebar_.data(), contextBar_.data(),
                                   detail_.data(), inspectorColumn_, statusBar_};
    std::vector<QList<QWidget*>> byPart(static_cast<std::size_t>(parts.size()) + 1);
    QWidget* start = const_cast<WorkspaceWindow*>(this);
    for (QWidget* widget = start->nextInFocusChain(); widget && widget != start; widget = widget->nextInFocusChain()) {
        if (widget->window() != this || !(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy() ||
            !widget->isVisibleTo(this) || !widget->isEnabled()) {
            continue;
        }
        auto part = static_cast<std::size_t>(parts.size());
        for (qsizetype index = 0; index < parts.size(); ++index) {
            if (parts[index] && (parts[index] == widget || parts[index]->isAncestorOf(widget))) {
                part = static_cast<std::size_t>(index);
                break;
            }
        }
        byPart[part].append(widget);
    }
    QList<QWidget*> order;
    for (auto& widgets : byPart) order += ui::inScreenOrder(this, std::move(widgets));
    return order;
}

bool WorkspaceWindow::focusNextPrevChild(bool next) {
    const QList<QWidget*> order = focusOrder();
    if (order.isEmpty()) return QMainWindow::focusNextPrevChild(next);
    // Where the focus is now: the control itself, or the control whose focus
    // proxy it is.
    QWidget* focused = focusWidget();
    qsizetype at = order.indexOf(focused);
    for (qsizetype index = 0; at < 0 && focused && index < order.size(); ++index) {
        if (order[index]->isAncestorOf(focused)) at = index;
    }
    if (at < 0) {
        // No control of the window has the keyboard, or the one that had it
        // is going away with its part (the inspector closing, a view
        // retired): it goes where the user works, the document table or the
        // collections, and never to the window's first control, whose button
        // ("Leave demo") a Space typed for a text would press.
        if (QWidget* area = workArea(); area && order.contains(area)) {
            area->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    const qsizetype count = order.size();
    const qsizetype target = at < 0 ? (next ? 0 : count - 1) : ((at + (next ? 1 : -1)) % count + count) % count;
    order[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QWidget* WorkspaceWindow::workArea() const {
    const auto usable = [](QWidget* widget) { return widget && widget->isVisible() && widget->isEnabled(); };
    auto* table = qobject_cast<DocumentTable*>(detail_.data());
    QWidget* rows = table ? table->tableView() : nullptr;
    if (usable(rows) && table->model()->rowCount() > 0) return rows;
    if (sidebar_) {
        if (auto* collections = sidebar_->findChild<QAbstractItemView*>(QStringLiteral("collection-list"));
            usable(collections)) {
            return collections;
        }
        if (auto* filter = sidebar_->findChild<QWidget*>(QStringLiteral("collection-filter")); usable(filter)) {
            return filter;
        }
    }
    return usable(rows) ? rows : nullptr;
}

void WorkspaceWindow::keyboardToWorkArea() {
    if (!keyboardOwedToWorkArea_) return;
    // Unless the user has put it somewhere meanwhile.
    if (QWidget* focused = focusWidget(); focused && focused != this && focused->isVisible()) {
        keyboardOwedToWorkArea_ = false;
        return;
    }
    // A project still opening has neither rows nor collections yet: the
    // keyboard waits for them.
    QWidget* area = workArea();
    if (!area) return;
    keyboardOwedToWorkArea_ = false;
    area->setFocus(Qt::OtherFocusReason);
}

void WorkspaceWindow::scheduleKeyboardToWorkArea() {
    if (!keyboardOwedToWorkArea_) return;
    QMetaObject::invokeMethod(this, &WorkspaceWindow::keyboardToWorkArea, Qt::QueuedConnection);
}

void WorkspaceWindow::applyAppearance() { ::tamrel::app::applyAppearance(store_->appearance()); }

void WorkspaceWindow::refresh(bool animated) {
    const WorkspaceLayout next = workspaceLayout(*store_);
    layout_ = next;

    if (next.showsWelcome) {
        keyboardOwedToWorkArea_ = false;
        showWelcome();
    } else {
        // The welcome screen gives way. The keyboard on it (a card clicked
        // or pressed) must not fall to the window's first control as the
        // screen goes, where the next Space would open the accounts sheet:
        // it goes to the workspace once the store has filled it (the switch
        // of mode comes before the documents).
        QWidget* focused = focusWidget();
        const bool keyboardOnWelcome =
            welcome_ && (focused == nullptr || focused == welcome_ || welcome_->isAncestorOf(focused));
        showSplit();
        setDetail(next.detail);
        if (keyboardOnWelcome) {
            if (focused) focused->clearFocus();
            keyboardOwedToWorkArea_ = true;
        }
        retire(welcome_);
        scheduleKeyboardToWorkArea();
    }

    const bool slide = animated && !ui::reduceMotion() && isVisible();
    if (next.showsInspector != inspectorShown_) {
        if (next.showsInspector) {
            showInspector(slide);
        } else {
            hideInspector(slide);
        }
    }
}

void WorkspaceWindow::showWelcome() {
    if (split_) {
        QPointer<QWidget> split = split_.data();
        split_ = nullptr;
        sidebar_ = nullptr;
        detailColumn_ = nullptr;
        contextBar_ = nullptr;
        detail_ = nullptr;
        retire(split);
    }
    if (welcome_) return;
    welcome_ = makeWelcomeView(*store_, mainContent_);
    mainContent_->layout()->addWidget(welcome_);
    welcome_->show();
}

void WorkspaceWindow::showSplit() {
    if (split_) return;
    split_ = new QSplitter(Qt::Horizontal, mainContent_);
    split_->setObjectName(QStringLiteral("workspace-split"));
    split_->setChildrenCollapsible(false);
    split_->setHandleWidth(1);

    sidebar_ = makeSidebar(*store_, split_);
    sidebar_->setMinimumWidth(sidebarMinimumWidth);
    sidebar_->setMaximumWidth(sidebarMaximumWidth);
    split_->addWidget(sidebar_);

    detailColumn_ = new QWidget(split_);
    detailColumn_->setObjectName(QStringLiteral("workspace-detail-column"));
    auto* layout = stackLayout(detailColumn_);
    contextBar_ = makeContextBar(*store_, detailColumn_);
    layout->addWidget(contextBar_);
    split_->addWidget(detailColumn_);
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({sidebarIdealWidth, std::max(1, mainContent_->width() - sidebarIdealWidth)});

    mainContent_->layout()->addWidget(split_);
    split_->show();
}

void WorkspaceWindow::setDetail(DetailContent content) {
    const auto identifier = [](DetailContent kind) {
        switch (kind) {
            case DetailContent::connectionIssue: return 1;
            case DetailContent::documentTable: return 2;
            case DetailContent::projectLoading: return 3;
        }
        return 0;
    };
    if (detail_ && detail_->property("detailContent").toInt() == identifier(content)) return;
    // A view that leaves and comes back starts afresh.
    retire(detail_);
    switch (content) {
        case DetailContent::connectionIssue: detail_ = makeProjectConnectionIssueView(*store_, detailColumn_); break;
        case DetailContent::documentTable: detail_ = makeDocumentTable(*store_, detailColumn_); break;
        case DetailContent::projectLoading: detail_ = makeProjectLoadingView(*store_, detailColumn_); break;
    }
    detail_->setProperty("detailContent", identifier(content));
    detail_->setSizePolicy(detail_->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    static_cast<QVBoxLayout*>(detailColumn_->layout())->addWidget(detail_, 1);
    detail_->show();
}

void WorkspaceWindow::showInspector(bool animated) {
    inspectorShown_ = true;
    slide_->stop();
    if (!inspector_) {
        inspector_ = makeInspector(*store_, inspectorColumn_);
        inspector_->setMinimumWidth(inspectorMinimumWidth);
        inspector_->setMaximumWidth(inspectorMaximumWidth);
        inspectorColumn_->layout()->addWidget(inspector_);
    }
    if (!animated) {
        finishInspectorSlide();
        return;
    }
    const int from = inspectorColumn_->isVisible() ? inspectorColumn_->width() : 0;
    // The inspector keeps its width while the column opens around it.
    inspectorColumn_->setMinimumWidth(0);
    inspectorColumn_->setFixedWidth(from);
    inspectorColumn_->setGraphicsEffect(new QGraphicsOpacityEffect(inspectorColumn_));
    inspectorColumn_->show();
    slide_->setStartValue(from);
    slide_->setEndValue(1 + inspectorIdealWidth);
    slide_->start();
}

void WorkspaceWindow::hideInspector(bool animated) {
    inspectorShown_ = false;
    slide_->stop();
    if (!animated || !inspectorColumn_->isVisible()) {
        finishInspectorSlide();
        return;
    }
    inspectorColumn_->setGraphicsEffect(new QGraphicsOpacityEffect(inspectorColumn_));
    slide_->setStartValue(inspectorColumn_->width());
    slide_->setEndValue(0);
    slide_->start();
}

void WorkspaceWindow::finishInspectorSlide() {
    inspectorColumn_->setGraphicsEffect(nullptr);
    if (inspectorShown_) {
        inspectorColumn_->setMinimumWidth(1 + inspectorMinimumWidth);
        inspectorColumn_->setMaximumWidth(1 + inspectorMaximumWidth);
        inspectorColumn_->show();
        return;
    }
    inspectorColumn_->hide();
    // The inspector starts afresh the next time it opens.
    retire(inspector_);
}

}  // namespace tamrel::app
