#pragma once
// A value shown as selectable plain text that wraps: between words, and
// inside a word longer than its line (a long document ID or path), so a pane
// of such values never needs to scroll sideways. It asks for the height of
// all its lines at the width it is given, like a word-wrapped label, and
// copies the value as stored.

#include "Widgets/PlainTextEntry.h"

#include <optional>

namespace tamrel::app::ui {

class WrappedText : public PlainTextEditor {
    Q_OBJECT
public:
    explicit WrappedText(QWidget* parent = nullptr);

    // Sets the text only when it differs.
    void setText(const QString& text);
    // Shows shownData of `stored`; a selection copies what it covers of
    // `stored` itself, a control for its marker.
    void setStoredText(const QString& stored);
    QString text() const { return rawText(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    // The text as stored, when the one shown marks its controls.
    std::optional<QString> stored_;
};

}  // namespace tamrel::app::ui
