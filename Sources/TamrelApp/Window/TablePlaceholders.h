#pragma once

// What covers the document table while it waits: the collection-loading
// panel, and the document-loading panel with skeleton rows whose highlight
// sweeps across them. Both are opaque.

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPropertyAnimation;

namespace tamrel::app {

class CollectionLoadingPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit CollectionLoadingPlaceholder(QWidget* parent = nullptr);
};

class DocumentLoadingPlaceholder;

// One grey skeleton bar; the highlight is drawn at the placeholder's offset.
class SkeletonBar : public QWidget {
    Q_OBJECT
public:
    SkeletonBar(const DocumentLoadingPlaceholder& placeholder, QWidget* parent);
    QSize sizeHint() const override;
    // Whether the highlight is drawn (never under reduced motion).
    bool drawsHighlight() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const DocumentLoadingPlaceholder& placeholder_;
};

class DocumentLoadingPlaceholder : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal shimmerOffset READ shimmerOffset WRITE setShimmerOffset)
public:
    static constexpr qreal shimmerStart = -320;
    static constexpr qreal shimmerEnd = 320;
    static constexpr int shimmerMilliseconds = 1150;

    explicit DocumentLoadingPlaceholder(QWidget* parent = nullptr);

    // The collection being loaded (none: "documents").
    void setCollection(const std::optional<std::string>& collection);
    QString heading() const;

    qreal shimmerOffset() const { return shimmerOffset_; }
    void setShimmerOffset(qreal offset);
    // Read once from TAMREL_REDUCE_MOTION=1 when the placeholder is made.
    bool reducesMotion() const { return reduceMotion_; }
    // The one animation every bar follows; none under reduced motion.
    QPropertyAnimation* shimmerAnimation() const { return animation_; }
    const std::vector<SkeletonBar*>& bars() const { return bars_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* heading_;
    bool reduceMotion_;
    qreal shimmerOffset_ = shimmerStart;
    QPropertyAnimation* animation_ = nullptr;
    std::vector<SkeletonBar*> bars_;
};

}  // namespace tamrel::app
