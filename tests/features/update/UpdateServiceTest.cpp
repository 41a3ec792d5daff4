#include "UpdateFixtures.h"

#include "core/logging/GuardedZone.h"
#include "features/update/application/ClientUpdateController.h"
#include "features/update/presentation/UpdateGate.h"
#include "service/ServiceHarness.h"
#include "shared/theme/AppTheme.h"
#include "support/AwaitTask.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

#include <httplib.h>

using namespace Qt::StringLiterals;
using vornalux::service::test::HarnessOptions;
using vornalux::service::test::ServiceHarness;

namespace {

const QString kManifest = u"linux-x86_64.json"_s;

QString outputPath(const QString& name) {
    const QString root = qEnvironmentVariable("VORNALUX_TEST_OUTPUT", QDir::tempPath()) + u"/update"_s;
    QDir().mkpath(root);
    return root + u"/"_s + name + u".png"_s;
}

} // namespace

class UpdateServiceTest : public QObject {
    Q_OBJECT

    fixtures::TestCa m_ca;
    QTemporaryDir m_updates;
    std::unique_ptr<ServiceHarness> m_service;

    // One client "installed" per test, and what it asked of the system.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_install;
    QList<QStringList> m_started;
    int m_exits = 0;

    QString origin() const { return u"https://127.0.0.1:%1"_s.arg(m_service->port()); }
    QString address(const QString& name) const { return origin() + u"/downloads/vornalux/updates/"_s + name; }

    void writeManifest(const QByteArray& body) {
        QVERIFY(fixtures::writeFile(m_updates.filePath(kManifest), body));
    }
    void writeManifest(const QJsonObject& manifest) { writeManifest(QJsonDocument(manifest).toJson()); }
    QJsonObject manifestFor(const QString& archiveName, const QString& digest, bool mandatory = true) {
        return {{u"version"_s, u"0.3.3"_s},
                {u"mandatory"_s, mandatory},
                {u"download_url"_s, address(archiveName)},
                {u"sha256"_s, digest},
                {u"release_notes"_s, QJsonArray{u"更稳定的商品图生成"_s, u"新增批量导出"_s, u"修复登录问题"_s,
                                                u"界面细节优化"_s, u"第五条不显示"_s}}};
    }
    // Publishes `archive` on the stand-in under `name` with a mandatory manifest naming it.
    void publish(const QString& name, const QByteArray& archive, const QString& digest) {
        QVERIFY(fixtures::writeFile(m_updates.filePath(name), archive));
        writeManifest(manifestFor(name, digest));
    }

    ClientUpdateController::Environment environment() {
        ClientUpdateController::Environment env;
        env.platform = InstallPlatform::linuxPortable;
        env.executablePath = [this]() -> QString { return m_install + u"/bin/vornalux-studio"_s; };
        env.processId = [] { return qint64(4242); };
        env.startDetached = [this](const QString& program, const QStringList& arguments) {
            m_started.append(QStringList{program} + arguments);
            return true;
        };
        env.exitClient = [this] { ++m_exits; };
        env.temporaryRoot = m_dir->filePath(u"downloads"_s);
        env.canUnpack = [] { return true; };
        QDir().mkpath(env.temporaryRoot);
        return env;
    }
    std::unique_ptr<ClientUpdateController> controller(ClientUpdateController::Environment env) {
        return std::make_unique<ClientUpdateController>(
            ClientUpdateController::Settings{u"0.3.2"_s, QUrl(address(kManifest)), u"127.0.0.1"_s},
            std::move(env));
    }
    std::unique_ptr<ClientUpdateController> controller() { return controller(environment()); }

