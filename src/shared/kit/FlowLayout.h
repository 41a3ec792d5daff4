#pragma once

#include <QLayout>
#include <QList>

// Lays its items out in rows, wrapping to the next row when the width runs out (chips, control rows, cards);
// its height follows the width.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 8);
    // Gaps between the items of a row and between rows.
    FlowLayout(QWidget* parent, int hSpacing, int vSpacing);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void invalidate() override;
    QSize minimumSize() const override;
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect& rect) override;

    // Where items shorter than their row sit in it: Qt::AlignTop (the default), AlignVCenter or AlignBottom,
    // so a row of labelled fields and a button can line up on their bottom edges.
    void setRowAlignment(Qt::Alignment alignment) { m_rowAlignment = alignment & Qt::AlignVertical_Mask; }

    // Removes every item and deletes it with its widget (hidden at once, deleted later).
    void clearAll();

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_gap;
    int m_rowGap;
    // A page lays out many times per change; the wrap of unchanged items is measured once per width.
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
    Qt::Alignment m_rowAlignment = Qt::AlignTop;
};
