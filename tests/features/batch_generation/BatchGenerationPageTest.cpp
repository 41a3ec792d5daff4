// The batch page over canned studio answers: the estimate and the refusals before a run is sent, the request
// a run carries, the selection following the catalogue, what run cards show, polling only while a run can
// still move, and the page's states on screen.
#include "features/batch_generation/presentation/pages/BatchGenerationPage.h"
#include "core/network/ApiException.h"
#include "features/batch_generation/application/BatchGenerationPageState.h"
#include "features/batch_generation/domain/BatchRules.h"
#include "features/batch_generation/presentation/models/BatchRunListModel.h"
#include "features/batch_generation/presentation/models/ProductPoolModel.h"
#include "features/batch_generation/presentation/widgets/BatchRunListView.h"
#include "features/batch_generation/presentation/widgets/ProductPoolView.h"
#include "shared/kit/Poller.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/MessageBar.h"
#include "shared/widgets/StatusBadge.h"
#include "support/AwaitTask.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using Panel = StatePanelStack::Panel;

namespace {

// The room the page gets in the shell (sidebar and page margins taken off) in a 1400 and a 900 pixel window.
constexpr int kWide = 1400 - 268 - 2 * 24;
// The two widths come to 1400 - 268 - 48 = 1084 and 900 - 268 - 48 = 584 pixels. They stand for
// the side-by-side and the stacked layout, so a change to the shell's margins belongs here too.
constexpr int kNarrow = 900 - 268 - 2 * 24;

// Category and selling points are left unset unless given, because the pool shows different words
// for a missing value.
StudioProject product(const QString& id, const QString& name, std::optional<QString> category = std::nullopt,
                      std::optional<QString> sellingPoints = std::nullopt) {
    StudioProject p;
    p.id = id;
    p.name = name;
    p.productName = name;
    p.category = std::move(category);
    p.sellingPoints = std::move(sellingPoints);
    return p;
}

// The status is the service's raw word, not a label. An error text is optional, and its absence
// makes the chip's tip fall back to the status.
StudioBatchItem item(const QString& name, const QString& status,
                     std::optional<QString> error = std::nullopt) {
    StudioBatchItem i;
    i.productName = name;
    i.status = status;
    i.errorMessage = std::move(error);
    return i;
}

// The counts are derived from the items, so a run cannot contradict its own list; progress is
// passed separately and may be any number. For one SUCCESS and one PENDING item the total is 2,
// with 1 succeeded and 0 failed. A PARTIAL_SUCCESS item adds to neither count.
StudioBatchRun run(const QString& id, const QString& status, int progress, QList<StudioBatchItem> items,
                   const QString& operation = u"COPY"_s) {
    StudioBatchRun r;
    r.id = id;
    r.operation = operation;
    r.status = status;
    r.progress = progress;
    r.totalCount = int(items.size());
    for (const auto& i : items) {
        r.successCount += i.status == u"SUCCESS"_s ? 1 : 0;
        r.failedCount += i.status == u"FAILED"_s ? 1 : 0;
    }
    r.currentStage = status == u"PROCESSING"_s ? u"正在处理第 2/3 个商品"_s : u"已完成"_s;
    // The items are moved last, since the total and the loop above still read them.
    r.items = std::move(items);
    return r;
}

// The studio calls and the balance, answered from memory.
struct FakeStudio {
    // These fields are the service's side of the story: tests change them between loads to play a
    // change made elsewhere. The callbacks handed to the page point back to this object, so it has
    // to be declared before the page or state that uses it.
    QList<StudioProject> catalogue;
    QList<StudioBatchRun> runs;
    // A set text makes both list calls throw with it, so a whole board load fails. Resetting it
    // lets the next load succeed.
    std::optional<QString> listFailure;
    std::optional<QString> cancelFailure;
    qint64 credit = 500;
    // While this is set, loading the products waits for the gate timer, which the fake itself
    // never starts. The page stays in its loading state until the test starts the timer.
    bool holdList = false;
    QTimer listGate;

    // Counts attempts, including held and failed ones. Only the product call adds to it, so one
    // board load counts once although it makes two calls.
    int boardLoads = 0;
    int refreshCalls = 0;
    QList<CreateBatchRunInput> created;
    QStringList cancelled;

    // A repeating timer started with 0 ms would keep firing; single shot makes one start release
    // the gate once.
    FakeStudio() { listGate.setSingleShot(true); }

