// Load on "license/quota" from concurrent keep-alive clients against an in-process stand-in service on a
// loopback port: requests per second and latency percentiles. Bounded in connections and time.
//
//   bench_service_quota_load [--connections N (1..64, default 32)] [--seconds S (1..30, default 10)]

#include "ServiceConfig.h"
#include "ServiceContext.h"
#include "domain/Clock.h"
#include "http/Server.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace vornalux::service;
using Steady = std::chrono::steady_clock;

namespace {

std::string postJson(int port, const std::string& path, const QJsonObject& body,
                     const std::string& token = {}) {
    httplib::Client client("127.0.0.1", port);
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    auto result = client.Post(path, headers, QJsonDocument(body).toJson().toStdString(), "application/json");
    if (!result || result->status != 200) {
        std::fprintf(stderr, "setup request %s failed\n", path.c_str());
        std::exit(1);
    }
    return result->body;
}

int argument(int argc, char** argv, const char* name, int fallback, int min, int max) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == name)
            return std::clamp(std::atoi(argv[i + 1]), min, max);
    }
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int connections = argument(argc, argv, "--connections", 32, 1, 64);
    const int seconds = argument(argc, argv, "--seconds", 10, 1, 30);

    QTemporaryDir dir;
    ServiceConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = 0;
    config.dataDir = dir.path();
    config.fixedSmsCode = QStringLiteral("123456");
    ServiceContext context(config);
    Server server(context);
    const int port = server.bind();
    // The request log would measure the terminal; keep it out of the figures.
    std::fflush(stderr);
    if (!std::freopen("/dev/null", "w", stderr))
        return 1;
    server.start();

    const QJsonObject session =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(
                postJson(port, "/api/account/auth/phone/verify",
                         {{"phone_number", "13800138000"}, {"code", "123456"}, {"device_id", "bench"}})))
            .object();
    const QJsonObject device =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(postJson(port, "/api/license/account/session",
                                               {{"device_id", "bench"}, {"os", "macos"}},
                                               session.value("access_token").toString().toStdString())))
            .object();
    const std::string token = device["data"]["license_token"].toString().toStdString();

    std::atomic<bool> stop{false};
    std::atomic<long> errors{0};
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(connections));
    std::vector<std::thread> clients;
    const auto start = Steady::now();
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            const httplib::Headers headers{{"Authorization", "Bearer " + token},
                                           {"X-Vornalux-Client", "desktop"}};
            auto& mine = latencies[std::size_t(c)];
            mine.reserve(200000);
            while (!stop.load(std::memory_order_relaxed)) {
                const auto t0 = Steady::now();
                auto result = client.Get("/api/license/quota", headers);
                const auto t1 = Steady::now();
                if (!result || result->status != 200)
                    ++errors;
                else
                    mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto& client : clients)
        client.join();
    const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
    server.stop();

    std::vector<double> all;
    for (const auto& list : latencies)
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    auto percentile = [&](double p) {
        return all.empty() ? 0.0 : all[std::size_t(p * double(all.size() - 1))];
    };
    std::printf("license/quota, %d keep-alive connections, %.1f s\n", connections, elapsed);
    std::printf("requests: %zu ok, %ld failed\n", all.size(), errors.load());
    std::printf("throughput: %.0f requests/s\n", double(all.size()) / elapsed);
    std::printf("latency ms: p50 %.2f  p90 %.2f  p99 %.2f  max %.2f\n", percentile(0.5), percentile(0.9),
                percentile(0.99), all.empty() ? 0.0 : all.back());
    return errors.load() == 0 ? 0 : 1;
}
