#pragma once

#include "shared/kit/ChangedRowsListView.h"
#include "shared/kit/RowButtons.h"
#include "shared/kit/RowListModel.h"

#include <QColor>
#include <QStyledItemDelegate>

#include <functional>

struct DashboardSummary;

// A recent product as its row shows it.
struct RecentProductRow {
    QString id;
    QString name;
    QString meta; // platform · status
    QString updated;
    QColor colour;
    bool operator==(const RecentProductRow&) const = default;
};

// A line of a side card: a title with a subtitle under it. The title is its id (jobs, templates and services
// carry no id of their own); a list that repeats a title is reset, not diffed.
struct SideLineRow {
    QString id;
    QString subtitle;
    bool operator==(const SideLineRow&) const = default;
};

class RecentProductModel : public RowListModel<RecentProductRow> {
public:
    enum Role { IdRole = Qt::UserRole + 1, MetaRole, UpdatedRole };
    using RowListModel::RowListModel;
    void setRows(const DashboardSummary& summary);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

class SideLineModel : public RowListModel<SideLineRow> {
public:
    enum Role { SubtitleRole = Qt::UserRole + 1 };
    using RowListModel::RowListModel;
    void setLines(QList<SideLineRow> lines) { replaceRows(std::move(lines)); }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

// Draws each row with one widget laid out for it, so painted rows look exactly as a widget of that row
// would; the widget itself is never shown.
class PrototypeRowDelegate : public QStyledItemDelegate {
public:
    // Fills the prototype for a row and returns it.
    using Fill = std::function<QWidget*(const QModelIndex&)>;
    PrototypeRowDelegate(Fill fill, int gap, QObject* parent);

    // The prototype filled and laid out for a row `width` wide; its height is the row's without the gap.
    QWidget* laidOut(const QModelIndex& index, int width) const;
    int heightFor(const QModelIndex& index, int width) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Fill m_fill;
    int m_gap;
};

// The dashboard's painted lists: the recent products, each with its "打开" button, and the lines of a side
// card. As tall as their rows; the page scrolls.
class DashboardListView : public ChangedRowsListView, public RowButtons {
    Q_OBJECT
public:
    enum class Kind { recentProducts, sideLines };
    DashboardListView(Kind kind, QWidget* parent = nullptr);

    QList<Button> rowButtons(const QModelIndex& index) const override;
    void pressRowButton(const QModelIndex& index, int button) override;

    // As tall as its rows, even when that is less than a scroll area's usual least.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

Q_SIGNALS:
    // The "打开" button of a recent product, by click, Enter or assistive technology.
    void openRequested(const QString& productId);

protected:
    int rowsHeight() const override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    Hover hoverAt(const QPoint& pos) const override;
    bool viewportEvent(QEvent* event) override;

private:
    QWidget* fill(const QModelIndex& index) const;
    QRect openRect(const QModelIndex& index) const;

    Kind m_kind;
    QWidget* m_prototype = nullptr;
    PrototypeRowDelegate* m_delegate = nullptr;
};
