#pragma once
// The appearance setting: "Light" and "Dark" give a window the Fusion light
// or dark palette; every other value (the default "System" among them, and
// "light" in lower case) follows the platform.

#include <QPalette>

#include <optional>
#include <string>

class QWidget;

namespace tamrel::app {

enum class ColorScheme { light, dark };

// The scheme an appearance asks for; none means the platform's.
std::optional<ColorScheme> colorScheme(const std::string& appearance);
QPalette schemePalette(ColorScheme scheme);
// Gives a window the palette of the appearance (the platform's for "System").
void applyAppearance(QWidget& window, const std::string& appearance);

}  // namespace tamrel::app
