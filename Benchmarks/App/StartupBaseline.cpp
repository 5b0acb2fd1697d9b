// The plain Qt Widgets program StartupBenchmark compares Tamrel's start-up
// with: one empty main window, nothing else.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Startup Baseline"));
    window.resize(1180, 760);
    window.show();
    return QApplication::exec();
}
