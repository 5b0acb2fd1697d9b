#include "Widgets/Symbols.h"

#include "Widgets/DeferredIconEngine.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPaintDevice>

namespace tamrel::app::ui {
namespace {

const QHash<QString, QString>& registry() {
    // Symbol name -> freedesktop icon name (present in Breeze).
    static const QHash<QString, QString> map = {
        {"arrow.left.arrow.right", "exchange-positions"},
        {"arrow.right", "go-next"},
        {"arrow.triangle.2.circlepath", "view-refresh"},
        {"arrow.turn.down.right", "go-next"},
        {"arrow.up.arrow.down", "view-sort"},
        {"arrow.uturn.backward.circle", "edit-undo"},
        {"bolt.slash.fill", "network-disconnect"},
        {"checklist", "view-task"},
        {"checklist.checked", "checkbox"},
        {"checkmark", "checkmark"},
        {"checkmark.circle", "emblem-ok-symbolic"},
        {"checkmark.circle.fill", "emblem-success"},
        {"checkmark.seal", "security-high"},
        {"chevron.down", "go-down"},
        {"chevron.right", "go-next"},
        {"chevron.up", "go-up"},
        {"curlybraces", "code-context"},
        {"clock.arrow.circlepath", "view-history"},
        {"command", "quickopen"},
        {"cylinder", "server-database"},
        {"cylinder.split.1x2", "server-database"},
        {"doc", "text-x-generic"},
        {"doc.badge.plus", "document-new"},
        {"doc.on.doc", "edit-copy"},
        {"doc.text.magnifyingglass", "document-preview"},
        {"ellipsis.circle", "overflow-menu"},
        {"equal.circle", "format-text-symbol"},
        {"exclamationmark.arrow.triangle.2.circlepath", "dialog-warning"},
        {"exclamationmark.shield", "security-low"},
        {"exclamationmark.shield.fill", "security-low"},
        {"exclamationmark.triangle", "dialog-warning"},
        {"exclamationmark.triangle.fill", "dialog-warning"},
        {"externaldrive.badge.checkmark", "drive-harddisk"},
        {"externaldrive.connected.to.line.below", "network-server-database"},
        {"info.circle", "dialog-information"},
        {"key.horizontal", "dialog-password"},
        {"line.3.horizontal.decrease", "view-filter"},
        {"line.3.horizontal.decrease.circle", "view-filter"},
        {"list.bullet.rectangle", "view-list-details"},
        {"lock.shield", "object-locked"},
        {"magnifyingglass", "edit-find"},
        {"minus.circle", "list-remove"},
        {"minus.circle.fill", "list-remove"},
        {"network.slash", "network-offline"},
        {"pencil", "edit-rename"},
        {"pencil.circle", "document-edit"},
        {"pencil.circle.fill", "document-edit"},
        {"person.2", "system-users"},
        {"person.badge.key", "dialog-password"},
        {"person.crop.circle", "user-identity"},
        {"person.crop.circle.badge.checkmark", "user-available"},
        {"person.crop.circle.badge.clock", "user-away"},
        {"person.crop.circle.badge.exclamationmark", "user-busy"},
        {"person.crop.circle.badge.plus", "list-add-user"},
        {"play.fill", "media-playback-start"},
        {"plus", "list-add"},
        {"plus.circle", "list-add"},
        {"plus.circle.fill", "list-add"},
        {"point.topleft.down.to.point.bottomright.curvepath", "draw-bezier-curves"},
        {"powerplug", "plugins"},
        {"rectangle.stack", "folder"},
        {"rectangle.stack.badge.questionmark", "folder-open"},
        {"scope", "crosshairs"},
        {"shippingbox", "package"},
        {"shield.checkered", "security-medium"},
        {"sidebar.right", "sidebar-expand-right"},
        {"sparkles", "draw-star"},
        {"square.and.arrow.down", "document-import"},
        {"square.and.arrow.up", "document-export"},
        {"star", "rating-unrated"},
        {"star.fill", "emblem-favorite"},
        {"tablecells", "table"},
        {"textformat.abc", "format-text-bold"},
        {"trash", "edit-delete"},
        {"trash.circle.fill", "edit-delete"},
        {"wand.and.stars", "tools-wizard"},
        {"xmark", "window-close"},
        {"xmark.circle.fill", "dialog-cancel"},
        {"xmark.octagon.fill", "dialog-error"},
    };
    return map;
}

// A label shows its symbol from the moment it is polished, just before it is
// first laid out: a label built and never shown never loads its picture.
// Without an icon in the theme the label keeps no picture, and any text a
// view gave it instead. Like every use of Qt's icon loader, on the GUI thread.
void drawSymbol(QLabel* label) {
    const QString name = themeIconName(label->property("symbol").toString());
    const QIcon icon = name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
    if (icon.isNull()) {
        if (!label->pixmap().isNull()) label->setPixmap(QPixmap());
        return;
    }
    const int size = label->property("symbolSize").toInt();
    label->setPixmap(icon.pixmap(size, size));
}

class SymbolPolisher final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            watched->removeEventFilter(this);
            if (auto* label = qobject_cast<QLabel*>(watched)) drawSymbol(label);
        }
        return false;
    }
};

