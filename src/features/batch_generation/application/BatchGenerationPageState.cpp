/*
 * Holds the state for choosing products, starting batch runs on them and cancelling those runs.
 * Products and runs are read together into one board. When a new board arrives, onBoardChanged()
 * trims the selection to the products still listed, recounts the running batches and asks for a
 * fresh balance if that count fell. startRun() and cancelRun() give an Action two parts: a step
 * that works on copies of the calls, and a completion that updates this object. The getters expose
 * the current state, changed() tells listeners to read it again, and notice() carries texts for
 * the user.
 */
#include "features/batch_generation/application/BatchGenerationPageState.h"

#include "core/logging/GuardedZone.h"
#include "features/batch_generation/domain/BatchRules.h"
#include "shared/kit/ErrorText.h"

#include <QCoroTask>
#include <QPointer>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

qint64 systemMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// What the page reads of a product: its id, names, category and whether selling points are filled in.
bool sameShown(const StudioProject& a, const StudioProject& b) {
    // A missing selling-points text equals an empty one. Rewording a filled text keeps two
    // products the same; filling an empty one makes them differ.
    return a.id == b.id && a.name == b.name && a.productName == b.productName && a.category == b.category &&
           a.sellingPoints.value_or(QString()).isEmpty() == b.sellingPoints.value_or(QString()).isEmpty();
}

// Compares position by position, so the same items in another order count as a different list.
template <class T, class Same>
bool sameList(const QList<T>& a, const QList<T>& b, Same same) {
    // Also keeps b[i] below within range, since the loop runs to the length of a alone.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i]))
            return false;
    }
    return true;
}

int activeRunsOf(const QList<StudioBatchRun>& runs) {
    int active = 0;
    for (const auto& run : runs)
        active += run.isRunning() ? 1 : 0;
    return active;
}

// products() and runs() return references; before the first board they need an object that
// outlives the call, which a temporary would not.
const QList<StudioProject> kNoProducts;
const QList<StudioBatchRun> kNoRuns;

} // namespace

bool BatchBoard::operator==(const BatchBoard& other) const {
    return sameList(products, other.products, sameShown) && sameList(runs, other.runs, BatchRules::sameRun);
}

// Each function holds its own share of the repository, so it stays alive as long as a copy of
// these calls does, even inside a running coroutine.
BatchGenerationCalls BatchGenerationCalls::of(std::shared_ptr<StudioRepository> repository) {
    return {
        .listProjects = [repository] { return repository->listProjects(); },
        .listBatchRuns = [repository] { return repository->listBatchRuns(); },
        .createBatchRun =
            [repository](CreateBatchRunInput input) { return repository->createBatchRun(std::move(input)); },
        .cancelBatchRun =
            [repository](QString runId) { return repository->cancelBatchRun(std::move(runId)); },
    };
}

BatchGenerationPageState::BatchGenerationPageState(BatchGenerationCalls calls, CreditAccess credit,
                                                   QObject* parent)
    : QObject(parent)
    , m_calls(std::move(calls))
    , m_credit(std::move(credit))
    , m_clock(systemMicroseconds)
    , m_board([this] { return fetchBoard(); }, [this] { onBoardChanged(); },
              [this](std::exception_ptr error) {
                  // Polls fail quietly; only the load the user waits for reports.
                  if (m_board.generation() == m_loudGeneration)
                      Q_EMIT notice(errorText(error));
              })
    , m_operation(BatchRules::imageOperation())
    , m_platform(BatchRules::initialPlatform())
    , m_copyStyle(BatchRules::initialCopyStyle()) {}

BatchGenerationPageState::~BatchGenerationPageState() = default;

// startRun() appends this value to "batch-" as the idempotency key: a clock pinned at 1000 gives
// "batch-1000", and the same key again on the next start.
void BatchGenerationPageState::setClock(std::function<qint64()> microsecondsSinceEpoch) {
    m_clock = std::move(microsecondsSinceEpoch);
}

const QList<StudioProject>& BatchGenerationPageState::products() const {
    return m_board.value() ? m_board.value()->products : kNoProducts;
}

