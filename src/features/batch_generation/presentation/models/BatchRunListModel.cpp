/*
 * Turns the studio's batch runs into finished display rows and serves them to the run list.
 * setRuns() takes the newest state of the runs, reuses the rows whose source and cancel flag are
 * unchanged, builds the others through BatchRunRow::of() and BatchItemChip::of(), and hands the
 * result to replaceRows(). m_sources has to stay in step with the rows, index by index, because
 * the reuse test compares against it. data() then only reads the prepared rows.
 */
#include "features/batch_generation/presentation/models/BatchRunListModel.h"

#include "core/security/PublicTextSanitizer.h"
#include "features/batch_generation/domain/BatchRules.h"
#include "features/studio/domain/StudioModels.h"

using namespace Qt::StringLiterals;

BatchItemChip BatchItemChip::of(const StudioBatchItem& item) {
    BatchItemChip chip;
    const QString name = item.productName.value_or(QString()).trimmed();
    chip.name = name.isEmpty() ? u"商品"_s : name;
    chip.status = BatchRules::shortStatus(item.status);
    // The mark follows the tone of the status, not its text. Tones other than failed and done
    // share the waiting mark, so a new tone shows up as waiting until it gets a case here.
    switch (StudioStatuses::tone(item.statusKind())) {
    case StatusTone::failed:
        chip.mark = Mark::failed;
        break;
    case StatusTone::done:
        chip.mark = Mark::done;
        break;
    default:
        chip.mark = Mark::waiting;
    }
    // A failure text comes from the service and may carry its internals: scrubbed like every error shown.
    const QString error = item.errorMessage.value_or(QString()).trimmed();
    // A missing or blank failure text falls back to the status label.
    chip.tip = error.isEmpty() ? chip.status : PublicTextSanitizer::sanitize(error);
    return chip;
}

QString BatchItemChip::text() const {
    return name + u" · "_s + status;
}

BatchRunRow BatchRunRow::of(const StudioBatchRun& run, bool cancelling) {
    BatchRunRow row;
    row.id = run.id;
    row.title = BatchRules::operationLabel(run.operation);
    row.status = run.status;
    row.statusLabel = BatchRules::shortStatus(run.status);
    row.failed = run.statusKind() == StudioStatus::failed;
    row.cancellable = run.isRunning();
    row.cancelling = cancelling;
    row.counts = u"%1 · %2 成功 / %3 失败 / %4 总计"_s.arg(run.currentStage)
                     .arg(run.successCount)
                     .arg(run.failedCount)
                     .arg(run.totalCount);
    row.progress = BatchRules::progressShare(run.progress);
    row.items.reserve(run.items.size());
    for (const auto& item : run.items)
        row.items.append(BatchItemChip::of(item));
    return row;
}

BatchRunListModel::BatchRunListModel(QObject* parent)
    : RowListModel<BatchRunRow>(parent) {}

// Rows are matched by position, not by id. A new run at the front shifts the rest by one, so their
// ids no longer match and those rows are built anew; a poll without new runs reuses each unchanged
// row.
void BatchRunListModel::setRuns(const QList<StudioBatchRun>& runs, const QSet<QString>& cancelling) {
    const qsizetype shown = qMin(runs.size(), BatchRules::kShownRuns);
    QList<BatchRunRow> next;
    next.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        const StudioBatchRun& run = runs[i];
        const bool cancel = cancelling.contains(run.id);
        // The bounds come first because they guard m_sources[i] and row(i). The cancel flag is
        // tested apart from the run since it is not part of StudioBatchRun: a cancel just asked
        // for must rebuild the row even if the run itself reads the same.
        if (i < m_sources.size() && i < rowCount() && row(int(i)).cancelling == cancel &&
            BatchRules::sameRun(m_sources[i], run))
            next.append(row(int(i)));
        else
            next.append(BatchRunRow::of(run, cancel));
    }
    // Replaced only after the loop, which still compares against the previous runs, and cut to the
    // same length as the rows.
    m_sources = runs.mid(0, shown);
    replaceRows(std::move(next));
}

QVariant BatchRunListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const BatchRunRow& r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.title;
    case IdRole:
        return r.id;
    // False while a cancel is on its way, so the view does not ask for the same cancel twice; the
    // row itself keeps cancellable and the button stays painted.
    case CancellableRole:
        return r.cancellable && !r.cancelling;
    case Qt::AccessibleTextRole:
        return QString(r.title + u"，"_s + r.statusLabel + u"，"_s + r.counts);
    case Qt::AccessibleDescriptionRole: {
        QStringList parts;
        // Only failed items add their tip, since for the others it may just repeat the status
        // already in text().
        for (const auto& item : r.items)
            parts.append(item.mark == BatchItemChip::Mark::failed ? item.text() + u"："_s + item.tip
                                                                  : item.text());
        if (r.cancellable)
            parts.append(u"按 Delete 取消未开始项"_s);
        return parts.join(u"；"_s);
    }
    default:
        return {};
    }
}
