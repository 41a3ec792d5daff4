#include "FakeKeyStores.h"
#include "LateKeyStore.h"
#include "SessionFixtures.h"

#include "core/json/JsonReader.h"
#include "core/logging/AppLogger.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/SafeFileSave.h"
#include "core/storage/SecureTokenStorage.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Text that is not a JSON object gives an empty object, so a typo in a literal would look like
// missing keys and not like a parse error.
QJsonObject parse(const QString& json) {
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// Spins an event loop until the task ends, then returns its result or rethrows its exception. A
// task that nothing completes would block here, so a LateKeyStore call must be released, or `late`
// switched off, before it is waited for.
template <class T>
T wait(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

} // namespace

class StorageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_iniPath;

    // Makes a new object over the same file on each call; a test that relies on one object's state
    // must keep the pointer.
    std::shared_ptr<AppPreferences> preferences() { return std::make_shared<AppPreferences>(m_iniPath); }

    // A file that cannot be opened reads as empty, and a search for secrets in it then finds
    // nothing. Tests that want a real file to search set a preference first.
    QByteArray preferencesFile() const {
        QFile file(m_iniPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // What must never reach the plain preferences file, whatever the keychain does.
    void verifyNoSecretsInPreferences() {
        const QByteArray text = preferencesFile();
        // The three token prefixes come from SessionFixtures.h. The two key names are also the
        // beginnings of the legacy "_fallback" keys, so a leftover legacy entry is caught as well.
        for (const char* secret : {"lic-SECRET", "acc-SECRET", "ref-SECRET", "vornalux_license_session",
                                   "quenvo_account_session"}) {
            if (text.contains(secret))
                QFAIL(qPrintable(u"preferences file holds "_s + QLatin1String(secret)));
        }
    }

private Q_SLOTS:
#ifdef Q_OS_UNIX
    // A download is a file like any other program's: readable by others under the usual umask, not 0600.
    void downloadsTakeTheModeTheUmaskGives_data() {
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("mode");
        QTest::newRow("022") << 022 << 0644;
        QTest::newRow("077") << 077 << 0600;
    }

    void downloadsTakeTheModeTheUmaskGives() {
        QFETCH(int, umask);
        QFETCH(int, mode);
        // The client reads the umask once per process: each row stores its file in a child with its own.
        QTemporaryDir dir;
        const mode_t previous = ::umask(mode_t(umask));
        const auto restore = qScopeGuard([previous] { ::umask(previous); });
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"VORNALUX_STORE_INTO"_s, dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {u"storeOneDownload"_s});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(dir.filePath(u"poster.png"_s)).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), mode);
    }

    // Run by the test above in a child process; stores one file where it is told.
    void storeOneDownload() {
        const QString folder = qEnvironmentVariable("VORNALUX_STORE_INTO");
        if (folder.isEmpty())
            QSKIP("run by downloadsTakeTheModeTheUmaskGives");
        const auto result = SafeFileSave::storeWithoutReplacing(folder, u"poster.png"_s, "\x89PNG bytes");
        QVERIFY(!result.path.isEmpty());
    }
