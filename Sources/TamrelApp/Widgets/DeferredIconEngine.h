#pragma once
// An icon made the first time anything about it is asked: its pictures, its
// sizes, whether it is null. Until then a button or an action holding it
// costs nothing to build, so a control that is never shown never loads its
// icon.

#include <QIcon>
#include <QIconEngine>

#include <functional>
#include <optional>

namespace tamrel::app::ui {

class DeferredIconEngine final : public QIconEngine {
public:
    explicit DeferredIconEngine(std::function<QIcon()> make);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    // `size` in device pixels, as QIcon asks for it on a high-resolution screen.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    bool isNull() override;
    QString iconName() override;
    QString key() const override;
    QIconEngine* clone() const override;

private:
    const QIcon& icon();

    std::function<QIcon()> make_;
    std::optional<QIcon> icon_;
};

}  // namespace tamrel::app::ui
