#include "Window/WorkspaceContextBar.h"

#include "Store/WorkspaceStore.h"
#include "Widgets/DataText.h"
#include "Widgets/Dividers.h"
#include "Widgets/Labels.h"
#include "Widgets/SymbolTextLabel.h"
#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"
#include "Window/ProjectStatusPresenter.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>

namespace tamrel::app {

namespace {

// A crumb's name is cut with "…" beyond this width (the whole of it in the
// tooltip), so one long collection ID cannot take the bar; in a narrow bar
// the names give way further.
constexpr int crumbMaximumWidth = 240;

// A one-line note that gives way to the crumbs: it asks for no width of its
// own, takes what the bar has left up to its whole text, and draws its text
// elided to the width it gets, while text() stays whole.
class ElidingNote : public QLabel {
public:
    ElidingNote(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                              foregroundRole());
    }
};

// The crumbs' row: it asks for the width of the crumbs' whole names and
// gives way down to "…" for each.
class CrumbRow : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {whole_, QWidget::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {least_, QWidget::minimumSizeHint().height()}; }
    void setWidths(int whole, int least) {
        if (whole == whole_ && least == least_) return;
        whole_ = whole;
        least_ = least;
        updateGeometry();
    }

private:
    int whole_ = 0;
    int least_ = 0;
};

// The capsule behind the demo badge: orange at 12 % opacity.
class Capsule : public ui::SymbolTextLabel {
public:
    using ui::SymbolTextLabel::SymbolTextLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = ui::toneColor(ui::Tone::Orange, palette());
        fill.setAlphaF(0.12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
        ui::SymbolTextLabel::paintEvent(event);
    }
};

// The bar's own background with a divider along its bottom edge.
void paintBar(QWidget* bar) {
    QPainter painter(bar);
    painter.fillRect(bar->rect(), bar->palette().color(QPalette::Window));
    painter.setPen(bar->palette().color(QPalette::Mid));
    painter.drawLine(bar->rect().bottomLeft(), bar->rect().bottomRight());
}

class BarBackground : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) paintBar(static_cast<QWidget*>(watched));
        return false;
    }
};

}  // namespace

WorkspaceContextBar::WorkspaceContextBar(WorkspaceStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("workspace-context-bar"));
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    installEventFilter(new BarBackground(this));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 1);
    layout->setSpacing(8);

    badge_ = new Capsule(QStringLiteral("sparkles"), contextbar::demoBadgeText(), this);
    badge_->setObjectName(QStringLiteral("demo-badge"));
    badge_->setContentsMargins(8, 4, 8, 4);
    badge_->setToolTip(contextbar::demoBadgeTooltip());
    ui::setTextStyle(badge_, ui::TextStyle::Caption);
    QFont badgeFont = badge_->font();
    badgeFont.setWeight(QFont::DemiBold);
    badge_->setFont(badgeFont);
    ui::setTone(badge_, ui::Tone::Orange);
    badge_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(badge_);

    demoNote_ = new ElidingNote(contextbar::demoNote(), this);
    demoNote_->setToolTip(contextbar::demoNote());
    demoNote_->setObjectName(QStringLiteral("demo-note"));
    demoNote_->setTextFormat(Qt::PlainText);
    ui::setTextStyle(demoNote_, ui::TextStyle::Caption);
    ui::setTone(demoNote_, ui::Tone::Secondary);
    demoNote_->setMaximumWidth(demoNote_->QLabel::sizeHint().width());
    layout->addWidget(demoNote_, 1);

    demoDivider_ = ui::hairline(Qt::Vertical, this);
    demoDivider_->setObjectName(QStringLiteral("demo-divider"));
    demoDivider_->setFixedHeight(18);
    layout->addWidget(demoDivider_);

    // The crumbs give way before the write target does: their names are cut
    // to the width the bar leaves them.
    breadcrumb_ = new CrumbRow(this);
    breadcrumb_->setObjectName(QStringLiteral("collection-breadcrumb"));
    breadcrumb_->installEventFilter(this);
    breadcrumbLayout_ = new QHBoxLayout(breadcrumb_);
    breadcrumbLayout_->setContentsMargins(0, 0, 0, 0);
    breadcrumbLayout_->setSpacing(4);
    layout->addWidget(breadcrumb_);
    // The room left over, once the note is whole.
    layout->addStretch(0);

    spinner_ = new QProgressBar(this);
    spinner_->setObjectName(QStringLiteral("documents-loading-indicator"));
    spinner_->setAccessibleName(QStringLiteral("Loading documents"));
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 8);
    layout->addWidget(spinner_);

    writeTarget_ = new ui::SymbolTextLabel(this);
    writeTarget_->setObjectName(QStringLiteral("workspace-write-target"));
    ui::setTextStyle(writeTarget_, ui::TextStyle::Caption);
    QFont targetFont = writeTarget_->font();
    targetFont.setWeight(QFont::Medium);
    writeTarget_->setFont(targetFont);
    writeTarget_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(writeTarget_);

    connect(&store_, &WorkspaceStore::workspaceModeChanged, this, [this] {
        refreshDemo();
        refreshWriteTarget();
    });
    connect(&store_, &WorkspaceStore::selectedCollectionChanged, this, &WorkspaceContextBar::refreshCrumbs);
    connect(&store_, &WorkspaceStore::isLoadingDocumentsChanged, this, &WorkspaceContextBar::refreshLoading);
    for (auto signal :
         {&WorkspaceStore::protectionChanged, &WorkspaceStore::projectIDChanged, &WorkspaceStore::databaseIDChanged}) {
        connect(&store_, signal, this, &WorkspaceContextBar::refreshWriteTarget);
    }

    refreshDemo();
    refreshCrumbs();
    refreshLoading();
    refreshWriteTarget();
}

