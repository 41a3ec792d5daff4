/*
 * Checks how an environment name becomes an AppConfig and which fixed values that config carries.
 * Names go through fromEnvironmentName(), the build's own setting through fromEnvironment(), and
 * addresses are taken apart with QUrl without any request being sent.
 */
#include "core/config/AppConfig.h"
#include "core/config/BuildEnvironment.h"

#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

class AppConfigTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void environmentChoice_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<AppEnvironment>("expected");
        QTest::newRow("production") << QStringLiteral("production") << AppEnvironment::production;
        QTest::newRow("testing") << QStringLiteral("testing") << AppEnvironment::testing;
        QTest::newRow("development") << QStringLiteral("development") << AppEnvironment::development;
        // Only the three exact names count. Anything else, including an empty setting or another
        // letter case, gives development, so a misspelt name does not select production.
        QTest::newRow("unknown name") << QStringLiteral("staging") << AppEnvironment::development;
        QTest::newRow("empty") << QString() << AppEnvironment::development;
        QTest::newRow("case differs") << QStringLiteral("Production") << AppEnvironment::development;
        QTest::newRow("text form is not a name")
            << QStringLiteral("AppEnvironment.testing") << AppEnvironment::development;
    }

    void environmentChoice() {
        QFETCH(QString, setting);
        QFETCH(AppEnvironment, expected);
        QCOMPARE(AppConfig::fromEnvironmentName(setting).environment, expected);
    }

    void buildSettingDecides() {
        const auto config = AppConfig::fromEnvironment();
        // Compared with the macro's own mapping and not with a fixed environment, so the test
        // holds for whichever one was built.
        QCOMPARE(config.environment,
                 AppConfig::fromEnvironmentName(QString::fromUtf8(VORNALUX_BUILD_ENVIRONMENT)).environment);
        // The text form puts the type name in front, as in "AppEnvironment.testing", which the
        // table above shows is not accepted as a setting.
        QCOMPARE(appEnvironmentText(config.environment),
                 QStringLiteral("AppEnvironment.") + appEnvironmentName(config.environment));
    }

    void fixedValues() {
        const auto config = AppConfig::fromEnvironmentName(QStringLiteral("production"));
        QCOMPARE(config.appVersion, QStringLiteral("0.3.2"));
        const QUrl api(config.apiBaseUrl);
        QCOMPARE(api.scheme(), QStringLiteral("https"));
        QCOMPARE(api.path(), QStringLiteral("/api"));
        const QUrl manifest(config.updateManifestUrl);
        QCOMPARE(manifest.scheme(), QStringLiteral("https"));
#ifdef Q_OS_MACOS
        QCOMPARE(manifest.path(), QStringLiteral("/downloads/vornalux/updates/macos-arm64.json"));
#else
        QCOMPARE(manifest.path(), QStringLiteral("/downloads/vornalux/updates/linux-x86_64.json"));
#endif
        // Archives come from the host that serves the manifest, and the release key is built in.
        QCOMPARE(config.updateHosts.value(0), u"https://"_s + manifest.host());
        QCOMPARE(config.updatePublicKeys.size(), 1);
    }
};

// Strings and URLs need no windows, so a main with a QCoreApplication is enough.
QTEST_GUILESS_MAIN(AppConfigTest)
#include "AppConfigTest.moc"
