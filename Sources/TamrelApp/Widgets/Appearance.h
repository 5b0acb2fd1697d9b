#pragma once
// The appearance setting: "Light" and "Dark" give the application the Fusion
// light or dark palette; every other value (the default "System" among them,
// and "light" in lower case) follows the platform.

#include <QPalette>

#include <optional>
#include <string>

namespace tamrel::app {

enum class ColorScheme { light, dark };

// The scheme an appearance asks for; none means the platform's.
std::optional<ColorScheme> colorScheme(const std::string& appearance);
QPalette schemePalette(ColorScheme scheme);
// Gives the application the palette of the appearance (the platform's for
// "System"), so that every window takes it: workspace windows and their
// sheets, and the menus, message boxes and file choosers, which are windows
// of their own and take the application's palette, never their window's. The
// symbols' icon theme follows.
void applyAppearance(const std::string& appearance);

}  // namespace tamrel::app
