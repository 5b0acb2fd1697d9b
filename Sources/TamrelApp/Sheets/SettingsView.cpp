/*
 * Shows a settings window that sets the appearance and displays which build is running. A choice
 * goes to the store, and only the store's change signal updates the combo box and applies the
 * appearance, so a change made elsewhere takes the same path. showSettingsWindow creates or reuses
 * the window, and presentFor places it and remembers who asked, so that closing can hand the
 * keyboard back.
 */
#include "Sheets/SettingsView.h"

#include "Store/AppConfiguration.h"
#include "Store/WorkspaceStore.h"
#include "Widgets/Appearance.h"
#include "Widgets/Labels.h"
#include "Widgets/Tones.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>

namespace tamrel::app {

// The static list is built on first use and lives until the program ends, so the reference stays
// valid. Its order is also the order of the combo box rows.
const std::vector<settings::AppearanceChoice>& settings::appearanceChoices() {
    static const std::vector<AppearanceChoice> choices = {
        {"System", "System"},
        {"Light", "Light"},
        {"Dark", "Dark"},
    };
    return choices;
}

// Compares exactly, including case: "Dark" gives 2, while "dark" gives nothing.
std::optional<int> settings::appearanceIndex(const std::string& appearance) {
    const auto& choices = appearanceChoices();
    for (std::size_t index = 0; index < choices.size(); ++index) {
        if (appearance == choices[index].value) return static_cast<int>(index);
    }
    return std::nullopt;
}

namespace {

// Makes the label without its text, which refreshBuild fills in. It is selectable so that the
// value can be copied.
QLabel* buildLabel(const QString& identifier, const QString& label, QWidget* parent) {
    auto* value = ui::plainLabel(parent, {.identifier = identifier, .selectable = true});
    value->setAccessibleName(label);
    return value;
}

}  // namespace

// The window has no need of a parent and may outlast the one that opened it, so keepStore_ shares
// ownership of the store. The store must already be held by a shared_ptr, or shared_from_this
// throws.
SettingsView::SettingsView(WorkspaceStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store), keepStore_(store.shared_from_this()) {
    setObjectName(QStringLiteral("settings-window"));
    setWindowTitle(QStringLiteral("Settings"));
    setFixedSize(fixedSize);

    auto* form = new QFormLayout(this);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeading | Qt::AlignVCenter);

    appearance_ = new QComboBox(this);
    appearance_->setObjectName(QStringLiteral("settings-appearance"));
    appearance_->setAccessibleName(QStringLiteral("Appearance"));
    for (const auto& choice : settings::appearanceChoices()) {
        appearance_->addItem(QString::fromUtf8(choice.text), QString::fromUtf8(choice.value));
    }
    // `activated` reports choices by the user only, so setting the index in refreshAppearance
    // never writes back to the store.
    connect(appearance_, &QComboBox::activated, this,
            [this](int index) { store_.setAppearance(appearance_->itemData(index).toString().toStdString()); });
    form->addRow(ui::plainLabel(QStringLiteral("Appearance"), this), appearance_);

    revision_ = buildLabel(QStringLiteral("build-source-revision"), QStringLiteral("Source revision"), this);
    form->addRow(ui::plainLabel(QStringLiteral("Source revision"), this), revision_);
    buildDate_ = buildLabel(QStringLiteral("build-date"), QStringLiteral("Build date"), this);
    form->addRow(ui::plainLabel(QStringLiteral("Build date"), this), buildDate_);

    form->addRow(ui::plainLabel(
        QString::fromUtf8(settings::credentialsNote), this,
        {.identifier = QStringLiteral("settings-credentials-note"), .tone = ui::Tone::Secondary, .wordWrap = true}));

    // Escape and Ctrl+W close it, as they close a sheet and a window.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* close = new QShortcut(keys, this);
        close->setContext(Qt::WindowShortcut);
        connect(close, &QShortcut::activated, this, &QWidget::close);
    }

    connect(&store_, &WorkspaceStore::appearanceChanged, this, [this] {
        refreshAppearance();
        applyAppearance(store_.appearance());
    });
    // The signal above reports later changes only, so the current appearance is shown and applied
    // once here.
    refreshAppearance();
    applyAppearance(store_.appearance());
    refreshBuild();
}

void SettingsView::showEvent(QShowEvent* event) {
    // The configuration is read anew each time the window shows.
    refreshBuild();
    QWidget::showEvent(event);
}

void SettingsView::refreshAppearance() {
    // An appearance that is not in the list becomes -1, which leaves the box without a selection
    // instead of showing a wrong one.
    const int index = settings::appearanceIndex(store_.appearance()).value_or(-1);
    if (appearance_->currentIndex() == index) return;
    const QSignalBlocker blocker(appearance_);
    appearance_->setCurrentIndex(index);
}

void SettingsView::refreshBuild() {
    const AppConfiguration configuration = store_.services().configuration();
    const auto show = [](QLabel* label, const std::string& value) {
        const QString text = QString::fromStdString(value);
        if (label->text() != text) label->setText(text);
    };
    show(revision_, configuration.sourceRevision);
    show(buildDate_, configuration.buildDate);
}

void SettingsView::closeEvent(QCloseEvent* event) {
    // Members can still be used after this call, because deletion on close happens only once this
    // event has been handled.
    QWidget::closeEvent(event);
    // The keyboard goes back to the window that asked for settings, so its
    // shortcuts work at once.
    if (requester_ && requester_->isVisible()) {
        requester_->raise();
        requester_->activateWindow();
    }
}

void SettingsView::presentFor(QWidget* requester) {
    // Any widget may be passed; the top-level window around it is what gets centred on and
    // reactivated.
    requester_ = requester ? requester->window() : nullptr;
    if (!isVisible()) {
        // Opens centred on the window that asked (smaller than any workspace
        // window, it lies within it), else on the screen.
        QRect frame(QPoint(0, 0), size());
        // Were the window 400 by 200 and the requester centred at 900, 600, its top left corner
        // would land at 701, 501. A window already open is not moved.
        if (requester_) {
            frame.moveCenter(requester_->frameGeometry().center());
        } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
            frame.moveCenter(screen->availableGeometry().center());
        }
        move(frame.topLeft());
    }
    // Shown before it is raised and activated, since a hidden window cannot take the keyboard.
    show();
    raise();
    activateWindow();
    appearance_->setFocus(Qt::ActiveWindowFocusReason);
}

SettingsView* showSettingsWindow(WorkspaceStore& store, QWidget* requester) {
    // One settings window for the whole application: the appearance it sets
    // is every window's, whichever window asked for it.
    static QPointer<SettingsView> window;
    // The QPointer becomes null once the closed window is deleted, so the next request builds a
    // new one. `store` is used only then; an open window keeps the store it was created with.
    if (!window) {
        window = new SettingsView(store);
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->presentFor(requester);
    return window;
}

}  // namespace tamrel::app
