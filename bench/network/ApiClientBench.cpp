#include "core/config/AppConfig.h"
#include "core/network/ApiClient.h"
#include "core/network/SessionInvalidationNotifier.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/FakeKeyStores.h"
#include "core/storage/SecureTokenStorage.h"
#include "core/storage/SessionRecords.h"
#include "support/AwaitTask.h"
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string_view>

namespace {

QJsonArray products(int count) {
    QJsonArray items;
    for (int i = 0; i < count; ++i) {
        items.append(QJsonObject{
            {QStringLiteral("id"), QStringLiteral("p-%1").arg(i)},
            {QStringLiteral("name"), QStringLiteral("商品 %1").arg(i)},
            {QStringLiteral("category"), QStringLiteral("家居")},
            {QStringLiteral("price"), 19.9 + i},
            {QStringLiteral("selling_points"), QJsonArray{QStringLiteral("耐用"), QStringLiteral("轻便")}},
            {QStringLiteral("updated_at"), QStringLiteral("2026-12-01T08:00:00Z")}});
    }
    return items;
}

QByteArray envelopeBytes(int count) {
    return QJsonDocument(
               QJsonObject{{QStringLiteral("success"), true},
                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("items"), products(count)}}}})
        .toJson(QJsonDocument::Compact);
}

// One server and one client for the loopback runs, both warm: connections are kept alive as in the app.
struct Loopback {
    TestHttpServer server;
    QTemporaryDir dir;
    std::shared_ptr<AppPreferences> preferences =
        std::make_shared<AppPreferences>(dir.filePath(QStringLiteral("preferences.ini")));
    std::shared_ptr<SecureTokenStorage> storage =
        std::make_shared<SecureTokenStorage>(std::make_shared<MemoryKeyStore>(), preferences);
    std::unique_ptr<ApiClient> client;
    QNetworkAccessManager bare;

    explicit Loopback(int count) {
        const TestHttpServer::Response answer =
            TestHttpServer::json(200, QJsonDocument::fromJson(envelopeBytes(count)).object());
        server.on(QStringLiteral("GET"), QStringLiteral("/api/products"),
                  [answer](const auto&) { return answer; });
        DeviceSession session;
        session.licenseToken = QStringLiteral("bench-token");
        session.device.deviceId = QStringLiteral("bench-device");
        awaitTask(storage->saveSession(session));
        AppConfig config;
        config.apiBaseUrl = server.baseUrl();
        client = std::make_unique<ApiClient>(config, preferences, storage,
                                             std::make_shared<SessionInvalidationNotifier>());
    }
};

void BM_BareGet(benchmark::State& state) {
    Loopback loopback(int(state.range(0)));
    const QUrl url(loopback.server.baseUrl() + QStringLiteral("products"));
    for (auto _ : state) {
        QNetworkReply* reply = loopback.bare.get(QNetworkRequest(url));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        benchmark::DoNotOptimize(reply->readAll());
        delete reply;
    }
}

// The same answer through the client: base address, token, phase timers, logging check, unwrap.
void BM_ClientGetJson(benchmark::State& state) {
    Loopback loopback(int(state.range(0)));
    for (auto _ : state) {
        const QJsonValue data = awaitTask(loopback.client->getJson(QStringLiteral("products")));
        benchmark::DoNotOptimize(data);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A bare GET plus the JSON decoding any caller needs: the baseline with the unavoidable work included.
void BM_BareGetAndDecode(benchmark::State& state) {
    Loopback loopback(int(state.range(0)));
    const QUrl url(loopback.server.baseUrl() + QStringLiteral("products"));
    for (auto _ : state) {
        QNetworkReply* reply = loopback.bare.get(QNetworkRequest(url));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        benchmark::DoNotOptimize(QJsonDocument::fromJson(reply->readAll()));
        delete reply;
    }
}

void BM_UnwrapLargeEnvelope(benchmark::State& state) {
    const QJsonObject envelope = QJsonDocument::fromJson(envelopeBytes(int(state.range(0)))).object();
    for (auto _ : state)
        benchmark::DoNotOptimize(ApiClient::unwrapEnvelope(envelope));
}

void BM_DecodeAndUnwrapLargeEnvelope(benchmark::State& state) {
    const QByteArray bytes = envelopeBytes(int(state.range(0)));
    state.SetBytesProcessed(0);
    for (auto _ : state) {
        const QJsonValue data = ApiClient::unwrapEnvelope(QJsonDocument::fromJson(bytes).object());
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void measuredOnceWarmUp(Loopback& loopback, std::string_view variant) {
    if (variant == "bare") {
        QNetworkReply* reply =
            loopback.bare.get(QNetworkRequest(QUrl(loopback.server.baseUrl() + QStringLiteral("products"))));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        delete reply;
    } else {
        awaitTask(loopback.client->getJson(QStringLiteral("products")));
    }
}

// Kept out of line so an instruction counter can be switched on for exactly these requests (see main).
[[gnu::noinline]] void measuredOnce(Loopback& loopback, std::string_view variant, int requests) {
    const QUrl url(loopback.server.baseUrl() + QStringLiteral("products"));
    for (int i = 0; i < requests; ++i) {
        if (variant == "bare") {
            QNetworkReply* reply = loopback.bare.get(QNetworkRequest(url));
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            if (!reply->isFinished())
                loop.exec();
            benchmark::DoNotOptimize(reply->readAll());
            delete reply;
        } else {
            benchmark::DoNotOptimize(awaitTask(loopback.client->getJson(QStringLiteral("products"))));
        }
    }
}

} // namespace

// Wall time is what a user waits; process CPU time (server threads included, the same for every variant)
// is steadier on a busy machine; the UI thread's own CPU time is where the client's additions run.
void loopbackArgs(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_BareGet)->Apply(loopbackArgs)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_BareGetAndDecode)->Apply(loopbackArgs)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ClientGetJson)->Apply(loopbackArgs)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_BareGetAndDecode)->Apply(loopbackArgs);
BENCHMARK(BM_ClientGetJson)->Apply(loopbackArgs);
BENCHMARK(BM_UnwrapLargeEnvelope)->Arg(10'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeAndUnwrapLargeEnvelope)->Arg(10'000)->Unit(benchmark::kMillisecond);

// Wall time swings with the load on the machine; instruction counts do not. 200 small requests, after one
// that opens the connection, on the thread that runs the client (the server's threads are not counted):
//   valgrind --tool=callgrind --toggle-collect='*measuredOnce*' --callgrind-out-file=/dev/null
//       network_bench --once=bare    (or --once=client)
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    constexpr std::string_view once = "--once=";
    if (argc == 2 && std::string_view(argv[1]).starts_with(once)) {
        const std::string_view variant = std::string_view(argv[1]).substr(once.size());
        Loopback loopback(1);
        measuredOnceWarmUp(loopback, variant);
        measuredOnce(loopback, variant, 200);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
