/*
 * Runs the client update controller and its gate widget against a local HTTPS service, from the
 * manifest check to the start of the installer. A typical test writes a manifest, its detached
 * signature and an archive into the served folder, builds a controller from settings() and
 * environment(), then awaits checkForUpdate and, where it installs, downloadAndInstall after it.
 * It ends by comparing the state, message, gate and recorded process calls. The service, mirror,
 * release key and served folder last for the whole run, so files from earlier rows stay there,
 * while init() gives each row a new temporary folder with an install at 0.3.2.
 */
#include "UpdateFixtures.h"
#include "UpdateSigningFixtures.h"

#include "core/logging/AppLogger.h"
#include "core/logging/GuardedZone.h"
#include "core/storage/AppPreferences.h"
#include "features/update/application/ClientUpdateController.h"
#include "features/update/presentation/UpdateGate.h"
#include "service/ServiceHarness.h"
#include "shared/theme/AppTheme.h"
#include "support/AwaitTask.h"
#include "tools/UpdateSigning.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <thread>

#include <httplib.h>

using namespace Qt::StringLiterals;
using fixtures::ZipEntry;
using vornalux::service::test::HarnessOptions;
using vornalux::service::test::ServiceHarness;

namespace {

// Used both as the file name in the served folder and as the last part of the address that
// settings() gives the client, so the two cannot drift apart. The signature lies beside it with
// ".sig" added.
const QString kManifest = u"linux-x86_64.json"_s;

// The folder is created here because saving a picture does not create folders. Without the
// environment variable the pictures go under the system's temporary folder.
QString outputPath(const QString& name) {
    const QString root = qEnvironmentVariable("VORNALUX_TEST_OUTPUT", QDir::tempPath()) + u"/update"_s;
    QDir().mkpath(root);
    return root + u"/"_s + name + u".png"_s;
}

} // namespace

// Members up to m_previousSink are set up once or serve the whole run; those after it describe one
// simulated client and are reset by init() before each test and each data row.
class UpdateServiceTest : public QObject {
    Q_OBJECT

    fixtures::TestCa m_ca;
    // Declared before m_service, so it is destroyed after it and the folder outlasts the service
    // that reads from it.
    QTemporaryDir m_updates;
    std::unique_ptr<ServiceHarness> m_service;
    fixtures::TestKey m_key = fixtures::TestKey::make();
    // A download mirror over HTTPS on loopback that answers every request with a redirect to m_redirectTo.
    std::unique_ptr<httplib::SSLServer> m_mirror;
    // Has to be joined before this object goes away, since destroying a joinable std::thread ends
    // the process. cleanupTestCase() does that.
    std::thread m_mirrorThread;
    int m_mirrorPort = 0;
    // Read on the mirror's thread while it answers, so a test sets it before the client makes its
    // request.
    std::string m_redirectTo;
    QStringList m_log;
    AppLogger::Sink m_previousSink;

    // One client "installed" per test, and what it asked of the system.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Its last part contains a space, so the paths handed to the installer script have to survive
    // quoting.
    QString m_install;
    // One entry for each start the controller asked for, with the program at index 0 and its
    // arguments from index 1.
    QList<QStringList> m_started;
    int m_exits = 0;

    // The port is chosen at run time, so this can be called only once initTestCase() has created
    // the service.
    QString origin() const { return u"https://127.0.0.1:%1"_s.arg(m_service->port()); }
    QString mirror() const { return u"https://127.0.0.1:%1"_s.arg(m_mirrorPort); }
    QString address(const QString& name) const { return origin() + u"/downloads/vornalux/updates/"_s + name; }

    // The manifest's bytes and their detached signature by the release key.
    void writeManifest(const QByteArray& body) {
        // QVERIFY returns from this helper only. The test that called it goes on, already marked
        // as failed.
        QVERIFY(fixtures::writeFile(m_updates.filePath(kManifest), body));
        // The signature covers these exact bytes, so the body must reach the disk unchanged; even
        // different white space in the JSON would break it.
        QVERIFY(fixtures::writeFile(m_updates.filePath(kManifest + u".sig"_s), m_key.sign(body).toLatin1()));
    }
    // Serialises once and passes the bytes on, so what is signed and what is stored are the same.
    void writeManifest(const QJsonObject& manifest) { writeManifest(QJsonDocument(manifest).toJson()); }
    // A mandatory manifest for `archive` published as `archiveName`, signed by the release key; `digest`
    // replaces the archive's own when given.
    QJsonObject manifestFor(const QString& archiveName, const QByteArray& archive,
                            const QString& digest = {}) {
        // Five notes go in on purpose: gateScreenshots() expects the gate to show the first four
        // and drop the fifth.
        QJsonObject manifest = fixtures::withArchiveSignature(
            {{u"version"_s, u"0.3.3"_s},
             {u"mandatory"_s, true},
             {u"download_url"_s, address(archiveName)},
             {u"release_notes"_s, QJsonArray{u"更稳定的商品图生成"_s, u"新增批量导出"_s, u"修复登录问题"_s,
                                             u"界面细节优化"_s, u"第五条不显示"_s}}},
            m_key, archive);
        // The digest is replaced before writeManifest() signs the result, so the manifest's
        // signature still holds and a wrong digest shows up only when the archive is downloaded.
        if (!digest.isEmpty())
            manifest[u"sha256"_s] = digest;
        return manifest;
    }
    // Publishes `archive` on the stand-in under `name` with a mandatory manifest naming it.
    void publish(const QString& name, const QByteArray& archive, const QString& digest = {}) {
        QVERIFY(fixtures::writeFile(m_updates.filePath(name), archive));
        writeManifest(manifestFor(name, archive, digest));
    }
    // Matches part of a line, so an expected reason may be a fragment of a longer log message.
    bool logged(const QString& reason) const {
        return std::any_of(m_log.cbegin(), m_log.cend(),
                           [&](const QString& line) { return line.contains(reason); });
    }

