#pragma once

#include "shared/kit/ChangedRowsListView.h"

#include <QStyledItemDelegate>
#include <QVariantAnimation>

// One saved plan as a tile: the title and the hook on up to two lines each, then its pills (platform, style,
// time). The plan being read is drawn with the accent border and a violet fill that fade in and out.
class CopyPlanDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kTileHeight = 150;
    static constexpr int kGap = 10;
    static constexpr int kPitch = kTileHeight + kGap;

    explicit CopyPlanDelegate(QObject* parent = nullptr);

    // How strongly each row shows as the chosen one, 0…1.
    void setEmphasis(int chosenRow, qreal chosen, int previousRow, qreal previous) {
        m_chosenRow = chosenRow;
        m_chosen = chosen;
        m_previousRow = previousRow;
        m_previous = previous;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QFont m_titleFont;
    QFont m_summaryFont;
    QFont m_pillFont;
    int m_chosenRow = -1;
    qreal m_chosen = 0;
    int m_previousRow = -1;
    qreal m_previous = 0;
};

// The saved plans. A click, or the arrow keys, choose the plan the detail shows; the list is as tall as its
// tiles up to a cap, beyond which it scrolls by itself.
class CopyPlanListView : public ChangedRowsListView {
    Q_OBJECT
public:
    explicit CopyPlanListView(QWidget* parent = nullptr);

    // The plan the detail shows; the change of highlight is animated.
    void setChosenId(const QString& id);

    QSize minimumSizeHint() const override { return {240, qMin(sizeHint().height(), 160)}; }

Q_SIGNALS:
    void planChosen(const QString& id);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void followRows() override;

private:
    void applyEmphasis();

    CopyPlanDelegate* m_delegate;
    QVariantAnimation m_fade;
    QString m_chosenId;
    int m_chosenRow = -1;
    int m_previousRow = -1;
    bool m_following = false;
};
