#include "SessionFixtures.h"

#include "core/storage/AppPreferences.h"
#include "core/storage/QtKeychainStore.h"
#include "core/storage/SecureTokenStorage.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

// Talks to the real Secret Service; run it through scripts/with-keyring (a private D-Bus session with an
// unlocked gnome-keyring), never against a developer's own keyring.
class KeychainTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sessionsRoundTripThroughTheKeychainOnly() {
        QTemporaryDir dir;
        const QString iniPath = dir.filePath(u"prefs.conf"_s);
        // A service name of its own per run, so a leftover entry can never make the test pass.
        auto store =
            std::make_shared<QtKeychainStore>(u"VornaluxStudioTest-"_s + QUuid::createUuid().toString());

        QVERIFY(!QCoro::waitFor(store->read(u"missing"_s)));
        QCoro::waitFor(store->remove(u"missing"_s)); // deleting what is not there is no error

        auto prefs = std::make_shared<AppPreferences>(iniPath);
        prefs->setPrivacyPolicyAccepted(true);
        SecureTokenStorage storage(store, prefs);
        QCoro::waitFor(storage.saveSession(sampleDeviceSession()));
        QCoro::waitFor(storage.saveAccountSession(sampleAccountSession()));
        // Writes reach the keychain in the background.
        QVERIFY(QCoro::waitFor(storage.flush()));

        // A fresh storage has no memory copy: what it reads came from the keychain.
        SecureTokenStorage restarted(store, std::make_shared<AppPreferences>(iniPath));
        QCOMPARE(QCoro::waitFor(restarted.readSession()), std::optional(sampleDeviceSession()));
        QCOMPARE(QCoro::waitFor(restarted.readAccountSession()), std::optional(sampleAccountSession()));

        QFile file(iniPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("quenvo_privacy_accepted"));
        for (const char* secret : {"lic-SECRET", "acc-SECRET", "ref-SECRET"})
            QVERIFY2(!text.contains(secret), secret);

        QCoro::waitFor(restarted.clearSession());
        QCoro::waitFor(restarted.clearAccountSession());
        QVERIFY(QCoro::waitFor(restarted.flush()));
        QVERIFY(!QCoro::waitFor(store->read(QString::fromLatin1(SecureTokenStorage::kDeviceSessionKey))));
        QVERIFY(!QCoro::waitFor(SecureTokenStorage(store, prefs).readAccountSession()));
    }
};

QTEST_GUILESS_MAIN(KeychainTest)
#include "KeychainTest.moc"
