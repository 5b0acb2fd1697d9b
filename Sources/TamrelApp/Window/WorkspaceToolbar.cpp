/*
 * Builds the toolbar once and then keeps it in step with the store. The constructor adds the
 * controls, records the action of each under its identifier in controls_, ties clicks to store
 * calls and store signals to refresh methods, and runs the refreshes once for the starting state.
 * A refresh asks the functions in toolbar:: what to show and sets texts, visibility or menu items;
 * a click only calls the store, and what it changes comes back through a signal. Names from data
 * pass through showName into names_, and fitNames finds one common width to which applyName cuts
 * them. The controls must exist before the first refresh, which looks them up and uses them
 * unchecked.
 */
#include "Window/WorkspaceToolbar.h"

#include "Store/WorkspaceStore.h"
#include "Widgets/Labels.h"
#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace tamrel::app {

namespace {

// Texts built from data show "&" as typed, not as a mnemonic.
QString escapedMnemonic(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// The tooltip of a control that shows a name: its help, after the whole name
// when the control shows it cut. Rich text, so the name goes in escaped.
QString nameToolTip(const QString& whole, const QString& shown, const QString& help) {
    // An uncut name needs no repeating, so the help stands alone; when that is empty too, the
    // control has no tooltip.
    if (whole == shown) return help;
    QString tip = ui::plainToolTip(whole);
    if (!help.isEmpty()) tip += QStringLiteral("<p>") + help.toHtmlEscaped() + QStringLiteral("</p>");
    return tip;
}

// Skips an equal name, so a refresh that changes nothing does not announce a new name to assistive
// tools.
void setAccessibleNameIfChanged(QWidget* widget, const QString& name) {
    if (widget->accessibleName() != name) widget->setAccessibleName(name);
}

// Fills a navigation menu with its items: the raw ID in each action's data,
// the current one marked with the checkmark symbol.
// A pick calls `pick` with that raw ID.
void fillMenu(QMenu* menu, const toolbar::Menu& model, const std::function<void(const QString&)>& pick) {
    // Clearing deletes the actions the menu owns, and their connections go with them, so old picks
    // cannot fire after a refill.
    menu->clear();
    for (const auto& item : model.items) {
        QAction* action = menu->addAction(escapedMnemonic(item.text));
        // The data keeps the ID apart from the text, whose "&" may have been doubled.
        action->setData(item.value);
        // Called once the menu has closed: the pick may rebuild this menu.
        QObject::connect(action, &QAction::triggered, menu, [menu, pick, value = item.value] {
            // The queued call carries its own copies of the callback and the ID, so it still works
            // when the action has been deleted by a refill. The menu is its context: if the menu
            // is destroyed first, Qt drops the call.
            QMetaObject::invokeMethod(
                menu, [pick, value] { pick(value); }, Qt::QueuedConnection);
        });
        // The current item shows the checkmark symbol (not a check box, which
        // a click would clear while the item stays current).
        if (item.checked) ui::setSymbol(action, QStringLiteral("checkmark"));
    }
}

}  // namespace

WorkspaceToolbar::WorkspaceToolbar(WorkspaceStore& store, QWidget* parent)
    : QToolBar(QStringLiteral("Workspace"), parent), store_(store) {
    // of() finds the toolbar by this object name, so the two must stay the same.
    setObjectName(QString::fromUtf8(identifier));
    setMovable(false);
    setFloatable(false);
    // QMainWindow offers this action in its context menu; hidden, it leaves the user no entry
    // there to switch the toolbar off.
    toggleViewAction()->setVisible(false);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    // Navigation group.
    projectButton_ = addButton(toolbar::id::projectSelector, {}, QStringLiteral("shippingbox"));
    projectButton_->setToolTip(QString::fromUtf8(toolbar::projectHelp));
    projectMenu_ = new QMenu(projectButton_);
    projectMenu_->setObjectName(QStringLiteral("project-selector-menu"));
    projectButton_->setMenu(projectMenu_);
    projectButton_->setPopupMode(QToolButton::InstantPopup);

    databaseButton_ = addButton(toolbar::id::databaseSelector, {}, QStringLiteral("cylinder"));
    databaseMenu_ = new QMenu(databaseButton_);
    databaseMenu_->setObjectName(QStringLiteral("database-selector-menu"));
    databaseButton_->setMenu(databaseMenu_);
    databaseButton_->setPopupMode(QToolButton::InstantPopup);
    databaseButton_->setAutoRaise(true);

    // Icon and text share one box, so a single toolbar action shows or hides both. The label is
    // therefore not the action's own widget, which is why fitNames also looks for names inside a
    // widget.
    databaseStatusBox_ = new QWidget(this);
    databaseStatusBox_->setObjectName(QStringLiteral("database-status-box"));
    auto* statusRow = new QHBoxLayout(databaseStatusBox_);
    statusRow->setContentsMargins(4, 0, 4, 0);
    statusRow->setSpacing(4);
    auto* statusIcon = ui::plainLabel(databaseStatusBox_, {.identifier = QStringLiteral("database-status-icon")});
    ui::setSymbol(statusIcon, QStringLiteral("cylinder"));
    statusRow->addWidget(statusIcon);
    databaseStatus_ =
        ui::plainLabel(databaseStatusBox_, {.identifier = toolbar::id::databaseStatus, .tone = ui::Tone::Secondary});
    statusRow->addWidget(databaseStatus_);
    // The box does not go through addButton, so it is registered by hand; refreshDatabaseControls
    // relies on finding it.
    controls_.emplace_back(QString::fromUtf8(toolbar::id::databaseStatus), addWidget(databaseStatusBox_));

    // The primary actions sit on the trailing side.
    auto* spacer = new QWidget(this);
    spacer->setObjectName(QStringLiteral("workspace-toolbar-spacer"));
    // The expanding spacer takes the leftover width and pushes what follows to the far end. It is
    // not recorded in controls_, so shownControls leaves it out.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);

    // Primary-action group.
    accountButton_ = addButton(toolbar::id::manageAccounts, {}, QStringLiteral("person.crop.circle"));
    connect(accountButton_, &QToolButton::clicked, this, [this] { store_.setIsAccountManagerPresented(true); });

    queryButton_ =
        addButton(toolbar::id::runQuery, QStringLiteral("Query"), QStringLiteral("line.3.horizontal.decrease.circle"));
    queryButton_->setAccessibleName(QString::fromUtf8(toolbar::queryAccessibleName));
    queryButton_->setToolTip(QString::fromUtf8(toolbar::queryHelp));
    connect(queryButton_, &QToolButton::clicked, this, [this] { store_.showQueryBuilder(); });

    newDocumentButton_ = addButton(toolbar::id::newDocument, QStringLiteral("New Document"), QStringLiteral("plus"));
    connect(newDocumentButton_, &QToolButton::clicked, this, [this] { store_.requestCreatingDocument(); });

    paletteButton_ =
        addButton(toolbar::id::commandPalette, QStringLiteral("Command Palette"), QStringLiteral("command"));
    paletteButton_->setToolTip(paletteButton_->text());
    connect(paletteButton_, &QToolButton::clicked, this, [this] { store_.setIsCommandPalettePresented(true); });

    inspectorButton_ =
        addButton(toolbar::id::toggleInspector, QStringLiteral("Inspector"), QStringLiteral("sidebar.right"));
    inspectorButton_->setToolTip(inspectorButton_->text());
    // The button holds no checked state of its own: the flag is read from the store at the click,
    // so it stays right when something else has opened or closed the inspector.
    connect(inspectorButton_, &QToolButton::clicked, this,
            [this] { store_.setIsInspectorPresented(!store_.isInspectorPresented()); });

    reviewButton_ = addButton(toolbar::id::reviewStagedChanges, {}, QStringLiteral("doc.text.magnifyingglass"));
    connect(reviewButton_, &QToolButton::clicked, this, [this] { store_.reviewStagedChanges(); });

    moreButton_ =
        addButton(toolbar::id::moreActions, QStringLiteral("More Actions"), QStringLiteral("ellipsis.circle"));
    moreButton_->setToolTip(moreButton_->text());
    moreMenu_ = new QMenu(moreButton_);
    moreMenu_->setObjectName(QStringLiteral("more-actions-menu"));
    moreButton_->setMenu(moreMenu_);
    moreButton_->setPopupMode(QToolButton::InstantPopup);
    import_ = moreMenu_->addAction(QStringLiteral("Import"));
    ui::setSymbol(import_, QStringLiteral("square.and.arrow.down"));
    // window() is asked at the moment of the pick, so the panel gets the window the toolbar is in
    // then.
    connect(import_, &QAction::triggered, this, [this] { store_.importDocumentsFromPanel(window()); });
    export_ = moreMenu_->addAction(QStringLiteral("Export"));
    ui::setSymbol(export_, QStringLiteral("square.and.arrow.up"));
    connect(export_, &QAction::triggered, this, [this] { store_.exportDocumentsFromPanel(window()); });
    bulk_ = moreMenu_->addAction(QStringLiteral("Update or Delete Selected…"));
    ui::setSymbol(bulk_, QStringLiteral("checklist"));
    connect(bulk_, &QAction::triggered, this, [this] { store_.setIsBulkOperationsPresented(true); });
    moreMenu_->addSeparator();
    developerTools_ = moreMenu_->addAction(QStringLiteral("Developer Tools"));
    developerTools_->setObjectName(QString::fromUtf8(toolbar::id::developerTools));
    ui::setSymbol(developerTools_, QStringLiteral("wand.and.stars"));
    connect(developerTools_, &QAction::triggered, this,
            [this] { store_.openDeveloperTools(DeveloperToolTab::schema); });
    history_ = moreMenu_->addAction(QStringLiteral("History"));
    history_->setObjectName(QString::fromUtf8(toolbar::id::history));
    ui::setSymbol(history_, QStringLiteral("clock.arrow.circlepath"));
    connect(history_, &QAction::triggered, this, [this] { store_.openHistory(); });

    // Each control follows the signals of what it shows.
    auto resolution = [this] {
        // Shared by the two connection signals below; the project menu and the account button do
        // not depend on them here.
        refreshDatabaseControls();
        refreshWorkspaceActions();
    };
    // The toolbar is the context of these connections, so they end with it. The store can live
    // longer, as several windows may share it.
    connect(&store_, &WorkspaceStore::workspaceModeChanged, this, [this] {
        refreshNavigation();
        refreshAccountButton();
        refreshWorkspaceActions();
    });
    connect(&store_, &WorkspaceStore::connectionStatusChanged, this, resolution);
    connect(&store_, &WorkspaceStore::projectConnectionIssueChanged, this, resolution);
    connect(&store_, &WorkspaceStore::availableProjectsChanged, this, [this] { refreshProjectMenu(); });
    connect(&store_, &WorkspaceStore::projectIDChanged, this, [this] { refreshProjectMenu(); });
    connect(&store_, &WorkspaceStore::availableDatabasesChanged, this, [this] { refreshDatabaseControls(); });
    connect(&store_, &WorkspaceStore::databaseIDChanged, this, [this] { refreshDatabaseControls(); });
    connect(&store_, &WorkspaceStore::accountsChanged, this, [this] { refreshAccountButton(); });
    connect(&store_, &WorkspaceStore::selectedAccountIDChanged, this, [this] { refreshAccountButton(); });
    connect(&store_, &WorkspaceStore::isInspectorPresentedChanged, this, [this] { refreshInspectorButton(); });
    // Also announced when a write grant runs out, so the help follows the lock.
    connect(&store_, &WorkspaceStore::protectionChanged, this, [this] { refreshNewDocumentHelp(); });
    connect(&store_, &WorkspaceStore::stagedChangesChanged, this, [this] { refreshReviewButton(); });
    connect(&store_, &WorkspaceStore::selectedDocumentIDsChanged, this, [this] { refreshBulkAction(); });

    // Signals only tell of later changes, so the starting state is read here, after the last
    // control has been added.
    refreshNavigation();
    refreshAccountButton();
    refreshWorkspaceActions();
    refreshInspectorButton();
    refreshNewDocumentHelp();
    refreshReviewButton();
    refreshBulkAction();

    // So the toolbar fits the window with every control shown, the buttons
    // whose titles hold no data show their symbol alone (the title stays
    // their text, tooltip and accessible name).
    for (QToolButton* button : {paletteButton_, inspectorButton_, moreButton_}) {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
}

WorkspaceToolbar* WorkspaceToolbar::of(const QMainWindow& window) {
    // Only direct children count, so a toolbar of the same name deeper inside the window is not
    // taken for the window's own.
    return window.findChild<WorkspaceToolbar*>(QString::fromUtf8(identifier), Qt::FindDirectChildrenOnly);
}

// An empty text is filled in later by a refresh method, as for the project, database, account and
// review buttons.
QToolButton* WorkspaceToolbar::addButton(const char* identifier, const QString& text, const QString& symbol) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromUtf8(identifier));
    button->setText(text);
    // The toolbar's own button style does not reach a QToolButton added as a widget, so each
    // button sets its style itself.
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    ui::setSymbol(button, symbol);
    // addWidget wraps the button in an action, and visibility has to be set on that action:
    // showing or hiding the button itself does not work in a QToolBar.
    controls_.emplace_back(QString::fromUtf8(identifier), addWidget(button));
    return button;
}

