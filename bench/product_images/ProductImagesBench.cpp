// One tick of the workbench's 3-second reload on a workspace with many results, all of it on the UI thread:
// the answer's JSON read into a workspace, compared with what is shown, and applied when it differs. The
// network wait itself is left out (it is not UI-thread time). Goal: under 2 ms when nothing changed, and no
// redraw then.
#include "features/product_images/application/ProductImagesCalls.h"
#include "features/product_images/application/ProductImagesPageState.h"

#if __has_include("support/TestHttpServer.h")
#include "support/LoopbackStudio.h"
#define VORNALUX_LOOPBACK 1
#endif

#include <QCoreApplication>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// The order picks the layout group: multiples of three, zero included, go to the detail group and
// carry their order as the sequence, while the rest go to the main group with a JSON null. So
// order 6 gives sequence 6 and order 7 gives null.
QJsonObject assetJson(const QString& id, const QString& type, int order) {
    return {{u"id"_s, id},
            {u"product_id"_s, u"p1"_s},
            {u"asset_type"_s, type},
            {u"file_name"_s, u"%1-%2.png"_s.arg(type).arg(order)},
            {u"public_url"_s, u"/files/assets/%1.png"_s.arg(id)},
            {u"thumbnail_url"_s, u"/files/assets/%1-thumb.jpg"_s.arg(id)},
            {u"creative_group"_s, order % 3 == 0 ? u"详情页视觉组"_s : u"主图组"_s},
            {u"creative_role"_s, u"MAIN_VISUAL"_s},
            {u"creative_order"_s, order},
            {u"detail_sequence"_s, order % 3 == 0 ? QJsonValue(order) : QJsonValue()}};
}

// The envelope the service answers a workspace read with; `progress` makes one answer differ from the last.
QByteArray workspaceAnswer(int results, int progress) {
    QJsonArray originals;
    for (int i = 0; i < 4; ++i)
        originals.append(assetJson(u"o-%1"_s.arg(i), u"original"_s, i));
    QJsonArray resultAssets;
    for (int i = 0; i < results; ++i)
        resultAssets.append(assetJson(u"r-%1"_s.arg(i), u"main_visual"_s, i));
    // The job repeats the first results, at most 20 of them. With 200 results it lists 20; with 5
    // it lists 5, though the counts in the job below stay at 20. The second bound keeps at()
    // inside the array.
    QJsonArray jobResults;
    for (int i = 0; i < 20 && i < results; ++i)
        jobResults.append(resultAssets.at(i));
    // Only the progress varies between answers. The status stays the same even at 40 or 60, so two
    // answers with equal result counts differ in this single number.
    const QJsonObject job{{u"id"_s, u"job-1"_s},
                          {u"product_id"_s, u"p1"_s},
                          {u"status"_s, u"SUCCEEDED"_s},
                          {u"progress"_s, progress},
                          {u"current_stage"_s, u"完成"_s},
                          {u"output_count"_s, 20},
                          {u"success_count"_s, 20},
                          {u"failed_count"_s, 0},
                          {u"started_at"_s, u"2026-12-15T09:00:00Z"_s},
                          {u"result_assets"_s, jobResults}};
    const QJsonObject workspace{{u"id"_s, u"ws-1"_s},
                                {u"product_id"_s, u"p1"_s},
                                {u"aspect_ratio"_s, u"3:4"_s},
                                {u"generation_mode"_s, u"AI_FUSION"_s},
                                {u"output_count"_s, 20},
                                {u"original_asset"_s, originals.at(0)},
                                {u"original_assets"_s, originals},
                                {u"result_assets"_s, resultAssets},
                                {u"latest_job"_s, job}};
    return QJsonDocument(QJsonObject{{u"success"_s, true}, {u"data"_s, workspace}})
        .toJson(QJsonDocument::Compact);
}

// Answers the workspace read from a prepared body, read as the client reads every answer.
ProductImagesCalls bodyCalls(std::shared_ptr<QByteArray> body) {
    ProductImagesCalls calls;
    calls.listProjects = []() -> QCoro::Task<QList<StudioProject>> {
        StudioProject p;
        p.id = u"p1"_s;
        p.name = u"商品"_s;
        co_return QList<StudioProject>{p};
    };
    calls.listSceneTemplates = []() -> QCoro::Task<QList<StudioSceneTemplate>> { co_return {}; };
    calls.getImageProject = [body](QString) -> QCoro::Task<StudioImageProject> {
        const QJsonObject envelope = QJsonDocument::fromJson(*body).object();
        co_return StudioImageProject::fromJson(envelope.value(u"data"_s).toObject());
    };
    calls.listMaterials = [](QString) -> QCoro::Task<QList<StudioAsset>> { co_return {}; };
    calls.remainingCredit = [] { return qint64(0); };
    calls.refreshQuotaState = []() -> QCoro::Task<void> { co_return; };
    calls.readPreference = [](const QString&) { return std::optional<QString>(); };
    calls.writePreference = [](const QString&, const QString&) {};
    calls.resolveAssetUrl = [](const std::optional<QString>& a) { return a.value_or(QString()); };
    return calls;
}