    void verifyOldInstallIntact() {
        QCOMPARE(fixtures::readFile(m_install + u"/version.txt"_s), QByteArray("0.3.2"));
        QCOMPARE(QDir(m_dir->path()).entryList({u"*.backup-*"_s}, QDir::Dirs).size(), 0);
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_ca.make())
            QSKIP(qPrintable(u"cannot make the test certificates: "_s + m_ca.error));
        m_ca.trustInThisProcess();
        AppTheme::light().apply(*qApp);
        HarnessOptions options;
        options.config.tlsCert = m_ca.serverCert;
        options.config.tlsKey = m_ca.serverKey;
        options.config.updatesDir = m_updates.path();
        // 4 MB archives take about a second, so the gate shows its progress part way.
        options.config.updatesKbPerSecond = 4096;
        m_service = std::make_unique<ServiceHarness>(options);
    }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_install = m_dir->filePath(u"Vornalux Studio"_s);
        QVERIFY(fixtures::makeInstallFolder(m_install, u"0.3.2"_s));
        m_started.clear();
        m_exits = 0;
    }

    void checks_data() {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<UpdateState>("state");
        QTest::addColumn<bool>("required");
        const QString digest(64, u'a');
        const auto json = [](const QJsonObject& o) { return QJsonDocument(o).toJson(); };
        const auto base = [&](QJsonObject extra) {
            QJsonObject o{{u"version"_s, u"0.3.3"_s},
                          {u"download_url"_s, u"https://127.0.0.1/x.zip"_s},
                          {u"sha256"_s, digest}};
            for (auto it = extra.begin(); it != extra.end(); ++it)
                o.insert(it.key(), it.value());
            return json(o);
        };
        QTest::newRow("newer") << base({}) << UpdateState::available << false;
        QTest::newRow("newer and mandatory")
            << base({{u"mandatory"_s, true}}) << UpdateState::available << true;
        QTest::newRow("same version, mandatory")
            << base({{u"version"_s, u"0.3.2"_s}, {u"mandatory"_s, true}}) << UpdateState::latest << false;
        QTest::newRow("older") << base({{u"version"_s, u"0.3.1"_s}}) << UpdateState::latest << false;
        QTest::newRow("minimum above us")
            << base({{u"minimum_supported_version"_s, u"0.3.3"_s}}) << UpdateState::available << true;
        QTest::newRow("minimum is us")
            << base({{u"minimum_supported_version"_s, u"0.3.2"_s}}) << UpdateState::available << false;
        QTest::newRow("63 hex digits")
            << base({{u"sha256"_s, QString(63, u'a')}}) << UpdateState::failed << false;
        QTest::newRow("digest not hex")
            << base({{u"sha256"_s, QString(64, u'g')}}) << UpdateState::failed << false;
        QTest::newRow("empty download_url")
            << base({{u"download_url"_s, u""_s}}) << UpdateState::failed << false;
        QTest::newRow("no version") << base({{u"version"_s, u""_s}}) << UpdateState::failed << false;
        QTest::newRow("wrong type") << base({{u"mandatory"_s, u"yes"_s}}) << UpdateState::failed << false;
        QTest::newRow("malformed") << QByteArray("{\"version\": \"0.3.3\",") << UpdateState::failed << false;
        QTest::newRow("a list") << QByteArray("[]") << UpdateState::failed << false;
        QTest::newRow("empty body") << QByteArray() << UpdateState::failed << false;
        QTest::newRow("no manifest published") << QByteArray("-") << UpdateState::failed << false;
    }
    void checks() {
        QFETCH(QByteArray, manifest);
        QFETCH(UpdateState, state);
        QFETCH(bool, required);
        if (manifest == "-")
            QFile::remove(m_updates.filePath(kManifest));
        else
            writeManifest(manifest);
        auto updates = std::shared_ptr<ClientUpdateController>(controller());
        UpdateGate gate(updates, new QWidget);

        awaitTask(updates->checkForUpdate(true));
        QCOMPARE(updates->state(), state);
        QCOMPARE(updates->isRequired(), required);
        QCOMPARE(updates->update().has_value(), state == UpdateState::available);
        QVERIFY(!updates->message()); // a silent check says nothing, whatever happened
        QCOMPARE(gate.isBlocking(), required);
        QCOMPARE(gate.child()->isEnabled(), !required);
        if (required) {
            QCOMPARE(gate.findChild<QLabel*>(u"updateGateBody"_s)->text(),
                     u"当前版本无法继续安全连接服务。请更新至 0.3.3 后继续使用。"_s);
            QCOMPARE(gate.findChild<QPushButton*>(u"updateGateInstall"_s)->text(), u"下载并安装更新"_s);
        }

        QSignalSpy changes(updates.get(), &ClientUpdateController::changed);
        awaitTask(updates->checkForUpdate(false));
        QCOMPARE(updates->state(), state);
        QCOMPARE(updates->message().value_or(QString()),
                 state == UpdateState::failed ? u"暂时无法检查更新，请稍后重试。"_s : QString());
        QCOMPARE(changes.size(), 2); // checking, then the outcome
    }

    void failedCheckKeepsWhatWasFound() {
        writeManifest(manifestFor(u"x.zip"_s, QString(64, u'b')));
        auto updates = std::shared_ptr<ClientUpdateController>(controller());
        UpdateGate gate(updates, new QWidget);
        awaitTask(updates->checkForUpdate());
        QVERIFY(gate.isBlocking());
        writeManifest(QByteArray("not json"));
        awaitTask(updates->checkForUpdate());
        QCOMPARE(updates->state(), UpdateState::failed);
        QCOMPARE(updates->update()->version, u"0.3.3"_s);
        QVERIFY(updates->isRequired());
        QVERIFY(gate.isBlocking()); // a failed check of a required update still blocks, with its message
        QCOMPARE(gate.findChild<QLabel*>(u"updateGateMessage"_s)->text(),
                 u"暂时无法检查更新，请稍后重试。"_s);
    }

    void refusals_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<QString>("message");
        const QByteArray good = fixtures::linuxClientArchive(u"0.3.3"_s);
        const QString refused = u"更新下载地址校验失败。"_s;
        const QString failed = u"更新下载或安装失败，当前版本未受影响，请稍后重试。"_s;
        const QString port = u":%1"_s.arg(m_service ? m_service->port() : 0);
        QTest::newRow("http address") << u"http://127.0.0.1"_s + port + u"/downloads/vornalux/updates/a.zip"_s
                                      << good << fixtures::sha256(good) << refused;
        QTest::newRow("another host")
            << u"https://localhost"_s + port + u"/downloads/vornalux/updates/a.zip"_s << good
            << fixtures::sha256(good) << refused;
        QTest::newRow("not an address")
            << u"https://127.0.0.1:notaport/a.zip"_s << good << fixtures::sha256(good) << refused;
        QTest::newRow("credentials in the address")
            << u"https://user@127.0.0.1"_s + port + u"/downloads/vornalux/updates/a.zip"_s << good
            << fixtures::sha256(good) << refused;
        QTest::newRow("wrong digest") << QString() << good << fixtures::sha256("other") << failed;
        const QByteArray cut = good.left(good.size() * 2 / 3);
        QTest::newRow("truncated archive") << QString() << cut << fixtures::sha256(cut) << failed;
        const QByteArray noClient = fixtures::linuxClientArchive(u"0.3.3"_s, false);
        QTest::newRow("archive without a client folder")
            << QString() << noClient << fixtures::sha256(noClient) << failed;
        const QByteArray escaping = fixtures::zip({{u"../evil.sh"_s, "echo"}});
        QTest::newRow("entry escaping the folder")
            << QString() << escaping << fixtures::sha256(escaping) << failed;
        QTest::newRow("archive missing on the host")
            << u"missing"_s << good << fixtures::sha256(good) << failed;
    }
    void refusals() {
        QFETCH(QString, url);
        QFETCH(QByteArray, archive);
        QFETCH(QString, digest);
        QFETCH(QString, message);
        QJsonObject manifest = manifestFor(u"a.zip"_s, digest);
        QVERIFY(fixtures::writeFile(m_updates.filePath(u"a.zip"_s), archive));
        if (url == u"missing"_s)
            manifest[u"download_url"_s] = address(u"gone.zip"_s);
        else if (!url.isEmpty())
            manifest[u"download_url"_s] = url;
        writeManifest(manifest);
        auto updates = std::shared_ptr<ClientUpdateController>(controller());
        UpdateGate gate(updates, new QWidget);
        awaitTask(updates->checkForUpdate());
        QCOMPARE(updates->state(), UpdateState::available);

        awaitTask(updates->downloadAndInstall());
        QCOMPARE(updates->state(), UpdateState::failed);
        QCOMPARE(updates->message().value_or(QString()), message);
        QVERIFY(!updates->progress());
        QVERIFY(m_started.isEmpty());
        QCOMPARE(m_exits, 0);
        verifyOldInstallIntact();
        if (message == u"更新下载地址校验失败。"_s)
            QVERIFY(updates->downloadFolder().isEmpty()); // nothing was downloaded
        // Still blocked, with the reason, and the install can be tried again.
        QVERIFY(gate.isBlocking());
        QCOMPARE(gate.findChild<QLabel*>(u"updateGateMessage"_s)->text(), message);
        QVERIFY(gate.findChild<QPushButton*>(u"updateGateInstall"_s)->isEnabled());
        QVERIFY(updates->update());
    }

    void verifiedArchiveStartsTheInstallerAndEndsTheClient() {
        const QByteArray archive = fixtures::linuxClientArchive(u"0.3.3"_s);
        publish(u"a.zip"_s, archive, fixtures::sha256(archive).toUpper());
        auto updates = controller();
        awaitTask(updates->checkForUpdate());
        QList<double> progress;
        connect(updates.get(), &ClientUpdateController::changed, this, [&] {
            if (updates->progress())
                progress.append(*updates->progress());
        });
        awaitTask(updates->downloadAndInstall());

        QCOMPARE(updates->message().value_or(QString()), u"安装包已验证，客户端将退出并完成更新。"_s);
        QCOMPARE(updates->state(), UpdateState::downloading);
        QCOMPARE(progress.first(), 0.0);
        QCOMPARE(progress.last(), 1.0);
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QCOMPARE(m_started.size(), 1);
        const QStringList& call = m_started.first();
        QCOMPARE(call.value(0), u"/bin/sh"_s);
        QCOMPARE(call.value(1), u"-c"_s);
        QCOMPARE(call.value(2), UpdateInstall::installerScript(InstallPlatform::linuxPortable));
        QCOMPARE(call.value(3), u"vornalux-updater"_s);
        QCOMPARE(fixtures::readFile(call.value(4)), archive);
        QVERIFY(call.value(4).startsWith(m_dir->filePath(u"downloads/vornalux-update-"_s)));
        QVERIFY(call.value(4).endsWith(u"/update.zip"_s));
        QCOMPARE(call.value(5), m_install);
        QCOMPARE(call.value(6), u"4242"_s);
        QCOMPARE(m_exits, 1);
        verifyOldInstallIntact(); // the installer, not the client, replaces it
    }

    void clientOutsideAnInstallFolderKeepsRunning() {
        const QByteArray archive = fixtures::linuxClientArchive(u"0.3.3"_s);
        publish(u"a.zip"_s, archive, fixtures::sha256(archive));
        auto env = environment();
        env.executablePath = [] { return u"/work/build/debug/src/app/vornalux-studio"_s; };
        auto updates = controller(env);
        awaitTask(updates->checkForUpdate());
        awaitTask(updates->downloadAndInstall());
        QCOMPARE(updates->state(), UpdateState::failed);
        QCOMPARE(updates->message().value_or(QString()),
                 u"更新下载或安装失败，当前版本未受影响，请稍后重试。"_s);
        QVERIFY(m_started.isEmpty());
        QCOMPARE(m_exits, 0);
    }

    // Everything for real: the stand-in serves the build, the client verifies it and starts the installer,
    // the "client" process ends, and the installer swaps the folder and starts the new client.
    void installsForRealOnLinux() {
        if (!QFileInfo(u"/usr/bin/unzip"_s).isExecutable())
            QSKIP("unzip is not installed");
        const QByteArray archive = fixtures::linuxClientArchive(u"0.3.3"_s);
        publish(u"a.zip"_s, archive, fixtures::sha256(archive));
        const QString tmp = m_dir->filePath(u"tmp"_s);
        QDir().mkpath(tmp);
        const QString startedFile = m_dir->filePath(u"started.txt"_s);

        QProcess client;
        client.start(u"/bin/sleep"_s, {u"60"_s});
        QVERIFY(client.waitForStarted());
        auto env = environment();
        env.processId = [&client] { return client.processId(); };
        env.exitClient = [&client] {
            client.kill();
            client.waitForFinished();
        };
        env.startDetached = [tmp, startedFile](const QString& program, const QStringList& arguments) {
            QProcess installer;
            installer.setProgram(program);
            installer.setArguments(arguments);
            QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
            variables.insert(u"TMPDIR"_s, tmp);
            variables.insert(u"VORNALUX_TEST_STARTED"_s, startedFile);
            installer.setProcessEnvironment(variables);
            return installer.startDetached();
        };
        auto updates = controller(env);
        awaitTask(updates->checkForUpdate());
        awaitTask(updates->downloadAndInstall());
        QCOMPARE(updates->message().value_or(QString()), u"安装包已验证，客户端将退出并完成更新。"_s);
        QTRY_VERIFY(client.state() == QProcess::NotRunning);

        QTRY_COMPARE_WITH_TIMEOUT(fixtures::readFile(startedFile), QByteArray("0.3.3"), 20000);
        QCOMPARE(fixtures::readFile(m_install + u"/version.txt"_s), QByteArray("0.3.3"));
        const QStringList backups =
            QDir(m_dir->path()).entryList({u"Vornalux Studio.backup-*"_s}, QDir::Dirs);
        QCOMPARE(backups.size(), 1);
        QCOMPARE(fixtures::readFile(m_dir->filePath(backups.first()) + u"/version.txt"_s),
                 QByteArray("0.3.2"));
        QTRY_VERIFY(QDir(tmp).isEmpty()); // the staging folder is gone
    }

    void standInServesOnlyItsFolder_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("manifest") << kManifest << 200;
        QTest::newRow("link inside the folder") << u"inside.json"_s << 200;
        QTest::newRow("link leading out") << u"outside.json"_s << 404;
        QTest::newRow("dot dot") << u"../secret.txt"_s << 404;
        QTest::newRow("encoded dot dot") << u"%2e%2e%2fsecret.txt"_s << 404;
        QTest::newRow("encoded slash") << u"..%2Fsecret.txt"_s << 404;
        QTest::newRow("encoded twice") << u"%252e%252e%252fsecret.txt"_s << 404;
        QTest::newRow("hidden file") << u".hidden"_s << 404;
        QTest::newRow("folder") << u"sub"_s << 404;
        QTest::newRow("file in a folder") << u"sub/inner.json"_s << 404;
    }
    void standInServesOnlyItsFolder() {
        QFETCH(QString, path);
        QFETCH(int, status);
        const QString outside = QFileInfo(m_updates.path()).absolutePath() + u"/secret.txt"_s;
        fixtures::writeFile(outside, "top secret");
        writeManifest(manifestFor(u"a.zip"_s, QString(64, u'c')));
        fixtures::writeFile(m_updates.filePath(u".hidden"_s), "top secret");
        fixtures::writeFile(m_updates.filePath(u"sub/inner.json"_s), "top secret");
        QFile::remove(m_updates.filePath(u"outside.json"_s));
        QFile::remove(m_updates.filePath(u"inside.json"_s));
        QVERIFY(QFile::link(outside, m_updates.filePath(u"outside.json"_s)));
        QVERIFY(QFile::link(m_updates.filePath(kManifest), m_updates.filePath(u"inside.json"_s)));

        httplib::SSLClient client("127.0.0.1", m_service->port());
        client.set_ca_cert_path(m_ca.caCert.toStdString().c_str());
        client.enable_server_certificate_verification(true);
        const auto result = client.Get(QString(u"/downloads/vornalux/updates/"_s + path).toStdString());
        QVERIFY(result);
        QCOMPARE(result->status, status);
        QVERIFY(result->body.find("top secret") == std::string::npos);
        QFile::remove(outside);
    }

    void gateScreenshots() {
        const QByteArray archive = fixtures::linuxClientArchive(u"0.3.3"_s);
        publish(u"a.zip"_s, archive, fixtures::sha256("not it"));
        auto updates = std::shared_ptr<ClientUpdateController>(controller());
        auto* page = new QLabel(u"工作台"_s);
        page->setAlignment(Qt::AlignCenter);
        page->setStyleSheet(u"font-size: 40px; color: white;"_s);
        UpdateGate gate(updates, page);
        gate.setAttribute(Qt::WA_StyledBackground);
        gate.setStyleSheet(u"#updateGate { background: #070A12; }"_s);
        const auto shoot = [&](const QString& name) {
            for (const QSize size : {QSize(1400, 900), QSize(900, 700)}) {
                gate.resize(size);
                QVERIFY(gate.grab().save(outputPath(name + u"-"_s + QString::number(size.width()))));
            }
        };
        gate.show();
        awaitTask(updates->checkForUpdate());
        QCOMPARE(gate.findChild<QLabel*>(u"updateGateNotes"_s)->text(),
                 u"• 更稳定的商品图生成\n• 新增批量导出\n• 修复登录问题\n• 界面细节优化"_s);
        shoot(u"gate-available"_s);

        awaitTask(updates->downloadAndInstall()); // the digest does not match
        QCOMPARE(updates->message().value_or(QString()),
                 u"更新下载或安装失败，当前版本未受影响，请稍后重试。"_s);
        shoot(u"gate-failed"_s);

        // An archive that takes a while to arrive, as from a distant host: the gate is caught part way, as
        // each piece redraws it.
        QByteArray large(4 * 1024 * 1024, 'z');
        publish(u"large.zip"_s, large, fixtures::sha256(large));
        awaitTask(updates->checkForUpdate());
        auto* install = gate.findChild<QPushButton*>(u"updateGateInstall"_s);
        QString caught;
        QList<double> seen;
        double best = 0;
        connect(updates.get(), &ClientUpdateController::changed, this, [&] {
            const auto progress = updates->progress();
            if (progress)
                seen.append(*progress);
            // The picture nearest 42 % that the transfer offers.
            if (progress && *progress > 0 && *progress < 1 &&
                (caught.isEmpty() || std::abs(*progress - 0.42) < std::abs(best - 0.42))) {
                best = *progress;
                caught = install->text();
                QVERIFY(!install->isEnabled());
                shoot(u"gate-downloading"_s);
            }
        });
        awaitTask(updates->downloadAndInstall());
        QVERIFY2(caught.startsWith(u"正在下载 "_s) && caught.endsWith(u"%"_s),
                 qPrintable(QDebug::toString(seen)));
    }

    void downloadingLabels() {
        QCOMPARE(UpdateGate::downloadingLabel(std::nullopt), u"正在准备更新…"_s);
        QCOMPARE(UpdateGate::downloadingLabel(0.0), u"正在下载 0%"_s);
        QCOMPARE(UpdateGate::downloadingLabel(0.425), u"正在下载 43%"_s);
        QCOMPARE(UpdateGate::downloadingLabel(1.0), u"正在下载 100%"_s);
    }
};

QTEST_MAIN(UpdateServiceTest)
#include "UpdateServiceTest.moc"
