// Hostile and unlucky connections: clients that stall halfway through a request, and large bodies from
// callers nobody knows.

#include "ServiceHarness.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vornalux::service;
using namespace vornalux::service::test;

namespace {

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

HttpResult getWithin(int port, const std::string& path, const QString& token, int seconds) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(seconds, 0);
    client.set_connection_timeout(seconds, 0);
    const auto result = client.Get(path, {{"Authorization", "Bearer " + token.toStdString()}});
    HttpResult out;
    if (result) {
        out.status = result->status;
        out.body = result->body;
    }
    return out;
}

// Sends `bytes` on a fresh connection and reads until the service closes it or `seconds` pass.
std::string exchange(int port, const std::string& bytes, int seconds = 10) {
    const int fd = connectTo(port);
    if (fd < 0)
        return {};
    timeval timeout{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[16384];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;)
        answer.append(buffer, std::size_t(n));
    ::close(fd);
    return answer;
}

// Resident memory of this process (the service runs in it) in bytes; -1 where the system does not tell.
qint64 residentBytes() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// The most resident memory seen while it lives, sampled every few milliseconds.
class ResidentPeak {
public:
    ResidentPeak()
        : m_sampler([this] {
            while (!m_stop.load()) {
                m_peak = std::max(m_peak.load(), residentBytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }) {}
    ~ResidentPeak() { finish(); }
    qint64 finish() {
        m_stop = true;
        if (m_sampler.joinable())
            m_sampler.join();
        return m_peak;
    }

private:
    std::atomic<qint64> m_peak{0};
    std::atomic<bool> m_stop{false};
    std::thread m_sampler;
};

constexpr qint64 kMemoryBound = 200 * 1000 * 1000;
// The address sanitizer's shadow memory and quarantine are resident too: there the bound says nothing.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryBounded = false;
#else
constexpr bool kMemoryBounded = true;
#endif

// A client that sends `head` and then as much of an endless body (from one small buffer) as the service
// takes, up to `limit` bytes; it stops once the service has taken nothing for a second. Returns the
// service's answer and how many body bytes it took.
struct Pushed {
    std::string answer;
    std::uint64_t taken = 0;
};
Pushed push(int port, const std::string& head, std::uint64_t limit, const std::string& piece) {
    Pushed out;
    const int fd = connectTo(port);
    if (fd < 0)
        return out;
    timeval second{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof(second));
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof(second));
    if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size())) {
        while (out.taken < limit) {
            const ssize_t n = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            out.taken += std::uint64_t(n);
        }
    }
    char buffer[16384];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;)
        out.answer.append(buffer, std::size_t(n));
    ::close(fd);
    return out;
}

} // namespace

class TestServiceConnections : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stalledClientsDoNotStallOthers();
    void endlessRequestsAreCutOff_data();
    void endlessRequestsAreCutOff();
    void largeParallelBodiesAreNeverRead();
    void thousandSlowClientsStayBounded();
    void postWithoutLengthHasAnEmptyBody();
};

void TestServiceConnections::stalledClientsDoNotStallOthers() {
    ServiceHarness service;
    const SignedIn user = service.signIn();
    // More clients than workers, each stuck halfway through its request head.
    std::vector<int> stalled;
    for (int i = 0; i < 120; ++i) {
        const int fd = connectTo(service.port());
        QVERIFY(fd >= 0);
        const std::string half = "GET /api/license/quota HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Vornalux-";
        QVERIFY(::send(fd, half.data(), half.size(), MSG_NOSIGNAL) == ssize_t(half.size()));
        stalled.push_back(fd);
    }
    // Everyone else is still answered, long before the stalled clients' time-outs would free a worker.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(getWithin(service.port(), "/api/health", {}, 3).status, 200);
        QCOMPARE(getWithin(service.port(), "/api/license/quota", user.licenseToken, 3).status, 200);
    }
    for (const int fd : stalled)
        ::close(fd);
}

