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

#include <algorithm>

namespace tamrel::app {

namespace {

// The widest share of the bar the crumbs keep before they give way.
constexpr int crumbReserve = 160;
// A crumb's name is cut with "…" beyond this width (the whole of it in the
// tooltip), so one long collection ID cannot take the bar.
constexpr int crumbMaximumWidth = 240;

// A one-line note that gives way to the crumbs: it shrinks to nothing and
// draws its text elided to the width it gets, while text() stays whole.
class ElidingNote : public QLabel {
public:
    using QLabel::QLabel;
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
    layout->addWidget(demoNote_);

    demoDivider_ = ui::hairline(Qt::Vertical, this);
    demoDivider_->setObjectName(QStringLiteral("demo-divider"));
    demoDivider_->setFixedHeight(18);
    layout->addWidget(demoDivider_);

    // The crumbs give way before the write target does.
    breadcrumb_ = new QWidget(this);
    breadcrumb_->setObjectName(QStringLiteral("collection-breadcrumb"));
    breadcrumb_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    breadcrumbLayout_ = new QHBoxLayout(breadcrumb_);
    breadcrumbLayout_->setContentsMargins(0, 0, 0, 0);
    breadcrumbLayout_->setSpacing(4);
    layout->addWidget(breadcrumb_, 1);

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
    if (crumbs.empty()) {
        auto* none =
            ui::plainLabel(contextbar::noCollectionText(), breadcrumb_,
                           {.identifier = QStringLiteral("collection-breadcrumb-empty"), .tone = ui::Tone::Secondary});
        breadcrumbLayout_->addWidget(none);
        breadcrumbLayout_->addStretch(1);
        breadcrumb_->setMinimumWidth(std::min(none->sizeHint().width(), crumbReserve));
        return;
    }
    // The crumbs keep their width, up to the reserve, before the note does.
    int crumbsWidth = 0;
    for (std::size_t index = 0; index < crumbs.size(); ++index) {
        if (index > 0) {
            auto* chevron = new QLabel(breadcrumb_);
            chevron->setObjectName(QStringLiteral("collection-crumb-separator"));
            ui::setSymbol(chevron, QStringLiteral("chevron.right"), 10);
            ui::setTone(chevron, ui::Tone::Secondary);
            breadcrumbLayout_->addWidget(chevron);
            crumbsWidth += chevron->sizeHint().width() + breadcrumbLayout_->spacing();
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
        const QString shown = QFontMetrics(font).elidedText(name, Qt::ElideRight, crumbMaximumWidth);
        crumb->setText(projectstatus::escapedMnemonics(shown));
        if (shown != name) {
            crumb->setToolTip(QStringLiteral("<p style='white-space:pre-wrap'>") + name.toHtmlEscaped() +
                              QStringLiteral("</p>"));
        }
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
        crumbsWidth += crumb->sizeHint().width() + (index > 0 ? breadcrumbLayout_->spacing() : 0);
    }
    breadcrumbLayout_->addStretch(1);
    breadcrumb_->setMinimumWidth(std::min(crumbsWidth, crumbReserve));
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
