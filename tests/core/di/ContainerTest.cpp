/*
 * Exercises the dependency container with four small providers whose builds are counted. cProvider
 * reads bProvider, which reads aProvider, while dProvider stands alone, so dropping one object
 * shows which others go with it. The counters and the bReadsA switch are shared by the provider
 * factories, and init() resets them before each test. Further tests cover overrides, the start-up
 * providers that need one, and a provider that reads itself.
 */
#include "core/di/Container.h"
#include "core/di/StartupProviders.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Thing {
    // The build number of the object: the first build by a counting factory gives 1, the next 2.
    int generation;
};

// Counts builds per provider so a test can see what was rebuilt.
struct Counters {
    int a = 0, b = 0, c = 0, d = 0;
};
Counters counters;
// Lets a test change what bProvider depends on between two builds.
bool bReadsA = true;

const Provider<Thing> aProvider("aProvider",
                                [](Container&) { return std::make_shared<Thing>(++counters.a); });
const Provider<Thing> bProvider("bProvider", [](Container& c) {
    // The object is not used; the read alone records the dependency on aProvider.
    if (bReadsA)
        c.read(aProvider);
    return std::make_shared<Thing>(++counters.b);
});
const Provider<Thing> cProvider("cProvider", [](Container& c) {
    c.read(bProvider);
    return std::make_shared<Thing>(++counters.c);
});
const Provider<Thing> dProvider("dProvider",
                                [](Container&) { return std::make_shared<Thing>(++counters.d); });

} // namespace

class ContainerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        counters = {};
        bReadsA = true;
    }

    void buildsLazilyOnceAndKeeps() {
        Container c;
        // Creating the container builds nothing; the first read does.
        QCOMPARE(counters.a, 0);
        QVERIFY(!c.hasObject(aProvider));
        auto first = c.read(aProvider);
        auto second = c.read(aProvider);
        QCOMPARE(first.get(), second.get());
        QCOMPARE(counters.a, 1);
    }

    void invalidationDropsEverythingBuiltFromIt() {
        Container c;
        auto oldC = c.read(cProvider);
        auto oldD = c.read(dProvider);
        QCOMPARE(counters.a, 1);

        // Only a is named, but b and c were built from it and must go as well. d has no link to a
        // and keeps its object.
        c.invalidate(aProvider);
        QVERIFY(!c.hasObject(aProvider));
        QVERIFY(!c.hasObject(bProvider));
        QVERIFY(!c.hasObject(cProvider));
        QVERIFY(c.hasObject(dProvider));

        // One read of c rebuilds the whole chain, so each of the three counters moves from 1 to 2.
        auto newC = c.read(cProvider);
        QVERIFY(newC.get() != oldC.get());
        QCOMPARE(counters.a, 2);
        QCOMPARE(counters.b, 2);
        QCOMPARE(counters.c, 2);
        QCOMPARE(c.read(dProvider).get(), oldD.get());
    }

    void rebuiltObjectForgetsDependencyItNoLongerHas() {
        Container c;
        c.read(bProvider);
        c.invalidate(aProvider);
        // From here b is built without reading a, so the link recorded by its first build must be
        // gone after the second.
        bReadsA = false;
        c.read(bProvider);
        QCOMPARE(counters.b, 2);
        // With a stale link this would drop b again, and the check below would find no object.
        c.invalidate(aProvider);
        QVERIFY(c.hasObject(bProvider));
        QCOMPARE(counters.b, 2);
    }

    void overridesReplaceTheFactoryAndDropTheOldObject() {
        Container c;
        auto original = c.read(cProvider);
        c.overrideWithFactory(bProvider, [](Container&) { return std::make_shared<Thing>(100); });
        // Overriding b also removes c, which was built from the old b.
        QVERIFY(!c.hasObject(cProvider));
        QCOMPARE(c.read(bProvider)->generation, 100);
        // Generation 1 was the original c, so 2 proves a rebuild. The factory of c is still its
        // own; only b was replaced.
        QCOMPARE(c.read(cProvider)->generation, 2);

        auto fixed = std::make_shared<Thing>(Thing{42});
        c.overrideWithValue(aProvider, fixed);
        // Invalidation must not bring the original factory back: the next read returns the same
        // fixed object.
        c.invalidate(aProvider);
        QCOMPARE(c.read(aProvider).get(), fixed.get());
    }

    void startupProvidersFailWithoutOverride_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("message");
        QTest::newRow("config") << 0 << u"AppConfig must be overridden at bootstrap."_s;
        QTest::newRow("preferences") << 1 << u"AppPreferences must be overridden at bootstrap."_s;
        QTest::newRow("token storage") << 2 << u"SecureTokenStorage must be overridden at bootstrap."_s;
        QTest::newRow("database") << 3 << u"LocalDatabase must be overridden at bootstrap."_s;
        QTest::newRow("window service") << 4 << u"WindowService must be overridden at bootstrap."_s;
    }

    void startupProvidersFailWithoutOverride() {
        QFETCH(int, which);
        QFETCH(QString, message);
        Container c;
        // Read through a dependent too: the message must reach whoever asked, and nothing half-built stays.
        const Provider<Thing> dependent("dependent", [which](Container& c) {
            switch (which) {
            case 0:
                c.read(appConfigProvider);
                break;
            case 1:
                c.read(appPreferencesProvider);
                break;
            case 2:
                c.read(secureTokenStorageProvider);
                break;
            case 3:
                c.read(localDatabaseProvider);
                break;
            // Row 4, the window service, takes this branch.
            default:
                c.read(windowServiceProvider);
            }
            return std::make_shared<Thing>(0);
        });
        try {
            c.read(dependent);
            QFAIL("reading without an override must fail");
        } catch (const NotOverriddenError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
        // The factory of the dependent threw half way, so no object may be recorded for it.
        QVERIFY(!c.hasObject(dependent));
    }

    void cycleIsReportedNotRecursedForever() {
        // Static storage lets the lambda name loop without capturing it, which it needs in order
        // to read itself.
        static const Provider<Thing> loop("loop", [](Container& c) {
            c.read(loop);
            return std::make_shared<Thing>(0);
        });
        Container c;
        // The inner read of loop meets a build already in progress and must throw instead of
        // recursing until the stack runs out.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, c.read(loop));
    }
};

QTEST_GUILESS_MAIN(ContainerTest)
#include "ContainerTest.moc"