void TestServiceConnections::endlessRequestsAreCutOff_data() {
    QTest::addColumn<QString>("head");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<int>("status"); // 0: the connection closes unanswered
    const QString length = u"Content-Length: 2000000000\r\n\r\n"_s;
    const QString chunked = u"Transfer-Encoding: chunked\r\n\r\n"_s;
    QTest::newRow("request line") << u"GET /api/health?pad="_s << false << false << 414;
    QTest::newRow("header") << u"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: "_s << false << false
                            << 431;
    QTest::newRow("body to no route")
        << u"POST /api/no-such-route HTTP/1.1\r\nHost: 127.0.0.1\r\n"_s + length << false << false << 404;
    QTest::newRow("body after a 401") << u"POST /api/products HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                         u"Authorization: Bearer forged\r\n"_s +
                                             length
                                      << false << false << 401;
    QTest::newRow("chunked body after a 401") << u"POST /api/products HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                 u"Authorization: Bearer forged\r\n"_s +
                                                     chunked
                                              << false << true << 401;
    QTest::newRow("chunked body past the limit")
        << u"POST /api/products HTTP/1.1\r\nHost: 127.0.0.1\r\n"_s + chunked << true << true << 0;
    QTest::newRow("chunked upload past the limit")
        << u"POST /api/materials/upload HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           u"Content-Type: multipart/form-data; boundary=xyz\r\n"_s +
               chunked
        << true << true << 0;
}

