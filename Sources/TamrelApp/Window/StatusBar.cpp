/*
 * Builds one row of items and keeps each in step with the store. The constructor creates the
 * widgets, connects the store's signals to the refresh methods and then runs every refresh once,
 * because signals announce only later changes. A refresh asks the statusbar functions for text,
 * tone and visibility and applies the result. Clicks go the other way, straight to the store, and
 * the bar changes only when the store signals back. Items that do not apply are hidden, not
 * deleted, so the widget pointers stay usable.
 */
#include "Window/StatusBar.h"

#include "Store/WorkspaceStore.h"
#include "Widgets/Dividers.h"
#include "Widgets/ElidedLabel.h"
#include "Widgets/Labels.h"
#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"
#include "Window/StatusBarPresenter.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamrel::app {

namespace {

QPushButton* barButton(const char* identifier, const char* title, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(title), parent);
    button->setObjectName(QString::fromUtf8(identifier));
    // Inside a dialog, an auto-default button could be pressed by Enter in another field.
    button->setAutoDefault(false);
    // A click leaves the keyboard focus where it was; the button is still reached with Tab.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// Sets a tone only when it differs, so a refresh keeps the palette as it is.
void setToneIfChanged(QWidget* widget, ui::Tone tone) {
    if (widget->property("tone").toString() != ui::toneName(tone)) ui::setTone(widget, tone);
}

}  // namespace

StatusBar::StatusBar(WorkspaceStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QString::fromUtf8(statusbar::id::bar));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // One line high: the window gives the spare height to the content above.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The line sits directly on the row, as the column has neither margins nor spacing.
    column->addWidget(ui::hairline(Qt::Horizontal, this));

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("status-bar-row"));
    bar->setMinimumHeight(statusbar::minimumHeight);
    column->addWidget(bar);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(16);
    ui::setTextStyle(bar, ui::TextStyle::Caption);

    // Icon and title share one parent, so the pair is laid out, named and reported by shownItems()
    // as a single item.
    mode_ = new QWidget(bar);
    mode_->setObjectName(QString::fromUtf8(statusbar::id::workspaceMode));
    auto* modeRow = new QHBoxLayout(mode_);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(4);
    modeIcon_ = new QLabel(mode_);
    // It shows a symbol only; were a text ever set, it would be plain.
    modeIcon_->setTextFormat(Qt::PlainText);
    modeIcon_->setObjectName(QStringLiteral("status-workspace-mode-icon"));
    modeRow->addWidget(modeIcon_);
    modeTitle_ = ui::plainLabel(mode_, {.identifier = "status-workspace-mode-title"});
    modeRow->addWidget(modeTitle_);
    row->addWidget(mode_, 0, Qt::AlignVCenter);

    // The sentence takes the width the other items leave, on one line: a
    // long one (a long path) is cut with "…", whole in its tooltip.
    sentence_ = new ui::ElidedLabel(bar);
    sentence_->setObjectName(QString::fromUtf8(statusbar::id::sentence));
    // The largest width Qt allows a widget, so in practice the layout alone limits the text.
    sentence_->setMaximumTextWidth(QWIDGETSIZE_MAX);
    sentence_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The only item with a stretch factor: it takes the spare width and pushes the items after it
    // to the right edge.
    row->addWidget(sentence_, 1, Qt::AlignVCenter);

    count_ = ui::plainLabel(bar, {.identifier = statusbar::id::documentCount});
    row->addWidget(count_, 0, Qt::AlignVCenter);

    loadMore_ = barButton(statusbar::id::loadMore, statusbar::loadMoreTitle, bar);
    row->addWidget(loadMore_, 0, Qt::AlignVCenter);
    connect(loadMore_, &QPushButton::clicked, this, [this] { store_.loadNextPage(); });

    cancelQuery_ = barButton(statusbar::id::cancelQuery, statusbar::cancelQueryTitle, bar);
    row->addWidget(cancelQuery_, 0, Qt::AlignVCenter);
    connect(cancelQuery_, &QPushButton::clicked, this,
            [this] { store_.cancelActiveQuery(std::string(statusbar::cancelledStatus)); });

    // Starts without a title because the title holds a count; refreshPending() sets it before the
    // button is shown.
    review_ = barButton(statusbar::id::review, "", bar);
    review_->setProperty("prominent", true);
    row->addWidget(review_, 0, Qt::AlignVCenter);
    connect(review_, &QPushButton::clicked, this, [this] { store_.reviewStagedChanges(); });

    pendingContext_ = ui::plainLabel(bar, {.identifier = statusbar::id::pendingContext});
    row->addWidget(pendingContext_, 0, Qt::AlignVCenter);

    enableWrites_ = barButton(statusbar::id::enableWrites, statusbar::enableWritesTitle, bar);
    // The spoken name leaves out the "…" of the visible title.
    enableWrites_->setAccessibleName(QString::fromUtf8(statusbar::enableWritesAccessibleName));
    enableWrites_->setAccessibleDescription(QString::fromUtf8(statusbar::enableWritesHint));
    ui::setTone(enableWrites_, ui::Tone::Red);
    row->addWidget(enableWrites_, 0, Qt::AlignVCenter);
    connect(enableWrites_, &QPushButton::clicked, this, [this] { store_.enableProductionWrites(); });

    // What each item reads. The pending context's colour also follows the
    // open workspace (account, project, database and environment).
    auto pending = [this] { refreshPending(); };
    // The count depends on the mode too, since it is hidden in the disconnected workspace even if
    // the documents themselves did not change.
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
    // The token decides whether the button is shown and the loading flag whether it is enabled, so
    // either signal must refresh it.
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

