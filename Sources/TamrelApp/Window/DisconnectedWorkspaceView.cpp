/*
 * Builds the welcome screen in code and draws its cards as custom buttons. A static table supplies
 * the texts and action of each card; the screen makes one button per entry and passes its click to
 * perform, which calls the store. The cards lay out their labels as children but paint their own
 * frame and decide themselves where a click counts. Showing and hiding the screen also moves the
 * window's title to and fro.
 */
#include "Window/DisconnectedWorkspaceView.h"

#include "Store/WorkspaceStore.h"
#include "Widgets/Labels.h"
#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

#include <algorithm>

namespace tamrel::app {

const std::vector<welcome::Card>& welcome::cards() {
    // Made on the first call and kept until the program ends, so the returned reference stays
    // good. The texts are UTF-8 literals, hence the fromUtf8 calls wherever they are read.
    static const std::vector<Card> table = {
        {"Connect Firebase", "Use Google or a service account", "person.crop.circle.badge.plus", "Connect Firebase",
         "Opens account setup for Google or a service account", "connect-firebase-primary", CardAction::connect},
        {"Explore sample data", "10 local documents \u00b7 no account needed", "sparkles", "Explore sample data",
         "Opens 10 local sample documents without connecting an account", "start-demo", CardAction::demo},
    };
    return table;
}

namespace {

// The card's texts do not take clicks: the whole card is the button.
void passClicksThrough(QWidget* widget) { widget->setAttribute(Qt::WA_TransparentForMouseEvents); }

}  // namespace

// --- Card ------------------------------------------------------------------------------

WelcomeActionCard::WelcomeActionCard(const welcome::Card& card, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QString::fromUtf8(card.identifier));
    // The button's own text is not painted by paintEvent; the title seen on the card is the label
    // added below.
    setText(QString::fromUtf8(card.title));
    setAccessibleName(QString::fromUtf8(card.accessibleLabel));
    setAccessibleDescription(QString::fromUtf8(card.accessibleHint));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(10);
    auto* symbol =
        ui::plainLabel(this, {.identifier = QStringLiteral("welcome-card-symbol"), .tone = ui::Tone::Accent});
    ui::setSymbol(symbol, QString::fromUtf8(card.symbol), 24);
    auto* title =
        ui::plainLabel(QString::fromUtf8(card.title), this,
                       {.identifier = QStringLiteral("welcome-card-title"), .style = ui::TextStyle::Headline});
    auto* detail = ui::plainLabel(QString::fromUtf8(card.detail), this,
                                  {.identifier = QStringLiteral("welcome-card-detail"),
                                   .style = ui::TextStyle::Caption,
                                   .tone = ui::Tone::Secondary,
                                   .wordWrap = true});
    // All three labels share one fixed width, so the detail wraps at 210 pixels and its height
    // follows from that. AlignLeading puts the text on the right in a right-to-left layout.
    for (QLabel* label : {symbol, title, detail}) {
        label->setFixedWidth(contentWidth);
        label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        passClicksThrough(label);
        layout->addWidget(label);
    }
    setFixedWidth(cardWidth);
}

// The width is 210 + 2 * 16 = 242 whatever the texts are; the height comes from the layout. With
// the fixed size policy this hint is the size a parent layout gives the card.
QSize WelcomeActionCard::sizeHint() const {
    return {cardWidth, layout() ? layout()->sizeHint().height() : 2 * margin};
}

namespace {

constexpr qreal kCornerRadius = 12;
constexpr int kNoteWidth = 460;
constexpr int kLockSize = 12;

// Shared by hitButton and paintEvent, so the area that takes clicks keeps the rounded shape that
// is drawn. A change of the radius reaches both.
QPainterPath outline(const QRectF& bounds) {
    QPainterPath path;
    path.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
    return path;
}

}  // namespace

bool WelcomeActionCard::hitButton(const QPoint& position) const {
    // The half pixel moves the test to the pixel's centre. The corner pixel (0, 0) is tested at
    // (0.5, 0.5), about 16 from the arc's centre at (12, 12) and so outside the radius of 12: a
    // click there does not press the card.
    return outline(QRectF(rect())).contains(QPointF(position) + QPointF(0.5, 0.5));
}

void WelcomeActionCard::keyPressEvent(QKeyEvent* event) {
    // Enter on the number pad arrives with KeypadModifier set, so that one is masked out; with
    // Ctrl, Shift or Alt held the key goes on to the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        // A held key presses the card once. Its repeats are still accepted, so they do not travel
        // on to a parent widget.
        if (!event->isAutoRepeat()) click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void WelcomeActionCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A one-pixel stroke is centred on its path: half a pixel in from the edge it covers exactly
    // the outermost row of pixels instead of being smeared over two or cut off.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = palette().color(QPalette::Base);
    // Pressed is tested before hovered, since the pointer is usually over a card that is held
    // down.
    if (isDown()) fill = palette().color(QPalette::Midlight);
    else if (underMouse()) fill = fill.darker(103);
    painter.setBrush(fill);
    QColor stroke = palette().color(hasFocus() ? QPalette::Highlight : QPalette::Mid);
    painter.setPen(QPen(stroke, hasFocus() ? 2 : 1));
    painter.drawPath(outline(frame));
}

// --- Screen ------------------------------------------------------------------------------