// Finds only what was added to the toolbar itself. Items of the "More Actions" menu, such as
// History, have identifiers too but give null here. The refresh methods use the result without a
// check, so an identifier they pass must have been registered in the constructor.
QAction* WorkspaceToolbar::controlAction(const QString& identifier) const {
    for (const auto& [name, action] : controls_) {
        if (name == identifier) return action;
    }
    return nullptr;
}

QStringList WorkspaceToolbar::shownControls() const {
    // In toolbar order, which is the order the controls were added in.
    QStringList shown;
    for (QAction* action : actions()) {
        // This is the action's own flag, so a control counts as shown even while the window is
        // hidden or the control has moved into the toolbar's overflow.
        if (!action->isVisible()) continue;
        // Actions without an entry, such as the spacer or those added by other views, match
        // nothing and are left out.
        for (const auto& [name, control] : controls_) {
            if (control == action) shown << name;
        }
    }
    return shown;
}

void WorkspaceToolbar::refreshNavigation() {
    refreshProjectMenu();
    refreshDatabaseControls();
}

void WorkspaceToolbar::refreshProjectMenu() {
    auto menu = toolbar::projectMenu(store_);
    controlAction(toolbar::id::projectSelector)->setVisible(menu.has_value());
    // An equal model leaves the QMenu alone, so a signal without effect does not rebuild a menu
    // the user has open. Visibility is set before this return and the model is remembered only at
    // the end.
    if (menu == shownProjectMenu_) return;
    if (menu) {
        showName(projectButton_, menu->label, QString::fromUtf8(toolbar::projectHelp), true);
        // showName cuts the new label to the old width; the new label may change the share of each
        // name, so the width is worked out again.
        fitNames();
        setAccessibleNameIfChanged(projectButton_, menu->accessibleName);
        // The pick goes to the store even when it is the current project.
        fillMenu(projectMenu_, *menu, [this](const QString& id) { store_.selectProject(id.toStdString()); });
    } else {
        projectMenu_->clear();
    }
    // Moved last, since label and items are read from it above. An empty value is remembered too,
    // so a menu that comes back later counts as different and is filled again.
    shownProjectMenu_ = std::move(menu);
}

