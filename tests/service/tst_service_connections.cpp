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
#include <future>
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

// Peak resident memory of this process so far, in bytes; -1 where the system does not tell.
qint64 peakResidentBytes() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

} // namespace

class TestServiceConnections : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stalledClientsDoNotStallOthers();
    void largeBodiesOfUnknownCallersAreNeverHeld();
};

void TestServiceConnections::stalledClientsDoNotStallOthers() {
    ServiceConfig config;
    config.workerThreads = 64;
    ServiceHarness service(config);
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

void TestServiceConnections::largeBodiesOfUnknownCallersAreNeverHeld() {
    if (peakResidentBytes() < 0)
        QSKIP("this system does not report peak memory");
    ServiceHarness service;
    const qint64 before = peakResidentBytes();
    // Well-formed uploads of a 39 MB file, from a caller with a made-up token. The senders stream them, so
    // what the process holds is the service's doing.
    const std::string head = "--xyz\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"
                             "Content-Type: image/png\r\n\r\n";
    const std::string tail = "\r\n--xyz--\r\n";
    const std::size_t fileSize = 39 * 1000 * 1000;
    const std::size_t total = head.size() + fileSize + tail.size();
    const std::string chunk(64 * 1024, 'x');
    std::vector<std::future<int>> senders;
    for (int i = 0; i < 6; ++i) {
        senders.push_back(std::async(std::launch::async, [&] {
            httplib::Client client("127.0.0.1", service.port());
            client.set_write_timeout(30, 0);
            client.set_read_timeout(30, 0);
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
            return result ? result->status : 0;
        }));
    }
    for (auto& sender : senders)
        QCOMPARE(sender.get(), 401);
    // The bodies were read and dropped as they came, never kept: less than one of them at any time.
    const qint64 grown = peakResidentBytes() - before;
    QVERIFY2(grown < qint64(fileSize), qPrintable(u"peak grew by %1 MB"_s.arg(grown / 1'000'000)));
    QCOMPARE(QDir(service.dataDir() + u"/files"_s).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

QTEST_GUILESS_MAIN(TestServiceConnections)
#include "tst_service_connections.moc"
