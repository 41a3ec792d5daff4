// Getting a phone photo ready to upload (12 megapixels, 4032 × 3024), against decoding the same file alone
// at full size, which any upload of it would have to do at least. Run a release build:
//   upload_prepare_bench --benchmark_min_time=1
// and compare Prepare with DecodeOnly for each format. HEIC appears when heif-enc is on the path.

#include "features/studio/data/UploadFiles.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// A photo-like picture: gradients and shapes, so the encoders have something to work with.
QImage phonePhoto() {
    QImage image(4032, 3024, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 4032, 3024);
    sky.setColorAt(0, QColor(0xE8, 0xDC, 0xC8));
    sky.setColorAt(1, QColor(0x40, 0x58, 0x70));
    painter.fillRect(image.rect(), sky);
    for (int i = 0; i < 60; ++i) {
        painter.setBrush(QColor::fromHsv((i * 37) % 360, 160, 200));
        painter.drawEllipse(QPoint((i * 613) % 4032, (i * 389) % 3024), 180 + i * 3, 120 + i * 2);
    }
    return image;
}

struct Files {
    QTemporaryDir dir;
    QString jpeg;
    QString heic;
    Files() {
        const QImage photo = phonePhoto();
        jpeg = dir.filePath(u"IMG_0001.jpg"_s);
        photo.save(jpeg, "JPEG", 92);
        const QString encoder = QStandardPaths::findExecutable(u"heif-enc"_s);
        if (!encoder.isEmpty() && UploadFiles::readsHeic()) {
            const QString path = dir.filePath(u"IMG_0001.HEIC"_s);
            QProcess encode;
            encode.start(encoder, {u"-q"_s, u"80"_s, jpeg, u"-o"_s, path});
            if (encode.waitForFinished(120000) && encode.exitCode() == 0)
                heic = path;
        }
    }
};

Files& files() {
    static Files made;
    return made;
}

void decodeOnly(benchmark::State& state, const QString& path) {
    for (auto _ : state) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        benchmark::DoNotOptimize(reader.read());
    }
}

void prepare(benchmark::State& state, const QString& path) {
    for (auto _ : state)
        benchmark::DoNotOptimize(UploadFiles::prepareNow(path));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("DecodeOnly/jpeg", decodeOnly, files().jpeg)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Prepare/jpeg", prepare, files().jpeg)->Unit(benchmark::kMillisecond);
    if (!files().heic.isEmpty()) {
        // libheif decodes; DecodeOnly of the JPEG stays the anchor.
        benchmark::RegisterBenchmark("Prepare/heic", prepare, files().heic)->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
