// Starts the real vornalux-service on a loopback port and measures, from outside the process, how fast
// "health" and "license/quota" answer and how much memory the service holds:
//   1. at rest;
//   2. while 1,000 slow clients trickle their request heads;
//   3. while 8 clients each send an endless request line, an endless header line, an endless body to no
//      route, or an endless body after a 401 (one phase each, 6 s, reconnecting whenever cut off);
//   4. while 16 clients each send a 2 GB upload at once, half from a caller nobody knows, half too large.
// Goals: resident memory under 200 MB and health within 50 ms at p99 throughout. Loopback only, bounded in
// connections, bytes and time; a service that grows past 1 GB is stopped (so an older build can be run too).
//
//   bench_service_hostile [--service PATH] [--slow N (default 1000)] [--bodies N (default 16)]

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <httplib.h>

#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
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

// Samples both routes every 50 ms until `until` says stop (at least `minimum` samples each).
Latencies sample(int port, const std::string& token, const std::function<bool()>& until, int minimum) {
    Latencies out;
    for (int attempts = 0; attempts < minimum || !until(); ++attempts) {
        const double health = timedGet(port, "/api/health", {});
        const double quota = timedGet(port, "/api/license/quota", token);
        out.failed += int(health < 0) + int(quota < 0);
        if (health >= 0)
            out.health.push_back(health);
        if (quota >= 0)
            out.quota.push_back(quota);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (attempts > 1200)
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

// The most resident memory of a process while it lives, sampled every 10 ms; stops the process when it
// passes `ceilingMb`.
class MemoryWatch {
public:
    MemoryWatch(qint64 pid, double ceilingMb)
        : m_thread([this, pid, ceilingMb] {
            while (!m_stop.load()) {
                const double rss = memoryMb(pid, "VmRSS:");
                m_peak = std::max(m_peak.load(), rss);
                if (rss > ceilingMb) {
                    m_overCeiling = true;
                    ::kill(pid_t(pid), SIGKILL);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }) {}
    ~MemoryWatch() { finish(); }
    double finish() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_peak;
    }
    bool overCeiling() const { return m_overCeiling; }

private:
    std::atomic<double> m_peak{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_overCeiling{false};
    std::thread m_thread;
};

bool report(const char* phase, const Latencies& latencies, double peakMb) {
    const double p99 = percentile(latencies.health, 0.99);
    const bool ok = latencies.failed == 0 && p99 >= 0 && p99 < 50 && peakMb < 200;
    std::printf("%-32s health p50 %6.1f p99 %6.1f max %7.1f ms | quota p50 %6.1f p99 %6.1f ms | failed %d | "
                "RSS peak %6.1f MB | %s\n",
                phase, percentile(latencies.health, 0.5), p99, percentile(latencies.health, 1.0),
                percentile(latencies.quota, 0.5), percentile(latencies.quota, 0.99), latencies.failed, peakMb,
                ok ? "ok" : "GOAL NOT MET");
    std::fflush(stdout);
    return ok;
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `head`, then `piece` over and over while the service takes it, at most `limit` bytes or until
// `deadline`; gives up on a connection that took nothing for a second.
void push(int port, const std::string& head, const std::string& piece, std::uint64_t limit,
          Steady::time_point deadline) {
    const int fd = connectTo(port);
    if (fd < 0)
        return;
    timeval second{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof(second));
    std::uint64_t sent = 0;
    if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size())) {
        while (sent < limit && Steady::now() < deadline) {
            const ssize_t n = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += std::uint64_t(n);
        }
    }
    ::close(fd);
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
    const int slowClients = argument(argc, argv, "--slow", 1000, 1, 1000);
    const int bodies = argument(argc, argv, "--bodies", 16, 1, 32);

    // A thousand slow clients and the service's own connections need more descriptors than the usual 1024.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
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
    std::printf("at rest: RSS %.1f MB, %d threads\n", memoryMb(pid, "VmRSS:"), threadsOf(pid));
    bool allMet = true;
    {
        MemoryWatch watch(pid, 1000);
        const Latencies rest = sample(
            port, token, [] { return true; }, 40);
        allMet = report("at rest", rest, watch.finish()) && allMet;
    }

    // 2. Slow clients: each sends its request head one line every two seconds, inside the idle time-out.
    {
        MemoryWatch watch(pid, 1000);
        std::vector<int> slow;
        for (int i = 0; i < slowClients; ++i) {
            if (const int fd = connectTo(port); fd >= 0)
                slow.push_back(fd);
        }
        std::atomic<bool> done{false};
        std::thread trickle([&] {
            const std::string start = "GET /api/license/quota HTTP/1.1\r\n";
            const std::string line = "X-Slow: 1\r\n";
            for (int round = 0; !done.load(); ++round) {
                for (const int fd : slow)
                    ::send(fd, round == 0 ? start.data() : line.data(),
                           round == 0 ? start.size() : line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                for (int i = 0; i < 20 && !done.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        const auto start = Steady::now();
        const Latencies latencies = sample(
            port, token, [&] { return Steady::now() - start > std::chrono::seconds(8); }, 20);
        std::printf("%zu slow connections open; service threads %d\n", slow.size(), threadsOf(pid));
        done = true;
        trickle.join();
        for (const int fd : slow)
            ::close(fd);
        const std::string phase = std::to_string(slow.size()) + " slow clients";
        allMet = report(phase.c_str(), latencies, watch.finish()) && allMet;
    }

    // 3. Endless requests, eight connections each, reconnecting whenever the service cuts one off.
    const std::string length = "Content-Length: 2000000000\r\n\r\n";
    const struct {
        const char* name;
        std::string head;
    } endless[] = {
        {"endless request line", "GET /api/health?pad="},
        {"endless header", "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: "},
        {"endless body to no route", "POST /api/no-such-route HTTP/1.1\r\nHost: 127.0.0.1\r\n" + length},
        {"endless body after a 401",
         "POST /api/products HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer forged\r\n" + length},
    };
    const std::string piece(64 * 1024, 'x');
    for (const auto& attack : endless) {
        MemoryWatch watch(pid, 1000);
        const auto deadline = Steady::now() + std::chrono::seconds(6);
        std::vector<std::thread> senders;
        for (int i = 0; i < 8; ++i)
            senders.emplace_back([&] {
                while (Steady::now() < deadline && !watch.overCeiling())
                    push(port, attack.head, piece, 512ull * 1024 * 1024, deadline);
            });
        const Latencies latencies = sample(
            port, token, [&] { return Steady::now() > deadline; }, 20);
        for (auto& sender : senders)
            sender.join();
        allMet = report(attack.name, latencies, watch.finish()) && allMet;
        if (watch.overCeiling()) {
            std::printf("the service passed 1 GB and was stopped\n");
            return 1;
        }
    }

    // 4. Large uploads at once, generated from one small buffer as they are sent.
    {
        MemoryWatch watch(pid, 1000);
        const std::string tail =
            "Content-Type: multipart/form-data; boundary=xyz\r\n" + length +
            "--xyz\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n\r\n";
        const std::string forged = "POST /api/materials/upload HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                   "Authorization: Bearer forged\r\n" +
                                   tail;
        const std::string known = "POST /api/materials/upload HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                  "Authorization: Bearer " +
                                  token + "\r\n" + tail;
        const auto deadline = Steady::now() + std::chrono::seconds(20);
        std::atomic<int> finished{0};
        std::vector<std::thread> senders;
        for (int i = 0; i < bodies; ++i)
            senders.emplace_back([&, i] {
                push(port, i % 2 ? known : forged, piece, 2'000'000'000ull, deadline);
                ++finished;
            });
        const Latencies latencies = sample(
            port, token, [&] { return finished == bodies; }, 20);
        for (auto& sender : senders)
            sender.join();
        const std::string phase = std::to_string(bodies) + " parallel 2 GB uploads";
        allMet = report(phase.c_str(), latencies, watch.finish()) && allMet;
        if (watch.overCeiling()) {
            std::printf("the service passed 1 GB and was stopped\n");
            return 1;
        }
    }
    std::printf("%s\n", allMet ? "every goal met" : "some goal NOT met");

    service.terminate();
    if (!service.waitForFinished(10000))
        service.kill();
    return 0;
}
