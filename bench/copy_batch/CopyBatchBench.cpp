// One tick of the batch page's poll with 200 runs of 20 products each, all of it on the UI thread: both
// answers' JSON read into models (as the repository reads them), compared with the board shown, applied to
// the run list when they differ, and the frame that follows painted. The network wait itself is left out (it
// is not UI-thread time). Goal: under 2 ms per tick, and no card repainted that did not change.
#include "features/batch_generation/application/BatchGenerationPageState.h"
#include "features/batch_generation/presentation/models/BatchRunListModel.h"
#include "features/batch_generation/presentation/pages/BatchGenerationPage.h"
#include "features/batch_generation/presentation/widgets/BatchRunListView.h"
#include "shared/theme/AppTheme.h"
#if __has_include("support/TestHttpServer.h")
#include "support/LoopbackStudio.h"
#define VORNALUX_LOOPBACK 1
#endif

#include <QApplication>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRuns = 200;
constexpr int kItems = 20;
constexpr int kProducts = 60;

QByteArray envelope(const QJsonArray& data) {
    return QJsonDocument(QJsonObject{{u"success"_s, true}, {u"data"_s, data}}).toJson(QJsonDocument::Compact);
}

// The runs answer; `step` moves the newest run on by one product, the others are finished.
QByteArray runsAnswer(int step) {
    QJsonArray runs;
    for (int r = 0; r < kRuns; ++r) {
        const bool moving = r == 0;
        QJsonArray items;
        int done = 0;
        for (int i = 0; i < kItems; ++i) {
            const QString status = !moving     ? (i % 7 == 3 ? u"FAILED"_s : u"SUCCESS"_s)
                                   : i < step  ? u"SUCCESS"_s
                                   : i == step ? u"PROCESSING"_s
                                               : u"PENDING"_s;
            done += status == u"SUCCESS"_s ? 1 : 0;
            QJsonObject item{{u"product_id"_s, u"p-%1"_s.arg((r + i) % kProducts)},
                             {u"product_name"_s, u"商品 %1"_s.arg((r + i) % kProducts)},
                             {u"status"_s, status},
                             {u"job_id"_s, u"job-%1-%2"_s.arg(r).arg(i)}};
            if (status == u"FAILED"_s)
                item.insert(u"error_message"_s, u"该商品还没有商品图，请先上传商品图。"_s);
            items.append(item);
        }
        runs.append(QJsonObject{
            {u"id"_s, u"bat-%1"_s.arg(r)},
            {u"operation"_s, r % 2 ? u"COPY"_s : u"IMAGE"_s},
            {u"status"_s, moving ? u"PROCESSING"_s : u"PARTIAL_SUCCESS"_s},
            {u"progress"_s, moving ? 100 * step / kItems : 100},
            {u"total_count"_s, kItems},
            {u"success_count"_s, done},
            {u"failed_count"_s, moving ? 0 : kItems - done},
            {u"current_stage"_s,
             moving ? u"正在处理第 %1/%2 个商品"_s.arg(step + 1).arg(kItems) : u"已完成"_s},
            {u"items"_s, items},
            {u"created_at"_s, u"2026-12-15T09:00:00Z"_s},
            {u"updated_at"_s, u"2026-12-15T09:10:00Z"_s},
            {u"job_id"_s, u"job-%1"_s.arg(r)},
        });
    }
    return envelope(runs);
}

QByteArray productsAnswer() {
    QJsonArray products;
    for (int p = 0; p < kProducts; ++p)
        products.append(QJsonObject{{u"id"_s, u"p-%1"_s.arg(p)},
                                    {u"name"_s, u"商品 %1"_s.arg(p)},
                                    {u"category"_s, u"食品饮料 / 茶咖饮品"_s},
                                    {u"platform"_s, u"douyin"_s},
                                    {u"selling_points"_s, p % 2 ? u"冷水速溶、醇厚回甘"_s : QString()}});
    return envelope(products);
}

