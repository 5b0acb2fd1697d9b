#pragma once
// A line of text led by a symbol, like a label with an icon. The text is
// plain (data shows as typed); the symbol name is recorded as
// property("symbol") on the widget, the text is its accessible name.

#include <QString>
#include <QWidget>

class QLabel;

namespace tamrel::app::ui {

class SymbolTextLabel : public QWidget {
    Q_OBJECT
public:
    explicit SymbolTextLabel(QWidget* parent = nullptr);
    SymbolTextLabel(const QString& symbol, const QString& text, QWidget* parent = nullptr);

    // Each setter changes the widget only when the value differs.
    void setText(const QString& text);
    void setSymbol(const QString& symbol);
    QString text() const;
    QString symbol() const;
    // Selectable text, for values a user may copy.
    void setTextSelectable(bool selectable);
    // Elide the text at its end when the line is narrower than the text.
    void setElided(bool elided);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateShownText();

    QLabel* icon_;
    QLabel* text_;
    QString fullText_;
    bool elided_ = false;
};

}  // namespace tamrel::app::ui
