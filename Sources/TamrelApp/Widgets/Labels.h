#pragma once
// Plain-text labels, a sheet's header and its target line.
// A label built here never reads its text as HTML: it shows data and store
// sentences as typed. Its options name what differs from a body-text label.

#include "Widgets/Tones.h"

#include <QFont>
#include <QString>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace tamrel::app::ui {

struct LabelOptions {
    QString identifier;                    // the object name, when not empty
    TextStyle style = TextStyle::Body;     // recorded only when not body text
    Tone tone = Tone::Primary;             // recorded only when not primary
    QFont::Weight weight = QFont::Normal;  // over the style's own weight when not normal
    bool wordWrap = false;
    bool selectable = false;  // by mouse and keyboard, for values to copy
};

// Secondary caption text: small print, counts and summaries.
inline const LabelOptions secondaryCaption{.style = TextStyle::Caption, .tone = Tone::Secondary};
// Small print under a section or an input: secondary caption text that wraps.
inline const LabelOptions smallPrint{.style = TextStyle::Caption, .tone = Tone::Secondary, .wordWrap = true};
// A section's heading: a demi-bold secondary caption.
inline const LabelOptions sectionCaption{
    .style = TextStyle::Caption, .tone = Tone::Secondary, .weight = QFont::DemiBold};

QLabel* plainLabel(const QString& text, QWidget* parent, const LabelOptions& options = {});
QLabel* plainLabel(QWidget* parent, const LabelOptions& options = {});

// Sets a text only when it differs, so a refresh that changes nothing leaves
// the widget alone (an entry keeps its cursor). For labels, buttons, line
// edits and symbol labels.
template <typename Widget>
void setTextIfChanged(Widget* widget, const QString& text) {
    if (widget->text() != text) widget->setText(text);
}

// A tooltip that shows a text as typed: Qt reads a tooltip as rich text when
// it looks like markup, so data goes in escaped, with its spaces and line
// breaks kept. Empty for an empty text.
QString plainToolTip(const QString& text);

// What a sheet acts on (a collection or document path, selected IDs): data in
// secondary monospaced caption text, wrapping to two lines at the most.
QLabel* targetLabel(const QString& identifier, QWidget* parent);

// The target line of a sheet: the scope symbol, then the target label.
struct TargetLine {
    QHBoxLayout* row;
    QLabel* target;
};
TargetLine targetLine(const QString& identifier, QWidget* parent);

// A sheet's header: its large symbol at the top left, then its title over a
// secondary subtitle (both wrapping). Callers add buttons to `row`.
struct SheetHeader {
    QHBoxLayout* row;
    QVBoxLayout* titles;
    QLabel* title;
    QLabel* subtitle;
};

struct SheetHeaderOptions {
    QString symbol;
    QString title;
    QString titleIdentifier;
    QString subtitle;
    QString subtitleIdentifier;
    int titleSpacing = 4;  // between the title and the subtitle
};

SheetHeader sheetHeader(const SheetHeaderOptions& options, QWidget* parent);

}  // namespace tamrel::app::ui