void WorkspaceContextBar::refreshDemo() {
    const bool demo = store_.workspaceMode() == WorkspaceMode::demo;
    badge_->setVisible(demo);
    demoNote_->setVisible(demo);
    demoDivider_->setVisible(demo);
}

void WorkspaceContextBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A button with a style sheet does not follow its window's palette, so
    // the crumbs would keep the old appearance's colours: they are made anew
    // under the new palette, once it has reached the bar's children too.
    if (event->type() == QEvent::PaletteChange && crumbsBuilt_ && !crumbsRebuildQueued_) {
        crumbsRebuildQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                crumbsRebuildQueued_ = false;
                crumbsBuilt_ = false;
                refreshCrumbs();
            },
            Qt::QueuedConnection);
    }
}

void WorkspaceContextBar::refreshCrumbs() {
    auto crumbs = contextbar::collectionCrumbs(store_.selectedCollection());
    if (crumbsBuilt_ && crumbs == shownCrumbs_) return;
    crumbsBuilt_ = true;
    shownCrumbs_ = crumbs;
    // A crumb may be the sender of the click that changed the path: it leaves
    // the bar now and is deleted once its signal has returned.
    while (QLayoutItem* item = breadcrumbLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    crumbButtons_.clear();
    if (crumbs.empty()) {
        auto* none =
            ui::plainLabel(contextbar::noCollectionText(), breadcrumb_,
                           {.identifier = QStringLiteral("collection-breadcrumb-empty"), .tone = ui::Tone::Secondary});
        breadcrumbLayout_->addWidget(none);
        breadcrumbLayout_->addStretch(1);
        static_cast<CrumbRow*>(breadcrumb_)->setWidths(none->sizeHint().width(), 0);
        layout()->activate();
        return;
    }
    for (std::size_t index = 0; index < crumbs.size(); ++index) {
        if (index > 0) {
            auto* chevron = new QLabel(breadcrumb_);
            chevron->setObjectName(QStringLiteral("collection-crumb-separator"));
            ui::setSymbol(chevron, QStringLiteral("chevron.right"), 10);
            ui::setTone(chevron, ui::Tone::Secondary);
            // Drawn now: its width counts when the names are fitted.
            chevron->ensurePolished();
            breadcrumbLayout_->addWidget(chevron);
        }
        const bool last = index + 1 == crumbs.size();
        const QString name = ui::shownData(crumbs[index].name);
        auto* crumb = new QPushButton(breadcrumb_);
        crumb->setObjectName(QStringLiteral("collection-crumb"));
        crumb->setProperty("path", QString::fromStdString(crumbs[index].path));
        crumb->setAccessibleName(name);
        crumb->setFlat(true);
        crumb->setAutoDefault(false);
        crumb->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 2px; }"));
        QFont font = crumb->font();
        font.setWeight(last ? QFont::DemiBold : QFont::Normal);
        crumb->setFont(font);
        crumb->setEnabled(!last);
        // The text colour is set on the crumb itself: a button with a style
        // sheet takes the application's palette, not its window's (black on
        // the dark bar). The open collection is not a link, but it is the
        // place the user is at, so it reads as text too, not in the pale
        // colour of a disabled button.
        ui::setTone(crumb, ui::Tone::Primary);
        if (!last) {
            const std::string path = crumbs[index].path;
            connect(crumb, &QPushButton::clicked, this, [this, path] { store_.openCollectionPath(path); });
        }
        breadcrumbLayout_->addWidget(crumb);
        crumbButtons_.push_back(crumb);
    }
    breadcrumbLayout_->addStretch(1);
    fitCrumbs();
    // The bar lays its items out now, so the crumbs are cut to the room they
    // really get (a resize fits them again) before anything is drawn.
    layout()->activate();
}