// Tests isHidden() rather than isVisible(): before the window is shown, isVisible() is false for
// every item, while isHidden() still tells which ones were switched off. The order of the list
// must follow the row built in the constructor and the order in statusbar::shownItems().
QStringList StatusBar::shownItems() const {
    QStringList shown;
    // The casts give all elements the type QWidget*, which the braced list needs to have its own
    // type deduced.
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
    // The icon is set again only when its recorded symbol differs, so a refresh in the same mode
    // leaves it alone.
    if (modeIcon_->property("symbol").toString() != label.symbol) ui::setSymbol(modeIcon_, label.symbol);
    setToneIfChanged(mode_, label.tone);
    // The outer item carries the symbol and title as well, so it can be read without going into
    // its two children.
    mode_->setProperty("symbol", label.symbol);
    mode_->setAccessibleName(label.title);
}

void StatusBar::refreshSentence() {
    // Both texts come from the same status, so what is spoken cannot lag behind what is shown.
    sentence_->setFullText(statusbar::sentence(store_.queryStatus()));
    sentence_->setAccessibleName(statusbar::sentenceAccessibleName(store_.queryStatus()));
}

void StatusBar::refreshCount() {
    const auto count = statusbar::documentCount(store_);
    // Without a value the label keeps its old text and is only hidden. When there is one, the text
    // is set first, so the label does not appear with a stale count.
    if (count) ui::setTextIfChanged(count_, *count);
    count_->setVisible(count.has_value());
}

void StatusBar::refreshLoadMore() {
    const auto state = statusbar::loadMore(store_);
    // During a load with a further page waiting, the state is shown but not enabled: the button
    // stays in place, greyed, and the row does not shift.
    loadMore_->setEnabled(state.enabled);
    loadMore_->setVisible(state.shown);
}

void StatusBar::refreshCancelQuery() { cancelQuery_->setVisible(statusbar::showsCancelQuery(store_)); }

void StatusBar::refreshPending() {
    const auto title = statusbar::reviewButtonTitle(store_);
    // The title is read only when present; with nothing staged the button keeps its last text
    // while hidden.
    if (title && review_->text() != *title) review_->setText(*title);
    review_->setVisible(title.has_value());

    const auto context = statusbar::pendingContext(store_);
    // Decided apart from the button above: staged changes without a context show the review button
    // but no context label.
    if (context) {
        ui::setTextIfChanged(pendingContext_, context->text);
        setToneIfChanged(pendingContext_, context->tone);
    }
    pendingContext_->setVisible(context.has_value());
}

void StatusBar::refreshEnableWrites() {
    // The answer depends on the clock at this moment. Time passing does not call this method, so
    // the button's return after a grant ends relies on protectionChanged being emitted then.
    enableWrites_->setVisible(statusbar::showsEnableWrites(store_.protection(), store_.services().clock()));
}

}  // namespace tamrel::app
