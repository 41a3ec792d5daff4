#pragma once

#include "features/studio/domain/StudioModels.h"
#include "shared/kit/RowListModel.h"

#include <QList>
#include <QSet>
#include <QString>

// One product of a run as its chip reads: "name · status", the mark of its outcome and what hovering shows.
struct BatchItemChip {
    enum class Mark { waiting, done, failed };
    QString name;   // the product's name, "商品" when the service gave none
    QString status; // the short status label
    QString tip;    // the scrubbed failure text, else the status
    Mark mark = Mark::waiting;
    bool operator==(const BatchItemChip&) const = default;

    static BatchItemChip of(const StudioBatchItem& item);
    QString text() const;
};

// One run card: operation, status, the counts line, the progress and the chips of its products.
struct BatchRunRow {
    QString id;
    QString title;
    QString status;      // as the service sent it
    QString statusLabel; // the short label
    bool failed = false;
    bool cancellable = false;
    bool cancelling = false;
    QString counts; // "stage · n 成功 / n 失败 / n 总计"
    double progress = 0;
    QList<BatchItemChip> items;
    bool operator==(const BatchRunRow&) const = default;

    static BatchRunRow of(const StudioBatchRun& run, bool cancelling);
};

// The newest runs as a list model, one row per run card. A poll in which one run moved tells the view about
// that row alone.
class BatchRunListModel : public RowListModel<BatchRunRow> {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, CancellableRole };

    explicit BatchRunListModel(QObject* parent = nullptr);

    // Keeps the first runs only (BatchRules::kShownRuns); `cancelling` are the runs whose cancel is on its
    // way.
    void setRuns(const QList<StudioBatchRun>& runs, const QSet<QString>& cancelling = {});

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    // The runs the rows were built from: a poll rebuilds only the rows whose run moved (building a row scrubs
    // its failure texts, which is not free).
    QList<StudioBatchRun> m_sources;
};
