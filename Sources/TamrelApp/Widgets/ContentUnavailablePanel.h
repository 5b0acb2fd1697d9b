#pragma once
// The centred panel a view shows when it has nothing to show: a symbol, a
// title, a description and optional buttons. Its identifier is its object name.

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace tamrel::app::ui {

class ContentUnavailablePanel : public QWidget {
    Q_OBJECT
public:
    ContentUnavailablePanel(const QString& symbol, const QString& title, const QString& description,
                            const QString& identifier, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    void setTitle(const QString& title);
    void setDescription(const QString& description);  // empty hides the line
    QString title() const;
    QString description() const;

    // Adds a button below the description; the identifier becomes its object name.
    QPushButton* addButton(const QString& text, const QString& identifier);

private:
    QLabel* symbolLabel_;
    QLabel* titleLabel_;
    QLabel* descriptionLabel_;
    QHBoxLayout* buttons_;
};

}  // namespace tamrel::app::ui
