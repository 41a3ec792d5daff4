// Starts the real vornalux-service on a loopback port and measures, from outside the process, how fast
// "health" and "license/quota" answer and how much memory the service takes:
//   1. at rest;
//   2. while 120 clients hold connections open after sending half a request head;
//   3. while 16 unknown callers each upload a 39 MB file at once.
// The target is every answer within 1 s. Loopback only, bounded in connections and time.
//
//   bench_service_hostile [--service PATH] [--slow N (default 120)] [--bodies N (default 16)]

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using Steady = std::chrono::steady_clock;

namespace {

int argument(int argc, char** argv, const char* name, int fallback, int min, int max) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == name)
            return std::clamp(std::atoi(argv[i + 1]), min, max);
    }
    return fallback;
}

QString textArgument(int argc, char** argv, const char* name, const QString& fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == name)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return fallback;
}

// "VmRSS" or "VmHWM" of a process, in MB.
double memoryMb(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field)) + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

int threadsOf(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return -1;
}

// Milliseconds for one GET on a fresh connection; -1 when it failed or took over 10 s.
double timedGet(int port, const std::string& path, const std::string& token) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(10, 0);
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    const auto start = Steady::now();
    const auto result = client.Get(path, headers);
    const double ms = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
    return result && result->status == 200 ? ms : -1;
}

struct Latencies {
    std::vector<double> health;
    std::vector<double> quota;
    int failed = 0;
};