void WorkspaceToolbar::refreshDatabaseControls() {
    auto menu = toolbar::databaseMenu(store_);
    controlAction(toolbar::id::databaseSelector)->setVisible(menu.has_value());
    // No early return here, unlike in refreshProjectMenu: the status below can change while the
    // menu stays the same.
    if (menu != shownDatabaseMenu_) {
        if (menu) {
            showName(databaseButton_, menu->label, {}, true);
            setAccessibleNameIfChanged(databaseButton_, menu->accessibleName);
            fillMenu(databaseMenu_, *menu, [this](const QString& id) { store_.selectDatabase(id.toStdString()); });
        } else {
            databaseMenu_->clear();
        }
        shownDatabaseMenu_ = std::move(menu);
    }

    const auto status = toolbar::databaseStatus(store_);
    // Without a status the label keeps its last text, but its box is hidden, and fitNames skips
    // hidden actions.
    if (status) {
        // The text goes in without doubling: a QLabel that has no buddy draws "&" as it is.
        showName(databaseStatus_, *status, {}, false);
        setAccessibleNameIfChanged(databaseStatus_, *status);
    }
    controlAction(toolbar::id::databaseStatus)->setVisible(status.has_value());
    // One call is enough for both the menu's label and the status set above.
    fitNames();
}

