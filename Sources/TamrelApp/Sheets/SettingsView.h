#pragma once
// The settings window: the appearance of every workspace window, the build's
// source revision and date (selectable), and where credentials and data go.
// Nothing here is saved: the appearance lives in the running application.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;

namespace tamrel::app {

class WorkspaceStore;

namespace settings {

struct AppearanceChoice {
    const char* text;
    const char* value;
};
// The appearance picker's items, in menu order.
const std::vector<AppearanceChoice>& appearanceChoices();
// The item showing for the store's appearance; none for any other value.
std::optional<int> appearanceIndex(const std::string& appearance);

inline constexpr const char* credentialsNote =
    "Credentials are stored in your desktop keyring (Secret Service). Customer Firestore data is never sent to "
    "Tamrel servers.";

}  // namespace settings

class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize fixedSize{500, 360};

    explicit SettingsView(WorkspaceStore& store, QWidget* parent = nullptr);

    WorkspaceStore& store() const { return store_; }
    QComboBox* appearancePicker() const { return appearance_; }
    QLabel* sourceRevisionLabel() const { return revision_; }
    QLabel* buildDateLabel() const { return buildDate_; }

    // Shows the window centred on `requester`'s window when it is not
    // already open, raises it and gives it the keyboard; closing it gives the
    // keyboard back to that window.
    void presentFor(QWidget* requester);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refreshAppearance();
    void refreshBuild();

    WorkspaceStore& store_;
    // The window may outlive the windows that opened it.
    std::shared_ptr<WorkspaceStore> keepStore_;
    QComboBox* appearance_;
    QLabel* revision_;
    QLabel* buildDate_;
    QPointer<QWidget> requester_;
};

// Shows the application's one settings window, made once over the store that
// first asked (the appearance is the application's, the same for every
// store), for the window `requester`.
SettingsView* showSettingsWindow(WorkspaceStore& store, QWidget* requester = nullptr);

}  // namespace tamrel::app