// Samples both routes every 100 ms until `until` says stop (at least `minimum` samples each).
Latencies sample(int port, const std::string& token, const std::function<bool()>& until, int minimum) {
    Latencies out;
    while (int(out.health.size()) < minimum || !until()) {
        const double health = timedGet(port, "/api/health", {});
        const double quota = timedGet(port, "/api/license/quota", token);
        out.failed += int(health < 0) + int(quota < 0);
        if (health >= 0)
            out.health.push_back(health);
        if (quota >= 0)
            out.quota.push_back(quota);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (out.health.size() > 600)
            break;
    }
    return out;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

void report(const char* phase, const Latencies& latencies) {
    const double worst = std::max(percentile(latencies.health, 1.0), percentile(latencies.quota, 1.0));
    std::printf("%-34s health p50 %7.1f ms max %7.1f ms | quota p50 %7.1f ms max %7.1f ms | failed %d | %s\n",
                phase, percentile(latencies.health, 0.5), percentile(latencies.health, 1.0),
                percentile(latencies.quota, 0.5), percentile(latencies.quota, 1.0), latencies.failed,
                latencies.failed == 0 && worst < 1000 ? "within 1 s" : "OVER 1 s");
}

std::string post(int port, const std::string& path, const QJsonObject& body, const std::string& token = {}) {
    httplib::Client client("127.0.0.1", port);
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    const auto result =
        client.Post(path, headers, QJsonDocument(body).toJson().toStdString(), "application/json");
    if (!result || result->status != 200) {
        std::fprintf(stderr, "setup request %s failed\n", path.c_str());
        std::exit(1);
    }
    return result->body;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString binary = textArgument(argc, argv, "--service", QStringLiteral(VORNALUX_SERVICE_BINARY));
    const int slowClients = argument(argc, argv, "--slow", 120, 1, 400);
    const int bodies = argument(argc, argv, "--bodies", 16, 1, 32);

    QTemporaryDir dir;
    QProcess service;
    // The request log (stderr) is not wanted here.
    service.setStandardErrorFile(QProcess::nullDevice());
    service.start(binary, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"),
                           dir.path(), QStringLiteral("--sms-code"), QStringLiteral("246810"),
                           QStringLiteral("--render-delay-ms"), QStringLiteral("0")});
    if (!service.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(binary));
        return 1;
    }
    int port = 0;
    const auto deadline = Steady::now() + std::chrono::seconds(20);
    static const QRegularExpression ready(QStringLiteral("ready on https?://[^:]+:(\\d+)/api"));
    QByteArray output;
    while (!port && Steady::now() < deadline && service.waitForReadyRead(1000)) {
        output += service.readAllStandardOutput();
        if (const auto match = ready.match(QString::fromUtf8(output)); match.hasMatch())
            port = match.captured(1).toInt();
    }
    if (!port) {
        std::fprintf(stderr, "the service did not report its port\n");
        service.kill();
        return 1;
    }
    const qint64 pid = service.processId();

    const QJsonObject signIn =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(post(port, "/api/account/auth/phone/verify",
                                           {{QStringLiteral("phone_number"), QStringLiteral("13800138000")},
                                            {QStringLiteral("code"), QStringLiteral("246810")},
                                            {QStringLiteral("device_id"), QStringLiteral("bench")}})))
            .object();
    const std::string access = signIn.value(QStringLiteral("access_token")).toString().toStdString();
    const QJsonObject session =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(post(port, "/api/license/account/session",
                                           {{QStringLiteral("device_id"), QStringLiteral("bench")}}, access)))
            .object();
    const std::string token = session.value(QStringLiteral("data"))
                                  .toObject()
                                  .value(QStringLiteral("license_token"))
                                  .toString()
                                  .toStdString();

    std::printf("vornalux-service pid %lld on 127.0.0.1:%d\n", pid, port);
    const double restRss = memoryMb(pid, "VmRSS:");
    std::printf("at rest: RSS %.1f MB, %d threads\n", restRss, threadsOf(pid));
    report("at rest", sample(
                          port, token, [] { return true; }, 20));

    // 2. Clients that stall halfway through their request head.
    std::vector<int> stalled;
    for (int i = 0; i < slowClients; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            const std::string half = "GET /api/license/quota HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Vornalux-";
            ::send(fd, half.data(), half.size(), MSG_NOSIGNAL);
            stalled.push_back(fd);
        } else {
            ::close(fd);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf("%zu stalled connections open; service threads %d\n", stalled.size(), threadsOf(pid));
    const auto slowStart = Steady::now();
    const Latencies slow = sample(
        port, token, [&] { return Steady::now() - slowStart > std::chrono::seconds(8); }, 20);
    report("120 stalled half-sent requests", slow);
    for (const int fd : stalled)
        ::close(fd);

    // 3. Large uploads from callers with a made-up token, streamed so the bench itself holds little.
    const double hwmBefore = memoryMb(pid, "VmHWM:");
    const std::string head = "--xyz\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"
                             "Content-Type: image/png\r\n\r\n";
    const std::string tail = "\r\n--xyz--\r\n";
    const std::size_t fileSize = 39u * 1000u * 1000u;
    const std::size_t total = head.size() + fileSize + tail.size();
    const std::string chunk(64 * 1024, 'x');
    std::atomic<int> finished{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < bodies; ++i) {
        senders.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_write_timeout(60, 0);
            client.set_read_timeout(60, 0);
            const auto result = client.Post(
                "/api/materials/upload", {{"Authorization", "Bearer forged"}}, total,
                [&](size_t offset, size_t length, httplib::DataSink& sink) {
                    if (offset < head.size())
                        return sink.write(head.data() + offset, head.size() - offset);
                    if (offset < head.size() + fileSize)
                        return sink.write(chunk.data(),
                                          std::min({chunk.size(), length, head.size() + fileSize - offset}));
                    return sink.write(tail.data() + (offset - head.size() - fileSize), total - offset);
                },
                "multipart/form-data; boundary=xyz");
            if (result && result->status == 401)
                ++refused;
            ++finished;
        });
    }
    const Latencies large = sample(
        port, token, [&] { return finished == bodies; }, 10);
    for (auto& sender : senders)
        sender.join();
    report("16 unknown 39 MB uploads", large);
    const double hwmAfter = memoryMb(pid, "VmHWM:");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::printf("uploads refused with 401: %d of %d\n", refused.load(), bodies);
    std::printf("memory: RSS at rest %.1f MB, peak before the uploads %.1f MB, peak after %.1f MB "
                "(growth %.1f MB), RSS 2 s after the burst %.1f MB\n",
                restRss, hwmBefore, hwmAfter, hwmAfter - hwmBefore, memoryMb(pid, "VmRSS:"));

    service.terminate();
    if (!service.waitForFinished(10000))
        service.kill();
    return 0;
}
