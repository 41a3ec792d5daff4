// One user's whole visit, through the real client stack against the stand-in, then a search of everything
// either side wrote to disk for the secrets that passed between them. The keychain is the one place a
// credential may live; here it is the in-memory key store, so nothing written to disk may hold one. The
// service may keep what a real service keeps: hashes of tokens and sign-in codes, never the values, and the
// list of vouchers it issued.
#include "core/config/AppConfig.h"
#include "core/di/StartupProviders.h"
#include "core/logging/AppLogger.h"
#include "core/network/NetworkProviders.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/FakeKeyStores.h"
#include "core/storage/SecureTokenStorage.h"
#include "features/auth/application/AppSessionController.h"
#include "features/dashboard/data/DashboardRepository.h"
#include "features/studio/data/StudioProviders.h"
#include "features/studio/data/StudioRepository.h"
#include "service/ServiceHarness.h"
#include "support/AwaitTask.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <mutex>

using namespace Qt::StringLiterals;
using vornalux::service::test::HarnessOptions;
using vornalux::service::test::ServiceHarness;

namespace {

struct Secret {
    QString kind;
    QString value;
    // The service's own list of vouchers holds them as issued: its database is not searched for these.
    bool serviceIssued = false;
};

// The stand-in writes its request log to standard error; for the length of the visit that goes to a file.
class StderrToFile {
public:
    explicit StderrToFile(const QString& path) {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (m_saved >= 0 && fd >= 0)
            ::dup2(fd, STDERR_FILENO);
        if (fd >= 0)
            ::close(fd);
    }
    ~StderrToFile() {
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

private:
    int m_saved = -1;
};

// The client's log in a file: what AppLogger would print and every Qt message, one line each.
class ClientLogFile {
public:
    explicit ClientLogFile(const QString& path) {
        s_file.setFileName(path);
        (void)s_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
        m_previousSink = AppLogger::instance().setSink([](AppLogger::Level level, const QString& message) {
            write(AppLogger::levelName(level) + u' ' + message);
        });
        m_previousHandler = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& m) { write(u"QT "_s + m); });
    }
    ~ClientLogFile() {
        qInstallMessageHandler(m_previousHandler);
        AppLogger::instance().setSink(std::move(m_previousSink));
        std::lock_guard lock(s_mutex);
        s_file.close();
    }
    ClientLogFile(const ClientLogFile&) = delete;
    ClientLogFile& operator=(const ClientLogFile&) = delete;

private:
    static void write(const QString& line) {
        std::lock_guard lock(s_mutex);
        s_file.write(line.toUtf8() + '\n');
        s_file.flush();
    }
    static inline QFile s_file;
    static inline std::mutex s_mutex;
    AppLogger::Sink m_previousSink;
    QtMessageHandler m_previousHandler = nullptr;
};

bool isWordByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A short secret (a six-digit code) also occurs by chance inside hex ids or binary data, so it counts only
// where it stands alone; a long token counts anywhere.
bool occursIn(const QByteArray& haystack, const QByteArray& needle) {
    if (needle.isEmpty())
        return false;
    if (needle.size() >= 16)
        return haystack.contains(needle);
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1)) {
        const bool before = at > 0 && isWordByte(haystack.at(at - 1));
        const qsizetype end = at + needle.size();
        const bool after = end < haystack.size() && isWordByte(haystack.at(end));
        if (!before && !after)
            return true;
    }
    return false;
}

// The forms a secret takes when written: as it is, and base64 of it (a record encoded before writing).
// Tokens are URL-safe base64 already, so percent-encoding leaves them as they are.
QList<std::pair<QString, QByteArray>> formsOf(const QString& secret) {
    const QByteArray plain = secret.toUtf8();
    QList<std::pair<QString, QByteArray>> forms{{u"plain"_s, plain},
                                                {u"percent-encoded"_s, QUrl::toPercentEncoding(secret)}};
    if (plain.size() >= 16) {
        forms.append({u"base64"_s, plain.toBase64(QByteArray::OmitTrailingEquals)});
        forms.append(
            {u"base64url"_s, plain.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)});
    }
    return forms;
}

