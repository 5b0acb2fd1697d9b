/*
 * Shows the welcome tour as a dialog that keeps no step of its own to act on: buttons and
 * shortcuts call the store, the store signals onboardingStepChanged, and stepChanged() has
 * refresh() redraw the page from the store's step. The functions of the onboarding namespace turn
 * a step into its texts, progress and button states without touching a widget. The constructor has
 * to create the widgets before it first calls refresh(), which uses them unchecked. Closing is
 * left to the store, so the dialog ignores its own dismissals. A new heading is announced to
 * assistive technology only while the dialog is visible; showEvent() announces the first one.
 */
#include "Sheets/OnboardingView.h"

#include "Store/WorkspaceStore.h"
#include "Widgets/Labels.h"
#include "Widgets/Motion.h"
#include "Widgets/SheetButtons.h"
#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace tamrel::app {

// --- Presenter ---------------------------------------------------------------------

const onboarding::Page& onboarding::page(OnboardingStep step) {
    // The pages are function-local statics, built at the first call and kept until the program
    // ends, so callers may hold the returned reference.
    static const Page browse{
        "tablecells", "See Firestore clearly",
        "Browse projects, databases and collections in a native table. Inspect exact Firestore types in Fields or "
        "JSON without sending document contents to Tamrel.",
        {QStringLiteral("Columns follow the fields in your data"), QStringLiteral("Sort directly from a column heading"),
         QStringLiteral("Explore a local demo without an account")}};
    static const Page safe{
        "checklist.checked", "Change data with a safety net",
        "Tamrel is read-only by default. Creates, edits and deletes become drafts so you can review the exact target "
        "and field-level differences before anything reaches Firebase.",
        {QStringLiteral("Draft first"), QStringLiteral("Review every pending change"),
         QStringLiteral("Apply only after explicit confirmation")}};
    static const Page identity{"person.badge.key", "Use the right credential",
                               "Connect Google for everyday Firebase work.",
                               {QStringLiteral("Tokens and keys stay in your desktop keyring")}};
    switch (step) {
        case OnboardingStep::browseFirestore: return browse;
        case OnboardingStep::safeChanges: return safe;
        // Leaves the switch for the return below it, so the function returns a page for any value
        // of step.
        case OnboardingStep::accountIdentity: break;
    }
    return identity;
}

QString onboarding::counterText(OnboardingStep step) {
    // Both numbers follow the list of steps, so a step added there changes the total here and the
    // bar's maximum together.
    return QStringLiteral("%1 of %2").arg(number(step)).arg(allOnboardingSteps.size());
}

QString onboarding::counterAccessibleText(OnboardingStep step) { return QStringLiteral("Step ") + counterText(step); }

// The same number as the counter shows, so text and bar agree: at "1 of 3" the bar stands at 1 of
// 3, a third full, and on the last page it is full.
int onboarding::progressValue(OnboardingStep step) { return number(step); }

int onboarding::progressMaximum() { return static_cast<int>(allOnboardingSteps.size()); }

// Compares with the front of the step list and not with a named step, so a changed order of the
// steps needs no change here.
bool onboarding::backEnabled(OnboardingStep step) { return step != allOnboardingSteps.front(); }

bool onboarding::showsFinishingChoices(OnboardingStep step) { return step == allOnboardingSteps.back(); }

// --- View ----------------------------------------------------------------------------

namespace {

constexpr int kRowSpacing = 8;
// Both widths must fit the page: the sheet is 760 wide and the page's margins take 24 on each
// side, which leaves 712.
constexpr int kMessageWidth = 630;
constexpr int kPointsWidth = 650;
constexpr int kPointSpacing = 12;
constexpr int kMarkSize = 14;
constexpr int kMarkSpacing = 6;

using ui::sheetButton;

}  // namespace

