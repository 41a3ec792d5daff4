// Throughput of a small authenticated read ("license/quota") from concurrent keep-alive clients, measured
// side by side in one run on: the stand-in as built here, another build of it (--other, e.g. one built
// from an earlier commit), and a trivial server on the same HTTP library answering the same JSON. Each is
// started as its own process on a loopback port; the rounds alternate so that a busy machine weighs on all
// of them alike. Prints each one's median requests per second, p99 latency and CPU per request, and the
// ratios.
//
//   bench_service_http_load [--other PATH] [--connections N (default 16)] [--seconds S (default 5)]
//                           [--rounds R (default 3)]

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using Steady = std::chrono::steady_clock;

namespace {

QString textArgument(int argc, char** argv, const char* name, const QString& fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == name)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return fallback;
}

int argument(int argc, char** argv, const char* name, int fallback, int min, int max) {
    const QString text = textArgument(argc, argv, name, QString());
    return text.isEmpty() ? fallback : std::clamp(text.toInt(), min, max);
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
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    return fd;
}

// One HTTP/1.1 exchange on a kept-alive connection: the status and the body, or nothing when it failed.
struct Answer {
    int status = 0;
    std::string body;
};
std::optional<Answer> exchange(int fd, const std::string& request, std::string& buffer) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        return std::nullopt;
    buffer.clear();
    char piece[16384];
    for (;;) {
        const std::size_t headEnd = buffer.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            std::string head = buffer.substr(0, headEnd);
            std::transform(head.begin(), head.end(), head.begin(),
                           [](char c) { return char(std::tolower(c)); });
            const std::size_t at = head.find("\r\ncontent-length:");
            const std::size_t length =
                at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10);
            if (buffer.size() >= headEnd + 4 + length) {
                Answer answer;
                answer.status = buffer.size() > 12 ? std::atoi(buffer.c_str() + 9) : 0;
                answer.body = buffer.substr(headEnd + 4, length);
                return answer;
            }
        }
        const ssize_t n = ::recv(fd, piece, sizeof(piece), 0);
        if (n <= 0)
            return std::nullopt;
        buffer.append(piece, std::size_t(n));
    }
}

std::optional<Answer> once(int port, const std::string& request) {
    const int fd = connectTo(port);
    if (fd < 0)
        return std::nullopt;
    std::string buffer;
    auto answer = exchange(fd, request, buffer);
    ::close(fd);
    return answer;
}

std::string postRequest(const std::string& path, const std::string& body, const std::string& token) {
    std::string request =
        "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (!token.empty())
        request += "Authorization: Bearer " + token + "\r\n";
    return request + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// CPU seconds the process has used so far.
double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) /
           double(sysconf(_SC_CLK_TCK));
}

struct Figures {
    double perSecond = 0;
    double p99Ms = 0;
    double cpuUsPerRequest = 0;
    long failed = 0;
};

Figures load(int port, qint64 pid, const std::string& request, int connections, int seconds) {
    std::atomic<bool> stop{false};
    std::atomic<long> failed{0};
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(connections));
    std::vector<std::thread> clients;
    const double cpuBefore = cpuSeconds(pid);
    const auto start = Steady::now();
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&, c] {
            int fd = connectTo(port);
            std::string buffer;
            auto& mine = latencies[std::size_t(c)];
            mine.reserve(1 << 20);
            while (!stop.load(std::memory_order_relaxed)) {
                const auto t0 = Steady::now();
                const auto answer = fd >= 0 ? exchange(fd, request, buffer) : std::nullopt;
                const auto t1 = Steady::now();
                if (answer && answer->status == 200) {
                    mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                    continue;
                }
                ++failed;
                if (fd >= 0)
                    ::close(fd);
                fd = connectTo(port);
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto& client : clients)
        client.join();
    const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
    const double cpu = cpuSeconds(pid) - cpuBefore;
    std::vector<double> all;
    for (const auto& list : latencies)
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    Figures figures;
    figures.perSecond = double(all.size()) / elapsed;
    figures.p99Ms = all.empty() ? 0 : all[std::size_t(0.99 * double(all.size() - 1))];
    figures.cpuUsPerRequest = all.empty() ? 0 : cpu * 1e6 / double(all.size());
    figures.failed = failed.load();
    return figures;
}