void WorkspaceToolbar::refreshAccountButton() {
    const QString title = toolbar::accountButtonTitle(store_);
    showName(accountButton_, title, {}, true);
    fitNames();
    // Assistive tools get the whole title, even when the button shows it cut.
    setAccessibleNameIfChanged(accountButton_, title);
}

void WorkspaceToolbar::refreshWorkspaceActions() {
    const bool shown = toolbar::showsWorkspaceActions(store_);
    // These five come and go together. The account button is not among them, and the review button
    // is shown by its own title in refreshReviewButton.
    for (const char* identifier : {toolbar::id::runQuery, toolbar::id::newDocument, toolbar::id::commandPalette,
                                   toolbar::id::toggleInspector, toolbar::id::moreActions}) {
        controlAction(QString::fromUtf8(identifier))->setVisible(shown);
    }
    fitNames();
}

// --- Names from data ---------------------------------------------------------------

void WorkspaceToolbar::showName(QWidget* widget, const QString& whole, const QString& help, bool escapeMnemonic) {
    auto found = std::find_if(names_.begin(), names_.end(), [widget](const ShownName& name) { return name.widget == widget; });
    // Each widget has one entry, made at its first call; later calls replace the name and the help
    // but keep the first escapeMnemonic. Entries are not removed, so the widget must live as long
    // as the toolbar.
    if (found == names_.end()) found = names_.insert(names_.end(), ShownName{widget, {}, {}, escapeMnemonic});
    found->whole = whole;
    found->help = help;
    // Uses the width of the last fitting, so callers follow up with fitNames once their names are
    // set.
    applyName(*found);
}