SymbolPolisher* symbolPolisher() {
    static auto* polisher = new SymbolPolisher;
    return polisher;
}

}  // namespace

QString themeIconName(const QString& symbol) { return registry().value(symbol); }

QStringList registeredSymbols() {
    QStringList symbols = registry().keys();
    symbols.sort();
    return symbols;
}

void paintSymbolInColor(QPainter* painter, const QIcon& icon, const QRect& rect, const QColor& color) {
    if (icon.isNull() || rect.isEmpty()) return;
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap shape = icon.pixmap(rect.size(), ratio);
    if (shape.isNull()) return;
    QPainter tint(&shape);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(shape.rect(), color);
    tint.end();
    painter->drawPixmap(rect, shape);
}

QIcon symbolIcon(const QString& symbol) {
    const QString name = themeIconName(symbol);
    if (name.isEmpty()) return QIcon();
    // One icon per name, looked up in the theme when first drawn or measured,
    // and from then on following the theme as Qt's theme icons do.
    static QHash<QString, QIcon> icons;
    // Let go with the application, while the icon engines it loaded are there.
    if (icons.isEmpty()) qAddPostRoutine([] { icons.clear(); });
    auto found = icons.constFind(name);
    if (found == icons.constEnd()) {
        found = icons.insert(name, QIcon(new DeferredIconEngine([name] { return QIcon::fromTheme(name); })));
    }
    return *found;
}

void setSymbol(QAbstractButton* button, const QString& symbol) {
    button->setIcon(symbolIcon(symbol));
    button->setProperty("symbol", symbol);
}

void setSymbol(QAction* action, const QString& symbol) {
    action->setIcon(symbolIcon(symbol));
    action->setProperty("symbol", symbol);
}

void setSymbol(QLabel* label, const QString& symbol, int size) {
    // The label shows the picture only; were text ever set, it stays plain.
    label->setTextFormat(Qt::PlainText);
    label->setProperty("symbol", symbol);
    // Kept to draw the picture again from another icon theme.
    label->setProperty("symbolSize", size);
    if (label->testAttribute(Qt::WA_WState_Polished)) {
        drawSymbol(label);
    } else {
        if (!label->pixmap().isNull()) label->setPixmap(QPixmap());
        label->installEventFilter(symbolPolisher());
    }
}

void installIconTheme() {
    // Platforms without a desktop theme (offscreen, a bare X server) search
    // only Qt's resources: add the freedesktop icon folders.
    QStringList paths = QIcon::themeSearchPaths();
    const auto add = [&paths](const QString& path) {
        if (!paths.contains(path) && QFileInfo(path).isDir()) paths.append(path);
    };
    add(QDir::homePath() + QStringLiteral("/.icons"));
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty()) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    add(dataHome + QStringLiteral("/icons"));
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& directory : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        add(directory + QStringLiteral("/icons"));
    }
    QIcon::setThemeSearchPaths(paths);

    const QString current = QIcon::themeName();
    if (current.isEmpty() || current == QLatin1String("hicolor")) QIcon::setThemeName(QStringLiteral("breeze"));
    followPaletteWithIcons(QApplication::palette());
}

namespace {

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

bool isInstalledTheme(const QString& name) {
    for (const QString& path : QIcon::themeSearchPaths()) {
        if (QFileInfo::exists(path + QLatin1Char('/') + name + QStringLiteral("/index.theme"))) return true;
    }
    return false;
}

// A theme's name without its dark variant's ending ("breeze-dark" -> "breeze").
QString lightThemeName(const QString& name) {
    for (const auto ending : {QLatin1String("-dark"), QLatin1String("-Dark")}) {
        if (name.endsWith(ending)) return name.chopped(ending.size());
    }
    return name;
}

}  // namespace

QString iconThemeForPalette(const QPalette& palette) {
    const QString current = QIcon::themeName();
    const QString light = lightThemeName(current);
    if (!isDark(palette)) return light != current && isInstalledTheme(light) ? light : current;
    for (const auto ending : {QLatin1String("-dark"), QLatin1String("-Dark")}) {
        const QString dark = light + ending;
        if (dark == current || isInstalledTheme(dark)) return dark;
    }
    return current;
}

void followPaletteWithIcons(const QPalette& palette) {
    const QString theme = iconThemeForPalette(palette);
    if (theme == QIcon::themeName()) return;
    QIcon::setThemeName(theme);
    // Theme icons look their theme up when drawn; a label holds a picture
    // drawn once, so it is drawn again (one not yet polished draws it then).
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* label = qobject_cast<QLabel*>(widget);
        if (!label || !label->property("symbolSize").isValid()) continue;
        if (label->testAttribute(Qt::WA_WState_Polished)) drawSymbol(label);
    }
}

}  // namespace tamrel::app::ui
