// The job monitor: how a job card reads, the cancel dialog's answers, the error card of a failed poll, and
// against the stand-in a running image job watched through the poll and cancelled from its card without
// a charge.
#include "features/jobs/presentation/pages/JobsPage.h"
#include "core/network/ApiClient.h"
#include "core/network/SessionInvalidationNotifier.h"
#include "features/billing/StandInClient.h"
#include "features/jobs/application/JobsPageState.h"
#include "features/jobs/domain/JobRules.h"
#include "features/jobs/presentation/models/JobList.h"
#include "shared/kit/Poller.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/navigation/Locations.h"
#include "shared/theme/AppTheme.h"
#include "store/Database.h"
#include "support/TestHttpServer.h"

#include <QAccessible>
#include <QApplication>
#include <QCoroSignal>
#include <QCoroTask>
#include <QDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMutex>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using Panel = StatePanelStack::Panel;

namespace {

// Builds a fixture job whose stage text follows the status and whose summary follows the kind.
// Leaving out the times gives a job that never started or never finished, which the card has to
// put into words.
StudioUnifiedJob job(const QString& id, const QString& kind, const QString& status,
                     std::optional<QDateTime> started = std::nullopt,
                     std::optional<QDateTime> finished = std::nullopt) {
    StudioUnifiedJob j;
    j.id = id;
    j.jobKind = kind;
    // The id "j-unnamed" is the one switch for a job without a product name; any other id gets the
    // fixed name. The tests use it to reach the fallback text.
    j.productName = id == u"j-unnamed"_s ? std::nullopt : std::optional<QString>(u"山野冷萃咖啡"_s);
    j.status = status;
    // Every status but PROCESSING gets the queued text, finished ones included, so the stage of a
    // completed or cancelled fixture says nothing worth asserting.
    j.currentStage = status == u"PROCESSING"_s ? u"正在生成第 2 张"_s : u"排队中"_s;
    j.summary = kind == u"PRODUCT_IMAGE"_s ? u"4 张商品图 · 淘宝 · 3:4"_s : u"商品文案 · 小红书"_s;
    j.startedAt = started;
    j.finishedAt = finished;
    return j;
}

// The expected strings in cardTexts_data spell out these two moments, 09:05:00 and 09:06:42, so a
// change here has to be repeated there.
const QDateTime kStart(QDate(2025, 3, 7), QTime(9, 5, 0));
const QDateTime kEnd(QDate(2025, 3, 7), QTime(9, 6, 42));

// Job lists answered from memory: a failure when one is set; the cancel call waits for its gate.
struct FakeJobs {
    // Shared by both calls: listJobs hands out a copy and cancelJob changes the status in place,
    // so a page sees a cancellation only through a later listing.
    QList<StudioUnifiedJob> jobs;
    // Stays in force until it is reset, so every listing fails while it is set, silent polls and
    // refreshes by hand alike.
    std::optional<QString> failure;
    // Looked at only after the gate has opened, so a refused cancel first goes through the same
    // waiting state as a successful one.
    std::optional<QString> cancelFailure;
    // Points the job keeps charged for what it had delivered before the cancel.
    qint64 chargedOnCancel = 0;
    QStringList cancelled;
    int lists = 0;
    // Holds a cancel in flight until the test starts it. A timeout that fires with nobody waiting
    // is lost, so start it after the click that sends the cancel.
    QTimer cancelGate;

    FakeJobs() { cancelGate.setSingleShot(true); }

