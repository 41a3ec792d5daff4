// The product images page opened on a product with 200 generated images, offscreen at 1440 × 900:
// - time to the page's first painted frame, and to every thumbnail in view shown after scrolling to the
// results;
// - UI-thread stalls above 16 ms while thumbnails load (every event the UI thread handles is timed);
// - resident memory once all 200 thumbnails have been shown (scrolling through them all), as a delta over the
//   process before the page was built. Goal: under 250 MB in all;
// - one tick of the periodic reload with the page on screen: UI-thread time, and how many result cards
// repaint
//   (goal: none when nothing changed).
// Image bytes come from memory (a 1080 × 1440 JPEG per address), so network time is left out and decoding,
// scaling and painting are what is measured.
#include "features/product_images/application/ProductImagesCalls.h"
#include "features/product_images/application/ProductImagesPageState.h"
#include "features/product_images/presentation/models/ResultAssetModel.h"
#include "features/product_images/presentation/pages/ProductImagesPage.h"
#include "features/product_images/presentation/widgets/ResultGridView.h"
#include "shared/kit/NetworkImage.h"
#include "shared/theme/AppTheme.h"

#include <QApplication>
#include <QBuffer>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// Times every event the UI thread dispatches at the outermost level; anything above 16 ms is a stall.
qint64 threadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Times every event the UI thread dispatches at the outermost level; anything above 16 ms is a stall. Wall
// time counts what the user sees; the UI thread's own CPU time tells the page's work from a busy machine.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        const int type = event->type();
        const QByteArray name = receiver->metaObject()->className();
        QElapsedTimer timer;
        timer.start();
        const qint64 cpu0 = threadCpuUs();
        const bool handled = QApplication::notify(receiver, event);
        const qint64 ms = timer.elapsed();
        const qint64 cpuMs = (threadCpuUs() - cpu0) / 1000;
        --m_depth;
        if (m_watching) {
            longestPassUs = std::max(longestPassUs, qint64(timer.nsecsElapsed() / 1000));
            longestCpuPassUs = std::max(longestCpuPassUs, threadCpuUs() - cpu0);
            if (ms > 16) {
                ++stalls;
                longestStallMs = std::max(longestStallMs, ms);
            }
            if (cpuMs > 16) {
                ++cpuStalls;
                longestCpuStallMs = std::max(longestCpuStallMs, cpuMs);
                if (qEnvironmentVariableIsSet("BENCH_TRACE"))
                    qInfo("stall %lld ms cpu on %s (%s), event %d, %lld ms into watching", cpuMs,
                          name.constData(), qPrintable(receiver->objectName()), type, m_since.elapsed());
            }
        }
        return handled;
    }
    void watch(bool on) {
        m_watching = on;
        if (on) {
            m_since.start();
            stalls = cpuStalls = 0;
            longestStallMs = longestCpuStallMs = 0;
            longestPassUs = longestCpuPassUs = 0;
        }
    }
    int stalls = 0;
    qint64 longestStallMs = 0;
    int cpuStalls = 0;
    qint64 longestCpuStallMs = 0;
    // The longest single pass of the event loop while watching, wall and the UI thread's CPU time.
    qint64 longestPassUs = 0;
    qint64 longestCpuPassUs = 0;

private:
    int m_depth = 0;
    bool m_watching = false;
    QElapsedTimer m_since;
};

TimedApplication* timedApp() {
    return static_cast<TimedApplication*>(QCoreApplication::instance());
}