// A server process on a free loopback port, ended when this goes.
class Started {
public:
    Started(const QString& program, const QStringList& arguments, const QRegularExpression& ready) {
        m_process.setStandardErrorFile(QProcess::nullDevice()); // the request log would measure the pipe
        m_process.start(program, arguments);
        if (!m_process.waitForStarted(10000))
            return;
        const auto deadline = Steady::now() + std::chrono::seconds(20);
        QByteArray output;
        while (Steady::now() < deadline && m_process.waitForReadyRead(1000)) {
            output += m_process.readAllStandardOutput();
            if (ready.match(QString::fromUtf8(output)).hasMatch()) {
                m_ready = true;
                m_output = QString::fromUtf8(output);
                return;
            }
        }
    }
    ~Started() {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    bool ready() const { return m_ready; }
    qint64 pid() const { return m_process.processId(); }
    const QString& output() const { return m_output; }

private:
    QProcess m_process;
    bool m_ready = false;
    QString m_output;
};

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Starts a stand-in binary, signs in, and measures its quota read. The body of the last answer goes to
// `body` (the trivial server answers the same).
std::optional<Figures> measureService(const QString& binary, int connections, int seconds,
                                      std::string* body) {
    QTemporaryDir dir;
    const int port = freePort();
    Started service(binary,
                    {QStringLiteral("--port"), QString::number(port), QStringLiteral("--data-dir"),
                     dir.path(), QStringLiteral("--sms-code"), QStringLiteral("246810")},
                    QRegularExpression(QStringLiteral("ready on")));
    if (!service.ready()) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(binary));
        return std::nullopt;
    }
    const auto signIn =
        once(port, postRequest("/api/account/auth/phone/verify",
                               R"({"phone_number":"13800138000","code":"246810","device_id":"bench"})", {}));
    const std::string access = signIn ? QJsonDocument::fromJson(QByteArray::fromStdString(signIn->body))
                                            .object()
                                            .value(QStringLiteral("access_token"))
                                            .toString()
                                            .toStdString()
                                      : std::string();
    const auto session = once(
        port, postRequest("/api/license/account/session", R"({"device_id":"bench","os":"macos"})", access));
    const std::string token = session ? QJsonDocument::fromJson(QByteArray::fromStdString(session->body))
                                            .object()
                                            .value(QStringLiteral("data"))
                                            .toObject()
                                            .value(QStringLiteral("license_token"))
                                            .toString()
                                            .toStdString()
                                      : std::string();
    if (token.empty()) {
        std::fprintf(stderr, "cannot sign in to %s\n", qPrintable(binary));
        return std::nullopt;
    }
    const std::string request =
        "GET /api/license/quota HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
        "\r\nX-Vornalux-Client: desktop\r\n\r\n";
    if (body) {
        if (const auto answer = once(port, request))
            *body = answer->body;
    }
    return load(port, service.pid(), request, connections, seconds);
}

std::optional<Figures> measureTrivial(const QString& binary, const std::string& body, int connections,
                                      int seconds) {
    QTemporaryDir dir;
    const QString bodyFile = dir.filePath(QStringLiteral("body.json"));
    QFile file(bodyFile);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(body.data(), qint64(body.size())) != qint64(body.size()))
        return std::nullopt;
    file.close();
    const int port = freePort();
    Started server(binary, {QString::number(port), bodyFile}, QRegularExpression(QStringLiteral("ready")));
    if (!server.ready()) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(binary));
        return std::nullopt;
    }
    const std::string request =
        "GET /api/license/quota HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer x\r\n"
        "X-Vornalux-Client: desktop\r\n\r\n";
    return load(port, server.pid(), request, connections, seconds);
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString built = textArgument(argc, argv, "--service", QStringLiteral(VORNALUX_SERVICE_BINARY));
    const QString other = textArgument(argc, argv, "--other", QString());
    const QString trivial = textArgument(argc, argv, "--trivial", QStringLiteral(VORNALUX_TRIVIAL_SERVER));
    const int connections = argument(argc, argv, "--connections", 16, 1, 64);
    const int seconds = argument(argc, argv, "--seconds", 5, 1, 30);
    const int rounds = argument(argc, argv, "--rounds", 3, 1, 9);

    struct Target {
        const char* name;
        QString binary;
        std::vector<Figures> runs;
    };
    std::vector<Target> targets{{"this build", built, {}}};
    if (!other.isEmpty())
        targets.push_back({"other build", other, {}});
    targets.push_back({"trivial server", trivial, {}});

    std::string body;
    std::printf("license/quota, %d keep-alive connections, %d s per run, %d rounds\n", connections, seconds,
                rounds);
    for (int round = 0; round < rounds; ++round) {
        for (Target& target : targets) {
            const bool isTrivial = &target == &targets.back();
            const auto figures = isTrivial ? measureTrivial(target.binary, body, connections, seconds)
                                           : measureService(target.binary, connections, seconds,
                                                            &target == &targets.front() ? &body : nullptr);
            if (!figures)
                return 1;
            target.runs.push_back(*figures);
            std::printf("  round %d %-15s %9.0f requests/s  p99 %.2f ms  %.1f us CPU a request  %ld failed\n",
                        round + 1, target.name, figures->perSecond, figures->p99Ms, figures->cpuUsPerRequest,
                        figures->failed);
            std::fflush(stdout);
        }
    }
    std::map<std::string, double> medians;
    for (const Target& target : targets) {
        std::vector<double> perSecond, p99, cpu;
        for (const Figures& run : target.runs) {
            perSecond.push_back(run.perSecond);
            p99.push_back(run.p99Ms);
            cpu.push_back(run.cpuUsPerRequest);
        }
        medians[target.name] = median(perSecond);
        std::printf("median %-15s %9.0f requests/s  p99 %.2f ms  %.1f us CPU a request\n", target.name,
                    median(perSecond), median(p99), median(cpu));
    }
    if (!other.isEmpty())
        std::printf("this build / other build:     %.2f\n", medians["this build"] / medians["other build"]);
    std::printf("this build / trivial server:  %.2f\n", medians["this build"] / medians["trivial server"]);
    if (!other.isEmpty())
        std::printf("other build / trivial server: %.2f\n",
                    medians["other build"] / medians["trivial server"]);
    return 0;
}