DisconnectedWorkspaceView::DisconnectedWorkspaceView(WorkspaceStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("welcome-screen"));
    setAccessibleName(QString::fromUtf8(welcome::windowTitle));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(28, 28, 28, 28);
    root->setSpacing(22);
    // This stretch and the equal one added last share the spare height, which keeps the content
    // centred vertically.
    root->addStretch(1);

    // Header.
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    auto* symbol = ui::plainLabel(this, {.identifier = QStringLiteral("welcome-symbol"), .tone = ui::Tone::Secondary});
    ui::setSymbol(symbol, QStringLiteral("externaldrive.connected.to.line.below"), 38);
    symbol->setAlignment(Qt::AlignCenter);
    header->addWidget(symbol);
    auto* title = ui::plainLabel(QStringLiteral("Connect Tamrel to Firebase"), this,
                                 {.identifier = QStringLiteral("disconnected-workspace"),
                                  .style = ui::TextStyle::Title,
                                  .weight = QFont::DemiBold});
    title->setAlignment(Qt::AlignCenter);
    header->addWidget(title);
    auto* explanation = ui::plainLabel(
        QStringLiteral("Browse projects, inspect documents, and stage safe changes after connecting a Google or "
                       "service account."),
        this, {.identifier = QStringLiteral("welcome-explanation"), .tone = ui::Tone::Secondary, .wordWrap = true});
    explanation->setAlignment(Qt::AlignCenter);
    header->addWidget(explanation);
    root->addLayout(header);

    // The two cards, then the demo note.
    auto* choices = new QVBoxLayout;
    choices->setSpacing(12);
    auto* cardRow = new QHBoxLayout;
    cardRow->setSpacing(14);
    cardRow->addStretch(1);
    for (const welcome::Card& card : welcome::cards()) {
        auto* button = new WelcomeActionCard(card, this);
        // The action is captured by value, so the slot does not depend on the loop's reference;
        // `this` as context ends the connection with the screen.
        connect(button, &QAbstractButton::clicked, this, [this, action = card.action] { perform(action); });
        cardRow->addWidget(button, 0, Qt::AlignVCenter);
    }
    cardRow->addStretch(1);
    choices->addLayout(cardRow);

    auto* note = new QWidget(this);
    note->setObjectName(QStringLiteral("demo-local-disclosure"));
    note->setAccessibleName(QString::fromUtf8(welcome::demoNote));
    note->setMaximumWidth(kNoteWidth);
    auto* noteLayout = new QHBoxLayout(note);
    noteLayout->setContentsMargins(0, 0, 0, 0);
    noteLayout->setSpacing(6);
    noteLayout->addStretch(1);
    auto* lock = ui::plainLabel(note, {.tone = ui::Tone::Secondary});
    ui::setSymbol(lock, QStringLiteral("lock.shield"), kLockSize);
    noteLayout->addWidget(lock, 0, Qt::AlignTop);
    auto* noteText = ui::plainLabel(QString::fromUtf8(welcome::demoNote), note,
                                    {.identifier = QStringLiteral("demo-local-disclosure-text"),
                                     .style = ui::TextStyle::Caption,
                                     .tone = ui::Tone::Secondary,
                                     .wordWrap = true});
    noteText->setAlignment(Qt::AlignCenter);
    // One line when it fits within the note's 460 points, else wrapped
    // within them, never cut.
    const int available = kNoteWidth - kLockSize - noteLayout->spacing();
    // Of the 460 pixels, 460 - 12 - 6 = 442 are left beside the lock and its gap. A text 300 wide
    // gets 302 and stays on one line; one 500 wide gets 442 and wraps.
    const int natural = noteText->fontMetrics().horizontalAdvance(noteText->text()) + 2;
    const int textWidth = std::min(available, natural);
    noteText->setFixedWidth(textWidth);
    // The height is taken for the width just fixed, so the order matters: a wrapped text needs
    // room for all its lines, which the layout may otherwise squeeze.
    noteText->setMinimumHeight(noteText->heightForWidth(textWidth));
    noteLayout->addWidget(noteText, 1);
    noteLayout->addStretch(1);
    choices->addWidget(note, 0, Qt::AlignHCenter);
    root->addLayout(choices);
    root->addStretch(1);
}

void DisconnectedWorkspaceView::perform(welcome::CardAction action) {
    // There is no default case, so a compiler that checks switches over enums can point here when
    // an action is added.
    switch (action) {
        case welcome::CardAction::connect: store_.setIsAccountManagerPresented(true); return;
        case welcome::CardAction::demo: store_.startDemo(); return;
    }
}

// The title is set on each showing rather than in the constructor, where the screen may not yet be
// in its final window.
void DisconnectedWorkspaceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    window()->setWindowTitle(QString::fromUtf8(welcome::windowTitle));
}

// isHidden is true only for a widget hidden itself, so closing or minimising the window leaves the
// title alone. A title that somebody else has set meanwhile is kept too, as only the welcome title
// is replaced.
void DisconnectedWorkspaceView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hidden itself (the window replaced the screen), not with its window.
    if (isHidden() && window() != this && window()->windowTitle() == QString::fromUtf8(welcome::windowTitle)) {
        window()->setWindowTitle(QString::fromUtf8(welcome::workspaceWindowTitle));
    }
}

}  // namespace tamrel::app
