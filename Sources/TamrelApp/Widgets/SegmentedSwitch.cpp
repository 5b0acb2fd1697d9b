/*
 * Draws a row of exclusive, checkable buttons as one control and moves the choice by mouse,
 * keyboard or program. The button group holds the state: a segment's group id is its index, and
 * painting, lookup and key handling all rely on that. A change of the checked button comes back
 * through its toggled signal, which renews the tones, the Tab stop and the picture. Keys go from
 * the segment to its owner, which clicks the target, so they take the same path as the mouse.
 */
#include "Widgets/SegmentedSwitch.h"

#include "Widgets/Contrast.h"
#include "Widgets/FocusRing.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace tamrel::app::ui {

namespace {

constexpr int kRadius = 4;
constexpr int kHorizontalPadding = 12;
constexpr int kVerticalPadding = 6;
constexpr int kMarkWidth = 2;
constexpr int kMarkInset = 3;
// A little over the guidelines' 4.5:1 and 3:1, so that rounding and a
// desktop palette near the line never fall under them.
constexpr double kTextContrast = 4.9;
constexpr double kFillContrast = 3.25;

// The grey of the same relative luminance.
QColor greyLike(const QColor& color) {
    // In a grey the three channels are equal, so each one's linear value is the luminance itself;
    // the sRGB curve then encodes it. A luminance of 0.2 gives about 0.48 per channel.
    const double luminance = relativeLuminance(color);
    const double value =
        luminance <= 0.0031308 ? 12.92 * luminance : 1.055 * std::pow(luminance, 1 / 2.4) - 0.055;
    return QColor::fromRgbF(float(value), float(value), float(value));
}

QFont selectedFont(QFont font) {
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

SegmentColors segmentColors(const QPalette& palette, bool enabled) {
    // A disabled widget's current group is Disabled, whose highlight may already be dulled. Active
    // stands in for it, so the accent is worked out from live colours and greyed afterwards.
    const QPalette::ColorGroup shown =
        palette.currentColorGroup() == QPalette::Disabled ? QPalette::Active : palette.currentColorGroup();
    const QPalette::ColorGroup group = enabled ? shown : QPalette::Disabled;
    SegmentColors colors;
    colors.fill = palette.color(group, QPalette::Base);
    colors.text = enabled ? withContrast(palette.color(group, QPalette::Text), {{colors.fill, kTextContrast}})
                          : palette.color(group, QPalette::Text);
    colors.selectedText = palette.color(shown, QPalette::HighlightedText);
    // The selected text and the plain fill are settled first because the accent is adjusted
    // against both: its own text must be readable on it, and it must stand out from the other
    // segments.
    const QColor accent = withContrast(palette.color(shown, QPalette::Highlight),
                                       {{colors.selectedText, kTextContrast}, {colors.fill, kFillContrast}});
    // Contrast depends on luminance alone, so the grey keeps nearly the ratios just reached for
    // the accent.
    colors.selectedFill = enabled ? accent : greyLike(accent);
    colors.outline = mixed(palette.color(shown, QPalette::Window), palette.color(shown, QPalette::WindowText),
                           enabled ? 0.45 : 0.25);
    return colors;
}

// --- Segment ----------------------------------------------------------------------

SwitchSegment::SwitchSegment(const QString& text, SegmentedSwitch* owner) : QPushButton(text, owner), owner_(owner) {
    setCheckable(true);
    setAutoDefault(false);
    setProperty(kDrawsOwnFocusMark, true);
}

QSize SwitchSegment::sizeHint() const {
    // As wide as the text in the selected (heavier) font, so choosing a
    // segment never cuts its text.
    const QFontMetrics metrics(selectedFont(font()));
    return {metrics.horizontalAdvance(text()) + 2 * kHorizontalPadding, metrics.height() + 2 * kVerticalPadding};
}

// The minimum equals the hint, so a layout cannot press a segment narrower than its heavier text.
QSize SwitchSegment::minimumSizeHint() const { return sizeHint(); }

void SwitchSegment::paintEvent(QPaintEvent*) {
    const SegmentColors colors = segmentColors(palette(), isEnabled());
    const bool selected = isChecked();
    // The id is the index given in addSegment(). A lone segment is both first and last, so neither
    // half is squared and all four corners stay round.
    const int index = owner_->group_->id(this);
    const bool first = index == 0;
    const bool last = index == owner_->count() - 1;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF area = QRectF(rect());
    // Rounded only on the switch's outer ends: a half that meets a
    // neighbour is square.
    const QColor fill = selected ? colors.selectedFill : colors.fill;
    QPainterPath shape;
    // The segment lies one pixel inside the switch's outline, so its radius is one less (3 inside
    // 4) to keep the two curves parallel.
    shape.addRoundedRect(area, kRadius - 1, kRadius - 1);
    painter.fillPath(shape, fill);
    if (!first) painter.fillRect(QRectF(area.left(), area.top(), area.width() / 2, area.height()), fill);
    if (!last) painter.fillRect(QRectF(area.center().x(), area.top(), area.width() / 2, area.height()), fill);

    const QColor textColor = selected ? colors.selectedText : colors.text;
    painter.setPen(textColor);
    painter.setFont(selected ? selectedFont(font()) : font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());

    if (showsFocusMark(this)) {
        QPen pen(textColor, kMarkWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path. Moving the path in by half the width, to 3 + 1 = 4 pixels,
        // puts the outer edge of the 2 pixel ring exactly at the 3 pixel inset.
        const double half = kMarkWidth / 2.0;
        painter.drawRoundedRect(area.adjusted(kMarkInset + half, kMarkInset + half, -kMarkInset - half,
                                              -kMarkInset - half),
                                2, 2);
    }
}

// The base class must run first, since it is what moves the Tab stop; refreshing before it would
// be undone.
void SwitchSegment::focusInEvent(QFocusEvent* event) {
    QPushButton::focusInEvent(event);
    // Qt makes the button that takes the focus its group's Tab stop, chosen
    // or not.
    owner_->refreshTabStop();
}

void SwitchSegment::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
        // Keypad arrows carry the keypad flag, so that one is let through. With any other modifier
        // the key goes on to the base class.
        if (event->modifiers() & ~Qt::KeypadModifier) break;
        owner_->chooseNear(this, event->key());
        // Accepted even when there is no segment to move to, so an arrow at the end of the row
        // does not travel on to a parent.
        event->accept();
        return;
    default: break;
    }
    QPushButton::keyPressEvent(event);
}

// --- Switch -----------------------------------------------------------------------

SegmentedSwitch::SegmentedSwitch(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
    group_->setExclusive(true);
    auto* row = new QHBoxLayout(this);
    // The outline shows around the segments and, one pixel wide, between
    // them.
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(1);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // idClicked follows clicks and not setChecked(), which is why setCurrentIndex() changes the
    // choice without this signal.
    connect(group_, &QButtonGroup::idClicked, this, &SegmentedSwitch::segmentClicked);
}

QPushButton* SegmentedSwitch::addSegment(const QString& text, const QString& identifier,
                                         const QString& accessibleName) {
    auto* segment = new SwitchSegment(text, this);
    segment->setObjectName(identifier);
    segment->setAccessibleName(accessibleName.isEmpty() ? text : accessibleName);
    // The count before adding serves as the new id: 0 for the first segment, 1 for the second. Ids
    // must stay gapless from 0, because the loops over count() look each segment up by id.
    group_->addButton(segment, count());
    layout()->addWidget(segment);
    // A change of choice toggles two buttons, the old and the new, so this runs for both. The
    // refreshes write only values that differ, which makes the second run harmless.
    connect(segment, &QAbstractButton::toggled, this, [this] {
        refreshTones();
        refreshTabStop();
        update();
    });
    // Adding a segment toggles nothing, so the first tone and Tab stop have to be set here.
    refreshTones();
    refreshTabStop();
    return segment;
}

int SegmentedSwitch::count() const { return static_cast<int>(group_->buttons().size()); }

// An index outside the row finds no button and gives null.
QPushButton* SegmentedSwitch::segment(int index) const { return qobject_cast<QPushButton*>(group_->button(index)); }

int SegmentedSwitch::currentIndex() const { return group_->checkedId(); }

void SegmentedSwitch::setCurrentIndex(int index) {
    // An unknown index is ignored, and in an exclusive group there is no way back to -1 through
    // this call.
    QAbstractButton* button = group_->button(index);
    if (button && !button->isChecked()) button->setChecked(true);
}

// Reaches the segments present at the time of the call; one added later keeps its default policy
// and stretch, so call this after adding them.
void SegmentedSwitch::setSegmentsExpand(bool expand) {
    setSizePolicy(expand ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* row = static_cast<QHBoxLayout*>(layout());
    for (int index = 0; index < count(); ++index) {
        QPushButton* button = segment(index);
        button->setSizePolicy(expand ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
        row->setStretchFactor(button, expand ? 1 : 0);
    }
}

// Fills the whole area in the outline colour; the segments then paint over it, leaving the margin
// and the gaps as lines.
void SegmentedSwitch::paintEvent(QPaintEvent*) {
    const SegmentColors colors = segmentColors(palette(), isEnabled());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.outline);
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

void SegmentedSwitch::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) update();
}

void SegmentedSwitch::refreshTones() {
    for (QAbstractButton* button : group_->buttons()) {
        const QString tone = button->isChecked() ? QStringLiteral("accent") : QStringLiteral("secondary");
        if (button->property("tone").toString() != tone) button->setProperty("tone", tone);
    }
}

void SegmentedSwitch::refreshTabStop() {
    // The chosen segment, or the first one while none is.
    const int stop = std::max(currentIndex(), 0);
    for (int index = 0; index < count(); ++index) {
        QPushButton* button = segment(index);
        const Qt::FocusPolicy policy = index == stop ? Qt::StrongFocus : Qt::ClickFocus;
        if (button->focusPolicy() != policy) button->setFocusPolicy(policy);
    }
}

// Finds the target by index, then clicks it. Left and Right follow the screen, so they swap in a
// right-to-left layout, where index 0 is at the right; Up and Down follow the index in both
// layouts.
void SegmentedSwitch::chooseNear(SwitchSegment* from, int key) {
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    int step = 0;
    switch (key) {
    case Qt::Key_Left: step = rightToLeft ? 1 : -1; break;
    case Qt::Key_Right: step = rightToLeft ? -1 : 1; break;
    case Qt::Key_Up: step = -1; break;
    case Qt::Key_Down: step = 1; break;
    default: break;
    }
    const auto usable = [this](int index) {
        QPushButton* button = segment(index);
        // isHidden() is true only for a segment hidden itself, so the segments of a switch whose
        // window is not showing still count as usable.
        return button && button->isEnabled() && !button->isHidden();
    };
    int target = -1;
    if (step == 0) {
        // Home or End: the first or last segment that can be chosen.
        const bool toFirst = key == Qt::Key_Home;
        for (int index = toFirst ? 0 : count() - 1; index >= 0 && index < count(); index += toFirst ? 1 : -1) {
            if (usable(index)) {
                target = index;
                break;
            }
        }
    } else {
        // Steps over unusable segments and does not wrap. With three segments and the middle one
        // disabled, Right from 0 rejects 1 and takes 2; Right from 2 leaves the range at once and
        // the target stays -1.
        for (int index = group_->id(from) + step; index >= 0 && index < count(); index += step) {
            if (usable(index)) {
                target = index;
                break;
            }
        }
    }
    // Home on the first segment finds itself and ends here, so no click is announced for a key
    // that moves nothing.
    if (target < 0 || target == group_->id(from)) return;
    // A click runs whatever is connected to it, which may delete the segment; the guarded pointer
    // turns null then and the focus step is skipped.
    QPointer<QPushButton> chosen = segment(target);
    chosen->click();
    if (chosen) chosen->setFocus(Qt::TabFocusReason);
}

}  // namespace tamrel::app::ui
