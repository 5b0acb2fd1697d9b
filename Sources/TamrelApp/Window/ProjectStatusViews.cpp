/*
 * Builds the two screens that stand in for a workspace without a usable project, and keeps them in
 * step with the store. Each constructor creates its widgets once, connects the store's signals to
 * a refresh method and ends by calling that method, so the first state is shown without waiting
 * for a signal. Refreshing only changes texts, visibility and menu items, and takes its wording
 * and rules from the projectstatus functions. Clicks go the other way: they call the store, and
 * the outcome comes back through its signals. The issue screen remembers the last issue, which its
 * link and project menu also read.
 */
#include "Window/ProjectStatusViews.h"

#include "Store/WorkspaceStore.h"
#include "Widgets/ContentUnavailablePanel.h"
#include "Widgets/Labels.h"
#include "Widgets/SymbolTextLabel.h"
#include "Widgets/Tones.h"
#include "Window/ProjectStatusPresenter.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tamrel::app {

namespace {

// Takes the family from the system's fixed-width font but the size from the base font, so the text
// stays in proportion to its surroundings. A base of 12 points at scale 0.85 gives 10.2 points.
QFont monospaced(const QFont& base, qreal scale) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A font sized in pixels reports a point size of -1, which setPointSizeF would reject, so 10
    // points stand in for it.
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    font.setPointSizeF(size * scale);
    return font;
}

// The issue card: a rounded panel on the window's background.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The colour is read from the palette at each paint, so the card follows a change of
    // appearance without being told.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without this the painter's default pen would draw an outline around the card.
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::AlternateBase));
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
    }
};

}  // namespace

// --- Loading screen --------------------------------------------------------------------

ProjectLoadingView::ProjectLoadingView(WorkspaceStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("project-loading-view"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    loading_ = new QWidget(this);
    loading_->setObjectName(QStringLiteral("project-loading-state"));
    auto* column = new QVBoxLayout(loading_);
    column->setSpacing(12);
    // This stretch and the equal one after the last label share the spare height, which keeps the
    // column centred vertically.
    column->addStretch(1);
    auto* spinner = new QProgressBar(loading_);
    spinner->setObjectName(QStringLiteral("project-loading-indicator"));
    // An empty range makes the bar a busy indicator, as there is no measure of how far the opening
    // has come.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(160, 10);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* title = ui::plainLabel(
        QStringLiteral("Loading Firestore"), loading_,
        {.identifier = QStringLiteral("project-loading-title"), .style = ui::TextStyle::Headline, .wordWrap = true});
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    // Created without text, since refresh() fills it in from the project id.
    line_ = ui::plainLabel(loading_, {.identifier = QStringLiteral("project-loading-detail"),
                                      .style = ui::TextStyle::Callout,
                                      .tone = ui::Tone::Secondary,
                                      .wordWrap = true});
    line_->setAlignment(Qt::AlignCenter);
    column->addWidget(line_);
    column->addStretch(1);
    layout->addWidget(loading_);

    // Shares the layout with the loading column. refresh() shows one and hides the other, and a
    // hidden widget takes no space, so the visible one gets the whole view.
    noProjects_ = new ui::ContentUnavailablePanel(
        QStringLiteral("person.crop.circle.badge.exclamationmark"), projectstatus::noAccessibleProjectsTitle(),
        projectstatus::noAccessibleProjectsDescription(), QStringLiteral("no-accessible-projects"), this);
    QPushButton* manage = noProjects_->addButton(QStringLiteral("Manage Accounts\u2026"),
                                                 QStringLiteral("no-accessible-projects-manage-accounts"));
    // Only raises the store's flag. The presentation coordinator listens for that change and opens
    // the sheet, or lets it wait while another dialog is open.
    connect(manage, &QPushButton::clicked, this, [this] { store_.setIsAccountManagerPresented(true); });
    layout->addWidget(noProjects_);

    connect(&store_, &WorkspaceStore::projectIDChanged, this, &ProjectLoadingView::refresh);
    connect(&store_, &WorkspaceStore::connectionStatusChanged, this, &ProjectLoadingView::refresh);
    connect(&store_, &WorkspaceStore::workspaceModeChanged, this, &ProjectLoadingView::refresh);
    // Has to come after both panels and the detail label exist, because refresh() uses them
    // without checking.
    refresh();
}

