#pragma once

#include "core/network/CreditAccess.h"
#include "features/studio/data/StudioRepository.h"
#include "features/studio/domain/StudioModels.h"
#include "shared/kit/Action.h"
#include "shared/kit/Loadable.h"

#include <QCoroFwd>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The studio calls the batch page makes. In the client they are the repository's own (see `of`); tests hand
// in canned answers.
struct BatchGenerationCalls {
    std::function<QCoro::Task<QList<StudioProject>>()> listProjects;
    std::function<QCoro::Task<QList<StudioBatchRun>>()> listBatchRuns;
    std::function<QCoro::Task<StudioBatchRun>(CreateBatchRunInput)> createBatchRun;
    std::function<QCoro::Task<StudioBatchRun>(QString)> cancelBatchRun;

    static BatchGenerationCalls of(std::shared_ptr<StudioRepository> repository);
};

// The products to pick from and the runs, fetched together. Two boards are the same when everything the page
// shows of them is: a poll that brings the same board changes nothing on screen.
struct BatchBoard {
    QList<StudioProject> products;
    QList<StudioBatchRun> runs;

    bool operator==(const BatchBoard& other) const;
};

// Everything the batch page shows and edits: the board, the operation with its platform, style and keywords,
// the ticked products in the order they were ticked, and the busy flags of starting and cancelling. Every
// change ends in `changed()`; notices (errors, refusals, success) go out through `notice()`.
class BatchGenerationPageState : public QObject {
    Q_OBJECT
public:
    BatchGenerationPageState(BatchGenerationCalls calls, CreditAccess credit, QObject* parent = nullptr);
    ~BatchGenerationPageState() override;

    const Loadable<BatchBoard>& board() const { return m_board; }
    const QList<StudioProject>& products() const;
    const QList<StudioBatchRun>& runs() const;
    // A load that shows the spinner and reports its failure.
    void load();
    // A silent load for polls: shows nothing while it runs and nothing when it fails.
    QCoro::Task<void> refresh();
    // Some run may still start items: the page keeps polling while this holds.
    bool hasActiveRun() const;

    const QString& operation() const { return m_operation; }
    const QString& platform() const { return m_platform; }
    const QString& copyStyle() const { return m_copyStyle; }
    const QString& keywords() const { return m_keywords; }
    void setOperation(const QString& operation);
    // An absent value keeps the current one.
    void setPlatform(const std::optional<QString>& value);
    void setCopyStyle(const std::optional<QString>& value);
    // Typing: no redraw, the field already shows what was typed.
    void setKeywords(const QString& text) { m_keywords = text; }

    const QStringList& selectedIds() const { return m_selected; }
    bool isSelected(const QString& id) const { return m_selected.contains(id); }
    void toggle(const QString& id, bool ticked);
    void selectAll();
    void selectNone();

    qint64 estimatedCoins() const;
    qint64 balance() const;
    // The balance changed elsewhere: the summary shows it.
    void balanceChanged() { Q_EMIT changed(); }

    bool submitting() const { return m_submit.isBusy(); }
    bool cancelling(const QString& runId) const { return m_cancel.isBusy(runId); }

    // Each catches its own failures into a notice.
    QCoro::Task<void> startRun();
    QCoro::Task<void> cancelRun(QString runId);

    // Microseconds since the epoch for idempotency keys; replaceable so tests can pin it.
    void setClock(std::function<qint64()> microsecondsSinceEpoch);

Q_SIGNALS:
    void changed();
    void notice(const QString& text);

private:
    QCoro::Task<BatchBoard> fetchBoard();
    static QCoro::Task<BatchBoard> readBoard(BatchGenerationCalls calls);
    // The board right after a start or a cancel, or nothing when it could not be read.
    static QCoro::Task<std::optional<BatchBoard>> boardAfterChange(BatchGenerationCalls calls);
    // Shows a board read after an action, as a poll that found a change would.
    void showBoard(std::optional<BatchBoard> board);
    void onBoardChanged();
    void refreshCredit();

    BatchGenerationCalls m_calls;
    CreditAccess m_credit;
    std::function<qint64()> m_clock;
    Loadable<BatchBoard> m_board;
    quint64 m_seenGeneration = 0;
    // The load whose failure is reported; silent ones are not.
    quint64 m_loudGeneration = 0;
    int m_activeRuns = 0;

    QString m_operation;
    QString m_platform;
    QString m_copyStyle;
    QString m_keywords;
    QStringList m_selected;
    // Last: they go first, before anything their steps touch.
    Action m_submit{this, [this] { Q_EMIT changed(); }, [this](const QString& text) { Q_EMIT notice(text); }};
    Action m_cancel{this, [this] { Q_EMIT changed(); }, [this](const QString& text) { Q_EMIT notice(text); }};
};
