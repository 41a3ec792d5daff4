#include "UpdateFixtures.h"

#include "core/json/JsonReader.h"
#include "features/update/domain/ClientUpdate.h"
#include "features/update/domain/InstallPlatform.h"
#include "features/update/domain/UpdateArchive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;
using fixtures::ZipEntry;
using Verdict = UpdateArchive::Verdict;

class UpdateDomainTest : public QObject {
    Q_OBJECT

    QString runScript(const QString& archive, const QString& target, qint64 pid, const QString& tmp,
                      const QString& started, int* exitCode) {
        QProcess sh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TMPDIR"_s, tmp);
        env.insert(u"VORNALUX_TEST_STARTED"_s, started);
        sh.setProcessEnvironment(env);
        sh.start(u"/bin/sh"_s,
                 UpdateInstall::installerArguments(InstallPlatform::linuxPortable, archive, target, pid));
        sh.waitForFinished(30000);
        *exitCode = sh.exitCode();
        return QString::fromLocal8Bit(sh.readAllStandardError());
    }

private Q_SLOTS:
    void versions_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("two-digit part is newer") << u"0.3.10"_s << u"0.3.2"_s << 1;
        QTest::newRow("lower-case v is dropped") << u"v0.4.0"_s << u"0.3.2"_s << 1;
        QTest::newRow("build suffix ignored") << u"0.3.2+5"_s << u"0.3.2"_s << 0;
        QTest::newRow("pre-release suffix ignored") << u"0.3.2-beta"_s << u"0.3.2"_s << 0;
        QTest::newRow("missing part is zero") << u"0.3"_s << u"0.3.0"_s << 0;
        QTest::newRow("capital V reads as 0, 4") << u"V0.4"_s << u"0.3.2"_s << 1;
        QTest::newRow("older") << u"0.3.1"_s << u"0.3.2"_s << -1;
        QTest::newRow("spaces trimmed") << u"  0.3.2 "_s << u"0.3.2"_s << 0;
        QTest::newRow("text part counts as 0") << u"0.x.9"_s << u"0.0.9"_s << 0;
        QTest::newRow("empty against zero") << QString() << u"0"_s << 0;
        QTest::newRow("huge part keeps its sign") << u"99999999999999"_s << u"1"_s << 1;
    }
    void versions() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const int result = compareVersions(a, b);
        QCOMPARE((result > 0) - (result < 0), sign);
        const int reverse = compareVersions(b, a);
        QCOMPARE((reverse > 0) - (reverse < 0), -sign);
    }

    void differenceAtFirstDifferingPart() {
        QCOMPARE(compareVersions(u"0.3.10"_s, u"0.3.2"_s), 8);
        QCOMPARE(compareVersions(u"1.0"_s, u"3.9"_s), -2);
    }

    void manifestReading() {
        const QByteArray json = "{\"version\":\"0.3.3\",\"release_notes\":[\"a\",1,null,\"b\",{\"x\":1}],"
                                "\"sha256\":\"abc\",\"download_url\":\"https://h/x.zip\"}";
        const auto update = ClientUpdate::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(update.releaseNotes, (QList<QString>{u"a"_s, u"b"_s}));
        QVERIFY(!update.minimumSupportedVersion);
        QVERIFY(!update.mandatory);
        QVERIFY(!update.isUsable()); // "abc" is no digest
        QVERIFY_THROWS_EXCEPTION(JsonReadError,
                                 ClientUpdate::fromJson(QJsonObject{{u"mandatory"_s, u"yes"_s}}));
        QVERIFY_THROWS_EXCEPTION(JsonReadError,
                                 ClientUpdate::fromJson(QJsonObject{{u"release_notes"_s, u"notes"_s}}));
    }

    // The bytes the update host sent, read as the update check reads them: either an update that can be
    // installed, or the one reason there is none.
    void manifestBytes_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("problem");
        const QJsonObject usable{{u"version"_s, u"0.4.0"_s},
                                 {u"download_url"_s, u"https://h/x.zip"_s},
                                 {u"sha256"_s, QString(64, u'a')},
                                 {u"mandatory"_s, true},
                                 {u"release_notes"_s, QJsonArray{u"a"_s}}};
        auto bytes = [](const QJsonObject& object) { return QJsonDocument(object).toJson(); };
        auto without = [&](const QString& key) {
            QJsonObject copy = usable;
            copy.remove(key);
            return bytes(copy);
        };
        QJsonObject textFlag = usable;
        textFlag[u"mandatory"_s] = u"yes"_s;
        const QString incomplete = u"更新信息不完整。"_s;
        QTest::newRow("usable") << bytes(usable) << u"0.4.0"_s << QString();
        QTest::newRow("nothing") << QByteArray() << QString() << u"更新信息为空。"_s;
        QTest::newRow("not JSON") << QByteArray("<html>") << QString() << incomplete;
        QTest::newRow("an array") << QByteArray("[{}]") << QString() << incomplete;
        QTest::newRow("mandatory as text") << bytes(textFlag) << QString() << incomplete;
        QTest::newRow("no digest") << without(u"sha256"_s) << QString() << incomplete;
        QTest::newRow("no version") << without(u"version"_s) << QString() << incomplete;
    }
    void manifestBytes() {
        QFETCH(QByteArray, body);
        QFETCH(QString, version);
        QFETCH(QString, problem);
        const ManifestReading reading = readUpdateManifest(body);
        QCOMPARE(reading.update.has_value(), problem.isEmpty());
        QCOMPARE(reading.problem, problem);
        if (reading.update)
            QCOMPARE(reading.update->version, version);
    }

    void installTarget_data() {
        QTest::addColumn<int>("platform");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<bool>("markerPresent");
        QTest::addColumn<QString>("target");
        const int mac = int(InstallPlatform::macOS);
        const int portable = int(InstallPlatform::linuxPortable);
        QTest::newRow("mac bundle") << mac << u"/Applications/Vornalux Studio.app/Contents/MacOS/Vornalux"_s
                                    << false << u"/Applications/Vornalux Studio.app"_s;
        QTest::newRow("mac outside a bundle")
            << mac << u"/usr/local/bin/vornalux-studio"_s << false << QString();
        QTest::newRow("linux install folder")
            << portable << u"/home/u/Vornalux/bin/vornalux-studio"_s << true << u"/home/u/Vornalux"_s;
        QTest::newRow("linux without marker (system package)")
            << portable << u"/usr/bin/vornalux-studio"_s << false << QString();
        QTest::newRow("linux build tree")
            << portable << u"/work/build/debug/src/app/vornalux-studio"_s << true << QString();
        QTest::newRow("linux at the root") << portable << u"/bin/vornalux-studio"_s << true << QString();
    }
    void installTarget() {
        QFETCH(int, platform);
        QFETCH(QString, executable);
        QFETCH(bool, markerPresent);
        QFETCH(QString, target);
        QString asked;
        const auto found = UpdateInstall::locateInstallTarget(InstallPlatform(platform), executable,
                                                              [&](const QString& path) {
                                                                  asked = path;
                                                                  return markerPresent;
                                                              });
        QCOMPARE(found.value_or(QString()), target);
        if (!target.isEmpty() && InstallPlatform(platform) == InstallPlatform::linuxPortable)
            QCOMPARE(asked, target + u"/vornalux-install-folder"_s);
    }

    void archives_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("platform");
        QTest::addColumn<Verdict>("verdict");
        const int mac = int(InstallPlatform::macOS);
        const int portable = int(InstallPlatform::linuxPortable);
        const QByteArray good = fixtures::linuxClientArchive(u"0.3.3"_s);
        QTest::newRow("linux build") << good << portable << Verdict::ok;
        QTest::newRow("cut short") << good.left(good.size() - 30) << portable << Verdict::notAnArchive;
        QTest::newRow("cut in the data") << good.left(good.size() / 2) << portable << Verdict::notAnArchive;
        QTest::newRow("not a zip") << QByteArray("PK\x03\x04 hello", 10) << portable << Verdict::notAnArchive;
        QTest::newRow("no marker") << fixtures::linuxClientArchive(u"0.3.3"_s, false) << portable
                                   << Verdict::noClient;
        QTest::newRow("marker without client")
            << fixtures::zip({{u"v/"_s + fixtures::marker(), "x"}, {u"v/version.txt"_s, "1"}}) << portable
            << Verdict::noClient;
        QTest::newRow("linux build is no mac bundle") << good << mac << Verdict::noClient;
        QTest::newRow("mac bundle") << fixtures::zip(
                                           {{u"Vornalux Studio.app/Contents/MacOS/Vornalux"_s, "x"}})
                                    << mac << Verdict::ok;
        QTest::newRow("mac bundle one level down")
            << fixtures::zip({{u"release/Vornalux.app"_s, {}, ZipEntry::folder}}) << mac << Verdict::ok;
        QTest::newRow("mac bundle too deep")
            << fixtures::zip({{u"a/b/Vornalux.app/Contents/Info.plist"_s, "x"}}) << mac << Verdict::noClient;
        QTest::newRow("climbs out") << fixtures::zip({{u"v/../../evil"_s, "x"}}) << portable
                                    << Verdict::escapes;
        QTest::newRow("absolute path")
            << fixtures::zip({{u"/etc/evil"_s, "x"}}) << portable << Verdict::escapes;
        QTest::newRow("backslash path")
            << fixtures::zip({{u"v\\..\\evil"_s, "x"}}) << portable << Verdict::escapes;
        QTest::newRow("link to an absolute path")
            << fixtures::zip({{u"v/lib/x"_s, "/etc/passwd", ZipEntry::symlink}}) << portable
            << Verdict::escapes;
        QTest::newRow("link climbing out")
            << fixtures::zip({{u"v/lib/x"_s, "../../../home", ZipEntry::symlink}}) << portable
            << Verdict::escapes;
    }
    void archives() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, platform);
        QFETCH(Verdict, verdict);
        QCOMPARE(UpdateArchive::inspectZip(bytes, InstallPlatform(platform)), verdict);
    }

    void verifyComparesTheDigestFirstAndWithoutCase() {
        QTemporaryDir dir;
        const QByteArray bytes = fixtures::linuxClientArchive(u"0.3.3"_s);
        const QString path = dir.filePath(u"update.zip"_s);
        QVERIFY(fixtures::writeFile(path, bytes));
        const QString digest = fixtures::sha256(bytes);
        QCOMPARE(UpdateArchive::verify(path, digest.toUpper(), InstallPlatform::linuxPortable), Verdict::ok);
        QCOMPARE(UpdateArchive::verify(path, QString(64, u'0'), InstallPlatform::linuxPortable),
                 Verdict::digestMismatch);
        QCOMPARE(
            UpdateArchive::verify(dir.filePath(u"missing.zip"_s), digest, InstallPlatform::linuxPortable),
            Verdict::unreadable);
    }

    // The Linux installer itself, run by the shell: the client is already gone (a process id nobody has).
    void linuxInstallerSwapsAndStartsTheNewClient_data() {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<bool>("installs");
        QTest::newRow("new build") << fixtures::linuxClientArchive(u"0.3.3"_s) << true;
        QTest::newRow("archive without install folder")
            << fixtures::linuxClientArchive(u"0.3.3"_s, false) << false;
        QTest::newRow("not an archive") << QByteArray("not a zip at all") << false;
    }
    void linuxInstallerSwapsAndStartsTheNewClient() {
        if (!QFileInfo(u"/usr/bin/unzip"_s).isExecutable())
            QSKIP("unzip is not installed");
        QFETCH(QByteArray, archive);
        QFETCH(bool, installs);
        QTemporaryDir dir;
        const QString root = dir.filePath(u"apps"_s);
        const QString target = root + u"/Vornalux Studio"_s; // a space, so quoting is exercised
        const QString tmp = dir.filePath(u"tmp"_s);
        QDir().mkpath(tmp);
        QVERIFY(fixtures::makeInstallFolder(target, u"0.3.2"_s));
        const QString archivePath = dir.filePath(u"update $(touch pwned).zip"_s);
        QVERIFY(fixtures::writeFile(archivePath, archive));
        const QString started = dir.filePath(u"started.txt"_s);

        QProcess gone;
        gone.start(u"/bin/true"_s);
        QVERIFY(gone.waitForStarted());
        const qint64 pid = gone.processId();
        QVERIFY(gone.waitForFinished());
        int exitCode = -1;
        const QString errors = runScript(archivePath, target, pid, tmp, started, &exitCode);

        QCOMPARE(exitCode == 0, installs);
        const QStringList backups = QDir(root).entryList({u"Vornalux Studio.backup-*"_s}, QDir::Dirs);
        if (installs) {
            QCOMPARE(fixtures::readFile(target + u"/version.txt"_s), QByteArray("0.3.3"));
            QVERIFY(QFileInfo(target + u"/lib/libcore.so.1"_s).isSymLink());
            QCOMPARE(backups.size(), 1);
            QVERIFY(QRegularExpression(u"^Vornalux Studio\\.backup-\\d{14}$"_s)
                        .match(backups.first())
                        .hasMatch());
            QCOMPARE(fixtures::readFile(root + u"/"_s + backups.first() + u"/version.txt"_s),
                     QByteArray("0.3.2"));
        } else {
            QCOMPARE(fixtures::readFile(target + u"/version.txt"_s), QByteArray("0.3.2"));
            QVERIFY2(backups.isEmpty(), qPrintable(backups.join(u", "_s)));
        }
        // Whichever client is installed now was started: the new one, or the old one again.
        QTRY_COMPARE(fixtures::readFile(started), installs ? QByteArray("0.3.3") : QByteArray("0.3.2"));
        QVERIFY2(QDir(tmp).isEmpty(), qPrintable(errors));
        QVERIFY(!QFileInfo::exists(u"pwned"_s));
        QVERIFY(!QFileInfo::exists(dir.filePath(u"pwned"_s)));
    }
};

QTEST_GUILESS_MAIN(UpdateDomainTest)
#include "UpdateDomainTest.moc"