bool WorkspaceContextBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == breadcrumb_ && event->type() == QEvent::Resize) fitCrumbs();
    return QWidget::eventFilter(watched, event);
}

void WorkspaceContextBar::fitCrumbs() {
    if (crumbButtons_.empty()) return;
    // What the crumbs take besides their names: the chevrons, the spacing
    // and each button's own padding.
    int others = breadcrumbLayout_->spacing() * (2 * static_cast<int>(crumbButtons_.size()) - 2);
    for (QObject* child : breadcrumb_->children()) {
        if (auto* chevron = qobject_cast<QLabel*>(child)) others += chevron->sizeHint().width();
    }
    std::vector<int> whole;
    std::vector<int> padding;
    const QString ellipsis(QChar(0x2026));
    int least = 0;
    for (const QPushButton* crumb : crumbButtons_) {
        const QFontMetrics metrics(crumb->font());
        // Whole pixels, rounded up: a name is cut once it is wider by a part
        // of a pixel.
        const int name = int(std::ceil(QFontMetricsF(crumb->font()).horizontalAdvance(crumb->accessibleName())));
        whole.push_back(std::min(name, crumbMaximumWidth));
        // A button's size hint beyond its text, measured with one letter.
        QStyleOptionButton option;
        option.initFrom(crumb);
        const QSize letter(metrics.horizontalAdvance(QLatin1Char('M')), metrics.height());
        padding.push_back(crumb->style()->sizeFromContents(QStyle::CT_PushButton, &option, letter, crumb).width() -
                          letter.width());
        others += padding.back();
        least = std::max(least, metrics.horizontalAdvance(ellipsis) + metrics.horizontalAdvance(QLatin1Char('M')));
    }
    const auto widths = contextbar::crumbNameWidths(whole, breadcrumb_->width() - others, least);
    int wholeRow = others;
    int leastRow = others;
    for (std::size_t index = 0; index < crumbButtons_.size(); ++index) {
        QPushButton* crumb = crumbButtons_[index];
        const QString name = crumb->accessibleName();
        const QString shown = QFontMetrics(crumb->font()).elidedText(name, Qt::ElideRight, widths[index]);
        ui::setTextIfChanged(crumb, projectstatus::escapedMnemonics(shown));
        // Exactly as wide as its text: a squeezed button would cut its text
        // at both ends.
        crumb->setFixedWidth(widths[index] + padding[index]);
        const QString tip = shown == name ? QString() : ui::plainToolTip(name);
        if (crumb->toolTip() != tip) crumb->setToolTip(tip);
        wholeRow += whole[index];
        leastRow += std::min(whole[index], least);
    }
    static_cast<CrumbRow*>(breadcrumb_)->setWidths(wholeRow, leastRow);
}

void WorkspaceContextBar::refreshLoading() { spinner_->setVisible(store_.isLoadingDocuments()); }

void WorkspaceContextBar::refreshWriteTarget() {
    const auto target = contextbar::writeTarget(store_.workspaceMode(), store_.protection(), store_.services().clock(),
                                                store_.projectID(), store_.databaseID());
    writeTarget_->setText(target.text);
    writeTarget_->setSymbol(target.symbol);
    writeTarget_->setToolTip(target.tooltip);
    if (writeTarget_->property("tone").toString() != ui::toneName(target.tone)) ui::setTone(writeTarget_, target.tone);
    writeTarget_->updateGeometry();
}

}  // namespace tamrel::app
