#include "Window/StatusBar.h"

#include "Store/WorkspaceStore.h"
#include "Widgets/Dividers.h"
#include "Widgets/Labels.h"
#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"
#include "Window/StatusBarPresenter.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tamrel::app {

namespace {

QPushButton* barButton(const char* identifier, const char* title, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(title), parent);
    button->setObjectName(QString::fromUtf8(identifier));
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// Sets a tone only when it differs, so a refresh keeps the palette as it is.
void setToneIfChanged(QWidget* widget, ui::Tone tone) {
    if (widget->property("tone").toString() != ui::toneName(tone)) ui::setTone(widget, tone);
}

}  // namespace

// Status sentence -------------------------------------------------------------------

StatusSentence::StatusSentence(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void StatusSentence::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

std::pair<qreal, int> StatusSentence::measure(int width) const {
    QTextLayout layout(text_, font());
    QTextOption option(Qt::AlignLeading);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, height));
        height += line.height();
        ++lines;
    }
    layout.endLayout();
    // An empty sentence still takes one line.
    return {std::max<qreal>(height, fontMetrics().height()), std::max(lines, 1)};
}

int StatusSentence::lineCount(int width) const { return measure(width).second; }

int StatusSentence::heightForWidth(int width) const { return int(std::ceil(measure(width).first)); }

QSize StatusSentence::sizeHint() const {
    const int width = fontMetrics().horizontalAdvance(text_) + 1;
    return {width, heightForWidth(width)};
}

QSize StatusSentence::minimumSizeHint() const {
    // A few characters wide; the height follows the width it is given.
    const int width = fontMetrics().averageCharWidth() * 8;
    return {width, fontMetrics().height()};
}

void StatusSentence::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    QTextLayout layout(text_, font());
    QTextOption option(Qt::AlignLeading);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width());
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    // Centred in the bar's row when the row is taller than the text.
    layout.draw(&painter, QPointF(0, std::max<qreal>(0, (this->height() - height) / 2)));
}

void StatusSentence::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateGeometry();
}

// Bar --------------------------------------------------------------------------------

StatusBar::StatusBar(WorkspaceStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QString::fromUtf8(statusbar::id::bar));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // Its height is that of its wrapped sentence: the window gives the spare
    // height to the content above.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(ui::hairline(Qt::Horizontal, this));

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("status-bar-row"));
    bar->setMinimumHeight(statusbar::minimumHeight);
    column->addWidget(bar);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(16);
    ui::setTextStyle(bar, ui::TextStyle::Caption);

    mode_ = new QWidget(bar);
    mode_->setObjectName(QString::fromUtf8(statusbar::id::workspaceMode));
    auto* modeRow = new QHBoxLayout(mode_);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(4);
    modeIcon_ = new QLabel(mode_);
    modeIcon_->setObjectName(QStringLiteral("status-workspace-mode-icon"));
    modeRow->addWidget(modeIcon_);
    modeTitle_ = ui::plainLabel(mode_, {.identifier = "status-workspace-mode-title"});
    modeRow->addWidget(modeTitle_);
    row->addWidget(mode_, 0, Qt::AlignVCenter);

    // The sentence takes the width the other items leave and wraps in it.
    sentence_ = new StatusSentence(bar);
    sentence_->setObjectName(QString::fromUtf8(statusbar::id::sentence));
    row->addWidget(sentence_, 1);

    count_ = ui::plainLabel(bar, {.identifier = statusbar::id::documentCount});
    row->addWidget(count_, 0, Qt::AlignVCenter);

    loadMore_ = barButton(statusbar::id::loadMore, statusbar::loadMoreTitle, bar);
    row->addWidget(loadMore_, 0, Qt::AlignVCenter);
    connect(loadMore_, &QPushButton::clicked, this, [this] { store_.loadNextPage(); });

    cancelQuery_ = barButton(statusbar::id::cancelQuery, statusbar::cancelQueryTitle, bar);
    row->addWidget(cancelQuery_, 0, Qt::AlignVCenter);
    connect(cancelQuery_, &QPushButton::clicked, this,
            [this] { store_.cancelActiveQuery(std::string(statusbar::cancelledStatus)); });

    review_ = barButton(statusbar::id::review, "", bar);
    review_->setProperty("prominent", true);
    row->addWidget(review_, 0, Qt::AlignVCenter);
    connect(review_, &QPushButton::clicked, this, [this] { store_.reviewStagedChanges(); });

    pendingContext_ = ui::plainLabel(bar, {.identifier = statusbar::id::pendingContext});
    row->addWidget(pendingContext_, 0, Qt::AlignVCenter);

    enableWrites_ = barButton(statusbar::id::enableWrites, statusbar::enableWritesTitle, bar);
    enableWrites_->setAccessibleName(QString::fromUtf8(statusbar::enableWritesAccessibleName));
    enableWrites_->setAccessibleDescription(QString::fromUtf8(statusbar::enableWritesHint));
    ui::setTone(enableWrites_, ui::Tone::Red);
    row->addWidget(enableWrites_, 0, Qt::AlignVCenter);
    connect(enableWrites_, &QPushButton::clicked, this, [this] { store_.enableProductionWrites(); });

    // What each item reads. The pending context's colour also follows the
    // open workspace (account, project, database and environment).
    auto pending = [this] { refreshPending(); };
    connect(&store_, &WorkspaceStore::workspaceModeChanged, this, [this] {
        refreshMode();
        refreshCount();
        refreshPending();
    });
    connect(&store_, &WorkspaceStore::queryStatusChanged, this, [this] {
        refreshSentence();
        // A run starts and ends with a new sentence.
        refreshCancelQuery();
    });
    connect(&store_, &WorkspaceStore::isQueryRunningChanged, this, [this] { refreshCancelQuery(); });
    connect(&store_, &WorkspaceStore::documentsChanged, this, [this] { refreshCount(); });
    connect(&store_, &WorkspaceStore::nextPageTokenChanged, this, [this] { refreshLoadMore(); });
    connect(&store_, &WorkspaceStore::isLoadingDocumentsChanged, this, [this] { refreshLoadMore(); });
    connect(&store_, &WorkspaceStore::stagedChangesChanged, this, pending);
    connect(&store_, &WorkspaceStore::stagedChangeContextChanged, this, pending);
    connect(&store_, &WorkspaceStore::selectedAccountIDChanged, this, pending);
    connect(&store_, &WorkspaceStore::projectIDChanged, this, pending);
    connect(&store_, &WorkspaceStore::databaseIDChanged, this, pending);
    // Announced again when a write grant runs out, so the button comes back
    // by itself.
    connect(&store_, &WorkspaceStore::protectionChanged, this, [this] {
        refreshPending();
        refreshEnableWrites();
    });

    refreshMode();
    refreshSentence();
    refreshCount();
    refreshLoadMore();
    refreshCancelQuery();
    refreshPending();
    refreshEnableWrites();
}