    // Replaces the process calls with recorders, so a test can go through the whole install
    // without starting or ending anything. The lambdas capture this and read m_install when
    // called, not when the environment is built.
    ClientUpdateController::Environment environment() {
        ClientUpdateController::Environment env;
        env.platform = InstallPlatform::linuxPortable;
        // Gives the layout of a portable install, with the program in bin under the install
        // folder. From this path the controller has to work out m_install, which the installer
        // test expects as an argument.
        env.executablePath = [this]() -> QString { return m_install + u"/bin/vornalux-studio"_s; };
        // A fixed number that the installer test finds again, as text, among the installer's
        // arguments.
        env.processId = [] { return qint64(4242); };
        env.startDetached = [this](const QString& program, const QStringList& arguments) {
            m_started.append(QStringList{program} + arguments);
            // Reports success, so the controller goes on to ask for the client's exit, which
            // m_exits counts.
            return true;
        };
        env.exitClient = [this] { ++m_exits; };
        // Downloads go inside the test's own folder, where tests can look for leftovers and which
        // disappears with m_dir.
        env.temporaryRoot = m_dir->filePath(u"downloads"_s);
        env.canUnpack = [] { return true; };
        QDir().mkpath(env.temporaryRoot);
        return env;
    }
    // Describes a client at 0.3.2, one step below the 0.3.3 that most tests publish, which trusts
    // a single host and a single key. The values match the fields of Settings by position. The
    // preferences file lies in m_dir, so a signing time remembered in one test cannot affect the
    // next.
    ClientUpdateController::Settings settings() {
        return {u"0.3.2"_s,
                QUrl(address(kManifest)),
                {origin()},
                {m_key.publicKey},
                std::make_shared<AppPreferences>(m_dir->filePath(u"preferences.ini"_s))};
    }
    std::unique_ptr<ClientUpdateController>
    controller(ClientUpdateController::Environment env,
               std::optional<ClientUpdateController::Settings> s = {}) {
        // Settings passed by the caller win; the defaults are built only when none were given.
        return std::make_unique<ClientUpdateController>(s ? std::move(*s) : settings(), std::move(env));
    }
    std::unique_ptr<ClientUpdateController> controller() { return controller(environment()); }

