#include "Window/WindowMenus.h"

#include "Sheets/SettingsView.h"
#include "Window/WorkspaceWindow.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace tamrel::app {

void installWindowMenus(WorkspaceWindow& window) {
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("menu-file"));

    QAction* newWindow = file->addAction(QStringLiteral("New Window"));
    newWindow->setObjectName(QStringLiteral("menu-new-window"));
    newWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    QObject::connect(newWindow, &QAction::triggered, &window, [&window] { window.openNewWindow(); });

    QAction* close = file->addAction(QStringLiteral("Close Window"));
    close->setObjectName(QStringLiteral("menu-close-window"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    QObject::connect(close, &QAction::triggered, &window, &QWidget::close);

    file->addSeparator();
    QAction* settings = file->addAction(QStringLiteral("Settings…"));
    settings->setObjectName(QStringLiteral("menu-settings"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);
    QObject::connect(settings, &QAction::triggered, &window, [&window] { showSettingsWindow(window.store()); });

    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("Quit Tamrel"));
    quit->setObjectName(QStringLiteral("menu-quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace tamrel::app
