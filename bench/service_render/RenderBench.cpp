// Rendering cost of the stand-in's generated images. Run with QT_QPA_PLATFORM=offscreen (set below when
// unset), e.g. `bench_service_render --benchmark_repetitions=5`.
#include "render/BackgroundRemoval.h"
#include "render/Catalogue.h"
#include "render/PosterRenderer.h"
#include "render/ProductImageCompositor.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// Times image composition, PNG encoding, background removal and poster drawing on one synthetic
// product photo. The photo is a green rounded bar on a near-white ground, so removal has a clear
// subject to cut out. The resulting cut-out is computed once and shared as input by the compose,
// encode and poster runs. The functions registered at the bottom build their inputs before the
// timing loop and hand each result to the benchmark library, so the work cannot be optimized away.
QImage photo() {
    QImage image(1200, 1600, QImage::Format_RGB32);
    image.fill(QColor(0xF0, 0xF0, 0xEE));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2E, 0x7D, 0x5B));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(400, 360, 400, 1040), 80, 80);
    return image;
}

// The function-local static runs the removal on the first call and keeps the image for the whole
// process, since the library may call a benchmark function several times while it settles on an
// iteration count.
const QImage& cutout() {
    static const QImage image = render::removeBackground(photo());
    return image;
}

// The three compose runs share this spec and differ only in the image type, so their times can be
// compared directly.
void composeOne(benchmark::State& state, const char* type) {
    render::ProductImageSpec spec;
    spec.imageType = QString::fromLatin1(type);
    spec.aspectRatio = u"3:4"_s;
    spec.product = cutout();
    spec.scene = render::findSceneTemplate(u"scene-nature-fresh"_s);
    spec.productName = u"山野冷萃咖啡"_s;
    spec.sellingPoints = {u"0 添加蔗糖"_s, u"冷水 3 分钟即溶"_s, u"100% 阿拉比卡"_s};
    for (auto _ : state) {
        const QImage image = render::composeProductImage(spec);
        // constBits() reads the pixels without detaching; bits() could add a deep copy to the
        // timing.
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_ComposeMainVisual1080x1440(benchmark::State& state) {
    composeOne(state, "MAIN_VISUAL");
}
void BM_ComposeSellingPoint1080x1440(benchmark::State& state) {
    composeOne(state, "SELLING_POINT");
}
void BM_ComposeDetailTexture1080x1440(benchmark::State& state) {
    composeOne(state, "DETAIL_TEXTURE");
}

void BM_EncodePng1080x1440(benchmark::State& state) {
    render::ProductImageSpec spec;
    spec.product = cutout();
    const QImage image = render::composeProductImage(spec);
    for (auto _ : state) {
        // A fresh array in each iteration makes every encode start empty and pay for growing its
        // output.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        benchmark::DoNotOptimize(bytes.data());
    }
}

// Generated images are opaque: dropping the alpha channel before encoding is what the service does.
void BM_EncodeOpaquePng1080x1440(benchmark::State& state) {
    render::ProductImageSpec spec;
    spec.product = cutout();
    // Converted before the loop, so only the encoding of three-byte pixels is timed.
    const QImage image = render::composeProductImage(spec).convertToFormat(QImage::Format_RGB888);
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // PNG stays lossless at any quality: the value only trades compression effort against
        // size, and -1 takes Qt's default.
        image.save(&buffer, "PNG", int(state.range(0)));
        benchmark::DoNotOptimize(bytes.data());
        state.counters["bytes"] = double(bytes.size());
    }
}

void BM_RemoveBackground1200x1600(benchmark::State& state) {
    const QImage source = photo();
    for (auto _ : state) {
        const QImage cut = render::removeBackground(source);
        benchmark::DoNotOptimize(cut.constBits());
    }
}

void BM_RenderPoster(benchmark::State& state) {
    const auto& poster = render::posterTemplates().first();
    const QJsonObject canvas{{u"title"_s, u"山野冷萃 新品上市"_s}, {u"price"_s, u"到手价 ¥59"_s}};
    for (auto _ : state) {
        const QImage image = render::renderPoster(poster.layout, canvas, cutout());
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

BENCHMARK(BM_ComposeMainVisual1080x1440)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeSellingPoint1080x1440)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeDetailTexture1080x1440)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng1080x1440)->Unit(benchmark::kMillisecond);
// Each Arg becomes one run and reaches the function as state.range(0).
BENCHMARK(BM_EncodeOpaquePng1080x1440)->Arg(-1)->Arg(50)->Arg(80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveBackground1200x1600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPoster)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The platform plugin is chosen when the application object is constructed, so this must come
    // first; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // text drawing needs the font database
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