    QCoro::Task<QList<StudioProject>> listProjects() {
        // The order matters: the attempt is counted first, then held, and the failure is looked up
        // after the wait. A test can thus still decide the outcome while the load is hanging.
        ++boardLoads;
        if (holdList)
            co_await qCoro(&listGate, &QTimer::timeout);
        if (listFailure)
            throw ApiException(*listFailure);
        // Returning through a const view rules out moving the list away, so the fake keeps its
        // catalogue for later loads.
        co_return std::as_const(catalogue);
    }
    QCoro::Task<QList<StudioBatchRun>> listBatchRuns() {
        if (listFailure)
            throw ApiException(*listFailure);
        co_return std::as_const(runs);
    }
    QCoro::Task<StudioBatchRun> createBatchRun(CreateBatchRunInput input) {
        // The input is recorded as it came, before anything is derived from it, so tests can
        // compare the exact request.
        created.append(input);
        // The new items carry the product id as their name, because the request holds nothing but
        // ids.
        QList<StudioBatchItem> items;
        for (const auto& id : input.productIds)
            items.append(item(id, u"PENDING"_s));
        // New runs go to the front, as the board lists the newest first. The id follows the number
        // of requests so far: the first run is r1, the second r2. The return below relies on the
        // new run being first.
        runs.prepend(run(u"r%1"_s.arg(created.size()), u"PENDING"_s, 0, items, input.operation));
        co_return std::as_const(runs.first());
    }
    QCoro::Task<StudioBatchRun> cancelBatchRun(QString runId) {
        // The id is noted before a possible failure, so a refused cancel still shows up as an
        // attempt.
        cancelled.append(runId);
        if (cancelFailure)
            throw ApiException(*cancelFailure);
        // Only the run's own status changes; its items keep theirs. The answer below is a blank
        // run, so the details of the cancelled run have to be read from the list.
        for (auto& r : runs) {
            if (r.id == runId)
                r.status = u"CANCELLED"_s;
        }
        co_return StudioBatchRun{};
    }

    // The callbacks capture the fake by pointer and go through its coroutines, so later changes to
    // its fields take effect in a page that already exists.
    BatchGenerationCalls calls() {
        return {
            .listProjects = [this] { return listProjects(); },
            .listBatchRuns = [this] { return listBatchRuns(); },
            .createBatchRun = [this](CreateBatchRunInput input) { return createBatchRun(std::move(input)); },
            .cancelBatchRun = [this](QString id) { return cancelBatchRun(std::move(id)); },
        };
    }
    // The balance is read at the moment of each call, so assigning to credit shows at once.
    // Refreshing counts the call and leaves the balance alone, which lets tests check that a
    // reload was asked for.
    CreditAccess creditAccess() {
        return {
            .remaining = [this] { return credit; },
            .refresh = [this]() -> QCoro::Task<void> {
                ++refreshCalls;
                co_return;
            },
        };
    }
};

// The three products cover the subtitle's cases: p1 has a category and selling points, p2 has
// neither, and p3 has just a category. Estimates for all three come to 108 points for images and
// 15 for copy.
void stockThreeProducts(FakeStudio& studio) {
    studio.catalogue = {product(u"p1"_s, u"山野冷萃咖啡"_s, u"食品饮料 / 茶咖饮品"_s, u"冷水速溶"_s),
                        product(u"p2"_s, u"云感四件套"_s), product(u"p3"_s, u"折叠露营椅"_s, u"运动户外"_s)};
}

// The environment variable picks where the pictures go, with the temporary directory as fallback.
// The directory is created on each call, which does no harm when it already exists.
QString outputPath(const QString& name) {
    const QString dir =
        qEnvironmentVariable("VORNALUX_TEST_OUTPUT", QDir::tempPath()) + u"/batch_generation"_s;
    QDir().mkpath(dir);
    return dir + u"/"_s + name + u".png"_s;
}

// Handling a resize or a layout can post further events, so the queue is worked through several
// times before the picture is taken. The pictures are for looking at; no check compares them.
// Tests also lean on this to have the layout settled afterwards.
void shot(QWidget& widget, const QString& name) {
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::processEvents();
    widget.grab().save(outputPath(name));
}

// Looks a widget up by type and object name together. A missing one ends the run with its name in
// the output, which is easier to trace than a crash on a null pointer later.
template <class T>
T* find(const QWidget& page, const QString& name) {
    auto* child = page.findChild<T*>(name);
    if (!child)
        qFatal("no widget named %s", qPrintable(name));
    return child;
}

// Counts the cards the run list paints.
class CountingDelegate : public BatchRunDelegate {
public:
    using BatchRunDelegate::BatchRunDelegate;
    // Painting is const in Qt's delegate interface, so the record has to be mutable. A row appears
    // once for every time it is painted, so the list may hold duplicates.
    mutable QList<int> painted;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painted.append(index.row());
        BatchRunDelegate::paint(painter, option, index);
    }
};

} // namespace

