// The plain Qt Widgets program StartupBenchmark compares Tamrel's start-up
// with: one empty main window, nothing else. With `--one-label` the window
// shows one line of text in a QLabel instead, the least a window that draws
// any text does, which the benchmark reports for reference.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Startup Baseline"));
    window.resize(1180, 760);
    if (QCoreApplication::arguments().contains(QStringLiteral("--one-label"))) {
        auto* label = new QLabel(QStringLiteral("Connect Tamrel to Firebase"));
        label->setAlignment(Qt::AlignCenter);
        window.setCentralWidget(label);
    }
    window.show();
    return QApplication::exec();
}
