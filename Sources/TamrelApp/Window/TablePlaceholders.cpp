/*
 * Draws the opaque panels that stand in for the table while collections or documents load. In the
 * document panel one animation writes the shimmerOffset property, the setter schedules a repaint
 * of every bar, and each bar's paintEvent() reads the offset back through its reference to the
 * panel. Because that one value is shared, the highlights move in step. Showing the panel restarts
 * the animation and hiding it stops it. Under reduced motion no animation is created and the bars
 * are painted as flat fills.
 */
#include "Window/TablePlaceholders.h"

#include "Widgets/Motion.h"
#include "Widgets/Tones.h"
#include "Window/DocumentTablePresenter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace tamrel::app {

namespace {

QProgressBar* spinner(QWidget* parent, int width) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);  // indeterminate
    bar->setTextVisible(false);
    bar->setFixedWidth(width);
    return bar;
}

// A child widget does not fill its background by default, so whatever lies beneath would show
// through.
void makeOpaque(QWidget* widget) {
    widget->setAutoFillBackground(true);
    widget->setBackgroundRole(QPalette::Window);
}

}  // namespace

// --- Collections ---------------------------------------------------------------

CollectionLoadingPlaceholder::CollectionLoadingPlaceholder(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("collection-loading-state"));
    setAccessibleName(QStringLiteral("Loading collections"));
    makeOpaque(this);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    // Equal stretches here and at the end keep the content centred vertically.
    layout->addStretch(1);
    layout->addWidget(spinner(this, 96), 0, Qt::AlignHCenter);
    auto* title = new QLabel(QStringLiteral("Loading collections…"), this);
    auto* detail = new QLabel(QStringLiteral("Checking the selected Firestore database."), this);
    for (auto* label : {title, detail}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    ui::setTextStyle(title, ui::TextStyle::Headline);
    ui::setTextStyle(detail, ui::TextStyle::Callout);
    ui::setTone(detail, ui::Tone::Secondary);
    layout->addStretch(1);
}

// --- Skeleton bars -------------------------------------------------------------

SkeletonBar::SkeletonBar(const DocumentLoadingPlaceholder& placeholder, QWidget* parent)
    : QWidget(parent), placeholder_(placeholder) {
    setFixedHeight(14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The width is only a preference, as the bar may expand; the height matches the fixed one.
QSize SkeletonBar::sizeHint() const { return {120, 14}; }

bool SkeletonBar::drawsHighlight() const { return !placeholder_.reducesMotion(); }

void SkeletonBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    // The highlight is a plain rectangle; the clip keeps it inside the rounded corners.
    painter.setClipPath(shape);

    QColor fill = ui::toneColor(ui::Tone::Secondary, palette());
    fill.setAlphaF(0.14f);
    painter.fillPath(shape, fill);
    if (!drawsHighlight()) return;

    // A 72-point band, centred on the bar and moved by the shared offset.
    const qreal centre = width() / 2.0 + placeholder_.shimmerOffset();
    // In a bar 200 wide, the offset -320 puts the centre at -220 and the band from -256 to -184,
    // out of sight on the left; at 320 it runs from 384 to 456, past the right edge. Bars up to
    // 568 wide start and end a sweep with the band outside.
    const QRectF band(centre - 36, 0, 72, height());
    QColor glow = palette().color(QPalette::WindowText);
    glow.setAlphaF(0.12f);
    // The ends are the glow colour at zero alpha, so the band fades out on both sides without a
    // visible edge.
    QColor clear = glow;
    clear.setAlphaF(0);
    QLinearGradient gradient(band.topLeft(), band.topRight());
    gradient.setColorAt(0, clear);
    gradient.setColorAt(0.5, glow);
    gradient.setColorAt(1, clear);
    painter.fillRect(band, gradient);
}

// --- Documents -----------------------------------------------------------------

DocumentLoadingPlaceholder::DocumentLoadingPlaceholder(QWidget* parent)
    : QWidget(parent), heading_(new QLabel(this)), reduceMotion_(ui::reduceMotion()) {
    setObjectName(QStringLiteral("document-loading-state"));
    setAccessibleDescription(QStringLiteral("The document table will appear when loading finishes"));
    makeOpaque(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(14);
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(8);
    headingRow->addWidget(spinner(this, 48));
    heading_->setTextFormat(Qt::PlainText);
    ui::setTextStyle(heading_, ui::TextStyle::Headline);
    headingRow->addWidget(heading_);
    headingRow->addStretch(1);
    layout->addLayout(headingRow);

    for (int row = 0; row < 6; ++row) {
        auto* bars = new QHBoxLayout;
        bars->setSpacing(18);
        for (int column = 0; column < 4; ++column) {
            // The panel is passed twice: as the source of the offset and as the parent that owns
            // the bar. The pointers in bars_ do not own anything.
            auto* bar = new SkeletonBar(*this, this);
            bars_.push_back(bar);
            bars->addWidget(bar, 1);
        }
        layout->addLayout(bars);
    }
    layout->addStretch(1);

    if (!reduceMotion_) {
        // The name is looked up at run time and must match the Q_PROPERTY in the class; renaming
        // only one of them would still compile.
        animation_ = new QPropertyAnimation(this, "shimmerOffset", this);
        animation_->setStartValue(shimmerStart);
        animation_->setEndValue(shimmerEnd);
        animation_->setDuration(shimmerMilliseconds);
        // A steady speed: 640 points in 1150 ms, about 557 points a second.
        animation_->setEasingCurve(QEasingCurve::Linear);
        // Repeats until stopped, which is left to hideEvent().
        animation_->setLoopCount(-1);
    }
    // Gives the panel a heading and a spoken name before any collection is set.
    setCollection(std::nullopt);
}

void DocumentLoadingPlaceholder::setCollection(const std::optional<std::string>& collection) {
    heading_->setText(documenttable::loadingHeading(collection));
    setAccessibleName(documenttable::loadingAccessibilityLabel(collection));
}

QString DocumentLoadingPlaceholder::heading() const { return heading_->text(); }

void DocumentLoadingPlaceholder::setShimmerOffset(qreal offset) {
    if (offset == shimmerOffset_) return;
    shimmerOffset_ = offset;
    // update() only schedules a paint, so the bars are redrawn together from the event loop.
    for (auto* bar : bars_) bar->update();
}

void DocumentLoadingPlaceholder::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!animation_) return;
    // Each showing starts the sweep from the left again.
    animation_->stop();
    // stop() leaves the offset where the last sweep ended, so it is put back before the first
    // paint.
    setShimmerOffset(shimmerStart);
    animation_->start();
}

void DocumentLoadingPlaceholder::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The endless loop would otherwise keep ticking behind a hidden panel.
    if (animation_) animation_->stop();
}

}  // namespace tamrel::app
