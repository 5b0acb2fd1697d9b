// The application's entry point.
//
// `tamrel <url>` is how the desktop hands a sign-in redirect to the
// application (the desktop entry's `Exec=tamrel %u`): the address goes to the
// running instance and this process ends. Without an address, the process
// becomes the running instance: it creates the workspace store, configures
// crash reporting, listens for the addresses later instances hand over, and
// opens the workspace window.

#include "Application/SignInHandOver.h"
#include "Application/SingleInstance.h"
#include "Application/Startup.h"
#include "Application/WindowRecovery.h"
#include "Store/AppConfiguration.h"
#include "Store/AsyncBridge.h"
#include "Store/CrashReporting.h"
#include "Store/UserDefaults.h"
#include "Store/WorkspaceStore.h"
#include "Storage/JSONFileStore.h"
#include "Widgets/ApplicationStyle.h"
#include "Widgets/DesktopText.h"
#include "Widgets/DialogFilePanels.h"
#include "Widgets/FirstPaint.h"
#include "Widgets/Symbols.h"
#include "Window/WorkspaceWindow.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>

#include <fontconfig/fontconfig.h>

#include <dlfcn.h>
#include <sys/prctl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tamrel::app;

int main(int argc, char** argv) {
    // The process holds private keys, tokens and sign-in codes: no core file
    // may keep them, and no other process of the user may read its memory.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // A single argument that is not an option is an address from the desktop.
    if (argc == 2 && argv[1][0] != '-') return forwardAddressToRunningInstance(argc, argv);

    // The first text the window lays out needs the font configuration: read
    // it while the application connects to the display. Joined before the
    // first widget is made, so Qt finds it loaded instead of loading it a
    // second time. The window's first symbols are SVG files of the icon
    // theme, drawn by Qt's SVG icon engine: load Qt SVG meanwhile too, so the
    // engine finds it mapped and relocated.
    std::jthread fontConfiguration([] {
        FcInit();
        dlopen("libQt6Svg.so.6", RTLD_LAZY | RTLD_LOCAL);
    });
    QApplication application(argc, argv);
    // Every way out of main() (a second instance ends early) joins the font
    // thread before the application object goes, so nothing it loads is
    // still loading while Qt tears down.
    const auto joinFontConfiguration = qScopeGuard([&fontConfiguration] {
        if (fontConfiguration.joinable()) fontConfiguration.join();
    });
    // The first widget given a text starts the accessibility bridge, which
    // waits for a connection to the session bus (on a desktop without one,
    // the bus is found or started through the display): connect meanwhile.
    std::jthread sessionBus([] { QDBusConnection::sessionBus(); });
    QApplication::setApplicationName(QStringLiteral("Tamrel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.hollowbrick.tamrel"));
    // One style everywhere, so the light and dark palettes look alike on
    // every desktop.
    QApplication::setStyle(new ui::ApplicationStyle);
    ui::installIconTheme();
    // Qt's own text widgets (a file chooser's name field) take from the
    // clipboard, the X selection and drops only what holds text.
    ui::guardDesktopText();
    WorkerPool::shared().attachToMainThread();

    SingleInstanceServer server(instanceServerName(),
                                [] { return AppConfiguration::current().googleOAuthRedirectScheme; });
    // One Tamrel on the data files also where no socket can tell.
    if (const auto dataFolder = tamrel::filestore::applicationDataDirectory(); !dataFolder.empty()) {
        server.setDataFolder(QFile::decodeName(dataFolder.c_str()));
    }
    const SingleInstanceServer::ListenResult listening = server.listen();
    // What taking the locks set aside, or could not take: said here, and in
    // the window.
    for (const QString& sentence : server.notices()) {
        std::fprintf(stderr, "%s\n", sentence.toLocal8Bit().constData());
    }
    // Why no sign-in address can come back to this program, when none can.
    QString channelProblem;
    switch (listening) {
        case SingleInstanceServer::ListenResult::listening: break;
        case SingleInstanceServer::ListenResult::alreadyRunningOutOfReach: return refuseStart(server.errorString());
        case SingleInstanceServer::ListenResult::alreadyRunning: {
            // The running Tamrel brings a window back; this one ends. A
            // program of another user is none: this one starts without it.
            const CallbackForwarding reopened = askRunningInstanceToReopen(server.serverName());
            if (reopened == CallbackForwarding::foreignPeer) {
                channelProblem = foreignListenerSentence(server.serverName());
                std::fprintf(stderr, "Tamrel could not listen for sign-in callbacks: %s\n",
                             channelProblem.toLocal8Bit().constData());
                break;
            }
            if (reopened == CallbackForwarding::unanswered) {
                std::fputs("Tamrel is already running but did not answer in time, so no window was brought back.\n",
                           stderr);
            } else if (reopened != CallbackForwarding::delivered) {
                std::fputs("Tamrel is already running.\n", stderr);
            }
            return 0;
        }
        case SingleInstanceServer::ListenResult::failed:
            // Sign-in callbacks cannot arrive; everything else still works.
            channelProblem = server.errorString();
            std::fprintf(stderr, "Tamrel could not listen for sign-in callbacks: %s\n",
                         channelProblem.toLocal8Bit().constData());
            break;
    }
    // Start-up: the store, then crash reporting, then the window. Every store
    // of the application asks for files through the desktop's file dialogs,
    // and knows whether a sign-in's address can come back to it.
    const SignInChannel channel =
        channelProblem.isEmpty() ? SignInChannel{} : SignInChannel::closed(channelProblem.toStdString());
    const auto storeWith = [channel](std::vector<std::string> startNotices) {
        WorkspaceServices services = WorkspaceServices::standard(std::make_shared<DialogFilePanels>());
        services.signInChannel = channel;
        services.startNotices = std::move(startNotices);
        return WorkspaceStore::disconnected(std::move(services));
    };
    const auto newStore = [storeWith] { return storeWith({}); };
    std::vector<std::string> lockNotices;
    for (const QString& sentence : server.notices()) lockNotices.push_back(sentence.toStdString());
    auto store = storeWith(std::move(lockNotices));
    // A settings file that is no regular file would stop every reading of
    // the settings, a lock file Qt cannot use every writing: the store's
    // settings set them aside as they start. Said here, and in the window.
    for (const QString& sentence : store->services().defaults->notices()) {
        std::fprintf(stderr, "%s\n", sentence.toLocal8Bit().constData());
    }
    CrashReporting::configure();
    // The update check is decided once, before any window can ask for it.
    installUpdateCheck();
    // A sign-in address goes to the store whose sign-in waits for it, in
    // whichever window (the recovery window's included); one that no sign-in
    // awaits is refused, so that its sender says so.
    server.setCallbackAwaited([](const QString& url) { return storeAwaitingSignInCallback(url) != nullptr; });
    QObject::connect(&server, &SingleInstanceServer::callbackReceived, &server,
                     [](const QString& url) { deliverSignInCallback(url); });

    if (fontConfiguration.joinable()) fontConfiguration.join();
    auto* window = new WorkspaceWindow(store);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();

    // Never running without a window: after launch, on a reopen from a second
    // `tamrel`, and when the application becomes active with none on screen.
    WindowRecovery recovery(newStore);
    QObject::connect(&server, &SingleInstanceServer::reopenRequested, &recovery, &WindowRecovery::reopen);
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &recovery,
                     [&recovery](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) recovery.applicationBecameActive();
                     });
    // The launch step makes the store a recovery window would show: once the
    // first window is on screen (or gone before it ever painted).
    auto launch = [steps = QPointer<WindowRecovery>(&recovery), done = std::make_shared<bool>(false)] {
        if (*done || !steps) return;
        *done = true;
        steps->applicationDidFinishLaunching();
    };
    runAfterFirstPaint(window, launch);
    QObject::connect(window, &QObject::destroyed, &recovery, launch);

    const int status = QApplication::exec();
    // Ends the calls still running, requests at once, and lets the
    // operations suspended on them end, so their stores go.
    WorkerPool::shared().shutdown();
    return status;
}