void WorkspaceToolbar::applyName(const ShownName& name) {
    const QString shown = name.widget->fontMetrics().elidedText(name.whole, Qt::ElideRight, nameTextWidth_);
    // Cut first, then escape: the other way round the doubled "&" would count in the width, and
    // the cut could split a pair.
    const QString text = name.escapeMnemonic ? escapedMnemonic(shown) : shown;
    if (auto* button = qobject_cast<QToolButton*>(name.widget)) {
        ui::setTextIfChanged(button, text);
    } else if (auto* label = qobject_cast<QLabel*>(name.widget)) {
        ui::setTextIfChanged(label, text);
    }
    // Compares the cut but unescaped text. With the escaped one, "R&D" would show as "R&&D",
    // differ from the whole name and get a tooltip as if it were cut.
    const QString tip = nameToolTip(name.whole, shown, name.help);
    if (name.widget->toolTip() != tip) name.widget->setToolTip(tip);
}

void WorkspaceToolbar::resizeEvent(QResizeEvent* event) {
    QToolBar::resizeEvent(event);
    fitNames();
}

void WorkspaceToolbar::actionEvent(QActionEvent* event) {
    // The base class goes first, as it puts a new action's widget into the layout, where
    // widgetForAction then finds it.
    QToolBar::actionEvent(event);
    fitNames();
}

