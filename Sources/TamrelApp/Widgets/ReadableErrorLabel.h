#pragma once
// The error line under an input: red caption text with the warning symbol,
// wrapping at the full width so a long sentence is always shown whole, and
// selectable so it can be copied. Hidden while the message is empty. The
// bidirectional controls of the data a message quotes show as markers.

#include <QString>
#include <QWidget>

class QLabel;

namespace tamrel::app::ui {

class ReadableErrorLabel : public QWidget {
    Q_OBJECT
public:
    explicit ReadableErrorLabel(QWidget* parent = nullptr);

    void setMessage(const QString& message);
    // The message as shown.
    QString message() const;

private:
    QLabel* symbol_;
    QLabel* text_;
};

}  // namespace tamrel::app::ui
