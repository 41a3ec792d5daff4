// Reading a large catalogue answer into models, against decoding the same text alone. Run a release build:
//   studio_models_bench --benchmark_min_time=1
// and compare ReadModels with DecodeOnly for each list.
//
// Wall time swings with the load on the machine; instruction counts do not. One workload, run once:
//   valgrind --tool=callgrind --toggle-collect='*measuredOnce*' --callgrind-out-file=/dev/null
//       studio_models_bench --once=products-read
// ("products-decode", "products-read", "assets-decode", "assets-read"); compare the "Collected" lines.
// Much of the gap between the two measures is the kernel: between iterations glibc hands the freed heap
// back and the next iteration faults it in again. GLIBC_TUNABLES=glibc.malloc.trim_threshold=2000000000
// keeps it and shows the reading work alone.

#include "features/studio/domain/StudioModels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <string_view>

using namespace Qt::StringLiterals;

namespace {

QByteArray productsText(int count) {
    QJsonArray items;
    for (int i = 0; i < count; ++i) {
        const QString id = u"prod-%1"_s.arg(i);
        items.append(QJsonObject{
            {u"id"_s, id},
            {u"name"_s, u"保湿面霜 %1"_s.arg(i)},
            {u"product_name"_s, u"玻尿酸保湿面霜 %1 号"_s.arg(i)},
            {u"category"_s, u"美妆护肤"_s},
            {u"platform"_s, u"douyin"_s},
            {u"status"_s, u"ACTIVE"_s},
            {u"cover_asset_id"_s, u"asset-%1"_s.arg(i)},
            {u"price"_s, 99.5 + i},
            {u"created_at"_s, u"2024-05-01T08:00:00Z"_s},
            {u"product"_s,
             QJsonObject{{u"selling_points"_s, u"深层补水、温和不刺激、持久保湿"_s},
                         {u"brand"_s, u"澜序"_s},
                         {u"target_audience"_s, u"25-35 岁女性"_s},
                         {u"usage_scenario"_s, u"早晚护肤"_s},
                         {u"price"_s, 129.0},
                         {u"raw_data"_s, QJsonObject{{u"产地"_s, u"上海"_s}, {u"规格"_s, u"50ml"_s}}}}},
            {u"promotion"_s, u"第二件半价"_s},
        });
    }
    return QJsonDocument(items).toJson(QJsonDocument::Compact);
}

QByteArray assetsText(int count) {
    QJsonArray items;
    for (int i = 0; i < count; ++i) {
        items.append(QJsonObject{
            {u"id"_s, u"asset-%1"_s.arg(i)},
            {u"product_id"_s, u"prod-%1"_s.arg(i % 100)},
            {u"asset_type"_s, u"white_bg"_s},
            {u"file_name"_s, u"result-%1.png"_s.arg(i)},
            {u"public_url"_s, u"/files/results/asset-%1.png"_s.arg(i)},
            {u"thumbnail_url"_s, u"/files/results/asset-%1-thumb.png"_s.arg(i)},
            {u"creative_group"_s, u"主图组"_s},
            {u"creative_role"_s, u"卖点图"_s},
            {u"creative_order"_s, i % 8},
            {u"detail_sequence"_s, i % 5},
            {u"detail_total"_s, 5},
        });
    }
    return QJsonDocument(items).toJson(QJsonDocument::Compact);
}

template <class T>
QList<T> readAll(const QByteArray& text) {
    const QJsonArray items = QJsonDocument::fromJson(text).array();
    QList<T> out;
    out.reserve(items.size());
    for (const auto& item : items)
        out.append(T::fromJson(item.toObject()));
    return out;
}

void decodeOnly(benchmark::State& state, const QByteArray& text) {
    for (auto _ : state) {
        auto document = QJsonDocument::fromJson(text);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

template <class T>
void readModels(benchmark::State& state, const QByteArray& text) {
    for (auto _ : state) {
        auto models = readAll<T>(text);
        benchmark::DoNotOptimize(models);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

const QByteArray& products() {
    static const QByteArray text = productsText(10'000);
    return text;
}

const QByteArray& assets() {
    static const QByteArray text = assetsText(2'000);
    return text;
}

void BM_Products10k_DecodeOnly(benchmark::State& state) {
    decodeOnly(state, products());
}
void BM_Products10k_ReadModels(benchmark::State& state) {
    readModels<StudioProject>(state, products());
}
void BM_Assets2k_DecodeOnly(benchmark::State& state) {
    decodeOnly(state, assets());
}
void BM_Assets2k_ReadModels(benchmark::State& state) {
    readModels<StudioAsset>(state, assets());
}

BENCHMARK(BM_Products10k_DecodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Products10k_ReadModels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Assets2k_DecodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Assets2k_ReadModels)->Unit(benchmark::kMillisecond);

// Kept out of line so the instruction counter can be switched on for exactly this call.
[[gnu::noinline]] void measuredOnce(std::string_view workload) {
    if (workload == "products-decode") {
        benchmark::DoNotOptimize(QJsonDocument::fromJson(products()));
    } else if (workload == "products-read") {
        benchmark::DoNotOptimize(readAll<StudioProject>(products()));
    } else if (workload == "assets-decode") {
        benchmark::DoNotOptimize(QJsonDocument::fromJson(assets()));
    } else if (workload == "assets-read") {
        benchmark::DoNotOptimize(readAll<StudioAsset>(assets()));
    }
}

} // namespace

int main(int argc, char** argv) {
    constexpr std::string_view once = "--once=";
    if (argc == 2 && std::string_view(argv[1]).starts_with(once)) {
        const std::string_view workload = std::string_view(argv[1]).substr(once.size());
        (void)products();
        (void)assets();
        measuredOnce(workload);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
