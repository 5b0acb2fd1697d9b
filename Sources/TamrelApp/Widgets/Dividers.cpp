/*
 * Builds thin frame lines for a caller to place, and lays a painted edge over a sheet.
 * addSheetEdge() gives a sheet at most one edge, a child widget that then looks after itself: as
 * an event filter on the sheet it follows each resize and rises again when a child is added. The
 * edge's colour is taken from the palette at each paint, so none is stored.
 */
#include "Widgets/Dividers.h"

#include <QEvent>
#include <QFrame>
#include <QPainter>
#include <QPointer>

namespace tamrel::app::ui {

QFrame* divider(Qt::Orientation orientation, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QFrame* hairline(Qt::Orientation orientation, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame line is drawn in the foreground role's colour, so this is what makes it mid.
    line->setForegroundRole(QPalette::Mid);
    if (orientation == Qt::Horizontal) {
        line->setFixedHeight(1);
    } else {
        line->setFixedWidth(1);
    }
    return line;
}

namespace {

// Lies over the whole sheet, takes no input and draws only the edge.
class SheetEdge : public QWidget {
public:
    explicit SheetEdge(QWidget* sheet) : QWidget(sheet) {
        setObjectName(QStringLiteral("sheet-edge"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(sheet->rect());
        sheet->installEventFilter(this);
        raise();
        // A child made after its parent is on screen stays hidden until shown; on a sheet not yet
        // visible it appears with the sheet.
        if (sheet->isVisible()) show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent()) {
            if (event->type() == QEvent::Resize) {
                setGeometry(parentWidget()->rect());
            } else if (event->type() == QEvent::ChildAdded) {
                // A child added later would cover the edge: stay on top.
                QMetaObject::invokeMethod(
                    this,
                    [self = QPointer<SheetEdge>(this)] {
                        // Queued because ChildAdded is sent while the new child is still being
                        // constructed.
                        if (self) self->raise();
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(sheetEdgeColor(palette()));
        // A one-pixel outline reaches one pixel past the rectangle's size: at 200 wide, the
        // adjusted 199 puts the right side on column 199, the last one inside.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

}  // namespace

QColor sheetEdgeColor(const QPalette& palette) {
    // Lightness runs from 0 to 255: a window of 240 gets the Dark colour, one of 32 the Light.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    return dark ? palette.color(QPalette::Light) : palette.color(QPalette::Dark);
}

void addSheetEdge(QWidget* sheet) {
    if (sheet->findChild<QWidget*>(QStringLiteral("sheet-edge"), Qt::FindDirectChildrenOnly)) return;
    new SheetEdge(sheet);
}

}  // namespace tamrel::app::ui