void TestServiceConnections::endlessRequestsAreCutOff() {
    QFETCH(QString, head);
    QFETCH(bool, signedIn);
    QFETCH(bool, chunked);
    QFETCH(int, status);
    if (residentBytes() < 0)
        QSKIP("this system does not report memory");
    ServiceHarness service;
    std::string start = head.toStdString();
    if (signedIn) {
        const SignedIn user = service.signIn();
        start.insert(start.find("\r\n") + 2,
                     "Authorization: Bearer " + user.licenseToken.toStdString() + "\r\n");
    }
    // Endless: 256 MB a connection if the service kept reading, which it must not.
    const std::uint64_t limit = 256ull * 1024 * 1024;
    const std::string piece =
        chunked ? "10000\r\n" + std::string(0x10000, 'x') + "\r\n" : std::string(65536, 'x');
    ResidentPeak peak;
    std::vector<std::future<Pushed>> senders;
    for (int i = 0; i < 8; ++i)
        senders.push_back(
            std::async(std::launch::async, [&] { return push(service.port(), start, limit, piece); }));
    // Others are answered meanwhile.
    QCOMPARE(getWithin(service.port(), "/api/health", {}, 5).status, 200);
    for (auto& sender : senders) {
        const Pushed pushed = sender.get();
        QVERIFY2(status ? pushed.answer.starts_with("HTTP/1.1 " + std::to_string(status))
                        : pushed.answer.empty(),
                 pushed.answer.substr(0, 120).c_str());
        // The service stopped reading at its limit (21 MB for uploads) and closed.
        QVERIFY2(pushed.taken < 64ull * 1024 * 1024, qPrintable(u"%1 MB taken"_s.arg(pushed.taken >> 20)));
    }
    const qint64 most = peak.finish();
    qInfo("at most %lld MB resident", most / 1'000'000);
    QVERIFY2(!kMemoryBounded || most < kMemoryBound, qPrintable(u"%1 MB resident"_s.arg(most / 1'000'000)));
    QCOMPARE(QDir(service.dataDir() + u"/files"_s).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

void TestServiceConnections::largeParallelBodiesAreNeverRead() {
    if (residentBytes() < 0)
        QSKIP("this system does not report memory");
    ServiceHarness service;
    const SignedIn user = service.signIn();
    // Sixteen 2 GB uploads at once, half from a caller nobody knows, half too large for the route; each is
    // generated from one small buffer as it is sent, so what the process holds is the service's doing.
    const std::string tail =
        "Content-Type: multipart/form-data; boundary=xyz\r\n"
        "Content-Length: 2000000000\r\n\r\n"
        "--xyz\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n\r\n";
    const std::string forged = "POST /api/materials/upload HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Authorization: Bearer forged\r\n" +
                               tail;
    const std::string known =
        "POST /api/materials/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
        user.licenseToken.toStdString() + "\r\n" + tail;
    const std::string piece(65536, 'x');
    ResidentPeak peak;
    std::vector<std::future<Pushed>> senders;
    for (int i = 0; i < 16; ++i)
        senders.push_back(std::async(std::launch::async, [&, i] {
            return push(service.port(), i % 2 ? known : forged, 2'000'000'000ull, piece);
        }));
    QCOMPARE(getWithin(service.port(), "/api/license/quota", user.licenseToken, 5).status, 200);
    for (int i = 0; i < 16; ++i) {
        const Pushed pushed = senders[std::size_t(i)].get();
        QVERIFY2(pushed.answer.starts_with(i % 2 ? "HTTP/1.1 413" : "HTTP/1.1 401"),
                 pushed.answer.substr(0, 120).c_str());
        QVERIFY(pushed.answer.find("\"success\":false") != std::string::npos);
        // Refused from the head: the body was never read.
        QVERIFY2(pushed.taken < 16ull * 1024 * 1024, qPrintable(u"%1 MB taken"_s.arg(pushed.taken >> 20)));
    }
    const qint64 most = peak.finish();
    qInfo("at most %lld MB resident", most / 1'000'000);
    QVERIFY2(!kMemoryBounded || most < kMemoryBound, qPrintable(u"%1 MB resident"_s.arg(most / 1'000'000)));
    QCOMPARE(QDir(service.dataDir() + u"/files"_s).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

void TestServiceConnections::thousandSlowClientsStayBounded() {
    if (residentBytes() < 0)
        QSKIP("this system does not report memory");
    ServiceHarness service;
    const SignedIn user = service.signIn();
    ResidentPeak peak;
    // A thousand clients each trickle a request head, one header line every two seconds (inside the
    // service's idle time-out), for eight seconds.
    std::vector<int> slow;
    for (int i = 0; i < 1000; ++i) {
        const int fd = connectTo(service.port());
        QVERIFY(fd >= 0);
        slow.push_back(fd);
    }
    const std::string start = "GET /api/license/quota HTTP/1.1\r\n";
    const std::string line = "X-Slow: 1\r\n";
    for (int round = 0; round < 4; ++round) {
        for (const int fd : slow)
            ::send(fd, round == 0 ? start.data() : line.data(), round == 0 ? start.size() : line.size(),
                   MSG_NOSIGNAL | MSG_DONTWAIT);
        // Meanwhile everyone else is answered.
        const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < next) {
            QCOMPARE(getWithin(service.port(), "/api/health", {}, 5).status, 200);
            QCOMPARE(getWithin(service.port(), "/api/license/quota", user.licenseToken, 5).status, 200);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    for (const int fd : slow)
        ::close(fd);
    const qint64 most = peak.finish();
    qInfo("at most %lld MB resident", most / 1'000'000);
    QVERIFY2(!kMemoryBounded || most < kMemoryBound, qPrintable(u"%1 MB resident"_s.arg(most / 1'000'000)));
}

void TestServiceConnections::postWithoutLengthHasAnEmptyBody() {
    // A checkout page's form posts nothing; some browsers then send neither a length nor a chunked body.
    ServiceHarness service;
    const SignedIn user = service.signIn();
    const QString orderNo =
        service.post(u"wallet/orders"_s, {{u"pack_id"_s, u"pack_standard"_s}}, user.licenseToken)
            .data()[u"order_no"_s]
            .toString();
    const std::string answer = exchange(service.port(), "POST /pay/" + orderNo.toStdString() +
                                                            "/confirm HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                            "Connection: close\r\n\r\n");
    QVERIFY2(answer.starts_with("HTTP/1.1 200"), answer.substr(0, 200).c_str());
    QCOMPARE(service.get(u"wallet/orders/"_s + orderNo, user.licenseToken).data()[u"status"_s].toString(),
             u"PAID"_s);
}

QTEST_GUILESS_MAIN(TestServiceConnections)
#include "tst_service_connections.moc"
