#pragma once

#include "shared/kit/ChangedRowsListView.h"
#include "shared/kit/RowButtons.h"

#include <QHash>
#include <QStyledItemDelegate>

struct BatchRunRow;

// One run card: the operation and its status (red when failed), a cancel button while items may still
// start, the counts line, the progress bar and one chip per product that wraps onto as many lines as it
// needs. Painted, so a poll that moves one run repaints one card.
class BatchRunDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kGap = 12;

    explicit BatchRunDelegate(QObject* parent = nullptr);

    // The width the cards are laid out for; the view sets it when it resizes.
    void setWidth(int width) { m_width = width; }
    int heightFor(const BatchRunRow& row) const;
    // Where the cancel button sits in a card, and which chip is under a point (-1 for none).
    static QRect cancelRect(const QRect& card);
    int chipAt(const BatchRunRow& row, const QRect& card, const QPoint& pos) const;
    void setHoveredCancel(int row) { m_hoveredCancel = row; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    QList<QRect> chipRects(const BatchRunRow& row, const QRect& card) const;
    // The width of a chip: name, separator and the widest status; a status wider than any known one widens
    // it. Kept per text, as measuring Chinese text is not free and a list asks for its heights often.
    int chipWidth(const QString& name, const QString& status) const;

    QFont m_titleFont;
    QFont m_statusFont;
    QFont m_lineFont;
    QFont m_chipFont;
    QFontMetrics m_chipMetrics;
    int m_statusWidth = 0;
    mutable QHash<QString, int> m_widths;
    int m_width = 600;
    int m_hoveredCancel = -1;
};

// The run cards, as tall as they are (the page scrolls). A click on a card's cancel button, or Delete on the
// current card, asks to cancel the run's items that have not started. The cancel button is a button of its
// card to assistive technology too.
class BatchRunListView : public ChangedRowsListView, public RowButtons {
    Q_OBJECT
public:
    explicit BatchRunListView(QWidget* parent = nullptr);

    QList<Button> rowButtons(const QModelIndex& index) const override;
    void pressRowButton(const QModelIndex& index, int button) override;

    QSize minimumSizeHint() const override { return {280, sizeHint().height()}; }

Q_SIGNALS:
    void cancelRequested(const QString& runId);

protected:
    int rowsHeight() const override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    // Only a card's cancel button is picked by the pointer.
    Hover hoverAt(const QPoint& pos) const override;
    void hoverChanged(const Hover& hover) override;

private:
    bool onCancel(const QModelIndex& index, const QPoint& pos) const;

    BatchRunDelegate* m_delegate;
};
