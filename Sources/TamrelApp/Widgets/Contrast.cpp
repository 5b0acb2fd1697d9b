#include "Widgets/Contrast.h"


#include <algorithm>
#include <cmath>

namespace tamrel::app::ui {

namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// How far `color` falls short of its needs: 0 when it meets them all.
double shortfall(const QColor& color, const std::vector<ContrastNeed>& needs) {
    double missing = 0;
    for (const auto& need : needs) missing += std::max(0.0, need.minimum - contrastRatio(color, need.against));
    return missing;
}

}  // namespace

QColor mixed(const QColor& color, const QColor& end, double amount) {
    const QColor from = color.toRgb();
    const QColor to = end.toRgb();
    const auto mix = [amount](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * amount)); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

double relativeLuminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor& first, const QColor& second) {
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor withContrast(const QColor& color, const std::vector<ContrastNeed>& needs) {
    const QColor start = color.toRgb();
    if (shortfall(start, needs) == 0) return start;
    constexpr int steps = 100;
    for (int step = 1; step <= steps; ++step) {
        const double amount = double(step) / steps;
        for (const QColor& end : {QColor(Qt::black), QColor(Qt::white)}) {
            const QColor candidate = mixed(start, end, amount);
            if (shortfall(candidate, needs) == 0) return candidate;
        }
    }
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return shortfall(black, needs) <= shortfall(white, needs) ? black : white;
}

QColor focusMarkColor(const QPalette& palette) {
    constexpr double minimum = 3.4;
    // Fusion draws a button's face lighter than the palette's button
    // colour, most of all on a dark palette (#353538 is drawn #4b4b4e).
    const QColor button = palette.color(QPalette::Button);
    return withContrast(palette.color(QPalette::Highlight), {{palette.color(QPalette::Window), minimum},
                                                             {palette.color(QPalette::Base), minimum},
                                                             {palette.color(QPalette::AlternateBase), minimum},
                                                             {button, minimum},
                                                             {button.lighter(150), minimum}});
}

QColor selectionFillColor(const QPalette& palette) {
    // Its text needs room above 4.5:1: the edges of thin strokes are drawn
    // part way between the text's colour and the fill.
    return withContrast(palette.color(QPalette::Highlight),
                        {{palette.color(QPalette::HighlightedText), 5.2}, {palette.color(QPalette::Base), 3.0}});
}

}  // namespace tamrel::app::ui
