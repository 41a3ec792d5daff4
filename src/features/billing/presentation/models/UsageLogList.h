#pragma once

#include "features/billing/domain/BillingRules.h"
#include "shared/kit/RowListModel.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

struct UsageLog;

// Logs carry no id: a log is known by what it says, and the n-th log saying the same is told apart by n, so
// a new log at the top is one insert rather than every row changed.
struct UsageLogRow {
    QString id;
    BillingRules::UsageRow usage;
    bool operator==(const UsageLogRow&) const = default;
};

// The latest credit movements: at most the first 20 logs, in the order the service gives.
class UsageLogModel : public RowListModel<UsageLogRow> {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, BalanceRole, AmountRole, ChargeRole };

    explicit UsageLogModel(QObject* parent = nullptr);

    void setLogs(const QList<UsageLog>& logs);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

// One movement: the square sign (minus in orange for a charge, plus in green otherwise), the action and
// the balance before and after, the amount at the right in the sign's colour.
class UsageLogDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;
    static constexpr int kRowGap = 8;
    static constexpr int kPitch = kRowHeight + kRowGap;
    static const QColor kChargeColour;
    static const QColor kCreditColour;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// As tall as its rows: the page scrolls, not the list.
class UsageLogView : public QListView {
    Q_OBJECT
public:
    explicit UsageLogView(QWidget* parent = nullptr);
    void setModel(QAbstractItemModel* model) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
};