template <class T>
QList<T> readList(const QByteArray& body) {
    const QJsonArray data = QJsonDocument::fromJson(body).object().value(u"data"_s).toArray();
    QList<T> out;
    out.reserve(data.size());
    for (const auto& value : data)
        out.append(T::fromJson(value.toObject()));
    return out;
}

// Counts the cards the run list paints.
class CountingDelegate : public BatchRunDelegate {
public:
    using BatchRunDelegate::BatchRunDelegate;
    mutable int painted = 0;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        ++painted;
        BatchRunDelegate::paint(painter, option, index);
    }
};

struct OpenPage {
    QByteArray products = productsAnswer();
    QByteArray runs = runsAnswer(5);
    BatchGenerationPage page;
    BatchRunListView* list;
    CountingDelegate* delegate;

    OpenPage()
        : page(BatchGenerationCalls{
                   .listProjects = [this]() -> QCoro::Task<QList<StudioProject>> {
                       co_return readList<StudioProject>(products);
                   },
                   .listBatchRuns = [this]() -> QCoro::Task<QList<StudioBatchRun>> {
                       co_return readList<StudioBatchRun>(runs);
                   },
                   .createBatchRun = [](CreateBatchRunInput) -> QCoro::Task<StudioBatchRun> { co_return {}; },
                   .cancelBatchRun = [](QString) -> QCoro::Task<StudioBatchRun> { co_return {}; },
               },
               CreditAccess{.remaining = [] { return qint64(500); }, .refresh = {}},
               // The bench drives the ticks itself.
               BatchGenerationPage::Options{.pollInterval = std::chrono::hours(1)})
        , list(page.findChild<BatchRunListView*>(u"batchRunList"_s))
        , delegate(new CountingDelegate(list)) {
        list->setItemDelegate(delegate);
        page.resize(1084, 2600); // every card of the list in view
        page.show();
        settle();
        delegate->setWidth(list->viewport()->width());
        settle();
    }
    void settle() {
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
    }
    // One poll: the board fetched and read, compared, applied, and the frame painted.
    void tick() {
        auto poll = page.state().refresh();
        if (!poll.isReady())
            std::abort();
        QCoreApplication::processEvents();
    }
};

void BM_BatchPollOneRunMoves(benchmark::State& state) {
    OpenPage open;
    if (open.page.state().runs().size() != kRuns || open.list->model()->rowCount() != 8) {
        state.SkipWithError("the board did not load");
        return;
    }
    const QByteArray answers[2] = {runsAnswer(6), runsAnswer(5)};
    bool flip = false;
    int painted = 0;
    for (auto _ : state) {
        open.runs = answers[flip = !flip];
        open.delegate->painted = 0;
        open.tick();
        painted += open.delegate->painted;
    }
    state.counters["cards_painted_per_tick"] =
        benchmark::Counter(double(painted) / double(state.iterations()));
    state.counters["cards_shown"] = open.list->model()->rowCount();
}
BENCHMARK(BM_BatchPollOneRunMoves)->Unit(benchmark::kMicrosecond);

// The same tick without its frame: the reads, the comparison and the model update, the frame painted outside
// the timing.
void BM_BatchPollOneRunMovesWithoutFrame(benchmark::State& state) {
    OpenPage open;
    const QByteArray answers[2] = {runsAnswer(6), runsAnswer(5)};
    bool flip = false;
    for (auto _ : state) {
        open.runs = answers[flip = !flip];
        auto poll = open.page.state().refresh();
        if (!poll.isReady())
            std::abort();
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BatchPollOneRunMovesWithoutFrame)->Unit(benchmark::kMicrosecond);

void BM_BatchPollNothingMoves(benchmark::State& state) {
    OpenPage open;
    int painted = 0;
    for (auto _ : state) {
        open.delegate->painted = 0;
        open.tick();
        painted += open.delegate->painted;
    }
    state.counters["cards_painted_per_tick"] =
        benchmark::Counter(double(painted) / double(state.iterations()));
}
BENCHMARK(BM_BatchPollNothingMoves)->Unit(benchmark::kMicrosecond);

// The two reads alone, to see how a tick divides between reading and the rest.
void BM_ReadBatchBoard(benchmark::State& state) {
    const QByteArray runs = runsAnswer(5);
    const QByteArray products = productsAnswer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(readList<StudioBatchRun>(runs));
        benchmark::DoNotOptimize(readList<StudioProject>(products));
    }
}
BENCHMARK(BM_ReadBatchBoard)->Unit(benchmark::kMicrosecond);