void ProjectLoadingView::refresh() {
    // Without any project nothing is being opened, so no spinner is shown.
    const bool noProjects = projectstatus::hasNoAccessibleProjects(store_.workspaceMode(), store_.connectionStatus(),
                                                                   store_.projectConnectionIssue().has_value());
    loading_->setVisible(!noProjects);
    noProjects_->setVisible(noProjects);
    // Updated even while the loading column is hidden, so it is already right when the column is
    // shown again.
    line_->setText(projectstatus::loadingLine(store_.projectID()));
    loading_->setAccessibleName(projectstatus::loadingAccessibleName(store_.projectID()));
}

// --- Connection issue screen -------------------------------------------------------------

ProjectConnectionIssueView::ProjectConnectionIssueView(WorkspaceStore& store, QWidget* parent)
    : QScrollArea(parent), store_(store) {
    setObjectName(QStringLiteral("project-connection-issue"));
    // Lets the content follow the width of the view, so the labels wrap to it and long texts
    // scroll vertically.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* content = new QWidget(this);
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(28, 28, 28, 28);

    auto* card = new Card(content);
    card->setObjectName(QStringLiteral("project-connection-card"));
    card->setMaximumWidth(680);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(16);

    heading_ = new ui::SymbolTextLabel(card);
    heading_->setObjectName(QStringLiteral("project-connection-title"));
    ui::setTextStyle(heading_, ui::TextStyle::Title);
    layout->addWidget(heading_);

    auto* project = new QWidget(card);
    auto* projectLayout = new QVBoxLayout(project);
    projectLayout->setContentsMargins(0, 0, 0, 0);
    projectLayout->setSpacing(4);
    projectName_ = ui::plainLabel(project, {.identifier = QStringLiteral("project-connection-project-name"),
                                            .style = ui::TextStyle::Headline,
                                            .wordWrap = true});
    projectLayout->addWidget(projectName_);
    projectID_ = ui::plainLabel(project, {.identifier = QStringLiteral("project-connection-project-id"),
                                          .tone = ui::Tone::Secondary,
                                          .wordWrap = true,
                                          .selectable = true});
    // The size is worked out from this view's font at construction: 12 points gives 11.4.
    projectID_->setFont(monospaced(font(), 0.95));
    projectID_->setProperty("textStyle", ui::textStyleName(ui::TextStyle::Monospaced));
    projectLayout->addWidget(projectID_);
    layout->addWidget(project);

    summary_ = ui::plainLabel(card, {.identifier = QStringLiteral("project-connection-summary"),
                                     .tone = ui::Tone::Secondary,
                                     .wordWrap = true,
                                     .selectable = true});
    layout->addWidget(summary_);

    // The text never changes with the issue. refreshIssue() only decides whether it is visible.
    apiNote_ = ui::plainLabel(projectstatus::apiNote(), card,
                              {.identifier = QStringLiteral("project-connection-api-note"),
                               .style = ui::TextStyle::Callout,
                               .tone = ui::Tone::Secondary,
                               .wordWrap = true});
    layout->addWidget(apiNote_);
    apiLink_ = new QPushButton(QStringLiteral("Open Firestore API settings"), card);
    apiLink_->setObjectName(QStringLiteral("open-firestore-api-settings"));
    apiLink_->setFlat(true);
    apiLink_->setAutoDefault(false);
    apiLink_->setCursor(Qt::PointingHandCursor);
    ui::setStyleSheetFollowingPalette(apiLink_,
                                      QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    ui::setTone(apiLink_, ui::Tone::Accent);
    // Keeps the button no wider than its text, so the empty space to its right in the card does
    // not act as a link.
    apiLink_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    layout->addWidget(apiLink_);
    // The address is worked out at the click from the issue then held, so this one connection
    // serves every later issue. Without an issue or an address the click does nothing.
    connect(apiLink_, &QPushButton::clicked, this, [this] {
        if (!issue_) return;
        const auto address = issue_->firestoreAPIURL();
        if (!address) return;
        const QUrl url(QString::fromStdString(*address));
        // Only secure web addresses go to the browser.
        if (url.scheme() == QLatin1String("https")) QDesktopServices::openUrl(url);
    });

    auto* actions = new QWidget(card);
    auto* actionLayout = new QHBoxLayout(actions);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    actionLayout->setSpacing(10);
    retry_ = new QPushButton(QStringLiteral("Retry"), actions);
    retry_->setObjectName(QStringLiteral("retry-project-connection"));
    retry_->setAutoDefault(false);
    retry_->setDefault(true);
    actionLayout->addWidget(retry_);
    connect(retry_, &QPushButton::clicked, this, [this] {
        // The store replaces the issue as the new attempt goes.
        [[maybe_unused]] auto running = store_.retryProjectConnection();
    });

    chooseProject_ = new QToolButton(actions);
    chooseProject_->setObjectName(QStringLiteral("choose-project"));
    chooseProject_->setText(QStringLiteral("Choose another project"));
    // The button has no action of its own, so a press anywhere on it opens the menu.
    chooseProject_->setPopupMode(QToolButton::InstantPopup);
    chooseProject_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The button is made the parent because setMenu() does not take ownership of the menu.
    projectMenu_ = new QMenu(chooseProject_);
    projectMenu_->setObjectName(QStringLiteral("choose-project-menu"));
    chooseProject_->setMenu(projectMenu_);
    actionLayout->addWidget(chooseProject_);
    // Connected to the menu rather than to its actions, which refreshProjectMenu() throws away and
    // creates anew. The project id travels in the action's data, as the label also holds the name
    // and has its ampersands doubled.
    connect(projectMenu_, &QMenu::triggered, this, [this](QAction* action) {
        [[maybe_unused]] auto running = store_.selectProject(action->data().toString().toStdString());
    });

    manageAccounts_ = new QPushButton(QStringLiteral("Manage Accounts\u2026"), actions);
    manageAccounts_->setObjectName(QStringLiteral("project-connection-manage-accounts"));
    manageAccounts_->setAutoDefault(false);
    actionLayout->addWidget(manageAccounts_);
    connect(manageAccounts_, &QPushButton::clicked, this, [this] { store_.setIsAccountManagerPresented(true); });
    actionLayout->addStretch(1);
    layout->addWidget(actions);

    detailsToggle_ = new QToolButton(card);
    detailsToggle_->setObjectName(QStringLiteral("project-connection-technical-details-toggle"));
    detailsToggle_->setText(QStringLiteral("Technical details"));
    detailsToggle_->setCheckable(true);
    detailsToggle_->setAutoRaise(true);
    // The arrow set by setTechnicalDetailsShown() is drawn in the icon's place, so a text-only
    // style would hide it.
    detailsToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(detailsToggle_);
    details_ = ui::plainLabel(card, {.identifier = QStringLiteral("project-connection-technical-details"),
                                     .tone = ui::Tone::Secondary,
                                     .wordWrap = true,
                                     .selectable = true});
    details_->setFont(monospaced(font(), 0.85));
    details_->setProperty("textStyle", ui::textStyleName(ui::TextStyle::Monospaced));
    details_->setContentsMargins(0, 6, 0, 0);
    layout->addWidget(details_);
    // Connected before the first call of setTechnicalDetailsShown() below, which blocks the signal
    // itself when it has to change the button.
    connect(detailsToggle_, &QToolButton::toggled, this, &ProjectConnectionIssueView::setTechnicalDetailsShown);

    // The card grows to 680 points; the rest of the width stays empty.
    auto* row = new QHBoxLayout;
    // In a view 1000 wide the margins leave 944, of which the card takes 680 and the stretch the
    // other 264. A narrower view gives the card all the width.
    row->addWidget(card, 1);
    row->addStretch(0);
    outer->addLayout(row);
    // Takes the spare height below the card, which keeps it at the top.
    outer->addStretch(1);
    // Called once the content has its layout, as QScrollArea requires. The scroll area owns the
    // content from here on.
    setWidget(content);

    connect(&store_, &WorkspaceStore::projectConnectionIssueChanged, this, &ProjectConnectionIssueView::refreshIssue);
    connect(&store_, &WorkspaceStore::availableProjectsChanged, this, &ProjectConnectionIssueView::refreshProjectMenu);
    // The button starts unchecked but the label would start visible, so this call brings the two
    // into line and sets the first arrow.
    setTechnicalDetailsShown(false);
    refreshIssue();
}

// Runs at construction and whenever the store's issue changes, and rewrites every part that
// depends on the issue, so nothing of an earlier one is left behind.
void ProjectConnectionIssueView::refreshIssue() {
    // While the store clears the issue for a new attempt the window replaces
    // this screen; until then it keeps showing the last issue.
    if (const auto& current = store_.projectConnectionIssue()) issue_ = current;
    // No issue has been seen yet, so there is nothing to fill the labels with.
    if (!issue_) return;
    heading_->setText(projectstatus::issueTitle(issue_->kind));
    heading_->setSymbol(projectstatus::issueSymbol(issue_->kind));
    projectName_->setText(QString::fromStdString(issue_->projectName));
    projectID_->setText(QString::fromStdString(issue_->projectID));
    summary_->setText(QString::fromStdString(issue_->summary));
    details_->setText(QString::fromStdString(issue_->technicalDetails));
    // A disabled API shows the note, and the link if there is an address, but not Manage Accounts.
    // An expired session shows Manage Accounts alone, and a network failure none of the three.
    const auto offered = projectstatus::remedies(*issue_);
    apiNote_->setVisible(offered.apiNote);
    apiLink_->setVisible(offered.apiSettingsLink);
    manageAccounts_->setVisible(offered.manageAccounts);
    // The menu leaves out the failing project, so a change of issue alters its items even when the
    // list of projects stays the same.
    refreshProjectMenu();
}

void ProjectConnectionIssueView::refreshProjectMenu() {
    // Also deletes the old actions, which belong to the menu, so no pointer to one may be kept
    // across a refresh.
    projectMenu_->clear();
    // The list of projects can change before any issue is known. The empty id then keeps every
    // project that has an id in the menu.
    const auto items = projectstatus::projectMenuItems(store_.availableProjects(), issue_ ? issue_->projectID : "");
    for (const auto& item : items) {
        QAction* action = projectMenu_->addAction(projectstatus::escapedMnemonics(item.label));
        // The id is stored as it is, since it goes back to the store when the item is chosen.
        action->setData(QString::fromStdString(item.projectID));
    }
    // If the failing project is the only one available, the list is empty and the button is
    // disabled instead of opening an empty menu.
    chooseProject_->setEnabled(!items.empty());
}

// Called by the button's toggled signal, when the checked state already matches, and directly by
// the constructor. Both paths set the arrow and the label together.
void ProjectConnectionIssueView::setTechnicalDetailsShown(bool shown) {
    if (detailsToggle_->isChecked() != shown) {
        // Without the blocker, setChecked() would emit toggled and call this method again from
        // within itself.
        const QSignalBlocker blocker(detailsToggle_);
        detailsToggle_->setChecked(shown);
    }
    detailsToggle_->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
    // A hidden label takes no space in the layout, so the card shrinks when the details are
    // closed.
    details_->setVisible(shown);
}

}  // namespace tamrel::app