struct Workbench {
    std::shared_ptr<QByteArray> body = std::make_shared<QByteArray>();
    std::unique_ptr<ProductImagesPageState> state;
    int redraws = 0;

    explicit Workbench(int results) {
        *body = workspaceAnswer(results, 100);
        state = std::make_unique<ProductImagesPageState>(
            bodyCalls(body), std::nullopt, ProductImagesPageState::Options{.loadOnStart = false});
        auto load = state->load();
        QObject::connect(state.get(), &ProductImagesPageState::changed, [this] { ++redraws; });
    }

    // No event loop runs here, so the poll has to finish within the call. A task still pending
    // would mean that only part of the work was timed, and the run aborts instead of reporting
    // that.
    void tick() {
        auto poll = state->poll();
        if (!poll.isReady())
            std::abort();
    }
};

void BM_PollTickUnchanged(benchmark::State& state) {
    Workbench bench(int(state.range(0)));
    if (bench.state->catalogue().visibleResultAssets().size() != state.range(0)) {
        state.SkipWithError("workspace not loaded");
        return;
    }
    for (auto _ : state)
        bench.tick();
    state.counters["redraws"] = bench.redraws;
    if (bench.redraws != 0)
        state.SkipWithError("an unchanged answer asked for a redraw");
}
BENCHMARK(BM_PollTickUnchanged)->Arg(200)->Unit(benchmark::kMicrosecond);

// For comparison: every answer differs (the job's progress moves), so each tick applies and redraws.
void BM_PollTickChanged(benchmark::State& state) {
    Workbench bench(int(state.range(0)));
    const QByteArray answers[2] = {workspaceAnswer(int(state.range(0)), 40),
                                   workspaceAnswer(int(state.range(0)), 60)};
    bool flip = false;
    for (auto _ : state) {
        *bench.body = answers[flip = !flip];
        bench.tick();
    }
    state.counters["redraws"] = bench.redraws;
}
BENCHMARK(BM_PollTickChanged)->Arg(200)->Unit(benchmark::kMicrosecond);

// The read alone, to see how the tick divides between reading and comparing.
void BM_ReadWorkspaceAnswer(benchmark::State& state) {
    const QByteArray body = workspaceAnswer(int(state.range(0)), 100);
    for (auto _ : state) {
        const QJsonObject envelope = QJsonDocument::fromJson(body).object();
        benchmark::DoNotOptimize(StudioImageProject::fromJson(envelope.value(u"data"_s).toObject()));
    }
}
BENCHMARK(BM_ReadWorkspaceAnswer)->Arg(200)->Unit(benchmark::kMicrosecond);

#ifdef VORNALUX_LOOPBACK
// One reload tick as the app runs it. Timed is the UI thread's CPU time per tick (waits for the network and
// the worker cost it nothing); the wall time of the tick is a counter beside it.
void BM_PollTickOverLoopback(benchmark::State& state, bool changing) {
    const int results = 200;
    LoopbackStudio studio;
    const auto answer = studio.serve(u"/api/product-images/products/p1"_s, workspaceAnswer(results, 100));
    // The workspace read through the real client and repository over loopback; the rest as above.
    ProductImagesCalls calls = bodyCalls(std::make_shared<QByteArray>());
    calls.getImageProject = [repository = studio.repository](QString productId) {
        return repository->getImageProject(std::move(productId));
    };
    ProductImagesPageState page(calls, std::nullopt, ProductImagesPageState::Options{.loadOnStart = false});
    auto load = page.load();
    spinUntilReady([&] { return load.isReady(); });
    if (page.catalogue().visibleResultAssets().size() != results) {
        state.SkipWithError("workspace not loaded");
        return;
    }
    int redraws = 0;
    QObject::connect(&page, &ProductImagesPageState::changed, [&redraws] { ++redraws; });
    const QByteArray answers[2] = {workspaceAnswer(results, 40), workspaceAnswer(results, 60)};
    bool flip = false;
    double wall = 0;
    for (auto _ : state) {
        if (changing)
            answer->set(answers[flip = !flip]);
        const auto started = std::chrono::steady_clock::now();
        const double cpu = threadCpuSeconds();
        auto poll = page.poll();
        spinUntilReady([&] { return poll.isReady(); });
        state.SetIterationTime(threadCpuSeconds() - cpu);
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    }
    state.counters["wall_ms_per_tick"] = wall / double(state.iterations());
    state.counters["answer_kb"] = double(workspaceAnswer(results, 100).size()) / 1024.0;
    state.counters["redraws"] = redraws;
}
BENCHMARK_CAPTURE(BM_PollTickOverLoopback, unchanged, false)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PollTickOverLoopback, changed, true)->UseManualTime()->Unit(benchmark::kMicrosecond);
#endif

} // namespace

// The page state needs no widgets, so a core application is enough and no platform plugin or theme
// is set up.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