    // Both lambdas keep a pointer to this object, so it must outlive the page that uses them. The
    // tests declare the fake before the page, which makes the page go first.
    JobCalls calls() {
        return {
            .listJobs = [this]() -> QCoro::Task<QList<StudioUnifiedJob>> {
                // Nothing in this coroutine suspends, so a listing is answered at once; the throw
                // below is stored in the task and comes out where the task is awaited.
                ++lists;
                if (failure)
                    throw std::runtime_error(failure->toStdString());
                co_return QList<StudioUnifiedJob>(jobs);
            },
            .cancelJob = [this](QString id) -> QCoro::Task<qint64> {
                // The cancel pauses here, which gives the tests time to look at the cancelling
                // state. The id is taken by value because the coroutine frame must still own it
                // after the pause.
                co_await qCoro(&cancelGate, &QTimer::timeout);
                if (cancelFailure)
                    throw std::runtime_error(cancelFailure->toStdString());
                // Recorded only past the failure check, so the list holds the cancels that went
                // through and not the refused ones.
                cancelled.append(id);
                for (auto& j : jobs)
                    if (j.id == id)
                        j.status = u"CANCELLED"_s;
                // This number picks the message the tests expect: 0 gives the one saying nothing
                // is charged, 18 the one naming 18 points.
                co_return chargedOnCancel;
            },
        };
    }
};

// Draws a small product-like picture, a dark red rounded shape on a pale ground, so the upload
// gets a real PNG without a binary fixture. The path is returned so that the call can stand
// directly as the upload's argument.
QString writePhoto(const QString& path) {
    QImage image(320, 420, QImage::Format_RGB32);
    image.fill(QColor(0xF4, 0xF4, 0xF2));
    QPainter painter(&image);
    painter.setBrush(Qt::darkRed);
    painter.drawRoundedRect(QRectF(100, 60, 120, 300), 24, 24);
    // Painting is finished before the image is written, rather than when the painter goes out of
    // scope after the save.
    painter.end();
    image.save(path, "PNG");
    return path;
}

} // namespace

// Each test that shows a page builds its own fake or server for it, so no job state passes from
// one test to the next; the theme applied in initTestCase is the common ground.
class JobsPageTest : public QObject {
    Q_OBJECT

    static JobListView* list(QWidget& page) { return page.findChild<JobListView*>(u"jobList"_s); }
    // Looks the stack up by object name, as list() does for the view. The callers use the result
    // without a null check, so renaming either object in the page breaks the tests here.
    static StatePanelStack* panels(QWidget& page) {
        return page.findChild<StatePanelStack*>(u"jobListPanels"_s);
    }
    // Clicks where the delegate places the cancel button of a row, through the same mouse path a
    // user takes. The row must already be laid out, which is why the tests wait for the content
    // panel first.
    static void clickCancel(QWidget& page, int row) {
        auto* view = list(page);
        // Item rectangle and button rectangle are both in viewport coordinates, so the click below
        // has to go to the viewport and not to the view.
        const QRect rect = view->cardDelegate()->cancelRect(view->visualRect(view->model()->index(row, 0)));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    }

private Q_SLOTS:
    void initTestCase() { AppTheme::light().apply(*qApp); }

