#pragma once
// The appearance belongs to the application, not to one workspace: every
// window of the process (a recovery window over a store of its own included)
// and the one settings window read and set this one value, "System" at every
// launch. Nothing saves it. Stores hand it on as their `appearance`.

#include <QObject>

#include <string>

namespace tamrel::app {

class ApplicationAppearance : public QObject {
    Q_OBJECT
public:
    // The process's one appearance, made on first use on the GUI thread.
    static ApplicationAppearance& shared();

    const std::string& appearance() const { return appearance_; }
    void setAppearance(std::string value);

Q_SIGNALS:
    void appearanceChanged();

private:
    ApplicationAppearance() = default;

    std::string appearance_ = "System";
};

}  // namespace tamrel::app
