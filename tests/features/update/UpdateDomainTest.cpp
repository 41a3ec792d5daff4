/*
 * Checks the client's update logic from version comparison and manifest reading through archive
 * inspection to a real run of the Linux install script. Most tests come as a pair: a _data()
 * function fills a table of inputs and expected results, and the function of the same base name
 * runs once per row with QFETCH reading that row's columns by name. The manifest and zip
 * inspection tests work on bytes built in memory, while the verify, unpacked tree and installer
 * tests write real files under a QTemporaryDir that goes away with the test. The installer test
 * hands its paths to runScript(), and the fake client reports back through the file named in an
 * environment variable.
 */
#include "UpdateFixtures.h"
#include "UpdateSigningFixtures.h"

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

    QString runScript(const QString& newFolder, const QString& target, qint64 pid, const QString& download,
                      const QString& started, int* exitCode) {
        // Blocks for up to 30 seconds while /bin/sh runs the arguments built for the portable
        // Linux platform, then hands back the exit code through the pointer and the script's error
        // output as the return value, so that a failing check can print it.
        QProcess sh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The fake client writes its version to the path held in this variable. It is set on the
        // shell and inherited by whatever the script starts; building on the system environment
        // keeps PATH, which the scripts need to find cat and dirname.
        env.insert(u"VORNALUX_TEST_STARTED"_s, started);
        sh.setProcessEnvironment(env);
        sh.start(u"/bin/sh"_s, UpdateInstall::installerArguments(InstallPlatform::linuxPortable, newFolder,
                                                                 target, pid, download));
        sh.waitForFinished(30000);
        *exitCode = sh.exitCode();
        return QString::fromLocal8Bit(sh.readAllStandardError());
    }

