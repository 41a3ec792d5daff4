// A full disk, for real: the service's folders on small tmpfs mounts that the test fills up. The test runs
// itself again inside a private mount namespace (as root, or as a mapped root where user namespaces are
// allowed), so nothing it mounts is seen outside it; where neither works it skips.

#include "ServiceHarness.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vornalux::service;
using namespace vornalux::service::test;

namespace {

// Set before the program runs itself again and inherited by that run, so it happens only once.
constexpr auto kPrivateMarker = "VORNALUX_TEST_PRIVATE_MOUNTS";

// The link's text identifies the namespace, so equal texts mean the same one. readlink adds no
// terminating zero, hence the string is built from the returned size; a failed read gives an empty
// string.
std::string mountNamespaceOf(const std::string& pid) {
    char target[128] = {};
    const ssize_t size = ::readlink(("/proc/" + pid + "/ns/mnt").c_str(), target, sizeof target - 1);
    return size > 0 ? std::string(target, size_t(size)) : std::string();
}

// Mounting is safe only where the parent (the test runner) cannot see it.
bool inPrivateMountNamespace() {
    // The marker alone proves nothing, as it is also set when unshare didn't work. unshare
    // replaces this process without forking, so the parent is still the test runner and its
    // namespace is the one to differ from.
    const std::string own = mountNamespaceOf("self");
    return qEnvironmentVariableIsSet(kPrivateMarker) && !own.empty() &&
           own != mountNamespaceOf(std::to_string(::getppid()));
}

// Checks the namespace again itself, so no caller can mount outside a private one. The size is in
// kilobytes: 4096 becomes "size=4096k", or 4 MiB.
bool mountTmpfs(const QString& path, int kilobytes) {
    if (!inPrivateMountNamespace() || !QDir().mkpath(path))
        return false;
    const std::string options = "size=" + std::to_string(kilobytes) + "k";
    return ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                   options.c_str()) == 0;
}

// Writes a file until the file system has no byte left.
void fill(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder + u"/filler"_s).constData(), O_WRONLY | O_CREAT, 0600);
    QVERIFY(fd >= 0);
    const std::vector<char> block(64 * 1024, 'x');
    // A short or failed write ends the inner loop, and the chunk is halved from 65536 bytes down
    // to 1 to use up what is left. A one-byte write can't be short, so the last one fails outright
    // and sets errno.
    for (size_t chunk = block.size(); chunk > 0; chunk /= 2) {
        while (::write(fd, block.data(), chunk) == ssize_t(chunk)) {
        }
    }
    // Checked before the close, which could change errno. A failed check leaves only this helper,
    // not the calling test, though the failure is recorded.
    QCOMPARE(errno, ENOSPC);
    ::close(fd);
}

QByteArray productPng() {
    QImage image(200, 260, QImage::Format_RGB32);
    image.fill(QColor(0xC0, 0x39, 0x2B));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Sends the picture as a multipart form; status 0 means that no answer came.
HttpResult uploadPhoto(ServiceHarness& service, const QString& productId, const QString& token) {
    httplib::Client client("127.0.0.1", service.port());
    const httplib::MultipartFormDataItems items{
        {"file", productPng().toStdString(), "photo.png", "image/png"}};
    const auto result = client.Post(
        "/api/product-images/products/" + productId.toStdString() + "/upload-original",
        {{"Authorization", "Bearer " + token.toStdString()}, {"X-Vornalux-Client", "desktop"}}, items);
    HttpResult out;
    if (result) {
        out.status = result->status;
        out.json = QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
    }
    return out;
}

} // namespace

class TestServiceStorage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void aFullDiskAnswersStorageFull_data();
    void aFullDiskAnswersStorageFull();
};

void TestServiceStorage::initTestCase() {
    // A skip in initTestCase skips every test of the class, so none of them tries to mount.
    if (!inPrivateMountNamespace())
        QSKIP("no private mount namespace (needs root or user namespaces)");
}

// `full` chooses which folder becomes the small mount, `request` what is asked of the service once
// that mount is full.
void TestServiceStorage::aFullDiskAnswersStorageFull_data() {
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("request");
    QTest::newRow("database full, copy") << u"database"_s << u"copy"_s;
    QTest::newRow("database full, images") << u"database"_s << u"image"_s;
    QTest::newRow("database full, new product") << u"database"_s << u"product"_s;
    QTest::newRow("file store full, images") << u"files"_s << u"image"_s;
}

