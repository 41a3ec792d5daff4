// The products page on a large catalogue and the dashboard: opening, scrolling, a poll that changes one
// product, and full redraws. The goal for a full redraw is a frame budget of 16 ms.
#include "features/dashboard/application/DashboardPageState.h"
#include "features/dashboard/presentation/pages/DashboardPage.h"
#include "features/projects/application/ProjectsPageState.h"
#include "features/projects/presentation/models/ProductListModel.h"
#include "features/projects/presentation/pages/ProjectsPage.h"
#include "features/projects/presentation/widgets/ProductListView.h"
#include "shared/theme/AppTheme.h"

#include <QApplication>
#include <QCoroTask>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QListView>
#include <QPixmap>
#include <QScrollBar>
#include <QStringListModel>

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

// The catalogue the page fetches; benchmarks swap it between fetches. `overTheWire` answers on a later
// pass of the event loop, as a reply from the service does, instead of within the call.
struct Catalogue {
    QList<StudioProject> products;
    bool overTheWire = false;
    ProductCatalogueCalls calls() {
        return {.listProjects = [this]() -> QCoro::Task<QList<StudioProject>> {
                    if (overTheWire)
                        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                    co_return std::as_const(products);
                },
                .createProject = [](CreateProjectInput) -> QCoro::Task<StudioProject> { co_return {}; },
                .suggestSellingPoints = [](DraftSellingPointsInput) -> QCoro::Task<QStringList> {
                    co_return {};
                }};
    }
};

// Counts the rows the list paints, to show that a poll repaints the row it changed and nothing else.
class CountingDelegate : public ProductRowDelegate {
public:
    using ProductRowDelegate::ProductRowDelegate;
    mutable int painted = 0;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        ++painted;
        ProductRowDelegate::paint(painter, option, index);
    }
};

struct OpenPage {
    Catalogue source;
    ProjectsPage page;
    ProductListView* list;
    CountingDelegate* delegate;

    explicit OpenPage(QList<StudioProject> products)
        : source{std::move(products)}
        , page(source.calls(), {}, {})
        , list(page.findChild<ProductListView*>(u"productList"_s))
        , delegate(new CountingDelegate(list)) {
        list->setItemDelegate(delegate);
        page.resize(1480, 940);
        page.show();
        settle();
    }
    void settle() {
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
    }
    void reload() {
        page.findChild<ProjectsPageState*>(u"projectsPageState"_s)->reload();
        settle();
    }
};

// Opening the page on a large catalogue: state, widgets, model, layout and the first frame.
void BM_ProductsPageFirstShow(benchmark::State& state) {
    const auto products = catalogue(int(state.range(0)), u"甲"_s);
    for (auto _ : state) {
        OpenPage open(products);
        benchmark::DoNotOptimize(open.page.grab());
    }
}
BENCHMARK(BM_ProductsPageFirstShow)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The longest stretch the UI thread spends in one piece while a page opens: the call that builds and shows
// it, then each pass of the event loop (the catalogue's answer, layout, the first frame). Reported as the
// benchmark's time; the goal is a frame budget of 16 ms, against the bare list below as the floor.
class LongestBlock {
public:
    template <class Step>
    void run(Step&& step) {
        QElapsedTimer timer;
        timer.start();
        step();
        m_longest = std::max(m_longest, double(timer.nsecsElapsed()) / 1e9);
    }
    void passes(int count) {
        for (int pass = 0; pass < count; ++pass)
            run([] { QCoreApplication::processEvents(); });
    }
    double seconds() const { return m_longest; }

private:
    double m_longest = 0;
};

