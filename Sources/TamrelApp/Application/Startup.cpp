/*
 * Covers the starts that end without Tamrel's own windows, and hooks up the update check for those
 * that go on. Handing over an address needs no window system: it makes its own QCoreApplication,
 * reports failures on standard error and returns the exit code. Refusing a start shows a message
 * box instead, so a QApplication must already exist and no event loop need be running yet.
 */
#include "Application/Startup.h"

#include "Application/SingleInstance.h"
#include "Application/UpdateCoordinator.h"
#include "Window/WindowMenus.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <cstdio>

namespace tamrel::app {

// Needs an address in argv[1], which the caller must have made sure of. Blocks until the exchange
// ends, by default for up to five seconds, and returns 0 only for a delivered address.
int forwardAddressToRunningInstance(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QString url = QString::fromLocal8Bit(argv[1]);
    switch (forwardToRunningInstance(url)) {
        case CallbackForwarding::delivered: return 0;
        case CallbackForwarding::refused:
            std::fputs("Tamrel did not accept this address: it is not a sign-in address of this build.\n", stderr);
            return 1;
        case CallbackForwarding::notAwaited:
            std::fputs(
                "Tamrel did not use this sign-in address: no sign-in in Tamrel is waiting for it. Connect the "
                "account again.\n",
                stderr);
            return 1;
        case CallbackForwarding::noPrivateFolder:
            std::fprintf(stderr, "Tamrel did not hand the sign-in address over: %s\n",
                         runtimeFolderProblem().toLocal8Bit().constData());
            return 1;
        case CallbackForwarding::foreignPeer:
            std::fputs(
                "Tamrel did not hand the sign-in address over: the program listening for it runs as another "
                "user.\n",
                stderr);
            return 1;
        case CallbackForwarding::unanswered:
            std::fputs(
                "Tamrel is running but did not read the sign-in address in time, so it was not handed over. "
                "Connect the account again.\n",
                stderr);
            return 1;
        case CallbackForwarding::noInstance:
            std::fputs(
                "Tamrel is not running, so the sign-in address could not be handed over. "
                "Start Tamrel and connect the account again.\n",
                stderr);
            return 1;
    }
    // The switch has no default, so a compiler can warn when a new outcome is left out; this
    // return serves values outside the enumerators.
    return 1;
}

// The box has no parent and is not shown yet, so the caller must show and delete it.
QMessageBox* startRefusalWindow(const QString& sentence) {
    auto* box = new QMessageBox;
    box->setObjectName(QStringLiteral("start-refused"));
    box->setWindowTitle(QStringLiteral("Tamrel did not start"));
    box->setIcon(QMessageBox::Warning);
    // Paths and process names are data, never markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(sentence);
    box->setStandardButtons(QMessageBox::Close);
    return box;
}

int refuseStart(const QString& sentence) {
    std::fprintf(stderr, "%s\n", sentence.toLocal8Bit().constData());
    // Started from the desktop's menu, nobody reads standard error.
    QMessageBox* box = startRefusalWindow(sentence);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // quit() ends exec() with 0, so closing the box makes this function return 0. The connection
    // is made before show(), so no closing can be missed.
    QObject::connect(box, &QDialog::finished, qApp, &QCoreApplication::quit);
    box->show();
    return QApplication::exec();
}

void installUpdateCheck() {
    UpdateCoordinator& coordinator = UpdateCoordinator::shared();
    // Both functions keep a reference, so the coordinator must outlive the installed command.
    // Whether it is configured is asked at each call, not settled here.
    setUpdateCheckCommand({[&coordinator] { return coordinator.isConfigured(); },
                           [&coordinator](QWidget* parent) { coordinator.checkForUpdates(parent); }});
}

}  // namespace tamrel::app
