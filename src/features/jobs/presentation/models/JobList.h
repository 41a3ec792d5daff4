#pragma once

#include "shared/kit/RowButtons.h"
#include "shared/kit/RowListModel.h"

#include <QAbstractListModel>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>

struct StudioUnifiedJob;

// The job monitor's rows: everything a job card shows, already in its on-screen words.
struct JobRow {
    QString id;
    QString badge;
    bool imageJob = false;
    QString name;
    QString summary;
    QString stage;
    QString engine;
    QString status;
    QString start;
    QString finish;
    bool cancellable = false;
    bool cancelling = false;
    bool operator==(const JobRow&) const = default;
};

class JobListModel : public RowListModel<JobRow> {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        BadgeRole,
        ImageJobRole,
        NameRole,
        SummaryRole,
        StageRole,
        EngineRole,
        StatusRole,
        StartRole,
        FinishRole,
        CancellableRole,
        CancellingRole,
    };

    using Row = JobRow;

    explicit JobListModel(QObject* parent = nullptr);

    static Row rowOf(const StudioUnifiedJob& job, bool cancelling);
    // Told by id: a job that appears, goes or moves is inserted, removed or moved; a changed card is
    // redrawn alone.
    void setRows(QList<Row> rows) { replaceRows(std::move(rows)); }
    int rowOfId(const QString& id) const { return indexOf(id); }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

// One job card. Wide (the window at least 980 wide): what and for which product on the left, engine,
// status and times on the right, right-aligned; narrow: the times under the rest.
class JobCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kGap = 14;

    using QStyledItemDelegate::QStyledItemDelegate;

    void setWide(bool wide) { m_wide = wide; }
    bool wide() const { return m_wide; }
    void setHoverRow(int row) { m_hoverRow = row; }
    static int cardHeight(bool wide, bool cancellable);
    // Where the cancel button stands inside the item rectangle.
    QRect cancelRect(const QRect& item) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    bool m_wide = true;
    int m_hoverRow = -1;
};

// The cards as tall as they are: the page scrolls, not the list. A click on a card's cancel button, or
// Enter on a card that can be cancelled, asks to cancel its job. The cancel button is a button of its card to
// assistive technology too.
class JobListView : public QListView, public RowButtons {
    Q_OBJECT
public:
    explicit JobListView(QWidget* parent = nullptr);

    QList<Button> rowButtons(const QModelIndex& index) const override;
    void pressRowButton(const QModelIndex& index, int button) override;

    void setModel(QAbstractItemModel* model) override;
    void setWide(bool wide);
    JobCardDelegate* cardDelegate() const { return m_delegate; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void cancelRequested(const QString& jobId);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void requestCancel(const QModelIndex& index);
    void setHoverRow(int row);

    JobCardDelegate* m_delegate;
    int m_hoverRow = -1;
};
