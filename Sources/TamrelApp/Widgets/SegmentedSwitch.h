#pragma once
// One choice of a few, side by side: the inspector's Fields / JSON / Diff,
// the developer tools' tabs, the utilities' Formatted / Minified.
//
// Each segment is a checkable push button of one exclusive group: "selected"
// is the checked button, its object name is the segment's identifier and its
// accessible name the segment's label, and property("tone") names its tint
// ("accent" when selected, "secondary" otherwise). The selected segment is
// filled with the accent colour and its text drawn in the highlighted-text
// colour, the others in a field's colours; the colours are moved as far as
// needed for the selected fill to stand at least 3:1 against the others and
// each text at least 4.5:1 against its fill, in any palette. A disabled
// switch draws its selected fill grey, of the same lightness, and the other
// texts greyed.
//
// Tab reaches the selected segment alone, from the moment the switch is built
// and after every change, by a click, a key or the program (the others are
// left out, as in a group of radio buttons); Left and Right, Home and End
// choose a neighbour, as a click does. The segment that has the keyboard
// draws its own focus mark, a ring in its text colour.

#include <QPushButton>
#include <QWidget>

class QButtonGroup;

namespace tamrel::app::ui {

// The colours a switch draws in, for its palette.
struct SegmentColors {
    QColor selectedFill;
    QColor selectedText;
    QColor fill;
    QColor text;
    QColor outline;
};
SegmentColors segmentColors(const QPalette& palette, bool enabled);

class SegmentedSwitch;

class SwitchSegment : public QPushButton {
    Q_OBJECT
public:
    SwitchSegment(const QString& text, SegmentedSwitch* owner);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SegmentedSwitch* owner_;
};

class SegmentedSwitch : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedSwitch(QWidget* parent = nullptr);

    // Adds a segment at the end; its index is its place from the left.
    QPushButton* addSegment(const QString& text, const QString& identifier, const QString& accessibleName = {});
    int count() const;
    QPushButton* segment(int index) const;
    // The selected segment's index; -1 before one is chosen.
    int currentIndex() const;
    // Selects a segment without announcing it as the user's choice.
    void setCurrentIndex(int index);
    // Lets the segments stretch to share the switch's width (a row of tabs).
    void setSegmentsExpand(bool expand);

Q_SIGNALS:
    // The user chose a segment (a click, or a key), also the selected one.
    void segmentClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class SwitchSegment;
    void refreshTones();
    // Only the selected segment takes Tab; the others still take a click.
    void refreshTabStop();
    // Chooses the neighbour `step` segments away (or the first or last one),
    // as a click on it does, and gives it the keyboard.
    void chooseNear(SwitchSegment* from, int key);

    QButtonGroup* group_;
};

}  // namespace tamrel::app::ui
