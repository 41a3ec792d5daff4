// One full redraw of the two first workspace pages: the state change, every widget brought in line, the
// layout settled and one frame painted. The goal is a frame budget of 16 ms.
#include "features/dashboard/application/DashboardPageState.h"
#include "features/dashboard/presentation/pages/DashboardPage.h"
#include "features/projects/application/ProjectsPageBackend.h"
#include "features/projects/application/ProjectsPageState.h"
#include "features/projects/presentation/pages/ProjectsPage.h"
#include "shared/theme/AppTheme.h"

#include <QApplication>
#include <QCoroTask>
#include <QPixmap>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

QList<StudioProject> catalogue(int count, const QString& tag) {
    QList<StudioProject> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        StudioProject p;
        p.id = u"p-%1"_s.arg(i);
        p.name = u"%1 商品 %2"_s.arg(tag).arg(i);
        if (i % 3)
            p.category = u"食品饮料 / 茶咖饮品"_s;
        out.append(p);
    }
    return out;
}

class ListBackend : public ProjectsPageBackend {
public:
    QList<StudioProject> products;
    QCoro::Task<QList<StudioProject>> listProjects() override { co_return products; }
    QCoro::Task<StudioProject> createProject(const NewProductRequest&) override { co_return StudioProject{}; }
    QCoro::Task<QStringList> suggestSellingPoints(const SellingPointSuggestionRequest&) override {
        co_return QStringList{};
    }
    qint64 remainingCredit() const override { return 100; }
    QCoro::Task<void> refreshQuotaState() override { co_return; }
};

void settle(QWidget& widget) {
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(widget.grab());
}

// A catalogue reload with every name changed: rows are reused, texts replaced, the window repainted.
void BM_ProductsPageRedraw(benchmark::State& state) {
    const int count = int(state.range(0));
    auto backend = std::make_shared<ListBackend>();
    const auto first = catalogue(count, u"甲"_s);
    const auto second = catalogue(count, u"乙"_s);
    backend->products = first;
    ProjectsPage page(backend, {});
    page.resize(1440, 900);
    page.show();
    settle(page);
    bool flip = false;
    for (auto _ : state) {
        backend->products = (flip = !flip) ? second : first;
        page.state()->startLoad();
        settle(page);
    }
}
BENCHMARK(BM_ProductsPageRedraw)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same redraw without the paint: only the state-to-widget step the page itself owns.
void BM_ProductsPageRender(benchmark::State& state) {
    auto backend = std::make_shared<ListBackend>();
    backend->products = catalogue(int(state.range(0)), u"甲"_s);
    ProjectsPage page(backend, {});
    page.resize(1440, 900);
    page.show();
    settle(page);
    for (auto _ : state)
        page.render();
}
BENCHMARK(BM_ProductsPageRender)->Arg(1000)->Unit(benchmark::kMillisecond);

// Opening the page on a large catalogue: 1,000 rows built for the first time.
void BM_ProductsPageFirstShow(benchmark::State& state) {
    auto backend = std::make_shared<ListBackend>();
    backend->products = catalogue(int(state.range(0)), u"甲"_s);
    for (auto _ : state) {
        ProjectsPage page(backend, {});
        page.resize(1440, 900);
        page.show();
        settle(page);
    }
}
BENCHMARK(BM_ProductsPageFirstShow)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

DashboardSummary fullSummary(const QString& tag) {
    DashboardSummary s{.monthlyImageCount = 1280,
                       .monthlyCopyCount = 460,
                       .monthlyPosterExportCount = 190,
                       .completedProjectCount = 70,
                       .savedHours = 120};
    for (int i = 0; i < 10; ++i) {
        s.recentProjects.append({u"p-%1"_s.arg(i), tag + u"商品 %1"_s.arg(i), u"douyin"_s, u"进行中"_s,
                                 u"2026-12-14 18:20"_s, i % 2 ? u"#FFB38A"_s : u"#DCE8FF"_s});
        s.recentJobs.append({tag + u"任务 %1"_s.arg(i), u"生成中"_s, i * 10, u"12-14 18:22"_s});
        s.recommendedTemplates.append({tag + u"模板 %1"_s.arg(i), u"xiaohongshu"_s, u"海报"_s});
    }
    for (int i = 0; i < 6; ++i)
        s.valueAddedServices.append({tag + u"能力 %1"_s.arg(i), u"一次为多个商品生成商品图或文案"_s});
    return s;
}

// A refetched summary with every text changed, drawn into the kept widgets and painted.
void BM_DashboardRedraw(benchmark::State& state) {
    const auto first = fullSummary(u"甲"_s);
    const auto second = fullSummary(u"乙"_s);
    bool flip = false;
    auto* pageState = new DashboardPageState(
        [&]() -> QCoro::Task<DashboardSummary> { co_return (flip = !flip) ? second : first; },
        [] { return DashboardSessionInfo{.remaining = 380, .total = 500}; });
    DashboardPage page(pageState, {});
    page.resize(1440, 900);
    page.show();
    settle(page);
    for (auto _ : state) {
        pageState->reload();
        settle(page);
    }
    if (!pageState->summary().isReady())
        state.SkipWithError("the dashboard did not reach its full view");
}
BENCHMARK(BM_DashboardRedraw)->Unit(benchmark::kMillisecond);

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
