#pragma once

#include "shared/kit/ChangedRowsListView.h"

#include <QStyledItemDelegate>

// One product of the pool: its check box first, then the name over its category and selling-point line.
class ProductPoolDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 56;
    static constexpr int kGap = 6;
    static constexpr int kPitch = kRowHeight + kGap;

    explicit ProductPoolDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QFont m_titleFont;
    QFont m_subtitleFont;
};

// The product pool: a click on a row or Space on the current row ticks or unticks it. The list is as tall as
// its rows up to a cap, beyond which it scrolls by itself.
class ProductPoolView : public ChangedRowsListView {
    Q_OBJECT
public:
    explicit ProductPoolView(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override {
        return {240, qMin(sizeHint().height(), 3 * ProductPoolDelegate::kPitch)};
    }

Q_SIGNALS:
    void toggled(const QString& productId, bool ticked);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void toggle(const QModelIndex& index);
};
