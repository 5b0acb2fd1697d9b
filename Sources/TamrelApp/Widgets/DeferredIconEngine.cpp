/*
 * Wraps a function that makes an icon and forwards questions about pictures, sizes, name and
 * nullness to its result. They all go through icon(), which calls the function on first need and
 * keeps what it returns; key() and clone() do not trigger it.
 */
#include "Widgets/DeferredIconEngine.h"

namespace tamrel::app::ui {

DeferredIconEngine::DeferredIconEngine(std::function<QIcon()> make) : make_(std::move(make)) {}

void DeferredIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
}

QPixmap DeferredIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    return icon().pixmap(size, 1.0, mode, state);
}

QPixmap DeferredIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) {
    // Asked the way QIcon asks its own engine, so a theme icon picks the
    // same high-resolution file as it would unwrapped.
    if (scale <= 1.0) return pixmap(size, mode, state);
    // QIcon expects logical pixels with a ratio: 48 by 48 at scale 2 is asked for as 24 by 24 at
    // 2.
    return icon().pixmap((QSizeF(size) / scale).toSize(), scale, mode, state);
}

QSize DeferredIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    return icon().actualSize(size, mode, state);
}

QList<QSize> DeferredIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state) {
    return icon().availableSizes(mode, state);
}

bool DeferredIconEngine::isNull() { return icon().isNull(); }

QString DeferredIconEngine::iconName() { return icon().name(); }

QString DeferredIconEngine::key() const { return QStringLiteral("tamrel-deferred"); }

// The copy shares an icon already made; otherwise it makes its own when first asked.
QIconEngine* DeferredIconEngine::clone() const { return new DeferredIconEngine(*this); }

const QIcon& DeferredIconEngine::icon() {
    // Tests whether the icon was made, not whether it is null, so a null result is kept too.
    if (!icon_) icon_ = make_();
    return *icon_;
}

}  // namespace tamrel::app::ui