double residentMb() {
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

QByteArray photoJpeg() {
    // Soft gradients with grain, so the file and its decoding cost are like a generated product photo's.
    QImage image(1080, 1440, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1080, 1440);
    gradient.setColorAt(0, QColor(0xF1, 0xEC, 0xE4));
    gradient.setColorAt(1, QColor(0xB9, 0xA6, 0x8E));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(0x7A, 0x1E, 0x1E));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(380, 300, 320, 820), 60, 60);
    painter.end();
    std::mt19937 random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(random() % 17) - 8;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + grain, 0, 255), std::clamp(qGreen(p) + grain, 0, 255),
                           std::clamp(qBlue(p) + grain, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

QJsonObject assetJson(const QString& id, const QString& type, int order) {
    return {{u"id"_s, id},
            {u"product_id"_s, u"p1"_s},
            {u"asset_type"_s, type},
            {u"file_name"_s, u"%1-%2.jpg"_s.arg(type).arg(order)},
            {u"public_url"_s, u"/files/assets/%1.jpg"_s.arg(id)},
            {u"thumbnail_url"_s, u"/files/assets/%1-thumb.jpg"_s.arg(id)},
            {u"creative_group"_s, order % 3 == 0 ? u"详情页视觉组"_s : u"主图组"_s},
            {u"creative_role"_s, u"MAIN_VISUAL"_s},
            {u"creative_order"_s, order},
            {u"detail_sequence"_s, order % 3 == 0 ? QJsonValue(order) : QJsonValue()}};
}

// `replaced`: the first result is a new image (another id and address) in place of r-0; `added`: one
// more result at the end.
QByteArray workspaceAnswer(int results, int progress, int replaced = 0, bool added = false);

QByteArray workspaceAnswer(int results, int progress, int replaced, bool added) {
    QJsonArray originals;
    for (int i = 0; i < 4; ++i)
        originals.append(assetJson(u"o-%1"_s.arg(i), u"original"_s, i));
    QJsonArray resultAssets;
    for (int i = 0; i < results; ++i)
        resultAssets.append(assetJson(i == 0 && replaced > 0 ? u"r-new-%1"_s.arg(replaced) : u"r-%1"_s.arg(i),
                                      u"main_visual"_s, i));
    if (added)
        resultAssets.append(assetJson(u"r-%1"_s.arg(results), u"main_visual"_s, results));
    const QJsonObject job{{u"id"_s, u"job-1"_s},           {u"product_id"_s, u"p1"_s},
                          {u"status"_s, u"SUCCEEDED"_s},   {u"progress"_s, progress},
                          {u"current_stage"_s, u"完成"_s}, {u"output_count"_s, 20},
                          {u"success_count"_s, 20},        {u"started_at"_s, u"2026-12-15T09:00:00Z"_s}};
    const QJsonObject workspace{{u"id"_s, u"ws-1"_s},
                                {u"product_id"_s, u"p1"_s},
                                {u"aspect_ratio"_s, u"3:4"_s},
                                {u"original_asset"_s, originals.at(0)},
                                {u"original_assets"_s, originals},
                                {u"result_assets"_s, resultAssets},
                                {u"latest_job"_s, job}};
    return QJsonDocument(workspace).toJson(QJsonDocument::Compact);
}

// Answers the workspace read from a prepared body, read as the client reads every answer.
ProductImagesCalls bodyCalls(std::shared_ptr<QByteArray> body) {
    ProductImagesCalls calls;
    calls.listProjects = []() -> QCoro::Task<QList<StudioProject>> {
        StudioProject p;
        p.id = u"p1"_s;
        p.name = u"山野冷萃咖啡"_s;
        p.brand = u"山野"_s;
        co_return QList<StudioProject>{p};
    };
    calls.listSceneTemplates = []() -> QCoro::Task<QList<StudioSceneTemplate>> {
        co_return QList<StudioSceneTemplate>{{u"t1"_s, u"高级棚拍"_s}, {u"t2"_s, u"自然清新"_s}};
    };
    calls.getImageProject = [body](QString) -> QCoro::Task<StudioImageProject> {
        co_return StudioImageProject::fromJson(QJsonDocument::fromJson(*body).object());
    };
    calls.listMaterials = [](QString) -> QCoro::Task<QList<StudioAsset>> { co_return {}; };
    calls.resolveAssetUrl = [](const std::optional<QString>& address) {
        return address && !address->isEmpty() ? u"http://files.bench"_s + *address : QString();
    };
    calls.remainingCredit = [] { return qint64(10000); };
    calls.refreshQuotaState = []() -> QCoro::Task<void> { co_return; };
    calls.readPreference = [](const QString&) { return std::optional<QString>(); };
    calls.writePreference = [](const QString&, const QString&) {};
    return calls;
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Counts paint events of the result grids.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct OpenPage {
    std::shared_ptr<QByteArray> body = std::make_shared<QByteArray>();
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    ProductImagesPage* page = nullptr;
    ProductImagesPageState* state = nullptr;
    QScrollArea* scroll = nullptr;
    bool firstPaint = false;
    qint64 firstPaintMs = -1;

    explicit OpenPage(int results, QElapsedTimer* clock = nullptr) {
        *body = workspaceAnswer(results, 100);
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new ProductImagesPage(bodyCalls(body), u"p1"_s, {.pollInterval = std::chrono::milliseconds(0)},
                                     host.get());
        layout->addWidget(page);
        state = page->findChild<ProductImagesPageState*>();
        scroll = page->findChild<QScrollArea*>(u"productImagesScroll"_s);
        struct FirstPaint : QObject {
            OpenPage* owner;
            QElapsedTimer* clock;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint && owner->firstPaintMs < 0 && clock)
                    owner->firstPaintMs = clock->elapsed();
                return false;
            }
        };
        auto* filter = new FirstPaint;
        filter->setParent(page);
        filter->owner = this;
        filter->clock = clock;
        scroll->viewport()->installEventFilter(filter);
        host->resize(1440, 900);
        host->show();
    }

    void scrollToResults() {
        QWidget* card = page->findChild<QWidget*>(u"resultsCard"_s);
        scroll->verticalScrollBar()->setValue(card->mapTo(scroll->widget(), QPoint(0, 0)).y());
    }

    QList<ResultGridView*> grids() const { return page->findChildren<ResultGridView*>(); }

    // Whether every card the viewport shows has its thumbnail (or its failure) by now.
    bool visibleThumbnailsReady() const {
        const QRect shown = scroll->viewport()->rect();
        for (ResultGridView* grid : grids()) {
            auto* model = grid->model();
            for (int row = 0; row < model->rowCount(); ++row) {
                const QRect card = grid->visualRect(model->index(row, 0));
                const QRect inViewport(grid->viewport()->mapTo(scroll->viewport(), card.topLeft()),
                                       card.size());
                if (!inViewport.intersects(shown))
                    continue;
                const int s = model->index(row, 0).data(ResultAssetModel::ImageStateRole).toInt();
                if (s == int(ResultAssetModel::ImageState::loading) ||
                    s == int(ResultAssetModel::ImageState::none))
                    return false;
            }
        }
        return true;
    }
};