const QList<StudioBatchRun>& BatchGenerationPageState::runs() const {
    return m_board.value() ? m_board.value()->runs : kNoRuns;
}

// Answers from the count stored by onBoardChanged(), so it is as fresh as the last board handled
// there.
bool BatchGenerationPageState::hasActiveRun() const {
    return m_activeRuns > 0;
}

void BatchGenerationPageState::load() {
    // Set before the reload: a fetch that fails at once reports from inside it.
    m_loudGeneration = m_board.generation() + 1;
    // With the generation at 4, the line above stores 5, and the failure handler speaks only while
    // the board stands at 5. This relies on reload() raising the number by exactly one.
    m_board.reload();
}

QCoro::Task<void> BatchGenerationPageState::refresh() {
    auto refreshing = m_board.refresh();
    co_await std::move(refreshing);
}

QCoro::Task<BatchBoard> BatchGenerationPageState::fetchBoard() {
    return readBoard(m_calls);
}

// Static and given the calls by value: the copy lives in the coroutine frame, so reading the board
// needs nothing from the page state once it has started.
QCoro::Task<BatchBoard> BatchGenerationPageState::readBoard(BatchGenerationCalls calls) {
    // Both requests go out before either answer is awaited.
    auto products = calls.listProjects();
    auto runs = calls.listBatchRuns();
    BatchBoard board;
    // An exception from either await leaves before co_return, so callers get both lists or no
    // board, not one list without the other.
    board.products = co_await std::move(products);
    board.runs = co_await std::move(runs);
    co_return board;
}

void BatchGenerationPageState::onBoardChanged() {
    // Changes that bring no new generation, or come while there is no value, skip the bookkeeping
    // and go straight to the signal.
    if (m_board.value() && m_board.generation() != m_seenGeneration) {
        m_seenGeneration = m_board.generation();
        // A product that left the catalogue leaves the selection and the count with it.
        QSet<QString> ids;
        for (const auto& product : m_board.value()->products)
            ids.insert(product.id);
        // The remaining ids keep their ticking order: c, a, b becomes a, b once c is gone.
        m_selected.removeIf([&ids](const QString& id) { return !ids.contains(id); });
        // A run that ended settled its charge: the balance on screen follows.
        const int active = activeRunsOf(m_board.value()->runs);
        // Must run before the new count is stored. Going from 3 running to 2 refreshes the
        // balance; the first board cannot, as the count starts at 0.
        if (active < m_activeRuns)
            refreshCredit();
        m_activeRuns = active;
    }
    // Comes last, so listeners find the selection and the running count already matching the new
    // board.
    Q_EMIT changed();
}

void BatchGenerationPageState::refreshCredit() {
    if (!m_credit.refresh)
        return;
    // Not awaited: the caller carries on, and a balance read straight afterwards may still be the
    // old one.
    GuardedZone::runDetached(m_credit.refresh());
}

void BatchGenerationPageState::setOperation(const QString& operation) {
    m_operation = operation;
    Q_EMIT changed();
}

void BatchGenerationPageState::setPlatform(const std::optional<QString>& value) {
    if (!value || *value == m_platform)
        return;
    m_platform = *value;
    Q_EMIT changed();
}

void BatchGenerationPageState::setCopyStyle(const std::optional<QString>& value) {
    if (!value || *value == m_copyStyle)
        return;
    m_copyStyle = *value;
    Q_EMIT changed();
}

void BatchGenerationPageState::toggle(const QString& id, bool ticked) {
    // Ticking a ticked product does nothing, which keeps ids unique; a duplicate would be counted
    // twice in the estimate.
    if (ticked == m_selected.contains(id))
        return;
    if (ticked)
        m_selected.append(id);
    else
        m_selected.removeAll(id);
    Q_EMIT changed();
}

// Adds the missing ids behind those already ticked: with c ticked and a, b, c listed, the result
// is c, a, b. The signal goes out once, after the loop.
void BatchGenerationPageState::selectAll() {
    bool added = false;
    for (const auto& product : products()) {
        if (!m_selected.contains(product.id)) {
            m_selected.append(product.id);
            added = true;
        }
    }
    if (added)
        Q_EMIT changed();
}