    // The started and finished flags choose whether kStart and kEnd are put into the job; the
    // later columns are the texts, the cancel permission and the badge that the row must then
    // show.
    void cardTexts_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("finish");
        QTest::addColumn<bool>("cancellable");
        QTest::addColumn<QString>("badge");
        // With neither time set, the finish text says the job has not begun; in the next row the
        // start alone turns it into "进行中".
        QTest::newRow("pending, no times") << u"PRODUCT_IMAGE"_s << u"PENDING"_s << false << false
                                           << u"等待开始"_s << u"尚未开始"_s << true << u"图"_s;
        QTest::newRow("processing") << u"PRODUCT_IMAGE"_s << u"PROCESSING"_s << true << false
                                    << u"2025-03-07 09:05:00"_s << u"进行中"_s << true << u"图"_s;
        QTest::newRow("finished copy")
            << u"COPY"_s << u"COMPLETED"_s << true << true << u"2025-03-07 09:05:00"_s
            << u"2025-03-07 09:06:42"_s << false << u"文"_s;
        // The badge separates PRODUCT_IMAGE from the rest: POSTER and BATCH carry "文" just as COPY
        // does.
        QTest::newRow("failed poster")
            << u"POSTER"_s << u"FAILED"_s << true << true << u"2025-03-07 09:05:00"_s
            << u"2025-03-07 09:06:42"_s << false << u"文"_s;
        // The two times are read independently: a finish without a start still shows its time,
        // while the start keeps the waiting text.
        QTest::newRow("cancelled before it started")
            << u"BATCH"_s << u"CANCELLED"_s << false << true << u"等待开始"_s << u"2025-03-07 09:06:42"_s
            << false << u"文"_s;
    }

    void cardTexts() {
        QFETCH(QString, kind);
        QFETCH(QString, status);
        QFETCH(bool, started);
        QFETCH(bool, finished);
        QFETCH(QString, start);
        QFETCH(QString, finish);
        QFETCH(bool, cancellable);
        QFETCH(QString, badge);
        const auto j = job(u"j"_s, kind, status, started ? std::optional(kStart) : std::nullopt,
                           finished ? std::optional(kEnd) : std::nullopt);
        // The row is worked out by a static function of the model, so the texts can be checked
        // without a page or a view.
        const auto row = JobListModel::rowOf(j, false);
        QCOMPARE(row.start, start);
        QCOMPARE(row.finish, finish);
        QCOMPARE(row.cancellable, cancellable);
        QCOMPARE(row.badge, badge);
    }

    void timesAreUnpaddedYearsAndTwoDigitsElsewhere() {
        // Year 987 stays three digits, while month 1 and day 2 become "01" and "02"; the second
        // case shows that two-digit values pass through unchanged.
        QCOMPARE(JobRules::formatJobTime(QDateTime(QDate(987, 1, 2), QTime(3, 4, 5))),
                 u"987-01-02 03:04:05"_s);
        QCOMPARE(JobRules::formatJobTime(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59))),
                 u"2025-12-31 23:59:59"_s);
        QCOMPARE(JobRules::productNameText(job(u"j-unnamed"_s, u"COPY"_s, u"PENDING"_s)), u"未命名商品"_s);
    }

    void cancelDialogAnswersAndOneJobAtATime() {
        FakeJobs fake;
        fake.jobs = {job(u"a"_s, u"PRODUCT_IMAGE"_s, u"PROCESSING"_s, kStart),
                     job(u"b"_s, u"COPY"_s, u"PENDING"_s)};
        JobsPage page(fake.calls(), {});
        page.resize(1400, 900);
        page.show();
        QTRY_COMPARE(panels(page)->panel(), Panel::content);
        // Attached once the first load is over and before any cancel, so the messages read below
        // come from the cancels.
        QSignalSpy notices(page.state(), &JobsPageState::notice);

        // Dismissed, then "继续生成": nothing is sent either time.
        std::optional<bool> answer;
        int asked = 0;
        // Replaces the real dialog. The answer is captured by reference and read at each call, so
        // one confirmer serves all three outcomes: no value for dismissed, false for keep
        // generating, true for cancel.
        page.state()->setCancelConfirmer([&]() -> QCoro::Task<std::optional<bool>> {
            ++asked;
            co_return answer;
        });
        clickCancel(page, 0);
        answer = false;
        clickCancel(page, 0);
        // The confirmer answers without suspending, so both questions are over when the clicks
        // return and the count can be checked without waiting.
        QCOMPARE(asked, 2);
        QVERIFY(!page.state()->isCancelling(u"a"_s));
        QCOMPARE(fake.cancelled, QStringList());

        // "确认取消": only that card reads "取消中..." and refuses a second request; the other stays
        // cancellable.
        answer = true;
        // The confirmed cancel now sits at the gate, and everything up to the gate's start looks
        // at the page while the request is still running.
        clickCancel(page, 0);
        QVERIFY(page.state()->isCancelling(u"a"_s));
        auto* model = list(page)->model();
        QCOMPARE(model->index(0, 0).data(JobListModel::CancellingRole).toBool(), true);
        QCOMPARE(model->index(1, 0).data(JobListModel::CancellingRole).toBool(), false);
        clickCancel(page, 0);
        // Two unconfirmed clicks and one confirmed make three; the click just above fell on a card
        // already being cancelled and must not raise a fourth question.
        QCOMPARE(asked, 3);
        standin::shot(page, u"jobs"_s, u"jobs-cancelling-wide"_s);
        // A zero timeout fires from the event loop, which the waiting check below runs, so the
        // cancel resumes there and not inside this call.
        fake.cancelGate.start(0);
        QTRY_VERIFY(!page.state()->isCancelling(u"a"_s));
        QCOMPARE(fake.cancelled, QStringList{u"a"_s});
        QCOMPARE(notices.last().first().toString(), u"任务已取消，不会扣除服务额度。"_s);
        // The card follows the reload: finished jobs have no cancel button.
        QCOMPARE(model->index(0, 0).data(JobListModel::CancellableRole).toBool(), false);
        QCOMPARE(model->index(1, 0).data(JobListModel::CancellableRole).toBool(), true);

        // A cancellation the service refuses: its text in the message bar, the job still there and
        // cancellable again.
        fake.cancelFailure = u"任务已结束，无法取消。"_s;
        // Job "b" is still PENDING at row 1, so its button is there to click. The confirmer still
        // answers true.
        clickCancel(page, 1);
        QVERIFY(page.state()->isCancelling(u"b"_s));
        fake.cancelGate.start(0);
        QTRY_VERIFY(!page.state()->isCancelling(u"b"_s));
        QCOMPARE(notices.last().first().toString(), u"任务已结束，无法取消。"_s);
        QCOMPARE(model->index(1, 0).data(JobListModel::CancellableRole).toBool(), true);
        QCOMPARE(model->index(1, 0).data(JobListModel::CancellingRole).toBool(), false);
        // Still only "a": the refusal is thrown before the fake records the id or touches the
        // status.
        QCOMPARE(fake.cancelled, QStringList{u"a"_s});

        // A job that had delivered images before the cancel keeps those charged, and the message says so.
        fake.cancelFailure.reset();
        fake.chargedOnCancel = 18;
        // The refused job can be tried again, which also proves that the earlier failure left no
        // cancelling mark behind.
        clickCancel(page, 1);
        fake.cancelGate.start(0);
        QTRY_VERIFY(!page.state()->isCancelling(u"b"_s));
        QCOMPARE(notices.last().first().toString(),
                 u"任务已取消，已生成的内容扣除 18 点服务额度，其余不会扣除。"_s);
    }

    // A screen reader finds each card's "取消任务" as a button of its card, and pressing it is a click: the
    // dialog asks, and while the cancel runs the button says so and offers nothing.
    void cancelButtonsReachAssistiveTechnology() {
        FakeJobs fake;
        fake.jobs = {job(u"a"_s, u"PRODUCT_IMAGE"_s, u"PROCESSING"_s, kStart),
                     job(u"b"_s, u"COPY"_s, u"SUCCESS"_s, kStart, kEnd)};
        JobsPage page(fake.calls(), {});
        page.resize(1400, 900);
        page.show();
        QTRY_COMPARE(panels(page)->panel(), Panel::content);
        int asked = 0;
        page.state()->setCancelConfirmer([&]() -> QCoro::Task<std::optional<bool>> {
            ++asked;
            co_return true;
        });

        // The tree is walked from the view itself: a list, its cards as list items, and a cancel
        // button beneath a card that can be cancelled.
        QAccessibleInterface* jobs = QAccessible::queryAccessibleInterface(list(page));
        QCOMPARE(jobs->role(), QAccessible::List);
        QCOMPARE(jobs->text(QAccessible::Name), u"生成任务"_s);
        QCOMPARE(jobs->childCount(), 2);
        QAccessibleInterface* running = jobs->child(0);
        QCOMPARE(running->role(), QAccessible::ListItem);
        QCOMPARE(running->text(QAccessible::Name),
                 list(page)->model()->index(0, 0).data(Qt::AccessibleTextRole).toString());
        QCOMPARE(jobs->indexOfChild(running), 0);
        // The finished job has no cancel button, so its card has no child at all, where the
        // running one has exactly one.
        QCOMPARE(jobs->child(1)->childCount(), 0);
        QCOMPARE(running->childCount(), 1);
        QAccessibleInterface* cancel = running->child(0);
        QCOMPARE(cancel->role(), QAccessible::Button);
        QCOMPARE(cancel->text(QAccessible::Name), u"取消任务"_s);
        QCOMPARE(cancel->parent(), running);
        QVERIFY(!cancel->state().disabled);

        // Pressing through the accessibility interface must lead to the same question as a mouse
        // click, hence the count of one right after it.
        cancel->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(asked, 1);
        QVERIFY(page.state()->isCancelling(u"a"_s));
        // The interface obtained before the press is asked again, so name, state and actions must
        // follow the job and not be fixed when the object is made.
        QCOMPARE(cancel->text(QAccessible::Name), u"取消中..."_s);
        QVERIFY(cancel->state().disabled);
        QCOMPARE(cancel->actionInterface()->actionNames(), QStringList());
        fake.cancelGate.start(0);
        QTRY_VERIFY(!page.state()->isCancelling(u"a"_s));
        QCOMPARE(fake.cancelled, QStringList{u"a"_s});
        // The cancelled job lost its button; the interface handed out before says it is gone.
        QVERIFY(!cancel->isValid());
        QCOMPARE(jobs->child(0)->childCount(), 0);
    }

    // Leaving the page while its cancel dialog is open ends the wait (under the leak checker, a wait that
    // never ends shows as a leaked frame) and cancels nothing.
    void pageClosedWhileTheCancelDialogIsOpen() {
        FakeJobs fake;
        fake.jobs = {job(u"a"_s, u"PRODUCT_IMAGE"_s, u"PROCESSING"_s, kStart)};
        // Created on the heap so that the test can destroy it while the dialog is open. No
        // confirmer is set, so the page brings up its own dialog.
        auto* page = new JobsPage(fake.calls(), {});
        page->resize(1200, 800);
        page->show();
        QTRY_COMPARE(panels(*page)->panel(), Panel::content);
        clickCancel(*page, 0);
        QTRY_VERIFY(page->findChild<QDialog*>(u"cancelJobDialog"_s));
        QVERIFY(page->findChild<QDialog*>(u"cancelJobDialog"_s)->isVisible());
        delete page;
        QCoreApplication::processEvents();
        // processEvents does not deliver deferred deletions, so they are flushed explicitly;
        // objects released with deleteLater are then gone before the test ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(fake.cancelled, QStringList());
    }

    // The seller confirms "取消任务" just after the job finished (and was charged): the service refuses, and
    // the page says why and shows the job as it now is, never that it was cancelled free of charge.
    void cancelConfirmedAfterTheJobFinished() {
        TestHttpServer server;
        // Guards the status, which the listing handler reads and the cancel handler writes.
        QMutex lock;
        QString status = u"PROCESSING"_s;
        // The reply is built from the status at the moment of the request, so the first listing
        // after the refused cancel already reports the job as finished.
        const auto listing = [&] {
            QMutexLocker locked(&lock);
            return TestHttpServer::envelope(QJsonArray{QJsonObject{
                {u"id"_s, u"job_1"_s},
                {u"job_kind"_s, u"PRODUCT_IMAGE"_s},
                {u"product_name"_s, u"山野冷萃咖啡"_s},
                {u"status"_s, status},
                {u"current_stage"_s, status == u"SUCCESS"_s ? u"已完成"_s : u"正在生成第 4 张"_s},
                {u"public_engine_name"_s, u"Vornalux Image"_s},
                {u"summary"_s, u"4 张商品图"_s},
            }});
        };
        server.on(u"GET"_s, u"/api/jobs"_s, [&](const TestHttpServer::Request&) { return listing(); });
        // Finishes the job and refuses the cancel under one lock, so the page cannot learn of the
        // end before its cancel is turned down.
        server.on(u"POST"_s, u"/api/jobs/job_1/cancel"_s, [&](const TestHttpServer::Request&) {
            QMutexLocker locked(&lock);
            status = u"SUCCESS"_s;
            return TestHttpServer::failure(409, u"JOB_ALREADY_FINISHED"_s, u"任务已完成，无法取消。"_s);
        });
        QTemporaryDir dir;
        auto preferences = std::make_shared<AppPreferences>(dir.filePath(u"preferences.ini"_s));
        preferences->setText(QString::fromLatin1(AppPreferences::kServerBaseUrl), server.baseUrl());
        auto api = std::make_shared<ApiClient>(
            AppConfig::fromEnvironmentName(u"testing"_s), preferences,
            std::make_shared<SecureTokenStorage>(std::make_shared<MemoryKeyStore>(), preferences),
            std::make_shared<SessionInvalidationNotifier>());
        // With an hour between polls, no poll can bring the new status during the test. The change
        // to SUCCESS asserted below therefore has to come from a reload that follows the refusal.
        JobsPage page(JobCalls::of(std::make_shared<StudioRepository>(api)), {}, std::nullopt, nullptr,
                      std::chrono::hours(1));
        page.resize(1400, 900);
        page.show();
        QTRY_COMPARE(panels(page)->panel(), Panel::content);
        QVERIFY(page.state()->jobs().first().isRunning());
        QSignalSpy notices(page.state(), &JobsPageState::notice);
        page.state()->setCancelConfirmer([]() -> QCoro::Task<std::optional<bool>> { co_return true; });
        clickCancel(page, 0);
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), u"任务已完成，无法取消。"_s);
        QTRY_COMPARE(page.state()->jobs().first().status, u"SUCCESS"_s);
        QVERIFY(!page.state()->isCancelling(u"job_1"_s));
        QCOMPARE(list(page)->model()->index(0, 0).data(JobListModel::CancellableRole).toBool(), false);
        // Checked again after the reload, which must not add a second message to the refusal.
        QCOMPARE(notices.size(), 1);
    }

    void failedPollShowsTheErrorCardUntilOneSucceeds() {
        FakeJobs fake;
        fake.jobs = {job(u"a"_s, u"PRODUCT_IMAGE"_s, u"PROCESSING"_s, kStart)};
        QStringList visited;
        // A 30 ms poll lets each change of the fake's failure reach the page within the waiting
        // time of the checks, with no refresh by hand.
        JobsPage page(
            fake.calls(), [&visited](const QString& location) { visited.append(location); }, std::nullopt,
            nullptr, std::chrono::milliseconds(30));
        page.resize(1400, 900);
        page.show();
        QTRY_COMPARE(panels(page)->panel(), Panel::content);
        QVERIFY(page.poller()->isActive());
        QSignalSpy notices(page.state(), &JobsPageState::notice);

        fake.failure = u"连接服务失败，请检查网络后重试。"_s;
        QTRY_COMPARE(panels(page)->panel(), Panel::error);
        QCOMPARE(page.findChild<QLabel*>(u"errorPanelMessage"_s)->text(), *fake.failure);
        // A silent poll says nothing in the message bar.
        QCOMPARE(notices.size(), 0);
        standin::shot(page, u"jobs"_s, u"jobs-error-wide"_s);
        // Nothing is clicked here: the next successful poll alone must bring the list back.
        fake.failure.reset();
        QTRY_COMPARE(panels(page)->panel(), Panel::content);

        // A visible refresh reports its failure in the message bar too.
        fake.failure = u"服务暂时不可用"_s;
        page.findChild<QPushButton*>(u"refreshJobs"_s)->click();
        // Polls go on failing alongside the clicked refresh, but they are silent, so the count
        // stops at one.
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), u"服务暂时不可用"_s);
        fake.failure.reset();

        page.findChild<QPushButton*>(u"goProductImages"_s)->click();
        page.findChild<QPushButton*>(u"goProductCopy"_s)->click();
        QCOMPARE(visited, (QStringList{u"/product-images"_s, u"/product-copy"_s}));
    }

    void statesAtTwoWidthsWithScreenshots() {
        FakeJobs fake;
        // Left stopped until the end of the test, so a listing waiting on it hangs and the loading
        // panel stays up as long as needed.
        QTimer never;
        JobCalls calls = fake.calls();
        // Read when a listing is requested: the first page is caught by it, while the pages made
        // after it is cleared are answered at once.
        bool hold = true;
        calls.listJobs = [&]() -> QCoro::Task<QList<StudioUnifiedJob>> {
            if (hold)
                co_await qCoro(&never, &QTimer::timeout);
            co_return QList<StudioUnifiedJob>(fake.jobs);
        };
        JobsPage loading(calls, {});
        loading.resize(1400, 700);
        loading.show();
        // Compared directly and without waiting, since the held listing cannot finish and move the
        // page on.
        QCOMPARE(panels(loading)->panel(), Panel::loading);
        standin::shot(loading, u"jobs"_s, u"jobs-loading-wide"_s);

        hold = false;
        JobsPage empty(calls, {});
        empty.resize(900, 700);
        empty.show();
        QTRY_COMPARE(panels(empty)->panel(), Panel::empty);
        QCOMPARE(empty.findChild<QLabel*>(u"emptyPanelMessage"_s)->text(), u"当前还没有任务记录。"_s);
        standin::shot(empty, u"jobs"_s, u"jobs-empty-narrow"_s);

        fake.jobs = {job(u"a"_s, u"PRODUCT_IMAGE"_s, u"PROCESSING"_s, kStart),
                     job(u"b"_s, u"COPY"_s, u"PENDING"_s),
                     job(u"c"_s, u"POSTER"_s, u"COMPLETED"_s, kStart, kEnd),
                     job(u"j-unnamed"_s, u"PRODUCT_IMAGE"_s, u"FAILED"_s, kStart, kEnd)};
        // Picked out from a search result: the card is current once the list shows it.
        JobsPage full(calls, {}, u"c"_s);
        full.show();
        // One page is resized rather than rebuilt, so the narrow picture also shows that the
        // layout adapts to a live change of width.
        for (const int width : {1400, 900}) {
            full.resize(width, 1000);
            QTRY_COMPARE(panels(full)->panel(), Panel::content);
            QCOMPARE(full.findChild<QLabel*>(u"jobCount"_s)->text(), u"4 条任务记录"_s);
            standin::shot(full, u"jobs"_s, width > 1000 ? u"jobs-list-wide"_s : u"jobs-list-narrow"_s);
        }
        // Jobs "a", "b", "c" take rows 0, 1 and 2, so the preselected id "c" must be current at
        // row 2, and still be so after the resize.
        QCOMPARE(list(full)->currentIndex().row(), 2);
        // The held list arrives after all, so no fetch is left waiting when the test ends.
        never.setSingleShot(true);
        never.start(0);
        QTRY_VERIFY(panels(loading)->panel() != Panel::loading);
    }

    void runningJobWatchedAndCancelledAgainstTheStandIn() {
        vornalux::service::test::HarnessOptions options;
        options.config.renderDelayMs = 1500; // four images take long enough to be watched and cancelled
        standin::Client client(options);
        QVERIFY(client.signedIn());
        auto studio = client.studio();
        CreateProjectInput input;
        input.name = u"山野冷萃咖啡"_s;
        input.productName = input.name;
        input.category = u"食品饮料"_s;
        const StudioProject product = awaitTask(studio->createProject(input));
        awaitTask(studio->uploadOriginal(writePhoto(client.dir.filePath(u"front.png"_s)), product.id));
        awaitTask(client.controller->refreshQuotaState());
        // Taken after the upload and before the run starts, so the later difference is the cost of
        // the generation alone.
        const qint64 before = client.controller->quotaOverview().remaining;

        GenerateImagesInput run;
        run.productId = product.id;
        run.platform = u"taobao"_s;
        run.aspectRatio = u"3:4"_s;
        run.generationMode = u"BACKGROUND_FIRST"_s;
        run.outputCount = 4;
        run.outputSpecs = {{u"MAIN_VISUAL"_s, 4}};
        run.idempotencyKey = u"image-jobs-test"_s;
        bool runEnded = false;
        // The repository, the input and the flag are parameters, not captures: the lambda object
        // dies at the end of this statement while its coroutine runs on, and only parameters are
        // copied into the frame.
        auto generating = [](std::shared_ptr<StudioRepository> studio, GenerateImagesInput run,
                             bool* ended) -> QCoro::Task<void> {
            try {
                auto task = studio->generateImages(std::move(run));
                // A cancelled run may end in an exception. It is swallowed so that the flag is set
                // on either outcome and the test can wait for the end.
                co_await std::move(task);
            } catch (...) {
            }
            *ended = true;
        }(studio, run, &runEnded);

        JobsPage page(JobCalls::of(studio), {}, std::nullopt, nullptr, std::chrono::milliseconds(150));
        page.resize(1400, 900);
        page.show();
        // Both conditions are needed: the list is empty until the run has registered its job, and
        // a click makes sense only while that job runs.
        QTRY_VERIFY_WITH_TIMEOUT(!page.state()->jobs().isEmpty() && page.state()->hasRunningJob(), 15000);
        // The poll follows the run without a refresh by hand.
        QSet<QString> stages;
        connect(page.state(), &JobsPageState::changed, this, [&] {
            if (!page.state()->jobs().isEmpty())
                stages.insert(page.state()->jobs().first().currentStage);
        });
        QTRY_VERIFY_WITH_TIMEOUT(stages.size() >= 2, 10000);
        standin::shot(page, u"jobs"_s, u"jobs-running-standin-wide"_s);

        page.state()->setCancelConfirmer([]() -> QCoro::Task<std::optional<bool>> { co_return true; });
        QSignalSpy notices(page.state(), &JobsPageState::notice);
        clickCancel(page, 0);
        QTRY_COMPARE_WITH_TIMEOUT(page.state()->jobs().first().status, u"CANCELLED"_s, 15000);
        // The status can reach the list before the message is sent, so the message is awaited
        // separately before it is read.
        QTRY_VERIFY(!notices.isEmpty());
        const QString told = notices.last().first().toString();
        QVERIFY(!list(page)->model()->index(0, 0).data(JobListModel::CancellableRole).toBool());
        // The quota is compared only once the run itself is over, so that its last bookings cannot
        // fall between the reading and the check.
        QTRY_VERIFY_WITH_TIMEOUT(runEnded, 30000);
        // Images published before the cancel were shown, so they are paid for; the rest is refunded, and the
        // seller is told which it was.
        const QString jobId = page.state()->jobs().first().id;
        auto db = client.service.context().database().acquire();
        auto published = db->prepare("SELECT success_count FROM studio_jobs WHERE id = ?");
        published.bindAll(jobId);
        QVERIFY(published.step());
        // Each published image costs 9 points: with two out before the cancel, 18 are charged and
        // the balance must be the earlier one minus 18.
        const qint64 charged = 9 * published.integer(0);
        awaitTask(client.controller->refreshQuotaState());
        QCOMPARE(client.controller->quotaOverview().remaining, before - charged);
        // How many images get out before the cancel depends on timing, so the expected message is
        // derived from the count in the database and both outcomes pass.
        QCOMPARE(told, charged > 0
                           ? u"任务已取消，已生成的内容扣除 %1 点服务额度，其余不会扣除。"_s.arg(charged)
                           : u"任务已取消，不会扣除服务额度。"_s);
    }

    // The race against the stand-in: the seller opens the cancel dialog while the job runs and confirms
    // after it has finished and been charged. The service refuses; the page says so and shows the job done.
    void cancelConfirmedAfterTheRunEndedAgainstTheStandIn() {
        vornalux::service::test::HarnessOptions options;
        // Shorter than in the previous test, since this run has to finish, yet long enough for the
        // page to catch the job while it is running.
        options.config.renderDelayMs = 300;
        standin::Client client(options);
        QVERIFY(client.signedIn());
        auto studio = client.studio();
        CreateProjectInput input;
        input.name = u"竹纤维毛巾"_s;
        input.productName = input.name;
        input.category = u"家居"_s;
        const StudioProject product = awaitTask(studio->createProject(input));
        awaitTask(studio->uploadOriginal(writePhoto(client.dir.filePath(u"towel.png"_s)), product.id));
        awaitTask(client.controller->refreshQuotaState());
        const qint64 before = client.controller->quotaOverview().remaining;

        GenerateImagesInput run;
        run.productId = product.id;
        run.platform = u"taobao"_s;
        run.aspectRatio = u"3:4"_s;
        run.generationMode = u"BACKGROUND_FIRST"_s;
        run.outputCount = 2;
        run.outputSpecs = {{u"MAIN_VISUAL"_s, 2}};
        run.idempotencyKey = u"image-jobs-race"_s;
        bool runEnded = false;
        auto generating = [](std::shared_ptr<StudioRepository> studio, GenerateImagesInput run,
                             bool* ended) -> QCoro::Task<void> {
            try {
                auto task = studio->generateImages(std::move(run));
                co_await std::move(task);
            } catch (...) {
            }
            *ended = true;
        }(studio, run, &runEnded);

        JobsPage page(JobCalls::of(studio), {}, std::nullopt, nullptr, std::chrono::milliseconds(100));
        page.resize(1400, 900);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(!page.state()->jobs().isEmpty() && page.state()->hasRunningJob(), 15000);
        // The dialog stays open until the run has ended; the poll must not take the card away meanwhile.
        page.poller()->stop();
        // Stands for the open dialog: the confirmer waits on it, and it is started only after the
        // run has ended, which fixes the order of the race.
        QTimer confirmed;
        confirmed.setSingleShot(true);
        page.state()->setCancelConfirmer([&confirmed]() -> QCoro::Task<std::optional<bool>> {
            co_await qCoro(&confirmed, &QTimer::timeout);
            co_return true;
        });
        QSignalSpy notices(page.state(), &JobsPageState::notice);
        // The click gets as far as the confirmer and stays there, so no cancel request goes out
        // while the images are still being made.
        clickCancel(page, 0);
        QTRY_VERIFY_WITH_TIMEOUT(runEnded, 30000);
        confirmed.start(0);
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 15000);
        QCOMPARE(notices.first().first().toString(), u"任务已完成，无法取消。"_s);
        // The poll was stopped earlier, so the finished status can only arrive through the reload
        // that follows the refused cancel.
        QTRY_COMPARE_WITH_TIMEOUT(page.state()->jobs().first().status, u"SUCCESS"_s, 15000);
        QVERIFY(!list(page)->model()->index(0, 0).data(JobListModel::CancellableRole).toBool());
        QCOMPARE(notices.size(), 1);
        // Charged for both images, as the message implies.
        awaitTask(client.controller->refreshQuotaState());
        // Two images at 9 points each make 18; the refused cancel must give none of it back.
        QCOMPARE(client.controller->quotaOverview().remaining, before - 18);
    }
};

// Supplies a main function with a QApplication, which the widgets need. The moc include after it
// is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(JobsPageTest)
#include "JobsPageTest.moc"