// The JSON parse alone, before any model is read from it.
void BM_ParseRunsAnswer(benchmark::State& state) {
    const QByteArray runs = runsAnswer(5);
    state.counters["bytes"] = double(runs.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(runs).object().value(u"data"_s).toArray().size());
}
BENCHMARK(BM_ParseRunsAnswer)->Unit(benchmark::kMicrosecond);

// For comparison: every card of the list painted again.
void BM_BatchRunListFullRepaint(benchmark::State& state) {
    OpenPage open;
    int painted = 0;
    for (auto _ : state) {
        open.delegate->painted = 0;
        open.list->viewport()->repaint();
        painted += open.delegate->painted;
    }
    state.counters["cards_painted"] = benchmark::Counter(double(painted) / double(state.iterations()));
}
BENCHMARK(BM_BatchRunListFullRepaint)->Unit(benchmark::kMicrosecond);

#ifdef VORNALUX_LOOPBACK
// The tick as the app runs it: both answers fetched over loopback by the real client and repository, read,
// compared, applied and painted. Timed is the UI thread's CPU time per tick (its waits for the network and
// the worker cost it nothing); the wall time of the tick is a counter beside it.
void BM_BatchPollOverLoopback(benchmark::State& state, bool moving) {
    LoopbackStudio studio;
    studio.serve(u"/api/products"_s, productsAnswer());
    const auto runs = studio.serve(u"/api/batch-generation/runs"_s, runsAnswer(5));
    const auto repository = studio.repository;
    BatchGenerationPage page(
        BatchGenerationCalls{
            .listProjects = [repository] { return repository->listProjects(); },
            .listBatchRuns = [repository] { return repository->listBatchRuns(); },
            .createBatchRun = [](CreateBatchRunInput) -> QCoro::Task<StudioBatchRun> { co_return {}; },
            .cancelBatchRun = [](QString) -> QCoro::Task<StudioBatchRun> { co_return {}; },
        },
        CreditAccess{.remaining = [] { return qint64(500); }, .refresh = {}},
        BatchGenerationPage::Options{.pollInterval = std::chrono::hours(1)});
    page.resize(1084, 2600);
    page.show();
    spinUntilReady([&] { return page.state().runs().size() == kRuns; });
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    const QByteArray answers[2] = {runsAnswer(6), runsAnswer(5)};
    bool flip = false;
    double wall = 0;
    for (auto _ : state) {
        if (moving)
            runs->set(answers[flip = !flip]);
        const auto started = std::chrono::steady_clock::now();
        const double cpu = threadCpuSeconds();
        auto poll = page.state().refresh();
        spinUntilReady([&] { return poll.isReady(); });
        QCoreApplication::processEvents(); // the frame the tick asked for
        state.SetIterationTime(threadCpuSeconds() - cpu);
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    }
    state.counters["wall_ms_per_tick"] = wall / double(state.iterations());
    state.counters["answer_kb"] = double(runsAnswer(5).size()) / 1024.0;
}
BENCHMARK_CAPTURE(BM_BatchPollOverLoopback, nothing_moves, false)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BatchPollOverLoopback, one_run_moves, true)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
#endif

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    AppTheme::light().apply(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