QStringList StatusBar::shownItems() const {
    QStringList shown;
    for (QWidget* item :
         {mode_, static_cast<QWidget*>(sentence_), static_cast<QWidget*>(count_), static_cast<QWidget*>(loadMore_),
          static_cast<QWidget*>(cancelQuery_), static_cast<QWidget*>(review_), static_cast<QWidget*>(pendingContext_),
          static_cast<QWidget*>(enableWrites_)}) {
        if (!item->isHidden()) shown << item->objectName();
    }
    return shown;
}

void StatusBar::refreshMode() {
    const auto label = statusbar::modeLabel(store_.workspaceMode());
    ui::setTextIfChanged(modeTitle_, label.title);
    if (modeIcon_->property("symbol").toString() != label.symbol) ui::setSymbol(modeIcon_, label.symbol);
    setToneIfChanged(mode_, label.tone);
    mode_->setProperty("symbol", label.symbol);
    mode_->setAccessibleName(label.title);
}

void StatusBar::refreshSentence() {
    ui::setTextIfChanged(sentence_, statusbar::sentence(store_.queryStatus()));
    sentence_->setAccessibleName(statusbar::sentenceAccessibleName(store_.queryStatus()));
}

void StatusBar::refreshCount() {
    const auto count = statusbar::documentCount(store_);
    if (count) ui::setTextIfChanged(count_, *count);
    count_->setVisible(count.has_value());
}

void StatusBar::refreshLoadMore() {
    const auto state = statusbar::loadMore(store_);
    loadMore_->setEnabled(state.enabled);
    loadMore_->setVisible(state.shown);
}

void StatusBar::refreshCancelQuery() { cancelQuery_->setVisible(statusbar::showsCancelQuery(store_)); }

void StatusBar::refreshPending() {
    const auto title = statusbar::reviewButtonTitle(store_);
    if (title && review_->text() != *title) review_->setText(*title);
    review_->setVisible(title.has_value());

    const auto context = statusbar::pendingContext(store_);
    if (context) {
        ui::setTextIfChanged(pendingContext_, context->text);
        setToneIfChanged(pendingContext_, context->tone);
    }
    pendingContext_->setVisible(context.has_value());
}

void StatusBar::refreshEnableWrites() {
    enableWrites_->setVisible(statusbar::showsEnableWrites(store_.protection(), store_.services().clock()));
}

}  // namespace tamrel::app