void BM_ProductsPageOpeningLongestBlock(benchmark::State& state) {
    Catalogue source{catalogue(int(state.range(0)), u"甲"_s), true};
    int rows = 0;
    for (auto _ : state) {
        LongestBlock block;
        std::unique_ptr<ProjectsPage> page;
        block.run([&] {
            page = std::make_unique<ProjectsPage>(source.calls(), CreditAccess{}, ProjectsPage::Navigate{});
            page->resize(1480, 940);
            page->show();
        });
        block.passes(6);
        rows = page->findChild<ProductListView*>(u"productList"_s)->model()->rowCount();
        state.SetIterationTime(block.seconds());
    }
    if (rows != state.range(0))
        state.SkipWithError("the list does not hold the catalogue");
}
BENCHMARK(BM_ProductsPageOpeningLongestBlock)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: a bare QListView of as many names, built, filled and shown the same way.
void BM_BareListViewOpeningLongestBlock(benchmark::State& state) {
    QStringList names;
    for (const auto& product : catalogue(int(state.range(0)), u"甲"_s))
        names.append(product.name);
    for (auto _ : state) {
        LongestBlock block;
        std::unique_ptr<QListView> view;
        block.run([&] {
            view = std::make_unique<QListView>();
            view->setUniformItemSizes(true);
            view->setModel(new QStringListModel(names, view.get()));
            view->resize(1480, 940);
            view->show();
        });
        block.passes(6);
        state.SetIterationTime(block.seconds());
    }
}
BENCHMARK(BM_BareListViewOpeningLongestBlock)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The list scrolled to its last row and back to its first, each followed by the frame it paints.
void BM_ProductListScrollToEndAndBack(benchmark::State& state) {
    OpenPage open(catalogue(int(state.range(0)), u"甲"_s));
    auto* bar = open.list->verticalScrollBar();
    if (bar->maximum() == 0)
        state.SkipWithError("the list does not scroll");
    for (auto _ : state) {
        open.list->scrollToBottom();
        open.list->viewport()->repaint();
        open.list->scrollToTop();
        open.list->viewport()->repaint();
    }
    if (open.list->model()->rowCount() != state.range(0))
        state.SkipWithError("the list does not hold the catalogue");
}
BENCHMARK(BM_ProductListScrollToEndAndBack)->Arg(10000)->Unit(benchmark::kMillisecond);

// A poll whose answer renames one product in view: fetch, diff and the repaint. Only that row is drawn again.
void BM_ProductsPagePollChangesOneRow(benchmark::State& state) {
    const auto first = catalogue(int(state.range(0)), u"甲"_s);
    auto second = first;
    second[2].name = u"改名的商品"_s;
    OpenPage open(first);
    bool flip = false;
    int painted = 0;
    for (auto _ : state) {
        open.source.products = (flip = !flip) ? second : first;
        open.delegate->painted = 0;
        open.reload();
        painted += open.delegate->painted;
    }
    state.counters["rows_painted_per_poll"] =
        benchmark::Counter(double(painted) / double(state.iterations()));
}
BENCHMARK(BM_ProductsPagePollChangesOneRow)->Arg(10000)->Unit(benchmark::kMillisecond);

// Every row in view drawn again, the list alone and the whole page.
void BM_ProductListFullRedraw(benchmark::State& state) {
    OpenPage open(catalogue(int(state.range(0)), u"甲"_s));
    int painted = 0;
    for (auto _ : state) {
        open.delegate->painted = 0;
        open.list->viewport()->repaint();
        painted += open.delegate->painted;
    }
    state.counters["rows_painted"] = benchmark::Counter(double(painted) / double(state.iterations()));
}
BENCHMARK(BM_ProductListFullRedraw)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ProductsPageFullRedraw(benchmark::State& state) {
    OpenPage open(catalogue(int(state.range(0)), u"甲"_s));
    for (auto _ : state)
        open.page.repaint();
}
BENCHMARK(BM_ProductsPageFullRedraw)->Arg(10000)->Unit(benchmark::kMillisecond);

// A reload in which every product was renamed: every row's data changes, the rows in view repaint.
void BM_ProductsPageReloadAllChanged(benchmark::State& state) {
    const auto first = catalogue(int(state.range(0)), u"甲"_s);
    const auto second = catalogue(int(state.range(0)), u"乙"_s);
    OpenPage open(first);
    bool flip = false;
    for (auto _ : state) {
        open.source.products = (flip = !flip) ? second : first;
        open.reload();
    }
}
BENCHMARK(BM_ProductsPageReloadAllChanged)->Arg(10000)->Unit(benchmark::kMillisecond);

void settle(QWidget& widget) {
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(widget.grab());
}

DashboardSummary fullSummary(const QString& tag) {
    DashboardSummary s;
    s.monthlyImageCount = 1280;
    s.monthlyCopyCount = 460;
    s.monthlyPosterExportCount = 190;
    s.completedProjectCount = 70;
    s.savedHours = 120;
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
        [] { return DashboardSessionInfo{.remaining = 380, .total = 500, .engine = std::nullopt}; });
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