void BatchGenerationPageState::selectNone() {
    if (m_selected.isEmpty())
        return;
    m_selected.clear();
    Q_EMIT changed();
}

qint64 BatchGenerationPageState::estimatedCoins() const {
    return BatchRules::estimatedCoins(m_operation, m_selected.size());
}

qint64 BatchGenerationPageState::balance() const {
    // Without a balance source this is 0, so startRun() refuses any estimate above zero.
    return m_credit.remaining ? m_credit.remaining() : 0;
}

QCoro::Task<void> BatchGenerationPageState::startRun() {
    // A second start while one is under way is dropped without a notice.
    if (m_submit.isBusy())
        co_return;
    if (m_selected.isEmpty()) {
        Q_EMIT notice(u"请至少选择一个商品。"_s);
        co_return;
    }
    const qint64 estimate = estimatedCoins();
    const qint64 remaining = balance();
    // An exact match is enough: 40 points cover an estimate of 40, while 39 are refused before any
    // request goes out.
    if (remaining < estimate) {
        Q_EMIT notice(u"服务额度不足：预计需要 %1 点，当前剩余 %2 点。"_s.arg(estimate).arg(remaining));
        co_return;
    }

    // The style and keywords go out for both operations: an image run carries what the hidden fields hold.
    CreateBatchRunInput request{
        .operation = m_operation,
        .productIds = m_selected,
        .platform = m_platform,
        .idempotencyKey = u"batch-"_s + QString::number(m_clock()),
        .outputSpecs = BatchRules::imageMix(m_operation),
        .copyStyle = m_copyStyle,
        .keywords = m_keywords.trimmed(),
    };
    // The step below captures this copy instead of the object. Captures live in the closure, not
    // in the coroutine frame, so the closure has to outlast the step.
    auto calls = m_calls;
    // Built first: GCC 12 destroys temporaries inside a co_await expression twice.
    auto running = m_submit.run(
        [calls, request]() mutable -> QCoro::Task<std::optional<BatchBoard>> {
            auto creating = calls.createBatchRun(std::move(request));
            co_await std::move(creating);
            // Reached only if the creation did not throw. A failed read yields an empty board
            // here, so a run that was created is still announced as submitted.
            auto reading = boardAfterChange(calls);
            std::optional<BatchBoard> board = co_await std::move(reading);
            co_return board;
        },
        [this](std::optional<BatchBoard> board) {
            // The service sets the run's points aside at once.
            refreshCredit();
            showBoard(std::move(board));
            Q_EMIT notice(u"批量任务已提交，结果会按商品逐项写入。"_s);
        });
    co_await std::move(running);
}

// Busy state is kept per run id, which is what cancelling() asks for. No balance refresh is
// requested here; onBoardChanged() does that when the new board shows fewer running batches.
QCoro::Task<void> BatchGenerationPageState::cancelRun(QString runId) {
    auto calls = m_calls;
    auto running = m_cancel.runFor(
        runId,
        [calls, runId]() -> QCoro::Task<std::optional<BatchBoard>> {
            auto cancelling = calls.cancelBatchRun(runId);
            co_await std::move(cancelling);
            auto reading = boardAfterChange(calls);
            std::optional<BatchBoard> board = co_await std::move(reading);
            co_return board;
        },
        [this](std::optional<BatchBoard> board) { showBoard(std::move(board)); });
    co_await std::move(running);
}

QCoro::Task<std::optional<BatchBoard>>
BatchGenerationPageState::boardAfterChange(BatchGenerationCalls calls) {
    // Read like a poll: a failure leaves the board as it is shown and is not the action's.
    std::optional<BatchBoard> board;
    try {
        auto reading = readBoard(std::move(calls));
        board = co_await std::move(reading);
    } catch (...) {
        board.reset();
    }
    co_return board;
}

void BatchGenerationPageState::showBoard(std::optional<BatchBoard> board) {
    // An empty result or a board equal to the shown one is ignored; with no board shown yet,
    // whatever was read is set.
    if (board && !(m_board.value() && *m_board.value() == *board))
        m_board.set(std::move(*board));
}