void installDownloader() {
    static const QByteArray photo = photoJpeg();
    ImageCache::shared().clear();
    ImageCache::shared().setDownloader([](const QUrl&) -> QCoro::Task<QByteArray> { co_return photo; });
}

void BM_OpenWith200Results(benchmark::State& state) {
    installDownloader();
    for (auto _ : state) {
        const double rssBefore = residentMb();
        QElapsedTimer clock;
        clock.start();
        OpenPage open(200, &clock);
        if (!spinUntil([&] { return open.firstPaintMs >= 0 && !open.state->loading(); })) {
            state.SkipWithError("page never painted");
            return;
        }
        const qint64 firstFrame = open.firstPaintMs;
        const qint64 loaded = clock.elapsed();

        // Let the layout settle at the window's width before scrolling: grids measure their rows from it.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        // To the results, then wait for every thumbnail in view.
        timedApp()->watch(true);
        QElapsedTimer thumbs;
        thumbs.start();
        open.scrollToResults();
        if (!spinUntil([&] { return open.visibleThumbnailsReady(); })) {
            state.SkipWithError("thumbnails never arrived");
            return;
        }
        const qint64 thumbsInView = thumbs.elapsed();

        // Through all 200, a screen at a time, each screen's thumbnails shown before the next.
        QScrollBar* bar = open.scroll->verticalScrollBar();
        while (bar->value() < bar->maximum()) {
            bar->setValue(std::min(bar->maximum(), bar->value() + open.scroll->viewport()->height()));
            if (!spinUntil([&] { return open.visibleThumbnailsReady(); })) {
                state.SkipWithError("thumbnails never arrived while scrolling");
                return;
            }
        }
        timedApp()->watch(false);
        const double rssAfter = residentMb();
        int loadedThumbs = 0;
        int failedThumbs = 0;
        for (ResultGridView* grid : open.grids())
            for (int row = 0; row < grid->model()->rowCount(); ++row) {
                failedThumbs += grid->model()->index(row, 0).data(ResultAssetModel::ImageStateRole).toInt() ==
                                int(ResultAssetModel::ImageState::failed);
                loadedThumbs +=
                    !grid->model()->index(row, 0).data(ResultAssetModel::ImageRole).value<QPixmap>().isNull();
            }

        state.SetIterationTime(double(loaded) / 1000.0);
        state.counters["firstFrameMs"] = double(firstFrame);
        state.counters["loadedMs"] = double(loaded);
        state.counters["thumbsInViewMs"] = double(thumbsInView);
        state.counters["stallsOver16ms"] = timedApp()->stalls;
        state.counters["longestStallMs"] = double(timedApp()->longestStallMs);
        state.counters["cpuStallsOver16ms"] = timedApp()->cpuStalls;
        state.counters["longestCpuStallMs"] = double(timedApp()->longestCpuStallMs);
        state.counters["thumbsLoaded"] = loadedThumbs;
        state.counters["thumbsFailed"] = failedThumbs;
        state.counters["rssBeforeMB"] = rssBefore;
        state.counters["rssAfterMB"] = rssAfter;
        state.counters["rssDeltaMB"] = rssAfter - rssBefore;
    }
}
BENCHMARK(BM_OpenWith200Results)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One reload tick with the page on screen and the results in view: the answer read, compared and (when it
// differs) drawn, all on the UI thread; result cards repainted per tick.
void pollTick(benchmark::State& state, bool changing) {
    installDownloader();
    OpenPage open(200);
    if (!spinUntil([&] { return !open.state->loading(); })) {
        state.SkipWithError("page never loaded");
        return;
    }
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    open.scrollToResults();
    spinUntil([&] { return open.visibleThumbnailsReady(); });
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    PaintCounter counter;
    for (ResultGridView* grid : open.grids())
        grid->viewport()->installEventFilter(&counter);
    int renders = 0;
    QObject::connect(open.state, &ProductImagesPageState::changed, open.page, [&renders] { ++renders; });
    const QByteArray answers[2] = {workspaceAnswer(200, 40), workspaceAnswer(200, 60)};
    bool flip = false;
    for (auto _ : state) {
        if (changing)
            *open.body = answers[flip = !flip];
        auto tick = open.state->poll();
        // Whatever the tick posted (layouts, repaints) is UI-thread work of the tick too.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        if (!tick.isReady())
            QCoreApplication::processEvents();
    }
    state.counters["renders"] = renders;
    state.counters["cardRepaintsPerTick"] = double(counter.paints) / double(state.iterations());
    if (!changing && counter.paints != 0)
        state.SkipWithError("an unchanged answer repainted result cards");
}

void BM_PollTickUnchanged200(benchmark::State& state) {
    pollTick(state, false);
}
BENCHMARK(BM_PollTickUnchanged200)->Unit(benchmark::kMicrosecond);

// The job's progress moves in every answer: the page redraws, the result cards must not.
void BM_PollTickJobMoves200(benchmark::State& state) {
    pollTick(state, true);
}
BENCHMARK(BM_PollTickJobMoves200)->Unit(benchmark::kMicrosecond);

// The longest pass of the UI thread's event loop for one reload tick dispatched as the page's poller
// dispatches it (a timer event), with the results and the material library (200 tiles) on screen. The
// anchor is a tick that brings nothing new. Goal: no pass over 16 ms when one result is replaced or added.
enum class TickChange { none, replaced, added };

void pollPass(benchmark::State& state, TickChange change) {
    installDownloader();
    OpenPage open(200);
    if (!spinUntil([&] { return !open.state->loading(); })) {
        state.SkipWithError("page never loaded");
        return;
    }
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    open.scrollToResults();
    spinUntil([&] { return open.visibleThumbnailsReady(); });
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    qint64 worstUs = 0;
    qint64 worstCpuUs = 0;
    std::vector<double> passesMs;
    int round = 0;
    for (auto _ : state) {
        ++round;
        if (change == TickChange::replaced)
            *open.body = workspaceAnswer(200, 100, round);
        else if (change == TickChange::added)
            *open.body = workspaceAnswer(200, 100, 0, round % 2 == 1);
        timedApp()->watch(true);
        bool done = false;
        QTimer::singleShot(0, open.page, [&] {
            auto tick = open.state->poll();
            done = tick.isReady();
        });
        // The tick, and whatever it posted (layouts, repaints), each a pass of its own.
        while (!done)
            QCoreApplication::processEvents();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        timedApp()->watch(false);
        worstUs = std::max(worstUs, timedApp()->longestPassUs);
        worstCpuUs = std::max(worstCpuUs, timedApp()->longestCpuPassUs);
        passesMs.push_back(double(timedApp()->longestPassUs) / 1000.0);
    }
    std::sort(passesMs.begin(), passesMs.end());
    state.counters["longestPassMs"] = double(worstUs) / 1000.0;
    state.counters["longestCpuPassMs"] = double(worstCpuUs) / 1000.0;
    state.counters["medianLongestPassMs"] = passesMs.empty() ? 0.0 : passesMs[passesMs.size() / 2];
}

void BM_PollPassUnchanged200(benchmark::State& state) {
    pollPass(state, TickChange::none);
}
BENCHMARK(BM_PollPassUnchanged200)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_PollPassResultReplaced200(benchmark::State& state) {
    pollPass(state, TickChange::replaced);
}
BENCHMARK(BM_PollPassResultReplaced200)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_PollPassResultAdded200(benchmark::State& state) {
    pollPass(state, TickChange::added);
}
BENCHMARK(BM_PollPassResultAdded200)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    TimedApplication app(argc, argv);
    AppTheme::light().apply(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
