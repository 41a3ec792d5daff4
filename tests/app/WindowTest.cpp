/*
 * Checks how the client window gets its size and how that size survives a restart. The size rules
 * are tested as plain functions over tables of saved sizes and screens; the rest runs a real
 * window whose size comes from a preferences file in a temporary directory. There start() plays
 * one launch: read the saved size, initialise the window, then let the service listen. Later moves
 * and resizes make the service write the size back, and a second start() must find it.
 */
#include "app/window/WindowInitializer.h"
#include "app/window/WindowService.h"
#include "core/storage/AppPreferences.h"

#include <QCoroTask>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

class WindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Each call makes a new object over the same file, so a test reads what was stored and not a
    // value held by the service's own instance. The path depends on m_dir, which init() sets.
    std::shared_ptr<AppPreferences> preferences() const {
        return std::make_shared<AppPreferences>(m_dir->filePath(u"prefs.conf"_s));
    }

    // One run of the client's window: initialised from the saved size and listened to by the service.
    struct Run {
        // Declared before the service so that it is destroyed after it; the service is listening
        // to this window.
        std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
        std::unique_ptr<WindowService> service;
    };
    // The order is that of a launch. The saved size is read first because the window needs it, and
    // the service is attached last, so the first sizing is not taken for a change by the user.
    // waitFor runs an event loop until each task is done.
    std::unique_ptr<Run> start() {
        auto run = std::make_unique<Run>();
        run->service = std::make_unique<WindowService>(preferences());
        const auto saved = QCoro::waitFor(run->service->getSavedSize());
        QCoro::waitFor(WindowInitializer::ensureInitialized(run->window.get(), saved));
        QCoro::waitFor(run->service->initialize(run->window.get()));
        return run;
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and data row. Replacing the pointer removes
    // the previous directory, so each starts with nothing saved.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void initialSize_data() {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::addColumn<std::optional<QSizeF>>("saved");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("nothing saved") << std::optional<QSizeF>() << QSize(1480, 940);
        QTest::newRow("saved size") << std::optional(QSizeF(1600, 1000)) << QSize(1600, 1000);
        QTest::newRow("fractional") << std::optional(QSizeF(1600.4, 1000.6)) << QSize(1600, 1001);
        // A usable size that is too small is raised to the minimum, unlike the unusable ones
        // below, which give way to the default.
        QTest::newRow("below minimum") << std::optional(QSizeF(800, 600)) << QSize(1360, 860);
        QTest::newRow("zero") << std::optional(QSizeF(0, 0)) << QSize(1480, 940);
        // One bad side discards both: the height of 900 would be usable, yet the result is 940
        // high.
        QTest::newRow("negative") << std::optional(QSizeF(-5, 900)) << QSize(1480, 940);
        // Every ordering comparison with NaN is false, so a test for "zero or less" alone would
        // let it through.
        QTest::newRow("not a number") << std::optional(QSizeF(nan, 900)) << QSize(1480, 940);
    }

    void initialSize() {
        QFETCH(std::optional<QSizeF>, saved);
        QFETCH(QSize, expected);
        QCOMPARE(WindowInitializer::initialSize(saved), expected);
    }

    void sizesWithinAScreen_data() {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<std::optional<QSizeF>>("saved");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("initial");
        const std::optional<QSizeF> none;
        QTest::newRow("1080p, nothing saved")
            << QSize(1920, 1040) << none << QSize(1360, 860) << QSize(1480, 940);
        QTest::newRow("1080p, large saved size") << QSize(1920, 1040) << std::optional(QSizeF(2400, 1600))
                                                 << QSize(1360, 860) << QSize(1920, 1040);
        // Each side is limited on its own: the minimum keeps its width of 1360, which fits into
        // 1366, while its height drops from 860 to 728. The default of 1480 x 940 is cut to the
        // full 1366 x 728.
        QTest::newRow("1366 x 768 laptop")
            << QSize(1366, 728) << none << QSize(1360, 728) << QSize(1366, 728);
        QTest::newRow("1080p at 150 %") << QSize(1280, 720) << none << QSize(1280, 720) << QSize(1280, 720);
        // A default QSize is -1 x -1. It has to mean "no limit" and must not be used as a bound.
        QTest::newRow("no screen known") << QSize() << none << QSize(1360, 860) << QSize(1480, 940);
    }

    void sizesWithinAScreen() {
        QFETCH(QSize, available);
        QFETCH(std::optional<QSizeF>, saved);
        QFETCH(QSize, minimum);
        QFETCH(QSize, initial);
        QCOMPARE(WindowInitializer::minimumSizeFor(available), minimum);
        QCOMPARE(WindowInitializer::initialSizeFor(saved, available), initial);
    }

    // Run on a desktop screen and on a 1280 × 720 one: the whole window, frame included, lies on the screen
    // and the minimum is the usual one wherever the screen holds it.
    void windowFitsTheScreen() {
        auto run = start();
        QWidget& w = *run->window;
        // The available area leaves out panels and docks, and frameGeometry() includes the title
        // bar and borders that size() omits, so this checks what the user really sees.
        const QRect area = w.screen()->availableGeometry();
        QVERIFY2(area.contains(w.frameGeometry()),
                 qPrintable(u"frame %1x%2 on %3x%4"_s.arg(w.frameGeometry().width())
                                .arg(w.frameGeometry().height())
                                .arg(area.width())
                                .arg(area.height())));
        const QSize minimum = w.minimumSize();
        if (area.width() >= 1360 && area.height() >= 860) {
            QCOMPARE(minimum, QSize(1360, 860));
        } else {
            // With an available area of 1280 x 720, the minimum must be wider than 1240 and higher
            // than 640, which leaves some room for the frame.
            QVERIFY(minimum.width() <= area.width() && minimum.height() <= area.height());
            // Shrunk only as far as the screen (and the window's frame) asks.
            QVERIFY(minimum.width() > area.width() - 40 && minimum.height() > area.height() - 80);
        }
    }

    void firstRunOpensAtDefaultCentredAndRestoresSavedSize() {
        {
            auto run = start();
            QWidget& w = *run->window;
            QVERIFY(w.isVisible());
            QCOMPARE(w.size(), QSize(1480, 940));
            QCOMPARE(w.minimumSize(), QSize(1360, 860));
            QCOMPARE(w.windowTitle(), u"Vornalux Studio"_s);
            QCOMPARE(w.palette().color(QPalette::Window), QColor(0x07, 0x0A, 0x12));
            const QPoint centre = w.screen()->availableGeometry().center();
            // Centres are whole pixels, so an even and an odd length can differ by one.
            QVERIFY(qAbs(w.frameGeometry().center().x() - centre.x()) <= 1);
            QVERIFY(qAbs(w.frameGeometry().center().y() - centre.y()) <= 1);

            // Both sides are under the minimum, so the window must end at exactly 1360 x 860.
            w.resize(1000, 500);
            QTRY_COMPARE(w.size(), QSize(1360, 860));

            // Three quick resizes must lead to one write holding the last size. Processing events
            // in between delivers each step to the service separately, so that the merging is the
            // service's work and not the event queue's.
            QSignalSpy persisted(run->service.get(), &WindowService::sizePersisted);
            w.resize(1500, 950);
            QCoreApplication::processEvents();
            w.resize(1550, 980);
            QCoreApplication::processEvents();
            w.resize(1600, 1000);
            QTRY_COMPARE(persisted.count(), 1);
            // The wait above ends at the first signal; this rules out a second write still to
            // come.
            QVERIFY(!run->service->hasPendingPersist());
            QCOMPARE(persisted.at(0).at(0).toSizeF(), QSizeF(1600, 1000));
        }
        // Read after the first run is gone, so the size must have outlived window and service.
        QCOMPARE(preferences()->getWindowSize(), std::optional(QSizeF(1600, 1000)));

        auto second = start();
        QCOMPARE(second->window->size(), QSize(1600, 1000));
    }

    void moveWritesTheUnchangedSizeAgain() {
        auto run = start();
        QSignalSpy persisted(run->service.get(), &WindowService::sizePersisted);
        // A hand-edited file must not stop the service from writing the real size back.
        preferences()->setWindowSize(1, 1);
        // Only the position changes, while the file says 1 x 1 and the window is still 1480 x 940.
        // A service that skipped sizes it believes unchanged would leave the wrong value in place.
        run->window->move(run->window->pos() + QPoint(40, 30));
        QTRY_COMPARE(persisted.count(), 1);
        QCOMPARE(preferences()->getWindowSize(), std::optional(QSizeF(1480, 940)));
    }

    // The service exists but was never given the window. The resize to 1700 x 1000 is above the
    // minimum and really happens, yet it must leave neither a pending write nor a stored size.
    void eventsBeforeInitializeAreNotPersisted() {
        QWidget window;
        WindowService service(preferences());
        QCoro::waitFor(WindowInitializer::ensureInitialized(&window, std::nullopt));
        window.resize(1700, 1000);
        QTRY_COMPARE(window.size(), QSize(1700, 1000));
        QVERIFY(!service.hasPendingPersist());
        QVERIFY(!preferences()->getWindowSize());
    }
};

QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