private Q_SLOTS:
    void versions_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        // Holds only the sign of the expected result, because the size of the difference depends
        // on the part that differs.
        QTest::addColumn<int>("sign");
        QTest::newRow("two-digit part is newer") << u"0.3.10"_s << u"0.3.2"_s << 1;
        QTest::newRow("lower-case v is dropped") << u"v0.4.0"_s << u"0.3.2"_s << 1;
        QTest::newRow("build suffix ignored") << u"0.3.2+5"_s << u"0.3.2"_s << 0;
        // A build with a pre-release suffix compares equal to the release with the same numbers,
        // so neither counts as newer than the other.
        QTest::newRow("pre-release suffix ignored") << u"0.3.2-beta"_s << u"0.3.2"_s << 0;
        QTest::newRow("missing part is zero") << u"0.3"_s << u"0.3.0"_s << 0;
        // Only the lower-case v is stripped. Here the first part stays "V0", which is no number
        // and counts as 0; the second part then decides, 4 against 3, giving a positive sign.
        QTest::newRow("capital V reads as 0, 4") << u"V0.4"_s << u"0.3.2"_s << 1;
        QTest::newRow("older") << u"0.3.1"_s << u"0.3.2"_s << -1;
        QTest::newRow("spaces trimmed") << u"  0.3.2 "_s << u"0.3.2"_s << 0;
        QTest::newRow("text part counts as 0") << u"0.x.9"_s << u"0.0.9"_s << 0;
        QTest::newRow("empty against zero") << QString() << u"0"_s << 0;
        // The part does not fit in 32 bits while the result is kept in an int, so a plain
        // narrowing could turn the sign around.
        QTest::newRow("huge part keeps its sign") << u"99999999999999"_s << u"1"_s << 1;
    }
    void versions() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const int result = compareVersions(a, b);
        // Reduces the result to -1, 0 or 1: a result of 8 gives 1 - 0 = 1, a result of -2 gives 0
        // - 1 = -1.
        QCOMPARE((result > 0) - (result < 0), sign);
        // Swapping the arguments must flip the sign, so a comparison that favours one side fails
        // even when the first check passes.
        const int reverse = compareVersions(b, a);
        QCOMPARE((reverse > 0) - (reverse < 0), -sign);
    }

    // The value is the difference of the first parts that differ, not just a sign: 10 - 2 = 8 in
    // the third part, and 1 - 3 = -2 in the first, where the later 0 and 9 no longer matter.
    void differenceAtFirstDifferingPart() {
        QCOMPARE(compareVersions(u"0.3.10"_s, u"0.3.2"_s), 8);
        QCOMPARE(compareVersions(u"1.0"_s, u"3.9"_s), -2);
    }

    void manifestReading() {
        // The notes mix strings with a number, a null and an object. The entries that are not
        // strings are dropped and the order of the rest is kept, leaving "a" and "b".
        const QByteArray json = "{\"version\":\"0.3.3\",\"release_notes\":[\"a\",1,null,\"b\",{\"x\":1}],"
                                "\"sha256\":\"abc\",\"download_url\":\"https://h/x.zip\"}";
        const auto update = ClientUpdate::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(update.releaseNotes, (QList<QString>{u"a"_s, u"b"_s}));
        QVERIFY(!update.minimumSupportedVersion);
        QVERIFY(!update.mandatory);
        QVERIFY(!update.isUsable()); // "abc" is no digest
        // A known key holding the wrong type throws, unlike an absent key, which reads as unset.
        // The same strictness applies to release_notes as a whole, though not to the single
        // entries inside it.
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
        // A manifest that passes as it stands, its digest being 64 hex digits long. The rows below
        // change or remove one key at a time, so a failure points at that key.
        const QJsonObject usable{{u"version"_s, u"0.4.0"_s},
                                 {u"download_url"_s, u"https://h/x.zip"_s},
                                 {u"sha256"_s, QString(64, u'a')},
                                 {u"mandatory"_s, true},
                                 {u"release_notes"_s, QJsonArray{u"a"_s}}};
        auto bytes = [](const QJsonObject& object) { return QJsonDocument(object).toJson(); };
        // Works on a copy, because the lambda captures by reference and removing the key from the
        // shared object would spoil the later rows.
        auto without = [&](const QString& key) {
            QJsonObject copy = usable;
            copy.remove(key);
            return bytes(copy);
        };
        // The same wrong type makes ClientUpdate::fromJson() throw in manifestReading(). Through
        // readUpdateManifest() it has to arrive as a problem text instead of an exception.
        QJsonObject textFlag = usable;
        textFlag[u"mandatory"_s] = u"yes"_s;
        const QString incomplete = u"更新信息不完整。"_s;
        QTest::newRow("usable") << bytes(usable) << u"0.4.0"_s << QString();
        // An empty body has a message of its own; a body that is present but cannot be used gets
        // the general "incomplete" one.
        QTest::newRow("nothing") << QByteArray() << QString() << u"更新信息为空。"_s;
        QTest::newRow("not JSON") << QByteArray("<html>") << QString() << incomplete;
        // This is valid JSON, so parsing alone does not reject it: the top level must be an
        // object.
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
        // A reading holds either an update or a problem text, so an empty problem must go together
        // with a present update.
        QCOMPARE(reading.update.has_value(), problem.isEmpty());
        QCOMPARE(reading.problem, problem);
        if (reading.update)
            QCOMPARE(reading.update->version, version);
    }

    void installTarget_data() {
        QTest::addColumn<int>("platform");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<bool>("markerPresent");
        // An empty string means that no install target may be found.
        QTest::addColumn<QString>("target");
        const int mac = int(InstallPlatform::macOS);
        const int portable = int(InstallPlatform::linuxPortable);
        QTest::newRow("mac bundle") << mac << u"/Applications/Vornalux Studio.app/Contents/MacOS/Vornalux"_s
                                    << false << u"/Applications/Vornalux Studio.app"_s;
        QTest::newRow("mac outside a bundle")
            << mac << u"/usr/local/bin/vornalux-studio"_s << false << QString();
        // The target lies two levels above the executable: dropping the file name and bin from the
        // path leaves /home/u/Vornalux.
        QTest::newRow("linux install folder")
            << portable << u"/home/u/Vornalux/bin/vornalux-studio"_s << true << u"/home/u/Vornalux"_s;
        QTest::newRow("linux without marker (system package)")
            << portable << u"/usr/bin/vornalux-studio"_s << false << QString();
        // The marker callback answers true in this row, so the refusal has to come from the path
        // itself: the executable lies in a folder named app, not bin.
        QTest::newRow("linux build tree")
            << portable << u"/work/build/debug/src/app/vornalux-studio"_s << true << QString();
        // Two levels up from the executable is the root of the file system, which is refused even
        // with a marker reported there.
        QTest::newRow("linux at the root") << portable << u"/bin/vornalux-studio"_s << true << QString();
    }
    void installTarget() {
        QFETCH(int, platform);
        QFETCH(QString, executable);
        QFETCH(bool, markerPresent);
        QFETCH(QString, target);
        // Records the path the callback was last asked about, so the test can also check where the
        // marker is looked for.
        QString asked;
        const auto found = UpdateInstall::locateInstallTarget(InstallPlatform(platform), executable,
                                                              [&](const QString& path) {
                                                                  // The callback takes the place of the file system,
                                                                  // so paths such as /usr/bin can be tested without
                                                                  // any file existing there.
                                                                  asked = path;
                                                                  return markerPresent;
                                                              });
        QCOMPARE(found.value_or(QString()), target);
        // Checked only for the Linux rows that find a target, since the other rows need not ask
        // about a marker at all.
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
        // The record that ends the fixture's zip is 22 bytes long, so cutting 30 removes all of it
        // and the last 8 bytes of the directory before it.
        QTest::newRow("cut short") << good.left(good.size() - 30) << portable << Verdict::notAnArchive;
        QTest::newRow("cut in the data") << good.left(good.size() / 2) << portable << Verdict::notAnArchive;
        // The bytes open with the signature of a zip entry header, so a look at the first four
        // bytes alone would accept them. The length of 10 covers the whole text.
        QTest::newRow("not a zip") << QByteArray("PK\x03\x04 hello", 10) << portable << Verdict::notAnArchive;
        QTest::newRow("no marker") << fixtures::linuxClientArchive(u"0.3.3"_s, false) << portable
                                   << Verdict::noClient;
        // Neither half is enough by itself: the row above has the client without its marker, this
        // one the marker without bin and the client in it.
        QTest::newRow("marker without client")
            << fixtures::zip({{u"v/"_s + fixtures::marker(), "x"}, {u"v/version.txt"_s, "1"}}) << portable
            << Verdict::noClient;
        QTest::newRow("linux build is no mac bundle") << good << mac << Verdict::noClient;
        QTest::newRow("mac bundle") << fixtures::zip(
                                           {{u"Vornalux Studio.app/Contents/MacOS/Vornalux"_s, "x"}})
                                    << mac << Verdict::ok;
        // Together with the next row this sets the depth limit: a bundle may lie at the top or
        // inside one folder, while a/b/ puts it two folders down and it no longer counts.
        QTest::newRow("mac bundle one level down")
            << fixtures::zip({{u"release/Vornalux.app"_s, {}, ZipEntry::folder}}) << mac << Verdict::ok;
        QTest::newRow("mac bundle too deep")
            << fixtures::zip({{u"a/b/Vornalux.app/Contents/Info.plist"_s, "x"}}) << mac << Verdict::noClient;
        // Entering v and going up once returns to the top; the second ".." then leaves the unpack
        // folder.
        QTest::newRow("climbs out") << fixtures::zip({{u"v/../../evil"_s, "x"}}) << portable
                                    << Verdict::escapes;
        QTest::newRow("absolute path")
            << fixtures::zip({{u"/etc/evil"_s, "x"}}) << portable << Verdict::escapes;
        // The path reads v\..\evil. Even with backslashes taken as separators it would end inside
        // the unpack folder, yet it must be refused.
        QTest::newRow("backslash path")
            << fixtures::zip({{u"v\\..\\evil"_s, "x"}}) << portable << Verdict::escapes;
        // The Linux folder needs no links: every one is refused, whatever system its entry names.
        auto withLink = fixtures::linuxClientEntries(u"0.3.3"_s);
        // The link points at a neighbour that is in the archive, which shows that a harmless
        // target does not make a link acceptable on Linux.
        withLink.append({u"vornalux-studio-0.3.3/lib/libcore.so"_s, "libcore.so.1", ZipEntry::symlink});
        QTest::newRow("link inside the folder") << fixtures::zip(withLink) << portable << Verdict::link;
        auto dosLink = fixtures::linuxClientEntries(u"0.3.3"_s);
        // The last field makes the entry claim MS-DOS as its origin, while its mode bits still say
        // symlink. Reading the mode for Unix entries only would let this link through.
        dosLink.append({u"vornalux-studio-0.3.3/etc"_s, "/etc", ZipEntry::symlink, false, 0});
        QTest::newRow("link said to be made on MS-DOS")
            << fixtures::zip(dosLink) << portable << Verdict::link;
        QTest::newRow("mac link to an absolute path")
            << fixtures::zip({{u"V.app/Contents/x"_s, "/etc/passwd", ZipEntry::symlink}}) << mac
            << Verdict::escapes;
        // A link's target is stored as the entry's data and is resolved from the folder holding
        // the link. From V.app/Contents, three steps up pass V.app, then the top, then leave the
        // unpack folder.
        QTest::newRow("mac link climbing out")
            << fixtures::zip({{u"V.app/Contents/x"_s, "../../../home", ZipEntry::symlink}}) << mac
            << Verdict::escapes;
        // From V.app/Contents/Frameworks the target leads to V.app/Contents/MacOS. Mac bundles may
        // carry such links, so on this platform the target decides, not the mere presence of a
        // link.
        QTest::newRow("mac link inside the bundle")
            << fixtures::zip({{u"V.app/Contents/MacOS/V"_s, "x"},
                              {u"V.app/Contents/Frameworks/Current"_s, "../MacOS", ZipEntry::symlink}})
            << mac << Verdict::ok;
    }
    void archives() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, platform);
        QFETCH(Verdict, verdict);
        QCOMPARE(UpdateArchive::inspectZip(bytes, InstallPlatform(platform)), verdict);
    }

    void verifyChecksDigestThenSignature() {
        QTemporaryDir dir;
        const QByteArray bytes = fixtures::linuxClientArchive(u"0.3.3"_s);
        const QString path = dir.filePath(u"update.zip"_s);
        QVERIFY(fixtures::writeFile(path, bytes));
        const QString digest = fixtures::sha256(bytes);
        const auto key = fixtures::TestKey::make();
        const auto other = fixtures::TestKey::make();
        const QString signature = key.sign(bytes);
        // Fixes the platform and leaves out the optional size argument, so the calls below differ
        // only in the one input under test.
        const auto verify = [&](const QString& file, const QString& sha, const QString& sig,
                                const QStringList& keys) {
            return UpdateArchive::verify(file, sha, sig, keys, InstallPlatform::linuxPortable);
        };
        qint64 unpacked = 0;
        // The digest is passed in upper case on purpose of the check: letter case must not matter
        // when it is compared.
        QCOMPARE(UpdateArchive::verify(path, digest.toUpper(), signature, {key.publicKey},
                                       InstallPlatform::linuxPortable, &unpacked),
                 Verdict::ok);
        // The size is the sum of the file contents: the client script, 5 bytes for "0.3.3" in
        // version.txt, 4 for "core" in the library, and the marker text. Folder entries add
        // nothing.
        QCOMPARE(unpacked,
                 qint64(fixtures::clientScript().size() + 5 + 4 + fixtures::markerText(u"0.3.3"_s).size()));
        // The signature fits the second key in the list, so a first key that does not match must
        // not end the search.
        QCOMPARE(verify(path, digest, signature, {other.publicKey, key.publicKey}), Verdict::ok); // rotation
        QCOMPARE(verify(path, QString(64, u'0'), signature, {key.publicKey}), Verdict::digestMismatch);
        QCOMPARE(verify(path, digest, QString(), {key.publicKey}), Verdict::signatureMissing);
        // These 12 base64 characters hold 9 bytes, too few for a signature, so the result is
        // "malformed" and not "invalid".
        QCOMPARE(verify(path, digest, u"c2lnbmF0dXJl"_s, {key.publicKey}), Verdict::signatureMalformed);
        QCOMPARE(verify(path, digest, other.sign(bytes), {key.publicKey}), Verdict::signatureInvalid);
        // With no keys configured, even a good signature must fail; an empty list does not switch
        // the check off.
        QCOMPARE(verify(path, digest, signature, {}), Verdict::signatureInvalid);
        QCOMPARE(verify(dir.filePath(u"missing.zip"_s), digest, signature, {key.publicKey}),
                 Verdict::unreadable);
    }

    // The manifest as the client meets it: its detached signature first, then its signing time.
    void signedManifests_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("newestSeen");
        QTest::addColumn<QString>("problem");
        const auto key = fixtures::TestKey::make();
        const auto second = fixtures::TestKey::make();
        const QDateTime at = QDateTime(QDate(2027, 1, 3), QTime(8, 0), Qt::UTC);
        const QJsonObject base{{u"version"_s, u"0.3.3"_s}, {u"download_url"_s, u"https://h/a.zip"_s}};
        const QByteArray good = fixtures::jsonBytes(fixtures::withArchiveSignature(base, key, "zip", at));
        // The signature covers the exact bytes of the body. A row that alters the body signs it
        // again when it means to get past the signature and reach a later check.
        const auto sig = [](const fixtures::TestKey& k, const QByteArray& b) { return k.sign(b).toLatin1(); };
        const QStringList trusted{key.publicKey};
        const QString none;
        QTest::newRow("signed") << good << sig(key, good) << trusted << none << QString();
        QTest::newRow("signed by the second key")
            << good << sig(second, good) << QStringList{key.publicKey, second.publicKey} << none << QString();
        // An entry that cannot be read as a key is passed over, and the keys after it are still
        // tried.
        QTest::newRow("a bad key entry is skipped")
            << good << sig(key, good) << QStringList{u"not a key"_s, key.publicKey} << none << QString();
        QTest::newRow("no signature") << good << QByteArray() << trusted << none << u"更新信息缺少签名。"_s;
        QTest::newRow("signature not base64 of 64 bytes")
            << good << QByteArray("AAAA") << trusted << none << u"更新信息签名格式不正确。"_s;
        QTest::newRow("another key") << good << sig(second, good) << trusted << none
                                     << u"更新信息签名校验未通过。"_s;
        // The body is changed but keeps the signature of the unaltered bytes, and it is still
        // well-formed JSON, so nothing but the signature check can object to it.
        QByteArray altered = good;
        altered.replace("0.3.3", "9.9.9");
        QTest::newRow("changed after signing")
            << altered << sig(key, good) << trusted << none << u"更新信息签名校验未通过。"_s;
        // Built by hand without signed_at, with the other fields filled in and a valid signature,
        // so the signing time is the one thing to complain about.
        const QByteArray undated =
            fixtures::jsonBytes(QJsonObject{{u"version"_s, u"0.3.3"_s},
                                            {u"download_url"_s, u"https://h/a.zip"_s},
                                            {u"sha256"_s, QString(64, u'a')},
                                            {u"archive_signature"_s, key.sign("zip")}});
        QTest::newRow("no signing time")
            << undated << sig(key, undated) << trusted << none << u"更新信息缺少签名时间。"_s;
        // The same clock time with no zone names a different moment on each machine's local time,
        // so it is treated like a missing signing time.
        QJsonObject zoneless = fixtures::withArchiveSignature(base, key, "zip", at);
        zoneless[u"signed_at"_s] = u"2027-01-03T08:00:00"_s;
        const QByteArray local = fixtures::jsonBytes(zoneless);
        QTest::newRow("signing time without a zone")
            << local << sig(key, local) << trusted << none << u"更新信息缺少签名时间。"_s;
        QJsonObject unsignedArchive = fixtures::withArchiveSignature(base, key, "zip", at);
        unsignedArchive.remove(u"archive_signature"_s);
        const QByteArray noArchiveSig = fixtures::jsonBytes(unsignedArchive);
        QTest::newRow("no archive signature")
            << noArchiveSig << sig(key, noArchiveSig) << trusted << none << u"更新信息缺少安装包签名。"_s;
        // The manifest was signed at 08:00:00 UTC and the newest seen is one second later, which
        // is enough to refuse it.
        QTest::newRow("older than the newest seen")
            << good << sig(key, good) << trusted << u"2027-01-03T08:00:01Z"_s
            << u"更新信息的签名时间早于已见过的更新信息。"_s;
        // 16:00 at +08:00 is 08:00 UTC, the manifest's own signing time. Times are compared as
        // moments and an equal one is accepted, so fetching the same manifest again still works.
        QTest::newRow("the newest seen again")
            << good << sig(key, good) << trusted << u"2027-01-03T16:00:00+08:00"_s << QString();
        // An empty object also lacks a signing time and an archive signature, yet the message is
        // the general one, so completeness is judged ahead of those two.
        QTest::newRow("signed but unusable")
            << QByteArray("{}") << sig(key, "{}") << trusted << none << u"更新信息不完整。"_s;
    }
    void signedManifests() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, signature);
        QFETCH(QStringList, keys);
        QFETCH(QString, newestSeen);
        QFETCH(QString, problem);
        const auto reading = readSignedManifest(body, signature, keys, readSigningTime(newestSeen));
        QCOMPARE(reading.problem, problem);
        QCOMPARE(reading.update.has_value(), problem.isEmpty());
        if (reading.update)
            QCOMPARE(reading.signedAt, QDateTime(QDate(2027, 1, 3), QTime(8, 0), Qt::UTC));
    }

    void updateAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("update host") << u"https://dl.example.test/a.zip"_s << true;
        // 443 is the default port of https, so naming it does not change the origin.
        QTest::newRow("its port named") << u"https://dl.example.test:443/a.zip"_s << true;
        QTest::newRow("letter case of the host") << u"https://DL.example.test/a.zip"_s << true;
        QTest::newRow("mirror with its port") << u"https://mirror.example.test:8443/a.zip"_s << true;
        // Port 8443 is listed for the mirror alone; a port allowed for one host says nothing about
        // another.
        QTest::newRow("another port of the update host") << u"https://dl.example.test:8443/a.zip"_s << false;
        QTest::newRow("mirror on its default port") << u"https://mirror.example.test/a.zip"_s << false;
        QTest::newRow("http") << u"http://dl.example.test/a.zip"_s << false;
        // The origins do list this host, but under http, so a match on the host name alone is not
        // enough.
        QTest::newRow("unlisted host") << u"https://example.test/a.zip"_s << false;
        // The host is a listed one; the user name in front of it is what rules the address out.
        QTest::newRow("credentials") << u"https://u@dl.example.test/a.zip"_s << false;
        QTest::newRow("relative") << u"/a.zip"_s << false;
    }
    void updateAddresses() {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        const QStringList origins{u"https://dl.example.test"_s, u"https://mirror.example.test:8443"_s,
                                  u"http://example.test"_s};
        // Strict mode makes QUrl treat a malformed address as invalid instead of repairing it
        // before the check.
        QCOMPARE(isAllowedUpdateAddress(QUrl(address, QUrl::StrictMode), origins), allowed);
    }

    // The unpacked archive as it lies on disk. Each row builds a tree under "x/".
    void unpackedTrees_data() {
        QTest::addColumn<int>("platform");
        // The text before the first "=" is the link's path below the root, the rest is its target.
        // An "@" in the target becomes the root folder, which is unknown until the test runs.
        QTest::addColumn<QStringList>("links"); // "path=target"
        QTest::addColumn<QStringList>("extraFiles");
        QTest::addColumn<QString>("expectedVersion");
        QTest::addColumn<Verdict>("verdict");
        const int linux = int(InstallPlatform::linuxPortable);
        const int mac = int(InstallPlatform::macOS);
        const QString v = u"0.3.3"_s;
        QTest::newRow("linux folder") << linux << QStringList() << QStringList() << v << Verdict::ok;
        QTest::newRow("linux marker of another version")
            << linux << QStringList() << QStringList() << u"9.9.9"_s << Verdict::versionMismatch;
        QTest::newRow("linux link to /etc")
            << linux << QStringList{u"x/etc=/etc"_s} << QStringList() << v << Verdict::link;
        // The target resolves to x/bin, inside the install folder, and is still refused, as links
        // are in the zip check for Linux.
        QTest::newRow("linux link inside")
            << linux << QStringList{u"x/lib/core=../bin"_s} << QStringList() << v << Verdict::link;
        QTest::newRow("linux two install folders")
            << linux << QStringList()
            << QStringList{u"y/bin/vornalux-studio"_s, u"y/vornalux-install-folder"_s} << v
            << Verdict::severalClients;
        QTest::newRow("mac bundle") << mac << QStringList{u"x/V.app/Contents/Frameworks/Current=../MacOS"_s}
                                    << QStringList() << v << Verdict::ok;
        // Read as plain text, b/../.. from Contents ends at V.app and looks harmless. On disk b
        // already leads to V.app, so the two steps up go to x and then to the root, outside the
        // bundle.
        QTest::newRow("mac chain of links climbing out")
            << mac << QStringList{u"x/V.app/Contents/b=.."_s, u"x/V.app/Contents/a=b/../.."_s}
            << QStringList() << v << Verdict::linkEscapes;
        // The target exists inside the bundle, but an absolute path would go on naming the unpack
        // folder once the bundle is moved elsewhere.
        QTest::newRow("mac absolute link into the bundle")
            << mac << QStringList{u"x/V.app/Contents/a=@/x/V.app/Contents/MacOS"_s} << QStringList() << v
            << Verdict::linkEscapes;
        QTest::newRow("mac dangling link") << mac << QStringList{u"x/V.app/Contents/a=nowhere"_s}
                                           << QStringList() << v << Verdict::linkEscapes;
        // The second bundle lies at the top and the first one level down in x, so both depths have
        // to be searched before one client is accepted.
        QTest::newRow("mac two bundles")
            << mac << QStringList() << QStringList{u"W.app/Contents/Info.plist"_s} << v
            << Verdict::severalClients;
        QTest::newRow("mac bundle of another version")
            << mac << QStringList() << QStringList() << u"0.3.2"_s << Verdict::versionMismatch;
    }
    void unpackedTrees() {
        QFETCH(int, platform);
        QFETCH(QStringList, links);
        QFETCH(QStringList, extraFiles);
        QFETCH(QString, expectedVersion);
        QFETCH(Verdict, verdict);
        QTemporaryDir dir;
        const QString root = dir.path();
        // The base tree is complete and of version 0.3.3 on either platform. Extra files and links
        // are added on top, so a row describes just its deviation.
        if (InstallPlatform(platform) == InstallPlatform::linuxPortable) {
            QVERIFY(fixtures::makeInstallFolder(root + u"/x"_s, u"0.3.3"_s));
        } else {
            QVERIFY(fixtures::writeFile(root + u"/x/V.app/Contents/MacOS/V"_s, "client", true));
            // The key and its value are split by a line break and spaces, so reading the version
            // has to cope with white space between the two.
            QVERIFY(fixtures::writeFile(root + u"/x/V.app/Contents/Info.plist"_s,
                                        "<plist><dict><key>CFBundleShortVersionString</key>\n"
                                        "  <string>0.3.3</string></dict></plist>"));
        }
        for (const auto& file : extraFiles)
            QVERIFY(fixtures::writeFile(root + u"/"_s + file, "x"));
        for (const auto& link : links) {
            const QString path = root + u"/"_s + link.section(u'=', 0, 0);
            QString target = link.section(u'=', 1);
            target.replace(u"@"_s, root);
            // The link's folder may not exist yet: Contents/Frameworks, for one, is not part of
            // the base tree, and creating the link would fail without it.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QVERIFY(QFile::link(target, path));
        }
        const auto check = UpdateArchive::inspectTree(root, InstallPlatform(platform), expectedVersion);
        QCOMPARE(check.verdict, verdict);
        if (verdict == Verdict::ok)
            QVERIFY(check.client.startsWith(root + u"/x"_s));
    }

    // The Linux installer itself, run by the shell: the client is already gone (a process id nobody has).
    void linuxInstallerSwapsAndStartsTheNewClient_data() {
        QTest::addColumn<QString>("newVersion"); // empty: the new folder has no marker
        QTest::addColumn<bool>("withLink");
        QTest::addColumn<bool>("installs");
        QTest::newRow("new build") << u"0.3.3"_s << false << true;
        QTest::newRow("folder without marker") << QString() << false << false;
        // The link is in place before the script starts, so the script must look for links itself
        // and cannot lean on the result of inspectTree().
        QTest::newRow("a link appeared after the check") << u"0.3.3"_s << true << false;
    }
    void linuxInstallerSwapsAndStartsTheNewClient() {
        QFETCH(QString, newVersion);
        QFETCH(bool, withLink);
        QFETCH(bool, installs);
        QTemporaryDir dir;
        const QString root = dir.filePath(u"apps"_s);
        const QString target = root + u"/Vornalux Studio"_s; // a space, so quoting is exercised
        QVERIFY(fixtures::makeInstallFolder(target, u"0.3.2"_s));
        // The folder name holds a shell command as literal text. If the script let the shell
        // expand it, a file named pwned would appear, which the end of the test looks for.
        const QString download = dir.filePath(u"vornalux-update-$(touch pwned)"_s);
        const QString newFolder = download + u"/unpacked/vornalux-studio"_s;
        // The row without a marker still gets a full 0.3.3 folder first and then loses the marker
        // file, so that file is the only thing missing.
        QVERIFY(fixtures::makeInstallFolder(newFolder, newVersion.isEmpty() ? u"0.3.3"_s : newVersion));
        if (newVersion.isEmpty())
            QVERIFY(QFile::remove(newFolder + u"/vornalux-install-folder"_s));
        if (withLink)
            QVERIFY(QFile::link(u"/etc"_s, newFolder + u"/etc"_s));
        // Does not exist until a client starts. Since readFile() returns nothing for a missing
        // file, the comparison further down can keep polling until the client has written its
        // version.
        const QString started = dir.filePath(u"started.txt"_s);

        // Gets a process id that has just been in use. The id must be read before
        // waitForFinished(), because QProcess reports 0 once the process has ended, and that wait
        // also collects the process so it does not linger under its id.
        QProcess gone;
        gone.start(u"/bin/true"_s);
        QVERIFY(gone.waitForStarted());
        const qint64 pid = gone.processId();
        QVERIFY(gone.waitForFinished());
        int exitCode = -1;
        const QString errors = runScript(newFolder, target, pid, download, started, &exitCode);

        QCOMPARE(exitCode == 0, installs);
        // The backup is expected beside the install folder, under the same name with a suffix. A
        // refused install must leave none behind.
        const QStringList backups = QDir(root).entryList({u"Vornalux Studio.backup-*"_s}, QDir::Dirs);
        if (installs) {
            QCOMPARE(fixtures::readFile(target + u"/version.txt"_s), QByteArray("0.3.3"));
            QCOMPARE(backups.size(), 1);
            QVERIFY(QRegularExpression(u"^Vornalux Studio\\.backup-\\d{14}$"_s)
                        .match(backups.first())
                        .hasMatch());
            // The old client must survive whole in the backup, so its version file still reads
            // 0.3.2 after the swap.
            QCOMPARE(fixtures::readFile(root + u"/"_s + backups.first() + u"/version.txt"_s),
                     QByteArray("0.3.2"));
        } else {
            QCOMPARE(fixtures::readFile(target + u"/version.txt"_s), QByteArray("0.3.2"));
            QVERIFY2(backups.isEmpty(), qPrintable(backups.join(u", "_s)));
        }
        // Whichever client is installed now was started: the new one, or the old one again.
        QTRY_COMPARE(fixtures::readFile(started), installs ? QByteArray("0.3.3") : QByteArray("0.3.2"));
        QVERIFY2(!QFileInfo::exists(download), qPrintable(errors)); // the download folder goes either way
        // Looks in the test's own working directory, which the shell inherits, and then in the
        // temporary folder, the two places where an expanded command could have left its file.
        QVERIFY(!QFileInfo::exists(u"pwned"_s));
        QVERIFY(!QFileInfo::exists(dir.filePath(u"pwned"_s)));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(UpdateDomainTest)
#include "UpdateDomainTest.moc"
