#include "Store/ApplicationAppearance.h"

namespace tamrel::app {

ApplicationAppearance& ApplicationAppearance::shared() {
    // Never destroyed: windows and stores that outlive main() may still ask.
    static ApplicationAppearance* appearance = new ApplicationAppearance;
    return *appearance;
}

void ApplicationAppearance::setAppearance(std::string value) {
    if (appearance_ == value) return;
    appearance_ = std::move(value);
    Q_EMIT appearanceChanged();
}

}  // namespace tamrel::app