void WorkspaceToolbar::fitNames() {
    // The names are still empty while the constructor adds its controls, each of which arrives
    // here through actionEvent. The flag stops a second round from starting while this one sets
    // texts.
    if (fittingNames_ || names_.empty()) return;
    // What the other controls take at their size, and what the named ones
    // take besides their text (symbol, arrow, padding).
    const int spacing = style()->pixelMetric(QStyle::PM_ToolBarItemSpacing, nullptr, this);
    int taken = 0;
    std::vector<int> wholeWidths;
    for (QAction* action : actions()) {
        QWidget* widget = widgetForAction(action);
        // The spacer has no size of its own.
        if (!action->isVisible() || !widget || widget->sizeHint().width() < 0) continue;
        taken += widget->sizeHint().width() + spacing;
        for (const ShownName& name : names_) {
            // The name belongs to this widget itself (a button) or to a label inside it (the
            // status box).
            if (name.widget != widget && !widget->isAncestorOf(name.widget)) continue;
            const QFontMetrics metrics = name.widget->fontMetrics();
            // The size hint includes the text as it stands now, perhaps cut, so that text is taken
            // out again; the width the whole name would need is noted instead. Reading the
            // property works for buttons and labels alike.
            taken -= metrics.horizontalAdvance(name.widget->property("text").toString());
            wholeWidths.push_back(metrics.horizontalAdvance(name.whole) + 1);
        }
    }
    const QMargins margins = contentsMargins();
    // Held back for the overflow button, the item margins and a handle, so the names do not take
    // the last pixels and push controls into the overflow.
    const int reserve = style()->pixelMetric(QStyle::PM_ToolBarExtensionExtent, nullptr, this) +
                        2 * style()->pixelMetric(QStyle::PM_ToolBarItemMargin, nullptr, this) +
                        style()->pixelMetric(QStyle::PM_ToolBarHandleExtent, nullptr, this);
    // Can be negative in a narrow window; the clamp below then gives the minimum width.
    int room = width() - taken - margins.left() - margins.right() - reserve;
    // Names that fit keep their width; the longer ones share what is left.
    std::sort(wholeWidths.begin(), wholeWidths.end());
    int share = nameMaximumWidth;
    // Goes from the shortest name up, asking whether all names left could be as wide as this one.
    // With 400 of room and widths 80, 150 and 300: 80 × 3 = 240 fits and leaves 320, 150 × 2 = 300
    // fits and leaves 170, 300 does not fit, so the share is 170. The first two stay whole and the
    // third is cut. When each name fits, the share stays at the maximum of 260, and a name wider
    // than that is cut even if there is room.
    for (std::size_t index = 0; index < wholeWidths.size(); ++index) {
        const int left = static_cast<int>(wholeWidths.size() - index);
        if (wholeWidths[index] * left <= room) {
            room -= wholeWidths[index];
            continue;
        }
        share = room / left;
        break;
    }
    // The minimum wins over the room: two names of 100 with 90 to share would get 45 each, but are
    // given 60, and the toolbar may then overflow.
    share = std::clamp(share, static_cast<int>(nameMinimumWidth), static_cast<int>(nameMaximumWidth));
    // Nothing to redo: showName has already cut any new name to this same width.
    if (share == nameTextWidth_) return;
    // Set before the loop, because applyName reads it.
    nameTextWidth_ = share;
    fittingNames_ = true;
    for (const ShownName& name : names_) applyName(name);
    fittingNames_ = false;
}

void WorkspaceToolbar::refreshInspectorButton() {
    // Only the accessible name follows the flag; symbol, text and tooltip stay the same in both
    // states.
    setAccessibleNameIfChanged(inspectorButton_, toolbar::inspectorAccessibleName(store_.isInspectorPresented()));
}

void WorkspaceToolbar::refreshNewDocumentHelp() {
    // The help depends on the time as well as on the protection, so the store's clock is passed
    // in. It is worked out only when this method runs, not as time passes.
    const QString help = toolbar::newDocumentHelp(store_.protection(), store_.services().clock());
    if (newDocumentButton_->toolTip() != help) newDocumentButton_->setToolTip(help);
}

void WorkspaceToolbar::refreshReviewButton() {
    const auto title = toolbar::reviewButtonTitle(store_);
    // Without a title the old text stays on the button, which the next line hides.
    if (title) ui::setTextIfChanged(reviewButton_, *title);
    controlAction(toolbar::id::reviewStagedChanges)->setVisible(title.has_value());
}

// Disabled rather than hidden, so the menu keeps the same items whatever is selected.
void WorkspaceToolbar::refreshBulkAction() { bulk_->setEnabled(toolbar::canUpdateOrDeleteSelected(store_)); }

}  // namespace tamrel::app