// shownStep_ already holds the current step here, so the first refresh() finds no change of step
// and builds the points only because their row is still empty.
OnboardingView::OnboardingView(WorkspaceStore& store, QWidget* parent)
    : QDialog(parent), store_(store), shownStep_(store.onboardingStep()) {
    setObjectName(QStringLiteral("onboarding"));
    setWindowTitle(QStringLiteral("Welcome Tour"));
    setFixedSize(fixedSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header: the tour's name, the counter and Skip.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 16, 24, 16);
    // Nested rows would take the sheet's zero spacing.
    header->setSpacing(kRowSpacing);
    auto* name = ui::plainLabel(QStringLiteral("Welcome to Tamrel"), this, {.style = ui::TextStyle::Headline});
    header->addWidget(name);
    header->addStretch(1);
    counter_ = ui::plainLabel(this, {.identifier = QStringLiteral("onboarding-step-counter"),
                                     .style = ui::TextStyle::Callout,
                                     .tone = ui::Tone::Secondary});
    header->addWidget(counter_);
    auto* skip = sheetButton(QStringLiteral("Skip"), QStringLiteral("onboarding-skip"), this);
    skip->setFlat(true);
    // Only tells the store, as the other buttons do; nothing in this handler hides the dialog.
    connect(skip, &QPushButton::clicked, this, [this] { store_.skipOnboarding(); });
    header->addWidget(skip);
    layout->addLayout(header);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("onboarding-progress"));
    progress_->setRange(0, onboarding::progressMaximum());
    progress_->setTextVisible(false);
    progress_->setFixedHeight(4);
    // The counter already tells the position.
    progress_->setAccessibleName(QString());
    progress_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(progress_);

    // The page.
    auto* pageArea = new QWidget(this);
    pageArea->setObjectName(QStringLiteral("onboarding-page"));
    auto* page = new QVBoxLayout(pageArea);
    page->setContentsMargins(24, 24, 24, 24);
    page->setSpacing(20);
    // This stretch and the equal one after the points share the spare height, which keeps the
    // page's content centred vertically.
    page->addStretch(1);
    icon_ = ui::plainLabel(pageArea, {.identifier = QStringLiteral("onboarding-icon"), .tone = ui::Tone::Accent});
    icon_->setAlignment(Qt::AlignCenter);
    page->addWidget(icon_, 0, Qt::AlignHCenter);
    heading_ = ui::plainLabel(
        pageArea,
        {.identifier = QStringLiteral("onboarding-heading"), .style = ui::TextStyle::Title, .wordWrap = true});
    heading_->setAlignment(Qt::AlignCenter);
    QFont headingFont = heading_->font();
    // Scales the size the label already has, so the heading keeps its proportion to the text style
    // instead of having a fixed size.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.35);
    headingFont.setBold(true);
    heading_->setFont(headingFont);
    page->addWidget(heading_);
    message_ = ui::plainLabel(
        pageArea, {.identifier = QStringLiteral("onboarding-message"), .tone = ui::Tone::Secondary, .wordWrap = true});
    message_->setAlignment(Qt::AlignCenter);
    // The page is wider than the message: it takes its full width and the
    // height its lines need, so it is never cut.
    message_->setFixedWidth(kMessageWidth);
    QFont messageFont = message_->font();
    messageFont.setPointSizeF(messageFont.pointSizeF() * 1.15);
    message_->setFont(messageFont);
    page->addWidget(message_, 0, Qt::AlignHCenter);
    points_ = new QWidget(pageArea);
    points_->setObjectName(QStringLiteral("onboarding-points"));
    // The column widths in refresh() are computed from this same constant and from the spacing set
    // below; change them together or the texts no longer fit the row.
    points_->setFixedWidth(kPointsWidth);
    pointsLayout_ = new QHBoxLayout(points_);
    pointsLayout_->setContentsMargins(0, 0, 0, 0);
    pointsLayout_->setSpacing(kPointSpacing);
    page->addWidget(points_, 0, Qt::AlignHCenter);
    page->addStretch(1);
    // The only stretch in the outer layout: the page takes the height that the header, bar,
    // divider and navigation leave.
    layout->addWidget(pageArea, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    layout->addWidget(divider);

    // Navigation.
    auto* navigation = new QHBoxLayout;
    navigation->setContentsMargins(20, 20, 20, 20);
    navigation->setSpacing(kRowSpacing);
    back_ = sheetButton(QStringLiteral("Back"), QStringLiteral("onboarding-back"), this);
    back_->setToolTip(QStringLiteral("Back (Ctrl+Left)"));
    connect(back_, &QPushButton::clicked, this, &OnboardingView::goBack);
    navigation->addWidget(back_);
    navigation->addStretch(1);
    demo_ = sheetButton(QStringLiteral("Explore sample data"), QStringLiteral("onboarding-demo"), this);
    connect(demo_, &QPushButton::clicked, this, [this] { store_.finishOnboardingAndExploreDemo(); });
    navigation->addWidget(demo_);
    connect_ = sheetButton(QStringLiteral("Connect Firebase"), QStringLiteral("onboarding-connect"), this);
    connect(connect_, &QPushButton::clicked, this, [this] { store_.finishOnboardingAndConnect(); });
    navigation->addWidget(connect_);
    continue_ = sheetButton(QStringLiteral("Continue"), QStringLiteral("onboarding-continue"), this);
    // Return presses Continue wherever the focus is: no other button of the
    // sheet is auto-default.
    continue_->setDefault(true);
    connect(continue_, &QPushButton::clicked, this, [this] { store_.onboardingContinue(); });
    navigation->addWidget(continue_);
    layout->addLayout(navigation);

    // The platform's own Back keys and Ctrl+Left both lead to goBack(), so they obey the same
    // first-page rule as the button.
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::Back), QKeySequence(Qt::CTRL | Qt::Key_Left)}) {
        // A platform may bind no key to the standard Back action, which gives an empty sequence
        // and needs no shortcut.
        if (keys.isEmpty()) continue;
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &OnboardingView::goBack);
    }

    connect(&store_, &WorkspaceStore::onboardingStepChanged, this, &OnboardingView::stepChanged);
    // Fills the widgets before the dialog is first shown. It calls refresh() and not
    // stepChanged(), as there is nothing to announce yet.
    refresh();
}