// The tests work at three levels: the rules and chips as plain functions, the page state without
// any widget, and the whole page on screen. The last two run on a FakeStudio created in each test,
// so their order does not matter.
class BatchGenerationPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test, so the pages are built with the theme in
    // place. The cast holds because QTEST_MAIN creates a QApplication when widgets are in use.
    void initTestCase() {
        AppTheme::light().apply(*static_cast<QApplication*>(QCoreApplication::instance()));
    }

    // Two statuses count as active, waiting and running. A status the client does not know is
    // shown unchanged and treated as finished, so no cancel button is offered for it.
    void rules_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("active");
        QTest::newRow("queued") << u"PENDING"_s << u"排队中"_s << true;
        QTest::newRow("running") << u"PROCESSING"_s << u"进行中"_s << true;
        QTest::newRow("done") << u"SUCCESS"_s << u"完成"_s << false;
        QTest::newRow("partly") << u"PARTIAL_SUCCESS"_s << u"部分完成"_s << false;
        QTest::newRow("failed") << u"FAILED"_s << u"失败"_s << false;
        QTest::newRow("cancelled") << u"CANCELLED"_s << u"已取消"_s << false;
        QTest::newRow("unknown, as it arrives") << u"PAUSED"_s << u"PAUSED"_s << false;
    }

    void rules() {
        QFETCH(QString, status);
        QFETCH(QString, label);
        QFETCH(bool, active);
        QCOMPARE(BatchRules::shortStatus(status), label);
        QCOMPARE(BatchRules::isActive(status), active);
        // A run card offers cancelling exactly while the run may start items.
        const BatchRunRow row = BatchRunRow::of(run(u"r"_s, status, 50, {item(u"a"_s, status)}), false);
        QCOMPARE(row.cancellable, active);
        // Only a full failure marks the card as failed; a partly successful run does not.
        QCOMPARE(row.failed, status == u"FAILED"_s);
    }

    void estimateAndProgress() {
        // An image run costs 36 points a product and a copy run 5: 3 × 36 = 108 and 3 × 5 = 15.
        QCOMPARE(BatchRules::estimatedCoins(u"IMAGE"_s, 3), 108);
        QCOMPARE(BatchRules::estimatedCoins(u"COPY"_s, 3), 15);
        QCOMPARE(BatchRules::estimatedCoins(u"COPY"_s, 0), 0);
        // Progress is a percentage turned into a share and held between 0 and 1: 40 becomes 0.4,
        // while -20 and 250 end at the limits. A bar drawn from it cannot leave its track.
        QCOMPARE(BatchRules::progressShare(-20), 0.0);
        QCOMPARE(BatchRules::progressShare(40), 0.4);
        QCOMPARE(BatchRules::progressShare(250), 1.0);
    }

    // What a product's chip reads and what hovering it shows; failure texts come from the service and are
    // scrubbed before they are shown.
    void itemChips_data() {
        QTest::addColumn<StudioBatchItem>("source");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mark");
        // An item without a name falls back to the general word for a product, so the chip does
        // not begin with a bare separator.
        QTest::newRow("queued, no name")
            << item(QString(), u"PENDING"_s) << u"商品 · 排队中"_s << int(BatchItemChip::Mark::waiting);
        QTest::newRow("done") << item(u"咖啡"_s, u"SUCCESS"_s) << u"咖啡 · 完成"_s
                              << int(BatchItemChip::Mark::done);
        // Partly done shares the mark of done; only its label tells the two apart.
        QTest::newRow("partly done") << item(u"咖啡"_s, u"PARTIAL_SUCCESS"_s) << u"咖啡 · 部分完成"_s
                                     << int(BatchItemChip::Mark::done);
        QTest::newRow("failed") << item(u"椅子"_s, u"FAILED"_s, u"该商品还没有商品图，请先上传商品图。"_s)
                                << u"椅子 · 失败"_s << int(BatchItemChip::Mark::failed);
    }

    void itemChips() {
        QFETCH(StudioBatchItem, source);
        QFETCH(QString, text);
        QFETCH(int, mark);
        const BatchItemChip chip = BatchItemChip::of(source);
        QCOMPARE(chip.text(), text);
        QCOMPARE(int(chip.mark), mark);
        // A harmless failure text must come through unchanged, and without one the tip repeats the
        // status label.
        QCOMPARE(chip.tip, source.errorMessage.value_or(chip.status));
    }

    void failureTextOfAnItemIsScrubbed() {
        const BatchItemChip chip = BatchItemChip::of(item(
            u"椅子"_s, u"FAILED"_s,
            u"Upstream model gpt-4o-2024-08-06 (openai) returned 500: api_key=sk-proj-vx7Q2mN9cR4tL8wZ1bY6"_s));
        // The tip must not be empty either: blanking the text would remove the secret but leave
        // the user without any explanation. The last argument prints the actual tip when the check
        // fails.
        QVERIFY2(!chip.tip.isEmpty() && !chip.tip.contains(u"sk-proj"_s) && !chip.tip.contains(u"openai"_s),
                 qPrintable(chip.tip));
    }

    void refusalsBeforeAnythingIsSent_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("ticked");
        QTest::addColumn<qint64>("credit");
        QTest::addColumn<QString>("message");
        // The rows sit on both sides of the limit. Three images need 108, so 107 is refused; three
        // copies need 15, so 14 is refused and 15 goes through. Having exactly enough points is
        // enough.
        QTest::newRow("nothing ticked") << u"IMAGE"_s << 0 << qint64(500) << u"请至少选择一个商品。"_s;
        QTest::newRow("images, one point short")
            << u"IMAGE"_s << 3 << qint64(107) << u"服务额度不足：预计需要 108 点，当前剩余 107 点。"_s;
        QTest::newRow("copy, one point short")
            << u"COPY"_s << 3 << qint64(14) << u"服务额度不足：预计需要 15 点，当前剩余 14 点。"_s;
        QTest::newRow("copy, exactly enough") << u"COPY"_s << 3 << qint64(15) << QString();
        QTest::newRow("images, exactly enough") << u"IMAGE"_s << 1 << qint64(36) << QString();
    }

    void refusalsBeforeAnythingIsSent() {
        QFETCH(QString, operation);
        QFETCH(int, ticked);
        QFETCH(qint64, credit);
        QFETCH(QString, message);
        FakeStudio studio;
        stockThreeProducts(studio);
        studio.credit = credit;
        BatchGenerationPageState state(studio.calls(), studio.creditAccess());
        // Loading only starts here and finishes in the event loop, hence the wait for the board
        // before any product is ticked.
        state.load();
        QTRY_VERIFY(state.board().isReady());
        state.setOperation(operation);
        for (int i = 0; i < ticked; ++i)
            state.toggle(studio.catalogue[i].id, true);
        // The spy is created after the set-up, so it holds nothing but what startRun() reports.
        // One notice is expected either way, a refusal or a confirmation.
        QSignalSpy notices(&state, &BatchGenerationPageState::notice);
        awaitTask(state.startRun());
        QCOMPARE(notices.size(), 1);
        if (message.isEmpty()) {
            QCOMPARE(studio.created.size(), 1);
            QCOMPARE(notices.first().first().toString(), u"批量任务已提交，结果会按商品逐项写入。"_s);
        } else {
            QVERIFY(studio.created.isEmpty());
            QCOMPARE(notices.first().first().toString(), message);
        }
        // The flag must be cleared on both paths, or a refused run would leave the page busy.
        QVERIFY(!state.submitting());
    }

    // The hidden style and keywords still go out with an image run; the products in the order they were
    // ticked; the image mix for images only.
    void runRequest() {
        FakeStudio studio;
        stockThreeProducts(studio);
        BatchGenerationPageState state(studio.calls(), studio.creditAccess());
        // A fixed clock makes the idempotency key predictable: it is the word batch, a dash and
        // the clock's value.
        state.setClock([] { return qint64(1765800000000042); });
        state.load();
        QTRY_VERIFY(state.board().isReady());
        state.setOperation(u"COPY"_s);
        // Setting no style after a real one must not erase it; the request below still carries the
        // first choice.
        state.setCopyStyle(u"促销成交"_s);
        state.setCopyStyle(std::nullopt);
        state.setKeywords(u"  双十一  "_s);
        state.setPlatform(u"douyin"_s);
        // Ticked against the catalogue's order on purpose: the request has to list p3 before p1.
        state.toggle(u"p3"_s, true);
        state.toggle(u"p1"_s, true);
        // The copy fields were filled in while copy was chosen, and switching to images must keep
        // them. The second run goes back to copy to show that the image mix is then left out.
        state.setOperation(u"IMAGE"_s);
        awaitTask(state.startRun());
        state.setOperation(u"COPY"_s);
        awaitTask(state.startRun());

        QCOMPARE(studio.created.size(), 2);
        // The reference is taken after both runs were recorded. Taken earlier, it could dangle,
        // because appending may move the list's elements.
        const CreateBatchRunInput& images = studio.created[0];
        QCOMPARE(images.operation, u"IMAGE"_s);
        QCOMPARE(images.productIds, (QStringList{u"p3"_s, u"p1"_s}));
        QCOMPARE(images.platform, u"douyin"_s);
        QCOMPARE(images.copyStyle, u"促销成交"_s);
        QCOMPARE(images.keywords, u"双十一"_s);
        QCOMPARE(images.idempotencyKey, u"batch-1765800000000042"_s);
        // The mix adds up to four pictures a product: one white background, one scene and two
        // selling points. The type with a count of 0 is still part of the request.
        QCOMPARE(images.outputSpecs, (StudioImageTypeCounts{{u"WHITE_BACKGROUND"_s, 1},
                                                            {u"LIFESTYLE_SCENE"_s, 1},
                                                            {u"SELLING_POINT"_s, 2},
                                                            {u"SMART_MATCH"_s, 0}}));
        QVERIFY(studio.created[1].outputSpecs.isEmpty());
        // Starting leaves the selection as it was; the new runs are on the board.
        QCOMPARE(state.selectedIds(), (QStringList{u"p3"_s, u"p1"_s}));
        QCOMPARE(state.runs().size(), 2);
        QVERIFY(state.hasActiveRun());
        // The service sets each run's points aside: the balance is reloaded after each start.
        QCOMPARE(studio.refreshCalls, 2);
    }

    void selectionFollowsTheCatalogue() {
        FakeStudio studio;
        stockThreeProducts(studio);
        BatchGenerationPageState state(studio.calls(), studio.creditAccess());
        state.load();
        QTRY_VERIFY(state.board().isReady());
        state.selectAll();
        QCOMPARE(state.selectedIds(), (QStringList{u"p1"_s, u"p2"_s, u"p3"_s}));
        // Unticking and ticking again moves a product to the end, so the selection is kept in
        // ticking order and not sorted by the catalogue.
        state.toggle(u"p1"_s, false);
        state.toggle(u"p1"_s, true);
        QCOMPARE(state.selectedIds(), (QStringList{u"p2"_s, u"p3"_s, u"p1"_s}));
        // No operation was chosen, so the estimate shows that images are the starting choice: 3 ×
        // 36 = 108.
        QCOMPARE(state.estimatedCoins(), 108);

        // With p2 gone from the catalogue, a reload has to drop it from the selection and keep the
        // others in order. Otherwise the run would name a missing product and the estimate would
        // stay at 108 instead of 2 × 36 = 72.
        studio.catalogue.removeAt(1);
        awaitTask(state.refresh());
        QCOMPARE(state.selectedIds(), (QStringList{u"p3"_s, u"p1"_s}));
        QCOMPARE(state.estimatedCoins(), 72);
        state.selectNone();
        QVERIFY(state.selectedIds().isEmpty());
    }

    // A poll whose board moved one run tells the list about that card alone; the page repaints that card.
    void pollRepaintsTheRunThatMoved() {
        FakeStudio studio;
        stockThreeProducts(studio);
        // Ten runs, two more than the list shows; r2 is the only one still moving, at 30 percent.
        for (int i = 0; i < 10; ++i)
            studio.runs.append(
                run(u"r%1"_s.arg(i), i == 2 ? u"PROCESSING"_s : u"SUCCESS"_s, i == 2 ? 30 : 100,
                    {item(u"山野冷萃咖啡"_s, u"SUCCESS"_s), item(u"云感四件套"_s, u"PENDING"_s)}));
        // With an hour between polls, the timer does not interfere and each reload below is one
        // the test asks for.
        BatchGenerationPage page(studio.calls(), studio.creditAccess(),
                                 {.pollInterval = std::chrono::hours(1)});
        // The page is made very tall so that the cards are in view. A card scrolled out of sight
        // would not be painted, and an unwanted repaint of it would go unnoticed.
        page.resize(kWide, 2400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_VERIFY(page.state().board().isReady());
        auto* model = page.findChild<BatchRunListModel*>(u"batchRunModel"_s);
        QCOMPARE(model->rowCount(), 8); // the newest eight only
        QVERIFY(page.poller().isActive());
        auto* list = find<BatchRunListView>(page, u"batchRunList"_s);
        // A view does not take ownership of its delegate, so the list is made its parent. The
        // replacement also has to be told the width itself before the cards are laid out with it.
        auto* counting = new CountingDelegate(list);
        list->setItemDelegate(counting);
        counting->setWidth(list->viewport()->width());
        shot(page, u"batch-running-wide-whole"_s);

        QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        // The picture above painted every visible card, so the record is emptied to leave just the
        // paints caused by the reload.
        counting->painted.clear();
        // The run's progress and one of its items both change, yet a single notification for row 2
        // is expected.
        studio.runs[2].progress = 60;
        studio.runs[2].items[1].status = u"PROCESSING"_s;
        awaitTask(page.state().refresh());
        QCoreApplication::processEvents();
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 2);
        QCOMPARE(changes.first().at(1).toModelIndex().row(), 2);
        // Painting follows later through the event loop, hence the wait. The rows are compared as
        // a set because the same card may be painted more than once.
        QTRY_VERIFY(!counting->painted.isEmpty());
        QCOMPARE(QSet<int>(counting->painted.begin(), counting->painted.end()), QSet<int>{2});

        // The same board again changes nothing.
        counting->painted.clear();
        awaitTask(page.state().refresh());
        QCoreApplication::processEvents();
        QCOMPARE(changes.size(), 1);
        QVERIFY(counting->painted.isEmpty());

        // No run left to move: the page still polls, so a run started elsewhere shows.
        studio.runs[2].status = u"SUCCESS"_s;
        awaitTask(page.state().refresh());
        QVERIFY(page.poller().isActive());
    }

    // The card's × by the pointer, and by a screen reader: the same cancel either way.
    void cancelFromTheCard_data() {
        QTest::addColumn<bool>("assistive");
        QTest::newRow("click") << false;
        QTest::newRow("accessible press") << true;
    }

    void cancelFromTheCard() {
        QFETCH(bool, assistive);
        FakeStudio studio;
        stockThreeProducts(studio);
        // One item has not started yet, so the run can still be cancelled and its card has the
        // button.
        studio.runs = {run(u"r1"_s, u"PROCESSING"_s, 40,
                           {item(u"山野冷萃咖啡"_s, u"SUCCESS"_s), item(u"云感四件套"_s, u"PENDING"_s)})};
        BatchGenerationPage page(studio.calls(), studio.creditAccess(),
                                 {.pollInterval = std::chrono::hours(1)});
        page.resize(kWide, 1200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_VERIFY(page.state().board().isReady());
        auto* list = find<BatchRunListView>(page, u"batchRunList"_s);
        const QRect card = list->visualRect(list->model()->index(0, 0));
        // The cards and their buttons are painted, not widgets, so a screen reader finds them only
        // if the list describes them itself. The expected tree is the list, then one item a run,
        // then a button while the run can be cancelled.
        QAccessibleInterface* runs = QAccessible::queryAccessibleInterface(list);
        QCOMPARE(runs->role(), QAccessible::List);
        QCOMPARE(runs->text(QAccessible::Name), u"批量任务"_s);
        QCOMPARE(runs->childCount(), 1);
        QAccessibleInterface* runCard = runs->child(0);
        QCOMPARE(runCard->role(), QAccessible::ListItem);
        QVERIFY(!runCard->text(QAccessible::Name).isEmpty());
        QCOMPARE(runCard->childCount(), 1);
        QAccessibleInterface* cancel = runCard->child(0);
        QCOMPARE(cancel->role(), QAccessible::Button);
        QCOMPARE(cancel->text(QAccessible::Name), u"取消未开始项"_s);
        // The delegate works in viewport coordinates and accessibility in screen coordinates, so
        // the position is mapped before comparing. Button and description must agree, or assistive
        // tools would point beside the drawn ×.
        const QRect cancelRect = BatchRunDelegate::cancelRect(card);
        QCOMPARE(cancel->rect(),
                 QRect(list->viewport()->mapToGlobal(cancelRect.topLeft()), cancelRect.size()));
        // Looking up the point in the button's middle has to give the very same interface object
        // as asking for the first child.
        QCOMPARE(runCard->childAt(cancel->rect().center().x(), cancel->rect().center().y()), cancel);
        if (assistive) {
            QCOMPARE(cancel->actionInterface()->actionNames(),
                     QStringList{QAccessibleActionInterface::pressAction()});
            cancel->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        } else {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cancelRect.center());
        }
        // Cancelling runs as a coroutine, so both its call and the reloaded status are waited for.
        QTRY_COMPARE(studio.cancelled, QStringList{u"r1"_s});
        QTRY_COMPARE(page.state().runs().first().status, u"CANCELLED"_s);
        QVERIFY(!list->model()->index(0, 0).data(BatchRunListModel::CancellableRole).toBool());
        // A finished run's card has no button left to offer.
        QCOMPARE(runs->child(0)->childCount(), 0);
        // A finished run offers nothing to Delete.
        list->setFocus();
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(studio.cancelled.size(), 1);
    }

    // Keywords set through the accessibility interface reach the state the run is built from.
    void keywordsSetThroughAccessibilityReachTheState() {
        FakeStudio studio;
        stockThreeProducts(studio);
        BatchGenerationPage page(studio.calls(), studio.creditAccess());
        page.show();
        // The field is found although it is hidden while images are chosen. Setting its value this
        // way involves no key presses, so the state must listen to the text itself changing.
        QAccessible::queryAccessibleInterface(find<QLineEdit>(page, u"batchKeywords"_s))
            ->setText(QAccessible::Value, u"春季上新"_s);
        QCOMPARE(page.state().keywords(), u"春季上新"_s);
    }

    // The board reloads every few seconds for as long as the page is shown, whatever the runs: a failed
    // first load recovers by itself and a run started elsewhere appears, and a poll that brings the same
    // board redraws nothing.
    void pollsForAsLongAsShown() {
        FakeStudio studio;
        // The failure is in place before the page exists, so its very first load meets it.
        studio.listFailure = u"服务暂不可用"_s;
        BatchGenerationPage page(studio.calls(), studio.creditAccess(),
                                 {.pollInterval = std::chrono::milliseconds(20)});
        page.resize(kWide, 900);
        page.show();
        auto* panels = find<StatePanelStack>(page, u"batchPanels"_s);
        QTRY_COMPARE(panels->panel(), Panel::error);
        QVERIFY(page.poller().isActive());
        // Nothing asks for a retry here; the next poll alone has to bring the content. The event
        // loop does not run between these two lines, so no poll sees the failure gone and the
        // catalogue still empty.
        studio.listFailure.reset();
        stockThreeProducts(studio);
        QTRY_COMPARE(panels->panel(), Panel::content);
        QVERIFY(page.state().runs().isEmpty());

        QSignalSpy changes(&page.state(), &BatchGenerationPageState::changed);
        const int loads = studio.boardLoads;
        // Waits for at least three further loads, so that the absence of change signals afterwards
        // means something.
        QTRY_VERIFY(studio.boardLoads > loads + 2);
        QCOMPARE(changes.size(), 0);

        studio.runs = {run(u"r9"_s, u"SUCCESS"_s, 100, {item(u"山野冷萃咖啡"_s, u"SUCCESS"_s)})};
        QTRY_COMPARE(page.state().runs().size(), 1);
        QVERIFY(page.poller().isActive());
    }

    void cancelFailureShowsItsScrubbedText() {
        FakeStudio studio;
        stockThreeProducts(studio);
        studio.runs = {run(u"r1"_s, u"PROCESSING"_s, 40, {item(u"云感四件套"_s, u"PENDING"_s)})};
        studio.cancelFailure =
            u"Upstream worker at http://10.0.3.7:9000/internal failed: api_key=sk-proj-vx7Q2mN9cR4tL8wZ1bY6"_s;
        BatchGenerationPage page(studio.calls(), studio.creditAccess(),
                                 {.pollInterval = std::chrono::hours(1)});
        page.resize(kWide, 900);
        page.show();
        QTRY_VERIFY(page.state().board().isReady());
        QSignalSpy notices(&page.state(), &BatchGenerationPageState::notice);
        // The cancel goes straight to the state, since the way the failure is reported matters
        // here and not the click.
        awaitTask(page.state().cancelRun(u"r1"_s));
        QCOMPARE(notices.size(), 1);
        const QString shown = notices.first().first().toString();
        // The text has to lose the key and the internal address yet still say something. The
        // message bar must show this same cleaned text and not the original.
        QVERIFY2(!shown.isEmpty() && !shown.contains(u"sk-proj"_s) && !shown.contains(u"10.0.3.7"_s),
                 qPrintable(shown));
        QCOMPARE(MessageBar::of(&page)->text(), shown);
        // The mark for a cancel in progress must be cleared after a failure too, so that the user
        // can try again.
        QVERIFY(!page.state().cancelling(u"r1"_s));
    }

    void failedLoadAndSilentFailures() {
        FakeStudio studio;
        studio.listFailure = u"服务暂不可用"_s;
        BatchGenerationPage page(studio.calls(), studio.creditAccess());
        page.resize(kWide, 900);
        page.show();
        auto* panels = find<StatePanelStack>(page, u"batchPanels"_s);
        QTRY_COMPARE(panels->panel(), Panel::error);
        QCOMPARE(MessageBar::of(&page)->text(), u"服务暂不可用"_s);
        shot(page, u"batch-error-wide"_s);
        page.resize(kNarrow, 900);
        shot(page, u"batch-error-narrow"_s);

        studio.listFailure.reset();
        stockThreeProducts(studio);
        studio.runs = {run(u"r1"_s, u"PROCESSING"_s, 40, {item(u"山野冷萃咖啡"_s, u"PROCESSING"_s)})};
        // The answers were put right before this call, so the retry already meets them.
        panels->retryIfShowingError();
        QTRY_COMPARE(panels->panel(), Panel::content);

        // A poll that fails shows nothing and keeps the board.
        QSignalSpy notices(&page.state(), &BatchGenerationPageState::notice);
        // Same failure as at the start, different treatment: once a board is showing, losing a
        // reload must not replace it with the error panel or raise a notice.
        studio.listFailure = u"网络错误"_s;
        awaitTask(page.state().refresh());
        QVERIFY(notices.isEmpty());
        QCOMPARE(panels->panel(), Panel::content);
        QCOMPARE(page.state().runs().size(), 1);
    }

    void loadingEmptyAndData() {
        FakeStudio studio;
        // Set before the page is built, so the first load hangs at the gate and the loading panel
        // can be checked without racing it.
        studio.holdList = true;
        BatchGenerationPage page(studio.calls(), studio.creditAccess());
        page.resize(kWide, 900);
        page.show();
        auto* panels = find<StatePanelStack>(page, u"batchPanels"_s);
        QCOMPARE(panels->panel(), Panel::loading);
        shot(page, u"batch-loading-wide"_s);
        page.resize(kNarrow, 900);
        shot(page, u"batch-loading-narrow"_s);
        // The work area hidden behind the spinner follows the width too: nothing sticks out of the page.
        auto* area = page.findChild<QScrollArea*>();
        QCOMPARE(area->widget()->width(), area->viewport()->width());

        // Fires on the next pass of the event loop and resumes the waiting load, which returns an
        // empty catalogue and no runs.
        studio.listGate.start(0);
        QTRY_COMPARE(panels->panel(), Panel::content);
        QVERIFY(find<QLabel>(page, u"batchPoolEmpty"_s)->isVisible());
        QCOMPARE(find<QLabel>(page, u"batchPoolEmpty"_s)->text(), u"还没有商品，请先在商品中心创建。"_s);
        QCOMPARE(find<QLabel>(page, u"batchRunsEmpty"_s)->text(), u"尚未创建批量任务。"_s);
        shot(page, u"batch-empty-narrow"_s);
        page.resize(kWide, 900);
        shot(page, u"batch-empty-wide"_s);

        // Products ticked through the pool; the summary and count follow; the copy fields show for copy only.
        studio.holdList = false;
        // The hold was lifted first; otherwise the load below would wait at a gate that nobody
        // opens again.
        stockThreeProducts(studio);
        studio.runs = {run(u"r2"_s, u"PARTIAL_SUCCESS"_s, 100,
                           {item(u"山野冷萃咖啡"_s, u"SUCCESS"_s),
                            item(u"折叠露营椅"_s, u"FAILED"_s, u"该商品还没有商品图，请先上传商品图。"_s)},
                           u"IMAGE"_s)};
        page.state().load();
        QTRY_COMPARE(page.findChild<ProductPoolModel*>()->rowCount(), 3);
        auto* pool = find<ProductPoolView>(page, u"batchProductPool"_s);
        // The first product has a category and selling points, the second has neither, so both
        // sides of the subtitle are covered.
        QCOMPARE(pool->model()->index(0, 0).data(ProductPoolModel::SubtitleRole).toString(),
                 u"食品饮料 / 茶咖饮品 · 已填写卖点"_s);
        QCOMPARE(pool->model()->index(1, 0).data(ProductPoolModel::SubtitleRole).toString(),
                 u"未分类 · 未填写卖点"_s);
        // One product is ticked with the mouse and one with the space bar, and both must reach the
        // same selection. The third row comes first, so the ids are expected as p3, p1.
        QTest::mouseClick(pool->viewport(), Qt::LeftButton, {},
                          pool->visualRect(pool->model()->index(2, 0)).center());
        pool->setFocus();
        pool->setCurrentIndex(pool->model()->index(0, 0));
        QTest::keyClick(pool, Qt::Key_Space);
        QCOMPARE(page.state().selectedIds(), (QStringList{u"p3"_s, u"p1"_s}));
        // Two products at 36 points make 72. After the switch to copy below, the same selection
        // costs 2 × 5 = 10.
        QCOMPARE(find<StatusBadge>(page, u"batchSummary"_s)->label(), u"已选 2 个 · 预计 72 点 · 余额 500"_s);
        QCOMPARE(find<QLabel>(page, u"batchSelectedCount"_s)->text(), u"已选 2 / 3 个商品"_s);
        QVERIFY(!find<QComboBox>(page, u"batchCopyStyle"_s)->isVisible());
        QVERIFY(!find<QLineEdit>(page, u"batchKeywords"_s)->isVisible());
        QCOMPARE(
            find<QLabel>(page, u"batchOperationNote"_s)->text(),
            u"每个商品生成 1 张白底、1 张场景和 2 张卖点图；没有原图的商品会作为失败项保留，未成功图片不扣费。"_s);
        find<QPushButton>(page, u"batchOperation_COPY"_s)->click();
        QVERIFY(find<QComboBox>(page, u"batchCopyStyle"_s)->isVisible());
        QCOMPARE(find<StatusBadge>(page, u"batchSummary"_s)->label(), u"已选 2 个 · 预计 10 点 · 余额 500"_s);
        QCOMPARE(find<QLabel>(page, u"batchOperationNote"_s)->text(),
                 u"每个商品生成一套独立文案方案，成功项各消耗 5 点服务额度。"_s);
        shot(page, u"batch-data-wide"_s);
        page.resize(kNarrow, 1400);
        shot(page, u"batch-data-narrow"_s);

        // A balance change elsewhere shows in the summary.
        studio.credit = 12;
        // The balance is fetched through a callback and has no signal of its own, so the state
        // must be told to show it again. The selection and the estimate stay as they were.
        page.state().balanceChanged();
        QCOMPARE(find<StatusBadge>(page, u"batchSummary"_s)->label(), u"已选 2 个 · 预计 10 点 · 余额 12"_s);
    }

    void runningBatchOnScreen() {
        FakeStudio studio;
        stockThreeProducts(studio);
        QList<StudioBatchItem> many;
        // Twelve items in one run: four done, one in progress and seven waiting. That is enough
        // for the chips to wrap onto several lines, above all in the narrow layout.
        for (int i = 0; i < 12; ++i)
            many.append(item(u"商品 %1"_s.arg(i + 1), i < 4    ? u"SUCCESS"_s
                                                      : i == 4 ? u"PROCESSING"_s
                                                               : u"PENDING"_s));
        // The three runs are listed newest first and show one each of running, failed and done.
        studio.runs = {
            run(u"r3"_s, u"PROCESSING"_s, 35, many),
            run(u"r2"_s, u"FAILED"_s, 100, {item(u"折叠露营椅"_s, u"FAILED"_s, u"商品不存在"_s)}, u"IMAGE"_s),
            run(u"r1"_s, u"SUCCESS"_s, 100, {item(u"山野冷萃咖啡"_s, u"SUCCESS"_s)})};
        BatchGenerationPage page(studio.calls(), studio.creditAccess(),
                                 {.pollInterval = std::chrono::hours(1)});
        page.resize(kWide, 1100);
        page.show();
        QTRY_VERIFY(page.state().board().isReady());
        QVERIFY(page.poller().isActive());
        shot(page, u"batch-running-wide"_s);
        page.resize(kNarrow, 1600);
        shot(page, u"batch-running-narrow"_s);
        // Narrow, the run list sits under the pool and every chip still fits its card.
        auto* list = find<BatchRunListView>(page, u"batchRunList"_s);
        QVERIFY(find<QWidget>(page, u"batchRunCard"_s)->y() > find<QWidget>(page, u"batchPoolCard"_s)->y());
        // The list is as tall as its content asks for, so no card is cut off. The picture taken
        // just before has already let the narrow layout settle.
        QCOMPARE(list->height(), list->sizeHint().height());
    }
};

// Widgets, themes and accessibility need a full application object, which this macro creates. The
// moc file is included because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(BatchGenerationPageTest)
#include "BatchGenerationPageTest.moc"
