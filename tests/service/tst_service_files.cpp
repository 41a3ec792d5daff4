// The file store on a disk that refuses writes: nothing short or empty is ever kept.

#include "files/FileStore.h"
#include "http/ApiError.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace vornalux::service;

namespace {

// Limits the size of any file this process writes, as a full disk would; restored when it goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit{bytes, m_saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved{};
};

} // namespace

class TestServiceFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aFullDiskStoresNothing_data();
    void aFullDiskStoresNothing();
};

void TestServiceFiles::aFullDiskStoresNothing_data() {
    QTest::addColumn<qint64>("room");
    QTest::addColumn<int>("size");
    QTest::newRow("no room, small file") << qint64(0) << 10'000;
    QTest::newRow("some room, small file") << qint64(8192) << 10'000;
    QTest::newRow("some room, large file") << qint64(64 * 1024) << 3 * 1024 * 1024;
}

void TestServiceFiles::aFullDiskStoresNothing() {
    QFETCH(qint64, room);
    QFETCH(int, size);
    QTemporaryDir dir;
    FileStore store(dir.path(), {});
    const QByteArray bytes(size, 'x');
    {
        const FileSizeLimit full{rlim_t(room)};
        try {
            store.store(bytes, QStringLiteral("png"));
            QFAIL("a file that could not be written whole was stored");
        } catch (const DomainError& error) {
            QCOMPARE(httpStatusOf(error.kind()), 507);
        }
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 0);
    // With room again the same bytes are kept whole.
    const StoredFile stored = store.store(bytes, QStringLiteral("png"));
    QCOMPARE(QFileInfo(stored.path).size(), qint64(size));
}

QTEST_GUILESS_MAIN(TestServiceFiles)
#include "tst_service_files.moc"
