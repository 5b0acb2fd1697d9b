#pragma once
// The presentations of one workspace window: each store flag opens a new
// window-modal dialog, one at a time. A flag raised while a dialog is open
// waits; when the dialog closes (its flag set back to false) the first flag
// that is still true, in the table's order, is presented next. A flag the
// store clears closes its dialog.
//
// With several windows on one store, only the most recently active one
// presents.

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <optional>

#include <QDialog>
class QWidget;

namespace tamrel::app {

class WorkspaceStore;

// The presentations, in the order in which waiting ones are shown.
enum class Presentation {
    commandPalette,
    onboarding,
    accountManager,
    createDocument,
    createWriteUnlock,
    queryBuilder,
    importPreview,
    bulkOperations,
    developerTools,
    history,
    changeReview,
};
inline constexpr std::size_t presentationCount = 11;

// Every presentation, in order.
const std::array<Presentation, presentationCount>& allPresentations();
// The store flag's name ("isCommandPalettePresented", ...).
const char* flagName(Presentation presentation);
bool isPresented(const WorkspaceStore& store, Presentation presentation);
void setPresented(WorkspaceStore& store, Presentation presentation, bool presented);

// Whether Escape and the window's close button may close the presentation
// (every sheet but the onboarding).
bool allowsInteractiveDismissal(Presentation presentation);

// The first presentation whose flag is true, in order; none when no flag is.
std::optional<Presentation> firstRaised(const WorkspaceStore& store);

class PresentationCoordinator : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QDialog*(WorkspaceStore& store, QWidget* parent)>;

    // The factories of the sheets (SheetFactories.h), in order.
    static Factory standardFactory(Presentation presentation);

    PresentationCoordinator(WorkspaceStore& store, QWidget* window);
    ~PresentationCoordinator() override;

    // Replaces how a presentation's dialog is made (tests register their own).
    void setFactory(Presentation presentation, Factory factory);

    // The dialog shown now, and for which flag.
    QDialog* currentDialog() const { return dialog_; }
    std::optional<Presentation> currentPresentation() const { return dialog_ ? current_ : std::nullopt; }

    // Whether this window presents for its store: it is the most recently
    // active of the store's windows.
    bool isPresenter() const;
    // Makes this window the store's presenter (the window became active).
    void becomePresenter();

    // Presents the first raised flag if nothing is shown; closes the dialog
    // whose flag was cleared. Called on every flag change.
    void update();

Q_SIGNALS:
    // A dialog was opened or closed.
    void presentationChanged();

private:
    void present(Presentation presentation, QDialog* dialog);
    void finished(QDialog* dialog, Presentation presentation);
    void scheduleUpdate();

    WorkspaceStore& store_;
    QWidget* window_;
    std::array<Factory, presentationCount> factories_;
    QPointer<QDialog> dialog_;
    std::optional<Presentation> current_;
    bool updateScheduled_ = false;
};

}  // namespace tamrel::app
