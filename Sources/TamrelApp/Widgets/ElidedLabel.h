#pragma once
// A one-line plain-text label for a name from data: drawn cut with "…" to
// the width it gets (never wider than its maximum text width), while text(),
// the tooltip and the accessible name keep the whole of it.

#include <QLabel>

namespace tamrel::app::ui {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // Where the cut falls: the end for names, the middle for paths (their
    // last segment names the thing itself).
    void setElideMode(Qt::TextElideMode mode);
    // The widest the label asks to be; wider text is cut.
    void setMaximumTextWidth(int width);
    // Sets the text, its tooltip (whole, escaped) and accessible name.
    void setFullText(const QString& text);
    // The text as drawn now.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode mode_ = Qt::ElideRight;
    int maximumTextWidth_ = 320;
};

}  // namespace tamrel::app::ui