    // Looks for two traces of a swap: a changed version marker in the install folder, and a backup
    // folder next to it. Neither may exist until an installer has really run.
    void verifyOldInstallIntact() {
        QCOMPARE(fixtures::readFile(m_install + u"/version.txt"_s), QByteArray("0.3.2"));
        QCOMPARE(QDir(m_dir->path()).entryList({u"*.backup-*"_s}, QDir::Dirs).size(), 0);
    }

private Q_SLOTS:
    // Runs once before the tests. A QSKIP here skips them all, since without certificates neither
    // HTTPS server can start.
    void initTestCase() {
        if (!m_ca.make())
            QSKIP(qPrintable(u"cannot make the test certificates: "_s + m_ca.error));
        // Makes connections from this process accept the test certificates. It comes before any
        // test runs, so the controllers' requests to loopback pass the certificate check.
        m_ca.trustInThisProcess();
        AppTheme::light().apply(*qApp);
        HarnessOptions options;
        options.config.tlsCert = m_ca.serverCert;
        options.config.tlsKey = m_ca.serverKey;
        options.config.updatesDir = m_updates.path();
        // 4 MB archives take about a second, so the gate shows its progress part way.
        options.config.updatesKbPerSecond = 4096;
        m_service = std::make_unique<ServiceHarness>(options);

        m_mirror = std::make_unique<httplib::SSLServer>(m_ca.serverCert.toStdString().c_str(),
                                                        m_ca.serverKey.toStdString().c_str());
        // The pattern matches any path, so the mirror needs no files of its own. The target is
        // read for each request, which lets a row choose it through m_redirectTo.
        m_mirror->Get(".*", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(m_redirectTo, 302);
        });
        // Binding is separate from listening: the port is known here, on the test's thread, while
        // the blocking accept loop goes to a thread of its own. A failed bind gives a negative
        // port and stops the setup before the thread starts.
        m_mirrorPort = m_mirror->bind_to_any_port("127.0.0.1");
        QVERIFY(m_mirrorPort > 0);
        m_mirrorThread = std::thread([this] { m_mirror->listen_after_bind(); });
    }
    // stop() makes the listening call return, so it has to come before join(), which would
    // otherwise wait forever. Both checks cover a setup that ended before the mirror or its thread
    // existed.
    void cleanupTestCase() {
        if (m_mirror)
            m_mirror->stop();
        if (m_mirrorThread.joinable())
            m_mirrorThread.join();
    }

    // Qt Test calls this before each test function and each data row. Assigning a new m_dir also
    // deletes the folder of the previous row with everything in it.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_install = m_dir->filePath(u"Vornalux Studio"_s);
        QVERIFY(fixtures::makeInstallFolder(m_install, u"0.3.2"_s));
        m_started.clear();
        m_exits = 0;
        m_log.clear();
        // Collects log messages for logged(). The earlier sink is kept so that cleanup() can put
        // it back and later messages do not reach this object.
        m_previousSink = AppLogger::instance().setSink(
            [this](AppLogger::Level, const QString& message) { m_log.append(message); });
    }
    void cleanup() { AppLogger::instance().setSink(m_previousSink); }

    // Each row is a manifest body with the state and the required flag a check must give. A body
    // of "-" is a marker for having no manifest at all, which differs from the empty file of the
    // row before it.
    void checks_data() {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<UpdateState>("state");
        QTest::addColumn<bool>("required");
        const QString digest(64, u'a');
        const auto json = [](const QJsonObject& o) { return QJsonDocument(o).toJson(); };
        // Starts from a valid optional update and lays the row's fields over it, as insert()
        // replaces a key that exists. For example, {"version": "0.3.1"} changes only the version
        // and leaves the address and digest valid, so a row tests one thing at a time.
        const auto base = [&](QJsonObject extra) {
            QJsonObject o = fixtures::withArchiveSignature(
                {{u"version"_s, u"0.3.3"_s}, {u"download_url"_s, u"https://127.0.0.1/x.zip"_s}}, m_key, "x");
            // Has the right form but does not match any archive. That is enough here, as checks()
            // never downloads.
            o[u"sha256"_s] = digest;
            for (auto it = extra.begin(); it != extra.end(); ++it)
                o.insert(it.key(), it.value());
            return json(o);
        };
        QTest::newRow("newer") << base({}) << UpdateState::available << false;
        QTest::newRow("newer and mandatory")
            << base({{u"mandatory"_s, true}}) << UpdateState::available << true;
        // The mandatory flag has no effect unless the version is newer: 0.3.2 offered to a client
        // at 0.3.2 is neither available nor required.
        QTest::newRow("same version, mandatory")
            << base({{u"version"_s, u"0.3.2"_s}, {u"mandatory"_s, true}}) << UpdateState::latest << false;
        QTest::newRow("older") << base({{u"version"_s, u"0.3.1"_s}}) << UpdateState::latest << false;
        // Makes the update required without the mandatory flag, because the installed 0.3.2 is
        // below the minimum of 0.3.3.
        QTest::newRow("minimum above us")
            << base({{u"minimum_supported_version"_s, u"0.3.3"_s}}) << UpdateState::available << true;
        // The limit is inclusive: a minimum of 0.3.2 still supports a client at 0.3.2, so the
        // update is offered but not forced.
        QTest::newRow("minimum is us")
            << base({{u"minimum_supported_version"_s, u"0.3.2"_s}}) << UpdateState::available << false;
        // One digit short of a SHA-256 digest in hex. The next row has the right length but a
        // letter outside the hex range, so length and alphabet are tested apart.
        QTest::newRow("63 hex digits")
            << base({{u"sha256"_s, QString(63, u'a')}}) << UpdateState::failed << false;
        QTest::newRow("digest not hex")
            << base({{u"sha256"_s, QString(64, u'g')}}) << UpdateState::failed << false;
        QTest::newRow("empty download_url")
            << base({{u"download_url"_s, u""_s}}) << UpdateState::failed << false;
        QTest::newRow("no version") << base({{u"version"_s, u""_s}}) << UpdateState::failed << false;
        // The text "yes" must be refused rather than read as true or ignored, which would turn a
        // required update into an optional one.
        QTest::newRow("wrong type") << base({{u"mandatory"_s, u"yes"_s}}) << UpdateState::failed << false;
        QTest::newRow("malformed") << QByteArray("{\"version\": \"0.3.3\",") << UpdateState::failed << false;
        QTest::newRow("a list") << QByteArray("[]") << UpdateState::failed << false;
        QTest::newRow("empty body") << QByteArray() << UpdateState::failed << false;
        QTest::newRow("no manifest published") << QByteArray("-") << UpdateState::failed << false;
    }
    // Checks each manifest twice, first silently and then as if the user had asked. State and
    // required flag must agree, and only the second check may leave a message.
    void checks() {
        QFETCH(QByteArray, manifest);
        QFETCH(UpdateState, state);
        QFETCH(bool, required);
        // The served folder is shared by all rows, so the manifest of the row before has to be
        // deleted for this case.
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
        // Blocking also disables the wrapped page, so it cannot be used behind the gate.
        QCOMPARE(gate.child()->isEnabled(), !required);
        if (required) {
            QCOMPARE(gate.findChild<QLabel*>(u"updateGateBody"_s)->text(),
                     u"当前版本无法继续安全连接服务。请更新至 0.3.3 后继续使用。"_s);
            QCOMPARE(gate.findChild<QPushButton*>(u"updateGateInstall"_s)->text(), u"下载并安装更新"_s);
        }

        // Created after the silent check, so the spy counts only the signals of the second one.
        QSignalSpy changes(updates.get(), &ClientUpdateController::changed);
        awaitTask(updates->checkForUpdate(false));
        QCOMPARE(updates->state(), state);
        QCOMPARE(updates->message().value_or(QString()),
                 state == UpdateState::failed ? u"暂时无法检查更新，请稍后重试。"_s : QString());
        QCOMPARE(changes.size(), 2); // checking, then the outcome
    }

    // A later failure must not lift the block: the update found first stays known and required
    // even though the state turns to failed.
    void failedCheckKeepsWhatWasFound() {
        // Only the manifest is written, as this test never downloads the archive it names.
        writeManifest(manifestFor(u"x.zip"_s, "x"));
        auto updates = std::shared_ptr<ClientUpdateController>(controller());
        UpdateGate gate(updates, new QWidget);
        awaitTask(updates->checkForUpdate());
        QVERIFY(gate.isBlocking());
        // This body gets a valid signature too, so the failure comes from its content and not from
        // the signature check.
        writeManifest(QByteArray("not json"));
        awaitTask(updates->checkForUpdate());
        QCOMPARE(updates->state(), UpdateState::failed);
        QCOMPARE(updates->update()->version, u"0.3.3"_s);
        QVERIFY(updates->isRequired());
        QVERIFY(gate.isBlocking()); // a failed check of a required update still blocks, with its message
        QCOMPARE(gate.findChild<QLabel*>(u"updateGateMessage"_s)->text(),
                 u"暂时无法检查更新，请稍后重试。"_s);
    }

    // An empty url keeps the address of the published archive, "missing" points to a file that was
    // never written, and anything else replaces the address. The message column tells the two
    // kinds of refusal apart: a bad address, and a download or install that failed.
    void refusals_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<QString>("message");
        const QByteArray good = fixtures::linuxClientArchive(u"0.3.3"_s);
        const QString refused = u"更新下载地址校验失败。"_s;
        const QString failed = u"更新下载或安装失败，当前版本未受影响，请稍后重试。"_s;
        // Falls back to 0 when no service has been created, so the rows can still be built.
        const QString port = u":%1"_s.arg(m_service ? m_service->port() : 0);
        QTest::newRow("http address") << u"http://127.0.0.1"_s + port + u"/downloads/vornalux/updates/a.zip"_s
                                      << good << fixtures::sha256(good) << refused;
        QTest::newRow("another host")
            << u"https://localhost"_s + port + u"/downloads/vornalux/updates/a.zip"_s << good
            << fixtures::sha256(good) << refused;
        // The mirror really listens on this port, so the refusal comes from the list of hosts and
        // not from a failed connection.
        QTest::newRow("another port of the update host")
            << u"https://127.0.0.1:%1/downloads/vornalux/updates/a.zip"_s.arg(m_mirrorPort) << good
            << fixtures::sha256(good) << refused;
        QTest::newRow("not an address")
            << u"https://127.0.0.1:notaport/a.zip"_s << good << fixtures::sha256(good) << refused;
        QTest::newRow("credentials in the address")
            << u"https://user@127.0.0.1"_s + port + u"/downloads/vornalux/updates/a.zip"_s << good
            << fixtures::sha256(good) << refused;
        QTest::newRow("wrong digest") << QString() << good << fixtures::sha256("other") << failed;
        // The digest is taken from the shortened bytes and manifestFor() signs them too, so those
        // checks pass and the failure has to come from unpacking. A zip keeps its directory at the
        // end, which the cut removes.
        const QByteArray cut = good.left(good.size() * 2 / 3);
        QTest::newRow("truncated archive") << QString() << cut << fixtures::sha256(cut) << failed;
        const QByteArray noClient = fixtures::linuxClientArchive(u"0.3.3"_s, false);
        QTest::newRow("archive without a client folder")
            << QString() << noClient << fixtures::sha256(noClient) << failed;
        // Extracted as written, this entry would land one level above the unpack folder.
        const QByteArray escaping = fixtures::zip({{u"../evil.sh"_s, "echo"}});
        QTest::newRow("entry escaping the folder")
            << QString() << escaping << fixtures::sha256(escaping) << failed;
        QTest::newRow("archive missing on the host")
            << u"missing"_s << good << fixtures::sha256(good) << failed;
    }
    // Every row must pass the check and fail only in downloadAndInstall(). The old client then has
    // to be untouched and the update still on offer for another try.
    void refusals() {
        QFETCH(QString, url);
        QFETCH(QByteArray, archive);
        QFETCH(QString, digest);
        QFETCH(QString, message);
        QJsonObject manifest = manifestFor(u"a.zip"_s, archive, digest);
        QVERIFY(fixtures::writeFile(m_updates.filePath(u"a.zip"_s), archive));
        if (url == u"missing"_s)
            manifest[u"download_url"_s] = address(u"gone.zip"_s);
        else if (!url.isEmpty())
            manifest[u"download_url"_s] = url;
        // Signed after the address was changed, so the manifest is genuine and the refusal
        // concerns the address or the archive.
        writeManifest(manifest);
        auto updates = std::shared_ptr<ClientUpdateController>(controller());
        UpdateGate gate(updates, new QWidget);
        awaitTask(updates->checkForUpdate());
        QCOMPARE(updates->state(), UpdateState::available);

        awaitTask(updates->downloadAndInstall());
        QCOMPARE(updates->state(), UpdateState::failed);
        QCOMPARE(updates->message().value_or(QString()), message);
        // Progress is cleared on failure, so the gate cannot go on showing a percentage.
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

    // Follows a good archive to the end and pins the exact command line handed to the installer,
    // argument by argument.
    void verifiedArchiveStartsTheInstallerAndEndsTheClient() {
        const QByteArray archive = fixtures::linuxClientArchive(u"0.3.3"_s);
        // The digest is published in capitals, while hex digests are often written in small
        // letters. The comparison must ignore case.
        publish(u"a.zip"_s, archive, fixtures::sha256(archive).toUpper());
        auto updates = controller();
        awaitTask(updates->checkForUpdate());
        QList<double> progress;
        // Connected after the check, so the list holds only values reported during the download
        // and install.
        connect(updates.get(), &ClientUpdateController::changed, this, [&] {
            if (updates->progress())
                progress.append(*updates->progress());
        });
        awaitTask(updates->downloadAndInstall());

        QCOMPARE(updates->message().value_or(QString()), u"安装包已验证，客户端将退出并完成更新。"_s);
        // A successful install leaves the state at downloading, since the client is about to exit
        // and no later state follows.
        QCOMPARE(updates->state(), UpdateState::downloading);
        QCOMPARE(progress.first(), 0.0);
        QCOMPARE(progress.last(), 1.0);
        // Values may repeat but never go back, so the gate's percentage does not jump.
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QCOMPARE(m_started.size(), 1);
        // With sh -c, the argument after the script becomes $0 and the rest $1 onwards. So index 3
        // is the script's name, and indexes 4 to 7 reach it as $1 the new folder, $2 the install
        // folder, $3 the process id and $4 the download folder. value() gives an empty string for
        // an index that does not exist, so a short list fails the comparison rather than crashing.
        const QStringList& call = m_started.first();
        QCOMPARE(call.value(0), u"/bin/sh"_s);
        QCOMPARE(call.value(1), u"-c"_s);
        QCOMPARE(call.value(2), UpdateInstall::installerScript(InstallPlatform::linuxPortable));
        QCOMPARE(call.value(3), u"vornalux-updater"_s);
        // The installer is handed the folder the client unpacked and checked, not the archive.
        QCOMPARE(call.value(4), updates->downloadFolder() + u"/unpacked/vornalux-studio-0.3.3"_s);
        QCOMPARE(fixtures::readFile(call.value(4) + u"/version.txt"_s), QByteArray("0.3.3"));
        QVERIFY(call.value(4).startsWith(m_dir->filePath(u"downloads/vornalux-update-"_s)));
        QCOMPARE(call.value(5), m_install);
        QCOMPARE(call.value(6), u"4242"_s);
        QCOMPARE(call.value(7), updates->downloadFolder());
        QCOMPARE(m_exits, 1);
        verifyOldInstallIntact(); // the installer, not the client, replaces it
    }

    // An executable in a build tree has no install folder around it that could be replaced. The
    // check still works, but the install must fail before an installer is started or an exit
    // requested.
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
        // environment() claims that unpacking is possible whatever the machine has, so this test
        // has to look for the tool itself.
        if (!QFileInfo(u"/usr/bin/unzip"_s).isExecutable())
            QSKIP("unzip is not installed");
        const QByteArray archive = fixtures::linuxClientArchive(u"0.3.3"_s);
        publish(u"a.zip"_s, archive, fixtures::sha256(archive));
        const QString tmp = m_dir->filePath(u"tmp"_s);
        QDir().mkpath(tmp);
        const QString startedFile = m_dir->filePath(u"started.txt"_s);

        // A sleeping process plays the running client, so the installer gets a real process id.
        // That id exists only once the process has started, hence the wait.
        QProcess client;
        client.start(u"/bin/sleep"_s, {u"60"_s});
        QVERIFY(client.waitForStarted());
        auto env = environment();
        env.processId = [&client] { return client.processId(); };
        // Waiting after the kill also reaps the child. Until then a dead process keeps its id, and
        // to an installer watching that id the client would still seem to be running.
        env.exitClient = [&client] {
            client.kill();
            client.waitForFinished();
        };
        // The installer runs detached and may outlive this call, so its surroundings go in through
        // its environment: a temporary folder inside m_dir, and the file in which the newly
        // started client leaves its version.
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

        // The new client starts after the folder has been swapped, so once this file reads 0.3.3
        // the install and backup folders can be compared without polling. The limit is 20 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(fixtures::readFile(startedFile), QByteArray("0.3.3"), 20000);
        QCOMPARE(fixtures::readFile(m_install + u"/version.txt"_s), QByteArray("0.3.3"));
        // The old version is kept beside the install folder under a name with a ".backup-" part,
        // and exactly one such folder may appear.
        const QStringList backups =
            QDir(m_dir->path()).entryList({u"Vornalux Studio.backup-*"_s}, QDir::Dirs);
        QCOMPARE(backups.size(), 1);
        QCOMPARE(fixtures::readFile(m_dir->filePath(backups.first()) + u"/version.txt"_s),
                 QByteArray("0.3.2"));
        QTRY_VERIFY(!QFileInfo::exists(updates->downloadFolder())); // the download folder is gone
    }

    // What a compromised host, a tampered mirror or a crafted archive can try. Each row is served by the
    // stand-in over HTTPS; a bad row must leave nothing unpacked or installed, keep the old client running,
    // show only the generic text and log the reason.
    void tamperTable_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("outcome"); // installs, latest, check (refused by the check), install
        QTest::addColumn<QString>("reason");  // logged
        // The kind serves both as the row's name and as the key that tamperTable() compares, so
        // the spelling must be the same in both places.
        const auto row = [](const char* kind, const char* outcome, const QString& reason = {}) {
            QTest::newRow(kind) << QString::fromLatin1(kind) << QString::fromLatin1(outcome) << reason;
        };
        row("good", "installs");
        row("signed by the signing tool", "installs");
        row("signed by the second of two keys", "installs");
        row("from a listed mirror", "installs");
        row("archive changed by one byte", "install", u"安装包校验未通过。"_s);
        row("version changed after signing", "check", u"更新信息签名校验未通过。"_s);
        row("address changed after signing", "check", u"更新信息签名校验未通过。"_s);
        row("digest changed after signing", "check", u"更新信息签名校验未通过。"_s);
        row("notes changed after signing", "check", u"更新信息签名校验未通过。"_s);
        row("signed by another key", "check", u"更新信息签名校验未通过。"_s);
        row("archive signed by another key", "install", u"安装包签名校验未通过。"_s);
        row("manifest signature missing", "check", u"更新信息缺少签名。"_s);
        row("archive signature missing", "check", u"更新信息缺少安装包签名。"_s);
        row("older signing time", "check", u"更新信息的签名时间早于已见过的更新信息。"_s);
        row("downgrade", "latest");
        row("redirect to an unlisted host", "install", u"not an update host"_s);
        row("redirect to http", "install", u"not an update host"_s);
        // The outcome "address" passes the check like "install" does, but expects the message
        // about the address instead of the general one.
        row("another port of the update host", "address", u"not on an update host"_s);
        row("marker of another version", "install", u"安装包的版本与更新信息不符。"_s);
        row("link said to be made on MS-DOS", "install", u"安装包中有符号链接。"_s);
        row("chain of links", "install", u"安装包中有符号链接。"_s);
        row("two install folders", "install", u"安装包中有多个客户端。"_s);
        row("does not fit in the temporary folder", "install", u"临时目录空间不足"_s);
    }
    // Builds one release in steps: archive entries, served bytes, address and redirect, manifest,
    // signature. The row's kind alters one step. Whether a change comes before or after the
    // signing decides which check has to catch it, so the order matters.
    void tamperTable() {
        QFETCH(QString, kind);
        QFETCH(QString, outcome);
        QFETCH(QString, reason);
        // A second key pair that settings() does not list, so its signatures are valid but
        // untrusted unless a row adds its public key.
        const fixtures::TestKey other = fixtures::TestKey::make();
        auto config = settings();
        auto env = environment();
        const QString folder = u"vornalux-studio-0.3.3"_s;
        QList<ZipEntry> entries = fixtures::linuxClientEntries(u"0.3.3"_s);
        // The folder keeps the name for 0.3.3 while the version marker inside says 0.1.0, so the
        // two disagree.
        if (kind == u"marker of another version")
            entries = fixtures::linuxClientEntries(u"0.3.3"_s, true, u"0.1.0"_s);
        // A link to /etc whose zip entry names a system without Unix links as its origin. It has
        // to be recognised as a link all the same.
        if (kind == u"link said to be made on MS-DOS")
            entries.append({folder + u"/etc"_s, "/etc", ZipEntry::symlink, false, 0});
        // Read as text, lib/a stays inside: in "b/../.." the first ".." cancels b and the second
        // leads to the client folder. Followed on disk, lib/b is already the client folder, so the
        // two steps up end above the folder that was unpacked into. Judging each target by its
        // text would let this through.
        if (kind == u"chain of links") {
            entries.append({folder + u"/lib/b"_s, "..", ZipEntry::symlink});
            entries.append({folder + u"/lib/a"_s, "b/../..", ZipEntry::symlink});
        }
        if (kind == u"two install folders") {
            // Taken by value, because the path of each copy is rewritten to make a second complete
            // client folder.
            for (auto entry : fixtures::linuxClientEntries(u"0.3.3"_s)) {
                entry.path.replace(folder, u"second"_s);
                entries.append(entry);
            }
        }
        // Claims 64 KiB of free space, so the refusal does not depend on the machine's disk.
        if (kind == u"does not fit in the temporary folder")
            env.freeSpace = [](const QString&) { return qint64(64 * 1024); };
        const QByteArray archive = fixtures::zip(entries);
        QByteArray served = archive;
        // Turns the first "0.3.3" into "9.3.3" without changing the size. Entry names stand
        // uncompressed in a zip, so the text is found. The manifest below is built from the
        // untouched archive, which makes the served bytes differ from the signed ones.
        if (kind == u"archive changed by one byte")
            served[served.indexOf("0.3.3")] = '9';
        QVERIFY(fixtures::writeFile(m_updates.filePath(u"a.zip"_s), served));

        QString downloadUrl = address(u"a.zip"_s);
        // Both hosts are listed here. The good row is redirected to the service over HTTPS, the
        // other to the same service over plain http, so only the scheme separates them.
        if (kind == u"from a listed mirror" || kind == u"redirect to http") {
            config.updateHosts = {origin(), mirror()};
            downloadUrl = mirror() + u"/a.zip"_s;
        }
        // Only the mirror is listed, so the download may start there, but the redirect leads to
        // the service, which is now an unknown host.
        if (kind == u"redirect to an unlisted host") {
            config.updateHosts = {mirror()};
            downloadUrl = mirror() + u"/a.zip"_s;
        }
        if (kind == u"another port of the update host")
            downloadUrl = mirror() + u"/a.zip"_s;
        m_redirectTo = (kind == u"redirect to http"
                            ? u"http://127.0.0.1:%1/downloads/vornalux/updates/a.zip"_s.arg(m_service->port())
                            : address(u"a.zip"_s))
                           .toStdString();

        const fixtures::TestKey& signer = kind == u"signed by another key" ? other : m_key;
        QDateTime signedAt = QDateTime::currentDateTimeUtc();
        // The preferences say that a manifest signed now was already seen, and this one is signed
        // 3600 seconds earlier. With 12:00 remembered, a signature from 11:00 must be refused even
        // though it is valid.
        if (kind == u"older signing time") {
            config.preferences->setText(QString::fromLatin1(ClientUpdateController::kNewestSignedAtKey),
                                        signedAt.toString(Qt::ISODate));
            signedAt = signedAt.addSecs(-3600);
        }
        // The signing key is in second place, so the client has to try each listed key rather than
        // stop at the first.
        if (kind == u"signed by the second of two keys")
            config.publicKeys = {other.publicKey, m_key.publicKey};
        QJsonObject manifest =
            fixtures::withArchiveSignature({{u"version"_s, kind == u"downgrade" ? u"0.3.1"_s : u"0.3.3"_s},
                                            {u"mandatory"_s, true},
                                            {u"download_url"_s, downloadUrl},
                                            {u"release_notes"_s, QJsonArray{u"更稳定的商品图生成"_s}}},
                                           signer, archive, signedAt);
        // Exchanged before the manifest is signed, so the check passes and only the archive's own
        // signature fails, at install time.
        if (kind == u"archive signed by another key")
            manifest[u"archive_signature"_s] = other.sign(archive);
        if (kind == u"archive signature missing")
            manifest.remove(u"archive_signature"_s);
        // The signature is made here, over the manifest as the signer saw it. For rows that change
        // nothing below, serialising again must give the same bytes, or the good rows would fail
        // as well.
        QByteArray body = fixtures::jsonBytes(manifest);
        QByteArray signature = signer.sign(body).toLatin1();
        // The host changes what was signed; the signature stays the one made before.
        if (kind == u"version changed after signing")
            manifest[u"version"_s] = u"9.9.9"_s;
        if (kind == u"address changed after signing")
            manifest[u"download_url"_s] = address(u"b.zip"_s);
        // Still 64 hex digits, so the form is valid and only the signature can reveal the change.
        if (kind == u"digest changed after signing")
            manifest[u"sha256"_s] = QString(64, u'0');
        if (kind == u"notes changed after signing")
            manifest[u"release_notes"_s] = QJsonArray{u"请立即安装"_s};
        body = fixtures::jsonBytes(manifest);
        QVERIFY(fixtures::writeFile(m_updates.filePath(kManifest), body));
        // The folder is shared by all rows, so a signature left by the row before would otherwise
        // be found by the row that expects none.
        QFile::remove(m_updates.filePath(kManifest + u".sig"_s));
        if (kind != u"manifest signature missing")
            QVERIFY(fixtures::writeFile(m_updates.filePath(kManifest + u".sig"_s), signature));
        if (kind == u"signed by the signing tool") {
            // The release procedure: a key pair, then the tool fills in and signs the manifest.
            const QString keyFile = m_dir->filePath(u"release.pem"_s);
            QCOMPARE(vornalux::service::signing::runSignUpdate({u"keygen"_s, keyFile}), 0);
            // The private key must not be readable by group or others.
            QCOMPARE(QFileInfo(keyFile).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                     QFile::Permissions());
            // Overwrites the signed manifest with a bare one without digest, signatures or signing
            // time; the tool has to supply what the client requires.
            QVERIFY(fixtures::writeFile(
                m_updates.filePath(kManifest),
                fixtures::jsonBytes(
                    {{u"version"_s, u"0.3.3"_s}, {u"mandatory"_s, true}, {u"download_url"_s, downloadUrl}})));
            QCOMPARE(vornalux::service::signing::runSignUpdate({u"sign"_s, u"--key"_s, keyFile,
                                                                m_updates.filePath(kManifest),
                                                                m_updates.filePath(u"a.zip"_s)}),
                     0);
            // Only the new key is trusted, so the m_key signature written above cannot make this
            // row pass.
            config.publicKeys = {vornalux::service::signing::publicKeyOf(fixtures::readFile(keyFile))};
        }

        auto updates = std::shared_ptr<ClientUpdateController>(controller(env, config));
        UpdateGate gate(updates, new QWidget);
        awaitTask(updates->checkForUpdate());
        // These rows end at the check. A refused manifest gives a message and a version that is
        // not newer gives none; in both cases nothing may be downloaded, even though the manifest
        // says mandatory.
        if (outcome == u"check" || outcome == u"latest") {
            QCOMPARE(updates->state(), outcome == u"check" ? UpdateState::failed : UpdateState::latest);
            QCOMPARE(updates->message().value_or(QString()),
                     outcome == u"check" ? u"暂时无法检查更新，请稍后重试。"_s : QString());
            QVERIFY(!updates->update());
            QVERIFY(!gate.isBlocking()); // the seller goes on with the client they have
            QVERIFY2(reason.isEmpty() || logged(reason), qPrintable(m_log.join(u'\n')));
            QVERIFY(QDir(m_dir->filePath(u"downloads"_s)).isEmpty());
            QVERIFY(m_started.isEmpty());
            verifyOldInstallIntact();
            return;
        }
        QCOMPARE(updates->state(), UpdateState::available);
        // The remaining rows reach this point with a manifest the client accepted, so what follows
        // concerns the address, the transfer or the archive.
        awaitTask(updates->downloadAndInstall());
        if (outcome == u"installs") {
            QCOMPARE(updates->message().value_or(QString()), u"安装包已验证，客户端将退出并完成更新。"_s);
            QCOMPARE(m_started.size(), 1);
            QCOMPARE(fixtures::readFile(m_started.first().value(4) + u"/version.txt"_s), QByteArray("0.3.3"));
            QCOMPARE(m_exits, 1);
            return;
        }
        QCOMPARE(updates->state(), UpdateState::failed);
        QCOMPARE(updates->message().value_or(QString()),
                 outcome == u"address" ? u"更新下载地址校验失败。"_s
                                       : u"更新下载或安装失败，当前版本未受影响，请稍后重试。"_s);
        QVERIFY2(logged(reason), qPrintable(m_log.join(u'\n')));
        QVERIFY(m_started.isEmpty());
        QCOMPARE(m_exits, 0);
        verifyOldInstallIntact();
        QVERIFY(updates->downloadFolder().isEmpty() ||
                !QFileInfo::exists(updates->downloadFolder() + u"/unpacked"_s)); // nothing unpacked is kept
        QVERIFY(gate.isBlocking());
        QCOMPARE(gate.findChild<QLabel*>(u"updateGateMessage"_s)->text(),
                 updates->message().value_or(QString()));
    }

    // A client the package manager installed meets a required update: the gate says how to update, with the
    // command, and offers no button that could only fail.
    void packageManagerClientIsToldHowToUpdate() {
        const QByteArray archive = fixtures::linuxClientArchive(u"0.3.3"_s);
        publish(u"a.zip"_s, archive);
        auto env = environment();
        env.executablePath = [] { return u"/usr/bin/vornalux-studio"_s; };
        auto updates = std::shared_ptr<ClientUpdateController>(controller(env));
        // The route follows from the executable's path under /usr/bin and is known before any
        // check has run.
        QCOMPARE(updates->installRoute(), ClientUpdateController::InstallRoute::packageManager);
        UpdateGate gate(updates, new QWidget);
        // Without this attribute a plain QWidget subclass does not paint the background its style
        // sheet sets, and the picture would lack it.
        gate.setAttribute(Qt::WA_StyledBackground);
        gate.setStyleSheet(u"#updateGate { background: #070A12; }"_s);
        gate.show();
        awaitTask(updates->checkForUpdate());
        QVERIFY(gate.isBlocking());
        QCOMPARE(gate.findChild<QLabel*>(u"updateGateHowTo"_s)->text(),
                 u"请通过系统的软件包管理器更新 Vornalux Studio 至 0.3.3 后继续使用。"_s);
        QCOMPARE(gate.findChild<QLabel*>(u"updateGateCommand"_s)->text(),
                 u"sudo apt install ./vornalux-studio_0.3.3_amd64.deb"_s);
        // isHidden() reports that the button itself was hidden, not merely that it is off screen
        // along with a parent.
        QVERIFY(gate.findChild<QPushButton*>(u"updateGateInstall"_s)->isHidden());
        gate.resize(1400, 900);
        QVERIFY(gate.grab().save(outputPath(u"gate-package-manager"_s)));
    }

    // Each path is appended to the updates address as it stands. The encoded rows all aim at
    // "../secret.txt": "%2e%2e%2f" becomes "../" after one decoding, "%252e%252e%252f" only after
    // two.
    void standInServesOnlyItsFolder_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("manifest") << kManifest << 200;
        QTest::newRow("its signature") << kManifest + u".sig"_s << 200;
        QTest::newRow("link inside the folder") << u"inside.json"_s << 200;
        // The link itself lies in the served folder, so its name looks harmless. Only resolving it
        // shows that the target is elsewhere.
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
        // Placed right beside the served folder, where "../secret.txt" leads. The file has to
        // exist, as a 404 for a file that is not there would prove nothing.
        const QString outside = QFileInfo(m_updates.path()).absolutePath() + u"/secret.txt"_s;
        fixtures::writeFile(outside, "top secret");
        writeManifest(manifestFor(u"a.zip"_s, "a"));
        fixtures::writeFile(m_updates.filePath(u".hidden"_s), "top secret");
        fixtures::writeFile(m_updates.filePath(u"sub/inner.json"_s), "top secret");
        // QFile::link() fails if the name is taken, and the links of the row before are still
        // there. Removing a link leaves its target alone.
        QFile::remove(m_updates.filePath(u"outside.json"_s));
        QFile::remove(m_updates.filePath(u"inside.json"_s));
        QVERIFY(QFile::link(outside, m_updates.filePath(u"outside.json"_s)));
        QVERIFY(QFile::link(m_updates.filePath(kManifest), m_updates.filePath(u"inside.json"_s)));

        httplib::SSLClient client("127.0.0.1", m_service->port());
        client.set_ca_cert_path(m_ca.caCert.toStdString().c_str());
        // Verifies the service against the test authority set above, so the request also shows
        // that the served certificate is valid for 127.0.0.1.
        client.enable_server_certificate_verification(true);
        const auto result = client.Get(QString(u"/downloads/vornalux/updates/"_s + path).toStdString());
        // A failed connection gives an empty result, which must be ruled out before it is
        // dereferenced.
        QVERIFY(result);
        QCOMPARE(result->status, status);
        QVERIFY(result->body.find("top secret") == std::string::npos);
        // Lies outside the temporary folders, so no destructor removes it.
        QFile::remove(outside);
    }

    void gateScreenshots() {
        const QByteArray archive = fixtures::linuxClientArchive(u"0.3.3"_s);
        // The digest belongs to other bytes, so the check offers the update and the install then
        // fails, which gives the two pictures taken first.
        publish(u"a.zip"_s, archive, fixtures::sha256("not it"));
        auto updates = std::shared_ptr<ClientUpdateController>(controller());
        auto* page = new QLabel(u"工作台"_s);
        page->setAlignment(Qt::AlignCenter);
        page->setStyleSheet(u"font-size: 40px; color: white;"_s);
        UpdateGate gate(updates, page);
        gate.setAttribute(Qt::WA_StyledBackground);
        gate.setStyleSheet(u"#updateGate { background: #070A12; }"_s);
        // Takes each picture at a wide and a narrow size and adds the width to the name, as in
        // "gate-available-1400" and "gate-available-900". Taking a name again overwrites its
        // pictures.
        const auto shoot = [&](const QString& name) {
            for (const QSize size : {QSize(1400, 900), QSize(900, 700)}) {
                gate.resize(size);
                QVERIFY(gate.grab().save(outputPath(name + u"-"_s + QString::number(size.width()))));
            }
        };
        gate.show();
        awaitTask(updates->checkForUpdate());
        // Four of the five notes from manifestFor() appear, each with a bullet.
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
        // These bytes are not a zip, but digest and signature match, so the transfer runs to its
        // end. At the service's 4096 KB per second, 4 MiB take about a second, which leaves time
        // for progress between 0 and 1.
        publish(u"large.zip"_s, large, fixtures::sha256(large));
        // The controller still holds the earlier manifest, so another check is needed before it
        // knows of the large archive.
        awaitTask(updates->checkForUpdate());
        auto* install = gate.findChild<QPushButton*>(u"updateGateInstall"_s);
        QString caught;
        QList<double> seen;
        double best = 0;
        // Connected after the gate was built. Qt calls slots in the order they were connected, so
        // whatever the gate connected in its constructor has run by the time the button is read
        // here.
        connect(updates.get(), &ClientUpdateController::changed, this, [&] {
            const auto progress = updates->progress();
            if (progress)
                seen.append(*progress);
            // The picture nearest 42 % that the transfer offers.
            if (progress && *progress > 0 && *progress < 1 &&
                (caught.isEmpty() || std::abs(*progress - 0.42) < std::abs(best - 0.42))) {
                // Remembers the value of the last picture so that only a closer one replaces it.
                // After 0.30 a value of 0.45 is taken, being 0.03 away instead of 0.12, and 0.60
                // is then passed over.
                best = *progress;
                caught = install->text();
                QVERIFY(!install->isEnabled());
                shoot(u"gate-downloading"_s);
            }
        });
        awaitTask(updates->downloadAndInstall());
        // Fails if no progress strictly between 0 and 1 was reported, and then prints all the
        // values seen.
        QVERIFY2(caught.startsWith(u"正在下载 "_s) && caught.endsWith(u"%"_s),
                 qPrintable(QDebug::toString(seen)));
    }

    // No progress yet and a progress of zero are different labels. Percentages are rounded, not
    // cut: 0.425 is 42.5 % and shows as 43.
    void downloadingLabels() {
        QCOMPARE(UpdateGate::downloadingLabel(std::nullopt), u"正在准备更新…"_s);
        QCOMPARE(UpdateGate::downloadingLabel(0.0), u"正在下载 0%"_s);
        QCOMPARE(UpdateGate::downloadingLabel(0.425), u"正在下载 43%"_s);
        QCOMPARE(UpdateGate::downloadingLabel(1.0), u"正在下载 100%"_s);
    }
};

// Creates the application object and runs the slots. The class is declared in a .cpp file, so its
// generated moc code has to be included below it.
QTEST_MAIN(UpdateServiceTest)
#include "UpdateServiceTest.moc"