void TestServiceStorage::aFullDiskAnswersStorageFull() {
    QFETCH(QString, full);
    QFETCH(QString, request);
    QTemporaryDir dir;
    const QString dataDir = dir.filePath(u"data"_s);
    // The database lives in the data folder and the files in its "files" folder; either is its own mount.
    const QString mounted = full == u"database"_s ? dataDir : dataDir + u"/files"_s;
    // Mounted before the service starts, so that what it creates there lies on the small disk. The
    // 4 MiB must hold the sign-in, the product and the photo before the rest is filled.
    QVERIFY(mountTmpfs(mounted, 4096));
    {
        // The service must be gone before the unmount at the end, which fails while files there
        // are still open.
        HarnessOptions options;
        options.dataDir = dataDir;
        options.config.renderDelayMs = 0;
        ServiceHarness service(options);
        const SignedIn user = service.signIn();
        const QString productId = service
                                      .post(u"products"_s,
                                            {{u"name"_s, u"山野冷萃咖啡"_s},
                                             {u"category"_s, u"食品饮料"_s},
                                             {u"selling_points"_s, u"冷水速溶"_s}},
                                            user.licenseToken)
                                      .data()[u"id"_s]
                                      .toString();
        QCOMPARE(uploadPhoto(service, productId, user.licenseToken).status, 200);
        // Taken after the setup and before the disk is filled, so the later comparisons show only
        // what the refused request did.
        const qint64 before = service.remaining(user.licenseToken);
        const int jobsBefore = int(service.get(u"jobs"_s, user.licenseToken).data().toArray().size());

        fill(mounted);
        HttpResult answer;
        if (request == u"copy"_s) {
            answer = service.post(u"product-copy/generate"_s,
                                  {{u"product_id"_s, productId}, {u"idempotency_key"_s, u"full-1"_s}},
                                  user.licenseToken);
        } else if (request == u"image"_s) {
            answer =
                service.post(u"product-images/products/"_s + productId + u"/generate"_s,
                             {{u"output_specs"_s,
                               QJsonArray{QJsonObject{{u"image_type"_s, u"MAIN_VISUAL"_s}, {u"count"_s, 2}}}},
                              {u"idempotency_key"_s, u"full-1"_s}},
                             user.licenseToken);
        } else {
            answer = service.post(u"products"_s, {{u"name"_s, u"第二件"_s}}, user.licenseToken);
        }
        QCOMPARE(answer.status, 507);
        QCOMPARE(answer.errorCode(), u"STORAGE_FULL"_s);
        QVERIFY(!answer.errorMessage().isEmpty());

        // Nothing was charged, nothing of the run is shown, and reading goes on as before.
        QCOMPARE(service.remaining(user.licenseToken), before);
        const QJsonArray materials = service.get(u"materials"_s, user.licenseToken).data().toArray();
        // The one material is the photo uploaded before the disk was full.
        QCOMPARE(materials.size(), 1);
        const QJsonArray jobs = service.get(u"jobs"_s, user.licenseToken).data().toArray();
        // The growth of the list tells how many jobs the request added, and that many are read
        // from its front. If no job was kept, the loop has nothing to check.
        for (qsizetype i = 0; i < jobs.size() - jobsBefore; ++i)
            QCOMPARE(jobs[i][u"status"_s].toString(), u"FAILED"_s);
        QCOMPARE(service.get(u"products"_s, user.licenseToken).data().toArray().size(), 1);
        QVERIFY(QDir(mounted).entryList(QStringList{u"*.part"_s}, QDir::Files).isEmpty());
    }
    QVERIFY(::umount(QFile::encodeName(mounted).constData()) == 0);
}

int main(int argc, char** argv) {
    // Once, before any thread starts: run again inside a private mount namespace.
    if (!qEnvironmentVariableIsSet(kPrivateMarker)) {
        ::setenv(kPrivateMarker, "1", 1);
        // Builds the command "unshare [--map-root-user] --mount --propagation private" followed by
        // this program and its own arguments, so test names and options reach the second run.
        std::vector<const char*> args;
        args.push_back("unshare");
        // An ordinary user may mount only as the mapped root of a new user namespace.
        if (::geteuid() != 0)
            args.push_back("--map-root-user");
        args.push_back("--mount");
        // Private propagation keeps mounts made inside from spreading back to the parent
        // namespace.
        args.push_back("--propagation");
        args.push_back("private");
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        // Tried first with a harmless command, because a successful execvp never returns: if
        // unshare then failed to make the namespace, the program would end with its error instead
        // of skipping.
        const std::string probe = std::string("unshare ") + (::geteuid() != 0 ? "--map-root-user " : "") +
                                  "--mount true >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0)
            ::execvp("unshare", const_cast<char* const*>(args.data()));
        // No unshare: go on without mounts; the tests skip.
    }
    // Reached by the second run, or by the first when unshare isn't usable; the application object
    // is created only here, after any exec.
    QGuiApplication app(argc, argv);
    TestServiceStorage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_service_storage.moc"
