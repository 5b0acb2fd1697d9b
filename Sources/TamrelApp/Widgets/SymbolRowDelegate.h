#pragma once
// A list row of two lines beside a symbol: the display text in the monospaced
// body font over a secondary caption line, and optionally a bold label at the
// trailing edge in the row's tone. The model names the roles it keeps them in.

#include <QStyledItemDelegate>

namespace tamrel::app::ui {

class SymbolRowDelegate : public QStyledItemDelegate {
public:
    struct Roles {
        int caption;        // the second line
        int symbol;         // the symbol name
        int tone = -1;      // tone name ("green", "red", ...) of the trailing label
        int trailing = -1;  // the trailing label, when the rows have one
    };

    explicit SymbolRowDelegate(Roles roles, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Roles roles_;
};

}  // namespace tamrel::app::ui
