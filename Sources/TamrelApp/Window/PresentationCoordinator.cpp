#include "Window/PresentationCoordinator.h"

#include "Store/WorkspaceStore.h"
#include "Widgets/Dividers.h"
#include "Widgets/FocusReturn.h"
#include "Window/SheetFactories.h"

#include <QDialog>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <map>
#include <vector>

namespace tamrel::app {

namespace {

struct Flag {
    Presentation presentation;
    const char* name;
    const bool& (WorkspaceStore::*get)() const;
    void (WorkspaceStore::*set)(bool);
    void (WorkspaceStore::*changed)();
    QDialog* (*make)(WorkspaceStore&, QWidget*);
};

#define TAMREL_FLAG(presentation, Name, Setter, factory)                                   \
    Flag {                                                                                 \
        Presentation::presentation, #Name, &WorkspaceStore::Name, &WorkspaceStore::Setter, \
            &WorkspaceStore::Name##Changed, &factory                                       \
    }

// The workspace window's presentations, in order.
const std::array<Flag, presentationCount>& flags() {
    static const std::array<Flag, presentationCount> table = {
        TAMREL_FLAG(commandPalette, isCommandPalettePresented, setIsCommandPalettePresented, makeCommandPaletteSheet),
        TAMREL_FLAG(onboarding, isOnboardingPresented, setIsOnboardingPresented, makeOnboardingSheet),
        TAMREL_FLAG(accountManager, isAccountManagerPresented, setIsAccountManagerPresented, makeAccountManagerSheet),
        TAMREL_FLAG(createDocument, isCreateDocumentPresented, setIsCreateDocumentPresented, makeCreateDocumentSheet),
        TAMREL_FLAG(createWriteUnlock, isCreateWriteUnlockPresented, setIsCreateWriteUnlockPresented,
                    makeWriteUnlockConfirmation),
        TAMREL_FLAG(queryBuilder, isQueryBuilderPresented, setIsQueryBuilderPresented, makeQueryBuilderSheet),
        TAMREL_FLAG(importPreview, isImportPreviewPresented, setIsImportPreviewPresented, makeImportPreviewSheet),
        TAMREL_FLAG(bulkOperations, isBulkOperationsPresented, setIsBulkOperationsPresented, makeBulkOperationsSheet),
        TAMREL_FLAG(developerTools, isDeveloperToolsPresented, setIsDeveloperToolsPresented, makeDeveloperToolsSheet),
        TAMREL_FLAG(history, isHistoryPresented, setIsHistoryPresented, makeHistorySheet),
        TAMREL_FLAG(changeReview, isChangeReviewPresented, setIsChangeReviewPresented, makeChangeReviewSheet),
    };
    return table;
}

#undef TAMREL_FLAG

const Flag& flag(Presentation presentation) { return flags()[static_cast<std::size_t>(presentation)]; }

// The coordinators of each store's windows, the most recently active first.
std::map<const WorkspaceStore*, std::vector<PresentationCoordinator*>>& presenters() {
    static std::map<const WorkspaceStore*, std::vector<PresentationCoordinator*>> registry;
    return registry;
}

// Refuses the platform's dismissal of a sheet that only its own buttons may
// close: Escape and the window's close button do nothing. Closing through
// the store's flag still works (it ends the dialog with done()).
class DismissalGuard : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                event->accept();
                return event->type() == QEvent::KeyPress;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

bool allowsInteractiveDismissal(Presentation presentation) { return presentation != Presentation::onboarding; }

const std::array<Presentation, presentationCount>& allPresentations() {
    static const std::array<Presentation, presentationCount> all = [] {
        std::array<Presentation, presentationCount> result{};
        for (std::size_t index = 0; index < presentationCount; ++index) result[index] = flags()[index].presentation;
        return result;
    }();
    return all;
}

const char* flagName(Presentation presentation) { return flag(presentation).name; }

bool isPresented(const WorkspaceStore& store, Presentation presentation) { return (store.*flag(presentation).get)(); }

void setPresented(WorkspaceStore& store, Presentation presentation, bool presented) {
    (store.*flag(presentation).set)(presented);
}

std::optional<Presentation> firstRaised(const WorkspaceStore& store) {
    for (const Flag& entry : flags()) {
        if ((store.*entry.get)()) return entry.presentation;
    }
    return std::nullopt;
}

PresentationCoordinator::Factory PresentationCoordinator::standardFactory(Presentation presentation) {
    return flag(presentation).make;
}

PresentationCoordinator::PresentationCoordinator(WorkspaceStore& store, QWidget* window)
    : QObject(window), store_(store), window_(window) {
    for (const Flag& entry : flags()) {
        factories_[static_cast<std::size_t>(entry.presentation)] = entry.make;
        connect(&store_, entry.changed, this, &PresentationCoordinator::update);
    }
    // A new window is the active one.
    auto& windows = presenters()[&store_];
    windows.insert(windows.begin(), this);
    // The store may hold flags raised before the window opened.
    scheduleUpdate();
}

PresentationCoordinator::~PresentationCoordinator() {
    auto found = presenters().find(&store_);
    if (found == presenters().end()) return;
    auto& windows = found->second;
    const bool wasPresenter = !windows.empty() && windows.front() == this;
    std::erase(windows, this);
    if (windows.empty()) {
        presenters().erase(found);
        return;
    }
    // The next window takes over what this one showed or held back.
    if (wasPresenter) windows.front()->scheduleUpdate();
}

void PresentationCoordinator::setFactory(Presentation presentation, Factory factory) {
    factories_[static_cast<std::size_t>(presentation)] = std::move(factory);
}

bool PresentationCoordinator::isPresenter() const {
    auto found = presenters().find(&store_);
    return found != presenters().end() && !found->second.empty() && found->second.front() == this;
}

void PresentationCoordinator::becomePresenter() {
    auto& windows = presenters()[&store_];
    if (!windows.empty() && windows.front() == this) return;
    std::erase(windows, this);
    windows.insert(windows.begin(), this);
    scheduleUpdate();
}

void PresentationCoordinator::update() {
    if (dialog_) {
        // A flag the store cleared closes its dialog; finished() follows.
        if (current_ && !isPresented(store_, *current_)) dialog_->done(QDialog::Rejected);
        return;
    }
    if (!isPresenter()) return;
    for (const Presentation presentation : allPresentations()) {
        if (!isPresented(store_, presentation)) continue;
        const Factory& factory = factories_[static_cast<std::size_t>(presentation)];
        QDialog* dialog = factory ? factory(store_, window_) : nullptr;
        // A sheet that is not built yet shows nothing; the next raised flag may.
        if (!dialog) continue;
        present(presentation, dialog);
        return;
    }
}

void PresentationCoordinator::present(Presentation presentation, QDialog* dialog) {
    dialog_ = dialog;
    current_ = presentation;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet takes its window's font and palette, as a child would (the
    // appearance itself is the application's palette).
    dialog->setAttribute(Qt::WA_WindowPropagation);
    dialog->setWindowModality(Qt::WindowModal);
    ui::addSheetEdge(dialog);
    if (!allowsInteractiveDismissal(presentation)) dialog->installEventFilter(new DismissalGuard(dialog));
    connect(dialog, &QDialog::finished, this,
            [this, dialog = QPointer<QDialog>(dialog), presentation] { finished(dialog, presentation); });
    ui::returnFocusWhenClosed(dialog);
    dialog->open();
    // A new sheet takes the keyboard, whether or not a window manager gives
    // it the focus when it maps.
    dialog->raise();
    dialog->activateWindow();
    Q_EMIT presentationChanged();
}

void PresentationCoordinator::finished(QDialog* dialog, Presentation presentation) {
    if (dialog_ != dialog) return;
    dialog_ = nullptr;
    current_.reset();
    Q_EMIT presentationChanged();
    setPresented(store_, presentation, false);
    // The next waiting flag opens once this dialog has gone.
    scheduleUpdate();
}

void PresentationCoordinator::scheduleUpdate() {
    if (updateScheduled_) return;
    updateScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        updateScheduled_ = false;
        update();
    });
}

}  // namespace tamrel::app
