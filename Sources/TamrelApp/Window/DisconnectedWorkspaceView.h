#pragma once
// The welcome screen, shown while no workspace is open: what Tamrel does
// once connected, and two cards, one opening the account sheet and one
// starting the local demo. Every text is fixed; nothing is kept here. While
// the screen is up the window's title is "Welcome to Tamrel".

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <vector>

namespace tamrel::app {

class WorkspaceStore;

namespace welcome {

inline constexpr const char* windowTitle = "Welcome to Tamrel";
// The title the window goes back to when the screen leaves.
inline constexpr const char* workspaceWindowTitle = "Tamrel";
inline constexpr const char* demoNote =
    "The demo stays on this computer and never reads or writes a Firebase project.";

enum class CardAction { connect, demo };

struct Card {
    const char* title;
    const char* detail;
    const char* symbol;
    const char* accessibleLabel;
    const char* accessibleHint;
    const char* identifier;
    CardAction action;
};
// The two cards, in screen order.
const std::vector<Card>& cards();

}  // namespace welcome

// A card drawn as one button: symbol, title and detail in a rounded frame of
// a fixed width; a click anywhere inside the frame presses it.
class WelcomeActionCard : public QAbstractButton {
    Q_OBJECT
public:
    // The card's fixed width: 210 of content and 16 of margin on each side.
    static constexpr int contentWidth = 210;
    static constexpr int margin = 16;
    static constexpr int cardWidth = contentWidth + 2 * margin;

    WelcomeActionCard(const welcome::Card& card, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Return and Enter press the card, as Space does.
    void keyPressEvent(QKeyEvent* event) override;
    // Inside the card's rounded outline, its margins included.
    bool hitButton(const QPoint& position) const override;
};

class DisconnectedWorkspaceView : public QWidget {
    Q_OBJECT
public:
    explicit DisconnectedWorkspaceView(WorkspaceStore& store, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void perform(welcome::CardAction action);

    WorkspaceStore& store_;
};

}  // namespace tamrel::app
