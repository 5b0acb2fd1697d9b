#pragma once
// A value shown as selectable plain text that wraps: between words, and
// inside a word longer than its line (a long document ID or path), so a pane
// of such values never needs to scroll sideways. It asks for the height of
// all its lines at the width it is given, like a word-wrapped label, and
// copies the value as stored.

#include "Widgets/PlainTextEntry.h"

namespace tamrel::app::ui {

class WrappedText : public PlainTextEditor {
    Q_OBJECT
public:
    explicit WrappedText(QWidget* parent = nullptr);

    // Sets the text only when it differs.
    void setText(const QString& text);
    QString text() const { return rawText(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
};

}  // namespace tamrel::app::ui