#endif

    // Qt Test calls this before every test function and every data row. Replacing m_dir deletes
    // the previous directory, so nothing on disk carries over.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_iniPath = m_dir->filePath(u"prefs.conf"_s);
    }

    // ---- session records ----

    void storedFormsRoundTrip() {
        // The record goes through compact text and back, not just through a QJsonObject, so a loss
        // in the written form shows too.
        const auto device = sampleDeviceSession();
        const QByteArray deviceText = QJsonDocument(device.toJson()).toJson(QJsonDocument::Compact);
        QCOMPARE(DeviceSession::fromJson(QJsonDocument::fromJson(deviceText).object()), device);

        const auto account = sampleAccountSession();
        const QByteArray accountText = QJsonDocument(account.toJson()).toJson(QJsonDocument::Compact);
        QCOMPARE(UnifiedAccountSession::fromJson(QJsonDocument::fromJson(accountText).object()), account);
        // A round trip would still pass if writer and reader both changed a key name; this pins
        // the name that stored sessions already use.
        QVERIFY(accountText.contains("\"phone_masked\":\"138****0000\""));
    }

    void missingKeysTakeDefaults() {
        // A missing or unreadable expiry is expected to be no earlier than the time of reading.
        // The second of slack tolerates a time cut to whole seconds.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const auto device = DeviceSession::fromJson(parse(u"{\"license_token\":\"t\"}"_s));
        QCOMPARE(device.publicEngineInfo, PublicEngineInfo{});
        QCOMPARE(device.publicEngineInfo.workflowEngineName, u"Vornalux 自研算法引擎"_s);
        QCOMPARE(device.publicEngineInfo.engineStatus, u"正常"_s);
        QCOMPARE(device.device.status, u"ACTIVE"_s);
        QVERIFY(device.quotaBalances.isEmpty());
        QVERIFY(device.expiresAt >= before);

        // Text that is no date is treated like a missing one, and an account may lack its access
        // token. A device session without license_token fails instead, as the next test shows.
        const auto account = UnifiedAccountSession::fromJson(parse(u"{\"access_expires_at\":\"garbage\"}"_s));
        QCOMPARE(account.account.status, u"active"_s);
        QVERIFY(account.accessToken.isEmpty());
        QVERIFY(account.accessExpiresAt >= before);
    }

    // The first column picks the reader: true for DeviceSession, false for UnifiedAccountSession.
    // The last is the key the error must name, which for nested values is the innermost one, such
    // as "total" and not "quota_balances".
    void wrongTypesFailNamingTheKey_data() {
        QTest::addColumn<bool>("device");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("key");
        QTest::newRow("token missing") << true << u"{}"_s << u"license_token"_s;
        QTest::newRow("token null") << true << u"{\"license_token\":null}"_s << u"license_token"_s;
        QTest::newRow("token number") << true << u"{\"license_token\":5}"_s << u"license_token"_s;
        QTest::newRow("balances object")
            << true << u"{\"license_token\":\"t\",\"quota_balances\":{}}"_s << u"quota_balances"_s;
        QTest::newRow("balance total text")
            << true << u"{\"license_token\":\"t\",\"quota_balances\":[{\"total\":\"3\"}]}"_s << u"total"_s;
        QTest::newRow("balance not whole")
            << true << u"{\"license_token\":\"t\",\"quota_balances\":[{\"used\":1.5}]}"_s << u"used"_s;
        QTest::newRow("engine info list")
            << true << u"{\"license_token\":\"t\",\"public_engine_info\":[]}"_s << u"public_engine_info"_s;
        QTest::newRow("device os number")
            << true << u"{\"license_token\":\"t\",\"device\":{\"os\":1}}"_s << u"os"_s;
        QTest::newRow("access token bool") << false << u"{\"access_token\":true}"_s << u"access_token"_s;
        QTest::newRow("account text") << false << u"{\"account\":\"x\"}"_s << u"account"_s;
        QTest::newRow("expiry number")
            << false << u"{\"refresh_expires_at\":17}"_s << u"refresh_expires_at"_s;
    }

    void wrongTypesFailNamingTheKey() {
        QFETCH(bool, device);
        QFETCH(QString, json);
        QFETCH(QString, key);
        try {
            if (device)
                DeviceSession::fromJson(parse(json));
            else
                UnifiedAccountSession::fromJson(parse(json));
            QFAIL("the reader accepted a value of the wrong type");
        } catch (const JsonReadError& e) {
            QCOMPARE(e.key(), key);
        }
    }

    // Each row gives a token answer and what the merged session must then hold. Where the answer
    // lacks a field, the expected value is the one from sampleAccountSession().
    void copyWithTokens_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("access");
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<bool>("newAccessExpiry");
        QTest::newRow("full answer") << u"{\"access_token\":\"a2\",\"refresh_token\":\"r2\","
                                        "\"access_expires_at\":\"2032-01-01T00:00:00Z\"}"_s
                                     << u"a2"_s << u"r2"_s << true;
        QTest::newRow("access only") << u"{\"access_token\":\"a2\"}"_s << u"a2"_s << u"ref-SECRET-c0ffee"_s
                                     << false;
        QTest::newRow("empty answer") << u"{}"_s << u"acc-SECRET-91b2"_s << u"ref-SECRET-c0ffee"_s << false;
        // Unlike a fresh read, where an unreadable date falls back to the current time, the merge
        // keeps the expiry it already had.
        QTest::newRow("unreadable date keeps old") << u"{\"access_expires_at\":\"soon\"}"_s
                                                   << u"acc-SECRET-91b2"_s << u"ref-SECRET-c0ffee"_s << false;
    }

    void copyWithTokens() {
        QFETCH(QString, answer);
        QFETCH(QString, access);
        QFETCH(QString, refresh);
        QFETCH(bool, newAccessExpiry);
        const auto old = sampleAccountSession();
        const auto next = old.copyWithTokens(parse(answer));
        QCOMPARE(next.accessToken, access);
        QCOMPARE(next.refreshToken, refresh);
        QCOMPARE(next.accessExpiresAt,
                 newAccessExpiry ? QDateTime(QDate(2032, 1, 1), QTime(0, 0), Qt::UTC) : old.accessExpiresAt);
        // No row sends a refresh expiry or account data, so both must be carried over unchanged.
        QCOMPARE(next.refreshExpiresAt, old.refreshExpiresAt);
        QCOMPARE(next.account, old.account);
    }

    // ---- preferences ----

    void preferencesReadAndWrite() {
        auto prefs = preferences();
        QCOMPARE(prefs->isPrivacyPolicyAccepted(), false);
        QVERIFY(!prefs->getWindowSize());
        {
            // The inner scope matters: QSettings writes its pending changes when it is destroyed,
            // before the preferences are opened again.
            QSettings raw(m_iniPath, QSettings::IniFormat);
            raw.setValue(u"vornalux_window_width"_s, 1600.0);
        }
        QVERIFY2(!preferences()->getWindowSize(), "width alone is no size");
        prefs = preferences();
        prefs->setWindowSize(1600.5, 1000);
        prefs->setPrivacyPolicyAccepted(true);
        // The space, the & and the é check that the INI format's escaping gives back the same
        // route.
        prefs->setLastRoute(u"/product-images?productId=p 1&x=é"_s);
        auto reopened = preferences();
        QCOMPARE(reopened->getWindowSize(), std::optional<QSizeF>(QSizeF(1600.5, 1000)));
        QCOMPARE(reopened->isPrivacyPolicyAccepted(), true);
        QCOMPARE(reopened->getLastRoute(), std::optional<QString>(u"/product-images?productId=p 1&x=é"_s));
        QVERIFY(!reopened->getServerBaseUrl());
    }

    void unwritablePreferencesNeitherThrowNorForget() {
        // The parent of the file is a regular file: no directory can be made there, even by root.
        QFile blocker(m_dir->filePath(u"not-a-directory"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AppPreferences prefs(blocker.fileName() + u"/prefs.conf"_s);

        QStringList errors;
        const auto previous = AppLogger::instance().setSink([&](AppLogger::Level level, const QString& text) {
            if (level == AppLogger::Level::error)
                errors.append(text);
        });
        // The logger is shared by the whole process and the sink refers to the local `errors`. The
        // guard is declared after that list, so it is destroyed first and the sink is gone before
        // the list is.
        const auto restoreSink = qScopeGuard([&] { AppLogger::instance().setSink(previous); });

        try {
            prefs.setLastRoute(u"/products"_s);
            prefs.setPrivacyPolicyAccepted(true);
            prefs.setWindowSize(1200, 800);
            prefs.setText(u"workbench_product"_s, u"p1"_s);
            prefs.remove(u"workbench_product"_s);
            prefs.setStoredDeviceId(u"dev-1"_s);
            prefs.clearStoredDeviceSession();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QVERIFY(prefs.isWriteFailing());
        // Seven changes were refused but one error was logged: a lasting failure is reported once,
        // not per call.
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().contains(u"preferences"_s));
        // The message may say that preferences failed, but must not give away the directory.
        QVERIFY(!errors.first().contains(m_dir->path()));

        // Reads answer from memory although nothing reached the disk. That includes the removal:
        // workbench_product was set, then removed, and reads as absent.
        QCOMPARE(prefs.getLastRoute(), std::optional(u"/products"_s));
        QVERIFY(prefs.isPrivacyPolicyAccepted());
        QCOMPARE(prefs.getWindowSize(), std::optional<QSizeF>(QSizeF(1200, 800)));
        QVERIFY(!prefs.getText(u"workbench_product"_s));

        // A refused write inside a slot must leave the event loop running.
        bool delivered = false;
        QTimer::singleShot(0, [&] {
            prefs.setLastRoute(u"/dashboard"_s);
            delivered = true;
        });
        QTRY_VERIFY(delivered);
        // The eighth refused change adds no second error either.
        QCOMPARE(errors.size(), 1);
    }

    // ---- secure token storage ----

    void workingKeychainKeepsSessionsOutOfPreferences() {
        auto store = std::make_shared<MemoryKeyStore>();
        auto prefs = preferences();
        prefs->setPrivacyPolicyAccepted(true); // the file exists and is written
        SecureTokenStorage storage(store, prefs);
        wait(storage.saveSession(sampleDeviceSession()));
        wait(storage.saveAccountSession(sampleAccountSession()));

        // No flush is needed before this: MemoryKeyStore never suspends, so both entries are
        // expected in the map once the saves return.
        SecureTokenStorage restarted(store, preferences());
        QCOMPARE(wait(restarted.readSession()), std::optional(sampleDeviceSession()));
        QCOMPARE(wait(restarted.readAccountSession()), std::optional(sampleAccountSession()));
        QCOMPARE(wait(restarted.readSessionToken()), std::optional(u"lic-SECRET-7f3a9c"_s));
        QVERIFY(store->entries.contains(u"vornalux_license_session"_s));
        QVERIFY(store->entries.contains(u"quenvo_account_session"_s));
        verifyNoSecretsInPreferences();

        wait(restarted.clearSession());
        wait(restarted.clearAccountSession());
        QVERIFY(!wait(restarted.readSession()));
        QVERIFY(!wait(restarted.readAccountSession()));
        // Clearing has to remove the entries, not overwrite them with empty text.
        QVERIFY(store->entries.isEmpty());
    }

    void refusingKeychainKeepsSessionsForTheRunOnly() {
        auto store = std::make_shared<RefusingKeyStore>();
        auto prefs = preferences();
        prefs->setPrivacyPolicyAccepted(true);
        SecureTokenStorage storage(store, prefs);
        wait(storage.saveSession(sampleDeviceSession()));
        wait(storage.saveAccountSession(sampleAccountSession()));
        // At least one attempt for each of the two records; the bound is open because a refused
        // write may be tried again.
        QVERIFY(store->calls >= 2);

        QCOMPARE(wait(storage.readSession()), std::optional(sampleDeviceSession()));
        QCOMPARE(wait(storage.readAccountSession()), std::optional(sampleAccountSession()));
        verifyNoSecretsInPreferences();

        // The same store and file but no memory: with the keychain refusing, the sessions must be
        // gone after a restart and not turn up in preferences.
        SecureTokenStorage restarted(store, preferences());
        QVERIFY(!wait(restarted.readSession()));
        QVERIFY(!wait(restarted.readAccountSession()));

        // The keychain refuses the removals as well, yet the copies in memory must go.
        wait(storage.clearSession());
        wait(storage.clearAccountSession());
        QVERIFY(!wait(storage.readSession()));
        QVERIFY(!wait(storage.readAccountSession()));
    }

    // The desktop's "choose a password for the new keyring" prompt keeps the first keychain call waiting
    // while the user types; signing in must neither wait for it nor forget what it saved.
    void savesNeverWaitForTheKeychain() {
        auto store = std::make_shared<LateKeyStore>();
        SecureTokenStorage storage(store, preferences());

        auto saveAccount = storage.saveAccountSession(sampleAccountSession());
        auto saveDevice = storage.saveSession(sampleDeviceSession());
        // isReady() is checked before any event loop runs; waiting for the task first would hide a
        // save that depends on the keychain.
        QVERIFY(saveAccount.isReady());
        QVERIFY(saveDevice.isReady());
        QCOMPARE(wait(storage.readAccountSession()), std::optional(sampleAccountSession()));
        QCOMPARE(wait(storage.readSessionToken()), std::optional(u"lic-SECRET-7f3a9c"_s));
        // Both reads above were served from memory. The two waiting calls are the writes, one per
        // record.
        QCOMPARE(store->reads, 0);
        QCOMPARE(store->waiting, 2);

        // Two writes of one record in a row reach the keychain in order: the later one is what stays.
        DeviceSession renewed = sampleDeviceSession();
        renewed.licenseToken = u"lic-SECRET-renewed"_s;
        wait(storage.saveSession(renewed));
        QCOMPARE(wait(storage.readSession()), std::optional(renewed));
        // This releases the two original writes. The renewed session is sent only after the older
        // write of the same record has ended, so it misses this signal and needs the second
        // answer() below.
        store->answer();
        QTRY_COMPARE(store->entries.size(), 2);
        QCOMPARE(store->waiting, 1); // the renewed session, after the first write ended
        store->answer();
        QTRY_COMPARE(store->waiting, 0);
        QVERIFY(wait(storage.flush()));
        verifyNoSecretsInPreferences();

        // Without this the reads of the restarted storage would wait for an answer() that never
        // comes, and wait() would not return.
        store->late = false;
        SecureTokenStorage restarted(store, preferences());
        QCOMPARE(wait(restarted.readSession()), std::optional(renewed));
        QCOMPARE(wait(restarted.readAccountSession()), std::optional(sampleAccountSession()));
    }

    // After a refusal there are two ways to a new attempt: a later save of any record, or the
    // keychain's notice that it answers again.
    void refusedWritesAreRetried_data() {
        QTest::addColumn<bool>("byNextWrite");
        QTest::newRow("on the next write") << true;
        QTest::newRow("when the keychain answers again") << false;
    }

    void refusedWritesAreRetried() {
        QFETCH(bool, byNextWrite);
        auto store = std::make_shared<LateKeyStore>();
        store->late = false;
        store->refusing = true;
        SecureTokenStorage storage(store, preferences());
        wait(storage.saveSession(sampleDeviceSession()));
        // The save itself reports no error; flush() is where a write that did not reach the
        // keychain shows, as false.
        QVERIFY(!wait(storage.flush()));
        QCOMPARE(wait(storage.readSession()), std::optional(sampleDeviceSession()));
        QVERIFY(store->entries.isEmpty());
        verifyNoSecretsInPreferences();

        store->refusing = false;
        // The first branch saves the account record, not the device record, so it proves that one
        // write also carries along another that is still pending.
        if (byNextWrite)
            wait(storage.saveAccountSession(sampleAccountSession()));
        else
            store->answeringAgain();
        QVERIFY(wait(storage.flush()));
        // A fresh storage has to ask the keychain, which proves that the retried record arrived
        // there.
        QCOMPARE(wait(SecureTokenStorage(store, preferences()).readSession()),
                 std::optional(sampleDeviceSession()));
        verifyNoSecretsInPreferences();
    }

    void readsAfterTheFirstComeFromMemory() {
        auto store = std::make_shared<LateKeyStore>();
        store->late = false;
        {
            SecureTokenStorage writer(store, preferences());
            wait(writer.saveSession(sampleDeviceSession()));
        }
        SecureTokenStorage storage(store, preferences());
        // Saving the id puts it in memory, so the loop below can read it without a keychain call.
        wait(storage.saveDeviceId(u"dev-1"_s));
        for (int i = 0; i < 3; ++i) { // the copy in memory is handed out, never used up
            QCOMPARE(wait(storage.readSessionToken()), std::optional(u"lic-SECRET-7f3a9c"_s));
            QCOMPARE(wait(storage.readSession()), std::optional(sampleDeviceSession()));
            QCOMPARE(wait(storage.readStoredDeviceId()), std::optional(u"dev-1"_s));
        }
        // Nine reads in the loop cost one keychain call: the first readSessionToken() fetches the
        // record, and readSession() shares it.
        QCOMPARE(store->reads, 1);

        // A read the keychain refused is no answer: the next read asks again.
        SecureTokenStorage locked(store, preferences());
        store->refusing = true;
        QVERIFY(!wait(locked.readSession()));
        store->refusing = false;
        QCOMPARE(wait(locked.readSession()), std::optional(sampleDeviceSession()));
        // LateKeyStore counts a read before it refuses it, so the total is one from the loop, one
        // refused and one that succeeded.
        QCOMPARE(store->reads, 3);

        // A clear is seen at once, also while the keychain has not taken it yet.
        store->late = true;
        // The removal now waits in the keychain and the entry is still there, but the next read
        // must already report nothing.
        wait(storage.clearSession());
        QVERIFY(!wait(storage.readSessionToken()));
        store->answer();
        QTRY_VERIFY(!store->entries.contains(u"vornalux_license_session"_s));
    }

    void legacyKeysAreReadAndClearedWhenNothingElseHolds_data() {
        QTest::addColumn<bool>("refusing");
        QTest::newRow("keychain has no entry") << false;
        QTest::newRow("keychain refuses") << true;
    }

    // Both rows must take the same path: a missing entry and a refused read each lead to the
    // legacy keys in the preferences file.
    void legacyKeysAreReadAndClearedWhenNothingElseHolds() {
        QFETCH(bool, refusing);
        {
            QSettings raw(m_iniPath, QSettings::IniFormat);
            raw.setValue(u"vornalux_license_session_fallback"_s,
                         QString::fromUtf8(QJsonDocument(sampleDeviceSession().toJson()).toJson()));
            raw.setValue(u"quenvo_account_session_fallback"_s,
                         QString::fromUtf8(QJsonDocument(sampleAccountSession().toJson()).toJson()));
        }
        std::shared_ptr<KeyStore> store;
        if (refusing)
            store = std::make_shared<RefusingKeyStore>();
        else
            store = std::make_shared<MemoryKeyStore>();
        SecureTokenStorage storage(store, preferences());
        QCOMPARE(wait(storage.readSession()), std::optional(sampleDeviceSession()));
        QCOMPARE(wait(storage.readAccountSession()), std::optional(sampleAccountSession()));

        // Clearing must delete the legacy keys too, or the next read would find them and bring the
        // session back.
        wait(storage.clearSession());
        wait(storage.clearAccountSession());
        QVERIFY(!wait(storage.readSession()));
        QVERIFY(!wait(storage.readAccountSession()));
        verifyNoSecretsInPreferences();
        QVERIFY(!preferencesFile().contains("_fallback"));
    }

    void unusableStoredTextsReadAsAbsent_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("empty entry") << QString();
        QTest::newRow("not json") << u"{oops"_s;
        QTest::newRow("json array") << u"[1,2]"_s;
        // This is valid JSON, but a string and not an object, so it cannot be a session.
        QTest::newRow("json text") << u"\"lic\""_s;
    }

    void unusableStoredTextsReadAsAbsent() {
        QFETCH(QString, entry);
        // A legacy copy exists, but an entry that exists in the keychain wins over it.
        {
            QSettings raw(m_iniPath, QSettings::IniFormat);
            raw.setValue(u"vornalux_license_session_fallback"_s,
                         QString::fromUtf8(QJsonDocument(sampleDeviceSession().toJson()).toJson()));
        }
        auto store = std::make_shared<MemoryKeyStore>();
        store->entries.insert(u"vornalux_license_session"_s, entry);
        store->entries.insert(u"quenvo_account_session"_s, entry);
        SecureTokenStorage storage(store, preferences());
        // Absent means neither an exception nor the legacy session written above.
        QVERIFY(!wait(storage.readSession()));
        QVERIFY(!wait(storage.readSessionToken()));
        QVERIFY(!wait(storage.readAccountSession()));
    }

    void deviceIdHasATwinInPreferences_data() {
        QTest::addColumn<bool>("refusing");
        QTest::newRow("working keychain") << false;
        QTest::newRow("refusing keychain") << true;
    }

    void deviceIdHasATwinInPreferences() {
        QFETCH(bool, refusing);
        const QString id = u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;
        std::shared_ptr<KeyStore> store;
        if (refusing)
            store = std::make_shared<RefusingKeyStore>();
        else
            store = std::make_shared<MemoryKeyStore>();
        SecureTokenStorage storage(store, preferences());
        QVERIFY(!wait(storage.readStoredDeviceId()));
        wait(storage.saveDeviceId(id));
        // The id is written to preferences whether or not the keychain takes it.
        QCOMPARE(preferences()->getStoredDeviceId(), std::optional(id));
        // In the refusing row this new storage can get the id only from preferences, since the
        // keychain never held it.
        QCOMPARE(wait(SecureTokenStorage(store, preferences()).readStoredDeviceId()), std::optional(id));
    }

    // An empty id counts as no id, so the twin is used. Sessions differ: there an existing but
    // unusable entry blocks the fallback.
    void emptyDeviceIdEntryFallsBackToTwin() {
        auto store = std::make_shared<MemoryKeyStore>();
        store->entries.insert(u"vornalux_device_id"_s, QString());
        auto prefs = preferences();
        prefs->setStoredDeviceId(u"twin"_s);
        QCOMPARE(wait(SecureTokenStorage(store, prefs).readStoredDeviceId()), std::optional(u"twin"_s));
    }
};

QTEST_GUILESS_MAIN(StorageTest)
#include "StorageTest.moc"