// QDialog routes Escape here. Calling the base version would hide the tour without the store
// knowing of it.
void OnboardingView::reject() {}

void OnboardingView::closeEvent(QCloseEvent* event) {
    // The window's close button is a dismissal too; the store's flag closes
    // the sheet through done().
    event->ignore();
}

void OnboardingView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Whatever had the focus, Return goes to Continue.
    continue_->setFocus(Qt::OtherFocusReason);
    announceHeading();
}

void OnboardingView::goBack() {
    // The shortcuts are separate from the button and still fire while it is disabled, so its state
    // is checked here to keep them from going back from the first page.
    if (!back_->isEnabled()) return;
    store_.onboardingBack();
}

void OnboardingView::stepChanged() {
    refresh();
    // A hidden dialog has nothing to announce; showEvent() announces the step that is current when
    // it appears.
    if (!isVisible()) return;
    if (ui::reduceMotion()) {
        announceHeading();
    } else {
        // Waits for the next turn of the event loop. With this dialog as the context object, the
        // call is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, this, &OnboardingView::announceHeading);
    }
}

void OnboardingView::announceHeading() {
    // Reads the step when it runs, not when it was scheduled, so after two quick changes both
    // pending calls record the latest step.
    announcedStep_ = store_.onboardingStep();
    // Sends a focus event for the heading without moving the keyboard focus, so Return still
    // reaches Continue. The event can live on the stack because it is delivered before the call
    // returns.
    QAccessibleEvent focus(heading_, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

// Brings every step-dependent widget in line with the store. It can be repeated for the same step:
// the counter, icon and points are then left as they are.
void OnboardingView::refresh() {
    const OnboardingStep step = store_.onboardingStep();
    const onboarding::Page& content = onboarding::page(step);

    if (counter_->text() != onboarding::counterText(step)) counter_->setText(onboarding::counterText(step));
    counter_->setAccessibleName(onboarding::counterAccessibleText(step));
    progress_->setValue(onboarding::progressValue(step));

    // The label's "symbol" property tells which symbol it shows; an equal name skips setting it
    // again.
    if (icon_->property("symbol").toString() != QString::fromUtf8(content.symbol)) {
        ui::setSymbol(icon_, QString::fromUtf8(content.symbol), 54);
    }
    heading_->setText(QString::fromUtf8(content.title));
    heading_->setAccessibleName(QString::fromUtf8(content.title));
    message_->setText(QString::fromUtf8(content.message));
    // Must follow setText(), as the height is worked out from the current text and font when
    // wrapped at the fixed width.
    message_->setMinimumHeight(message_->heightForWidth(kMessageWidth));

    // The points are rebuilt only for another step, or at the first call, when the row is empty.
    if (shownStep_ != step || pointsLayout_->count() == 0) {
        shownStep_ = step;
        // takeAt() hands over the layout item but not the widget in it, so each is freed
        // separately. deleteLater() leaves the widget alive until control is back in the event
        // loop.
        while (QLayoutItem* item = pointsLayout_->takeAt(0)) {
            if (QWidget* widget = item->widget()) widget->deleteLater();
            delete item;
        }
        for (const QString& point : content.points) {
            auto* item = new QWidget(points_);
            item->setObjectName(QStringLiteral("onboarding-point"));
            item->setAccessibleName(point);
            auto* row = new QHBoxLayout(item);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(kMarkSpacing);
            auto* mark = ui::plainLabel(item);
            ui::setSymbol(mark, QStringLiteral("checkmark.circle.fill"), kMarkSize);
            row->addWidget(mark, 0, Qt::AlignTop);
            auto* text = ui::plainLabel(point, item,
                                        {.identifier = QStringLiteral("onboarding-point-text"),
                                         .style = ui::TextStyle::Callout,
                                         .tone = ui::Tone::Secondary,
                                         .wordWrap = true});
            text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
            // Equal columns; each text wraps within its own.
            const int columns = static_cast<int>(content.points.size());
            // With three points: (650 - 12 * 2) / 3 = 208 per column, and 208 - 14 - 6 = 188 for
            // the text beside its mark. A single point gets 650 and 630. There is no division by
            // zero, as the loop runs only when there are points.
            const int columnWidth = (kPointsWidth - kPointSpacing * (columns - 1)) / columns;
            const int textWidth = columnWidth - kMarkSize - kMarkSpacing;
            text->setFixedWidth(textWidth);
            // Reserves the height of the wrapped lines at that width, so a long point is not cut.
            text->setMinimumHeight(text->heightForWidth(textWidth));
            row->addWidget(text, 1);
            pointsLayout_->addWidget(item, 1, Qt::AlignTop);
        }
    }

    back_->setEnabled(onboarding::backEnabled(step));
    const bool finishing = onboarding::showsFinishingChoices(step);
    // The two finishing choices appear beside Continue, which stays visible on every page.
    demo_->setVisible(finishing);
    connect_->setVisible(finishing);
}

}  // namespace tamrel::app