// Every place a secret was found in the clear, as "file: kind (form)"; the secret itself is never named.
QStringList findSecrets(const QStringList& files, const QString& root, const QList<Secret>& secrets) {
    QStringList found;
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            found << path + u": unreadable"_s;
            continue;
        }
        const QByteArray bytes = file.readAll();
        const QString name = path.startsWith(root) ? path.mid(root.size() + 1) : path;
        for (const Secret& secret : secrets) {
            for (const auto& [form, needle] : formsOf(secret.value)) {
                if (occursIn(bytes, needle)) {
                    found << u"%1: %2 (%3)"_s.arg(name, secret.kind, form);
                    break;
                }
            }
        }
    }
    found.removeDuplicates();
    return found;
}

QStringList filesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class SecretsAuditTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nothingWrittenToDiskHoldsASecret() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        const QString clientLog = dir.filePath(u"client.log"_s);
        const QString serviceLog = dir.filePath(u"service.log"_s);
        const QString preferencesFile = dir.filePath(u"preferences.ini"_s);
        const QString dataDir = dir.filePath(u"service-data"_s);

        QList<Secret> secrets;
        auto keep = [&secrets](const QString& kind, const QString& value, bool serviceIssued = false) {
            if (!value.isEmpty() && std::none_of(secrets.begin(), secrets.end(),
                                                 [&](const Secret& s) { return s.value == value; }))
                secrets.append({kind, value, serviceIssued});
        };
        const QString voucher = u"AUDIT7Q2M9K4P8ZX"_s;
        keep(u"redeem code"_s, voucher, true);
        const QString vouchersFile = dir.filePath(u"redeem-codes.csv"_s);
        {
            QFile file(vouchersFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(voucher.toUtf8() + ",50\n");
        }
        auto keys = std::make_shared<MemoryKeyStore>();

        {
            StderrToFile serviceOutput(serviceLog);
            ClientLogFile clientOutput(clientLog);

            HarnessOptions options;
            options.config.renderDelayMs = 0;
            options.fixedSmsCode = false; // a code of this run only, so a match cannot be another run's
            options.dataDir = dataDir;
            options.config.redeemCodesFile = vouchersFile;
            ServiceHarness service(options);

            // The client as the application builds it, in development mode so it logs its traffic too.
            AppConfig config = AppConfig::fromEnvironmentName(u"development"_s);
            config.apiBaseUrl = u"http://127.0.0.1:%1/api/"_s.arg(service.port());
            auto preferences = std::make_shared<AppPreferences>(preferencesFile);
            auto storage = std::make_shared<SecureTokenStorage>(keys, preferences);
            Container container;
            container.overrideWithValue(appConfigProvider, std::make_shared<AppConfig>(config));
            container.overrideWithValue(appPreferencesProvider, preferences);
            container.overrideWithValue(secureTokenStorageProvider, storage);
            AppSessionController controller(container, preferences,
                                            container.read(sessionInvalidationNotifierProvider), u"0.3.2"_s);
            awaitTask(controller.initialize());
            QCOMPARE(controller.state(), SessionState::accountRequired);
            controller.setPrivacyPolicyAccepted(true);

            // Signing in by phone with the code the "SMS" brought.
            const QString phone = u"13800138000"_s;
            QVERIFY(awaitTask(controller.sendPhoneCode(phone)));
            QCOMPARE(service.sentCodes().size(), 1);
            const QString code = service.sentCodes().constLast().second;
            keep(u"SMS code"_s, code);
            QVERIFY(awaitTask(controller.verifyPhoneCode(phone, code)));
            QCOMPARE(controller.state(), SessionState::signedIn);

            const auto account = awaitTask(storage->readAccountSession());
            QVERIFY(account.has_value());
            keep(u"access token"_s, account->accessToken);
            keep(u"refresh token"_s, account->refreshToken);
            const auto device = awaitTask(storage->readSession());
            QVERIFY(device.has_value());
            const QString firstLicense = device->licenseToken;
            keep(u"license token"_s, firstLicense);
            QCOMPARE(secrets.size(), 5);

            // The home page and the catalogue.
            (void)awaitTask(container.read(dashboardRepositoryProvider)->fetchSummary());
            auto studio = container.read(studioRepositoryProvider);
            CreateProjectInput product;
            product.name = u"山野冷萃咖啡"_s;
            product.productName = product.name;
            product.category = u"食品饮料 / 茶咖饮品"_s;
            product.sellingPoints = u"冷水速溶、醇厚回甘"_s;
            const StudioProject created = awaitTask(studio->createProject(product));
            QVERIFY(!awaitTask(studio->listProjects()).isEmpty());

            // One paid action: a copy plan, charged to the balance.
            awaitTask(controller.refreshQuotaState());
            const qint64 before = controller.quotaOverview().remaining;
            GenerateCopyInput copy;
            copy.productId = created.id;
            copy.platform = u"taobao"_s;
            copy.idempotencyKey = u"audit-copy-1"_s;
            copy.keywords = u"办公室咖啡"_s;
            QVERIFY(awaitTask(studio->generateCopy(copy)).content.has_value());
            awaitTask(controller.refreshQuotaState());
            QVERIFY(controller.quotaOverview().remaining < before);

            // The license runs out; the next request is refused once and the client renews it.
            service.clock().advanceSeconds(options.config.licenseTtl.count() + 60);
            QVERIFY(!awaitTask(studio->listProjects()).isEmpty());
            const auto renewed = awaitTask(storage->readSession());
            QVERIFY(renewed.has_value());
            QVERIFY2(renewed->licenseToken != firstLicense, "the license was not renewed");
            keep(u"renewed license token"_s, renewed->licenseToken);
            awaitTask(controller.refreshQuotaState());

            // A voucher typed into the balance dialog.
            QCOMPARE(awaitTask(controller.redeemCode(voucher)).creditedServiceCredits, 50);

            // The next start: the stored account session is renewed with its refresh token, and a new
            // device session is opened with it.
            auto restartedStorage = std::make_shared<SecureTokenStorage>(keys, preferences);
            Container restartedContainer;
            restartedContainer.overrideWithValue(appConfigProvider, std::make_shared<AppConfig>(config));
            restartedContainer.overrideWithValue(appPreferencesProvider, preferences);
            restartedContainer.overrideWithValue(secureTokenStorageProvider, restartedStorage);
            AppSessionController restarted(restartedContainer, preferences,
                                           restartedContainer.read(sessionInvalidationNotifierProvider),
                                           u"0.3.2"_s);
            awaitTask(restarted.initialize());
            QCOMPARE(restarted.state(), SessionState::signedIn);
            const auto renewedAccount = awaitTask(restartedStorage->readAccountSession());
            QVERIFY(renewedAccount.has_value());
            QVERIFY2(renewedAccount->refreshToken != account->refreshToken, "the account was not renewed");
            keep(u"renewed access token"_s, renewedAccount->accessToken);
            keep(u"renewed refresh token"_s, renewedAccount->refreshToken);
            const auto reopened = awaitTask(restartedStorage->readSession());
            QVERIFY(reopened.has_value());
            keep(u"license token of the next start"_s, reopened->licenseToken);
            QVERIFY(!awaitTask(restartedContainer.read(studioRepositoryProvider)->listProjects()).isEmpty());

            awaitTask(restarted.logoutAccount());
            QCOMPARE(restarted.state(), SessionState::accountRequired);
            QVERIFY(!awaitTask(restartedStorage->readAccountSession()).has_value());
            QVERIFY(!awaitTask(restartedStorage->readSession()).has_value());
            service.stop();
        }

        // The search is only worth something if both logs saw the visit.
        const QByteArray serviceText = contentsOf(serviceLog);
        QVERIFY2(serviceText.contains("/api/account/auth/phone/verify"), "the service log was not captured");
        QVERIFY2(serviceText.contains(" 401 "), "the expired license was never refused");
        QVERIFY2(contentsOf(clientLog).contains("HTTP"), "the client log was not captured");
        QVERIFY(QFile::exists(preferencesFile));
        const QStringList serviceFiles = filesUnder(dataDir);
        QVERIFY2(!serviceFiles.isEmpty(), "the service wrote nothing to its data folder");

        QList<Secret> credentials;
        std::copy_if(secrets.begin(), secrets.end(), std::back_inserter(credentials),
                     [](const Secret& s) { return !s.serviceIssued; });
        const QStringList found = findSecrets({clientLog, preferencesFile, serviceLog}, root, secrets) +
                                  findSecrets(serviceFiles, root, credentials);
        QVERIFY2(found.isEmpty(), qPrintable(u"Secrets in the clear:\n"_s + found.join(u'\n')));

        // Signed out, the keychain lets go of the session too.
        QStringList kept;
        for (auto it = keys->entries.cbegin(); it != keys->entries.cend(); ++it) {
            for (const Secret& secret : secrets) {
                if (it.value().contains(secret.value))
                    kept << u"key store entry %1: %2"_s.arg(it.key(), secret.kind);
            }
        }
        QVERIFY2(kept.isEmpty(), qPrintable(kept.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(SecretsAuditTest)
#include "SecretsAuditTest.moc"
