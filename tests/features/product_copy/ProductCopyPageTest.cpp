// The product copy page over canned studio answers: which product and plans it opens on, the paid run with
// its credit check and request, a product switch while a run is out, and what the hero, plan list and detail
// show.
#include "features/product_copy/presentation/pages/ProductCopyPage.h"
#include "core/network/ApiException.h"
#include "features/product_copy/application/ProductCopyPageState.h"
#include "features/product_copy/domain/CopyPlanRules.h"
#include "features/product_copy/presentation/models/CopyPlanListModel.h"
#include "features/product_copy/presentation/widgets/CopyPlanListView.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/MessageBar.h"
#include "shared/widgets/StatusBadge.h"
#include "support/AwaitTask.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;
using Panel = StatePanelStack::Panel;

namespace {

// The product name repeats the project name, and a product given no category keeps it absent
// rather than blank.
StudioProject product(const QString& id, const QString& name, const QString& platform = u"general"_s,
                      std::optional<QString> category = std::nullopt) {
    StudioProject p;
    p.id = id;
    p.name = name;
    p.productName = name;
    p.platform = platform;
    p.category = std::move(category);
    return p;
}

// Only the title, hook, style and time are filled, so the other sections count as absent. The hook
// is derived from the title, which lets a test tell two plans apart by their text. The time is
// fixed in UTC to keep runs alike.
StudioContent plan(const QString& id, const QString& title, const QString& platform = u"douyin"_s) {
    StudioContent c;
    c.id = id;
    c.platform = platform;
    c.title = title;
    c.hook = title + u"：三秒抓住注意力"_s;
    c.generationStyle = u"内容种草"_s;
    c.createdAt = QDateTime(QDate(2026, 3, 7), QTime(9, 5), Qt::UTC);
    return c;
}

// The studio calls and the balance, answered from memory. A held call waits until its gate fires, so tests
// can act while a request is out.
struct FakeStudio {
    // Listed in this order; the page falls back to the first entry when the product asked for is
    // not here.
    QList<StudioProject> catalogue;
    QHash<QString, QList<StudioContent>> plans; // by product id
    // Stays in force until a test resets it, unlike failingContentLists, which counts itself down.
    std::optional<QString> listFailure;
    std::optional<QString> generateFailure;
    // Enough for twenty plans at 5 points each, so only tests that lower it meet the credit check.
    qint64 credit = 100;
    bool holdGenerate = false;
    bool holdList = false;
    // This many plan lists fail before they answer again.
    int failingContentLists = 0;
    // The gates are never started by the fake itself. A test that holds a call has to start the
    // matching gate, or the call stays out.
    QTimer generateGate;
    QTimer listGate;

    // Takes down calls in order, failed ones included, because the id is recorded before the
    // failure is thrown.
    QList<std::optional<QString>> contentRequests;
    QList<GenerateCopyInput> generated;
    int refreshCalls = 0;

    FakeStudio() {
        // Single shot, so start(0) lets the waiting call go once, on the next turn of the event
        // loop, and does not keep firing.
        generateGate.setSingleShot(true);
        listGate.setSingleShot(true);
    }

    // The failure is looked at after the gate, so a held call ends with whatever is set at the
    // moment it is released.
    QCoro::Task<QList<StudioProject>> listProjects() {
        if (holdList)
            co_await qCoro(&listGate, &QTimer::timeout);
        if (listFailure)
            throw ApiException(*listFailure);
        // A const reference can only be copied from, so the catalogue is still whole for the next
        // load.
        co_return std::as_const(catalogue);
    }
    // A product without an entry gets an empty list, not an error.
    QCoro::Task<QList<StudioContent>> listContents(std::optional<QString> productId) {
        contentRequests.append(productId);
        if (failingContentLists > 0) {
            --failingContentLists;
            throw ApiException(u"连接服务失败，请检查网络后重试。"_s, u"NETWORK_ERROR"_s);
        }
        co_return plans.value(productId.value_or(QString()));
    }
    // The order matters: the request is recorded first, so a test can count it even if it fails,
    // and the credit drops only after the failure check, so a failed run costs nothing. The input
    // is taken by value because the coroutine reads it again after it has been suspended at the
    // gate.
    QCoro::Task<StudioCopyJob> generateCopy(GenerateCopyInput input) {
        generated.append(input);
        if (holdGenerate)
            co_await qCoro(&generateGate, &QTimer::timeout);
        if (generateFailure)
            throw ApiException(*generateFailure);
        credit -= 5;
        // The id counts requests, so the first run makes new-1. A failed request would use up a
        // number too.
        StudioContent made = plan(u"new-%1"_s.arg(generated.size()), u"新方案"_s, input.platform);
        // The service lists the newest first; the one it answers with is not always the first.
        plans[input.productId].append(made);
        StudioCopyJob job;
        job.content = made;
        co_return job;
    }

    // The lambdas hold this, so the fake must outlive the state or page built on them. The tests
    // see to that by declaring the studio first.
    ProductCopyCalls calls() {
        return {
            .listProjects = [this] { return listProjects(); },
            .listContents = [this](std::optional<QString> id) { return listContents(std::move(id)); },
            .generateCopy = [this](GenerateCopyInput input) { return generateCopy(std::move(input)); },
        };
    }
    CreditAccess creditAccess() {
        // The balance is read afresh at each call, so the 5 points taken by a run show at once
        // without a reload. Reloads are only counted.
        return {
            .remaining = [this] { return credit; },
            .refresh = [this]() -> QCoro::Task<void> {
                ++refreshCalls;
                co_return;
            },
        };
    }
};

// The two products differ in what a test can check after a switch: p1 has two plans, the platform
// douyin and a category, while p2 has one plan, the platform taobao and no category. p1 comes
// first and is therefore the default.
void stockTwoProducts(FakeStudio& studio) {
    studio.catalogue = {product(u"p1"_s, u"山野冷萃咖啡"_s, u"douyin"_s, u"食品饮料 / 茶咖饮品"_s),
                        product(u"p2"_s, u"云感四件套"_s, u"taobao"_s)};
    studio.plans[u"p1"_s] = {plan(u"c1"_s, u"冷萃咖啡办公室提神"_s), plan(u"c2"_s, u"露营咖啡"_s)};
    studio.plans[u"p2"_s] = {plan(u"c3"_s, u"裸睡级亲肤"_s, u"taobao"_s)};
}

// The room the page gets in the shell (sidebar and page margins taken off) in a 1400 and a 900 pixel window.
constexpr int kWide = 1400 - 268 - 2 * 24;
// This works out at 584 pixels, and kWide at 1084. planInListAndDetail relies on the two widths
// giving different layouts: list beside detail when wide, list above detail when narrow.
constexpr int kNarrow = 900 - 268 - 2 * 24;

// Runs the event loop until loading ends, giving up after Qt's default of five seconds. load() has
// to be called first, since a state that was never loaded is not loading either and would pass at
// once.
void settle(ProductCopyPageState& state) {
    QTRY_VERIFY(!state.loading());
}

// Pictures go to a product_copy folder under VORNALUX_TEST_OUTPUT, or under the temporary
// directory when that is not set. The folder is made on demand.
QString outputPath(const QString& name) {
    const QString dir = qEnvironmentVariable("VORNALUX_TEST_OUTPUT", QDir::tempPath()) + u"/product_copy"_s;
    QDir().mkpath(dir);
    return dir + u"/"_s + name + u".png"_s;
}

// Handling one event can post others, as when a resize leads to a new layout and that to resized
// children, so several passes run before the grab. The picture is only saved; no pixels are
// compared.
void shot(QWidget& widget, const QString& name) {
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::processEvents();
    widget.grab().save(outputPath(name));
}

// Looks through the whole widget tree below the page. A missing name ends the test program through
// qFatal, so callers can use the pointer without a check.
template <class T>
T* find(const QWidget& page, const QString& name) {
    auto* child = page.findChild<T*>(name);
    if (!child)
        qFatal("no widget named %s", qPrintable(name));
    return child;
}

} // namespace

// Some tests drive ProductCopyPageState alone, others go through the whole page and its widgets.
// Each builds its own FakeStudio, so no credit, plans or failures carry over from one test to the
// next.
class ProductCopyPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests. The colours checked in planInListAndDetail come from this theme.
    void initTestCase() {
        AppTheme::light().apply(*static_cast<QApplication*>(QCoreApplication::instance()));
    }

    void labelsAndTimes_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("label");
        QTest::newRow("known") << u"video_account"_s << u"视频号"_s;
        QTest::newRow("last of the table") << u"general"_s << u"通用"_s;
        QTest::newRow("unknown") << u"weibo"_s << u"通用"_s;
        QTest::newRow("empty") << u""_s << u"通用"_s;
    }

    // The time checks do not depend on the data row and simply run again with each.
    void labelsAndTimes() {
        QFETCH(QString, platform);
        QFETCH(QString, label);
        QCOMPARE(CopyPlanRules::platformLabel(platform), label);
        QCOMPARE(CopyPlanRules::formatContentTime(std::nullopt), u"历史方案"_s);
        // Built in local time and passed on as UTC, so the expected 09:05 holds in whatever time
        // zone the test runs: the formatter has to turn it back to local time.
        const QDateTime local(QDate(2026, 3, 7), QTime(9, 5));
        QCOMPARE(CopyPlanRules::formatContentTime(local.toUTC()), u"03-07 09:05"_s);
    }

    // The fields are set in another order than they are printed, which shows that the order comes
    // from the section table. The hook holds only spaces, so its heading is dropped along with its
    // text.
    void plainTextKeepsSectionOrderAndSkipsBlanks() {
        StudioContent c;
        c.title = u"标题一"_s;
        c.keywords = u"咖啡"_s;
        c.hook = u"   "_s;
        c.shortCopy = u"短句"_s;
        QCOMPARE(CopyPlanRules::planAsPlainText(c),
                 u"【标题】\n标题一\n\n【短文案】\n短句\n\n【关键词】\n咖啡"_s);
        QCOMPARE(CopyPlanRules::sections().size(), 13);
    }

    // Which product the page opens on, with its platform, its plans and the first plan chosen.
    void opensOnAProduct_data() {
        QTest::addColumn<std::optional<QString>>("requested");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("content");
        QTest::newRow("the location's product")
            << std::optional<QString>(u"p2"_s) << u"p2"_s << u"taobao"_s << u"c3"_s;
        QTest::newRow("unknown product: the first")
            << std::optional<QString>(u"gone"_s) << u"p1"_s << u"douyin"_s << u"c1"_s;
        QTest::newRow("no product asked for")
            << std::optional<QString>() << u"p1"_s << u"douyin"_s << u"c1"_s;
    }

    void opensOnAProduct() {
        QFETCH(std::optional<QString>, requested);
        QFETCH(QString, chosen);
        QFETCH(QString, platform);
        QFETCH(QString, content);
        FakeStudio studio;
        stockTwoProducts(studio);
        ProductCopyPageState state(studio.calls(), studio.creditAccess(), requested);
        // Building the state starts nothing; the first request goes out with load().
        QVERIFY(!state.loading());
        state.load();
        settle(state);
        QCOMPARE(state.selectedProductId(), std::optional<QString>(chosen));
        QCOMPARE(state.platform(), platform);
        QCOMPARE(state.selectedContent()->id, content);
        // Exactly one plan list is fetched, for the product finally chosen. With "gone" asked for,
        // the only request is for p1.
        QCOMPARE(studio.contentRequests, (QList<std::optional<QString>>{chosen}));
    }

    // A plan costs 5 points, so a balance of 5 is just enough and 4 is refused.
    void creditGate_data() {
        QTest::addColumn<qint64>("credit");
        QTest::addColumn<bool>("sent");
        QTest::newRow("exactly one plan") << qint64(5) << true;
        QTest::newRow("one point short") << qint64(4) << false;
        QTest::newRow("nothing") << qint64(0) << false;
    }

    // Both outcomes give exactly one notice. A refused run never reaches generateCopy and leaves
    // the balance alone, so it asks for no reload either.
    void creditGate() {
        QFETCH(qint64, credit);
        QFETCH(bool, sent);
        FakeStudio studio;
        stockTwoProducts(studio);
        studio.credit = credit;
        ProductCopyPageState state(studio.calls(), studio.creditAccess());
        state.load();
        settle(state);
        // Attached after loading, so it counts only what generate() reports.
        QSignalSpy notices(&state, &ProductCopyPageState::notice);
        awaitTask(state.generate());
        QCOMPARE(studio.generated.size(), sent ? 1 : 0);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(),
                 sent ? u"文案方案已生成。"_s : u"服务额度不足，生成一套商品文案需要 5 点。"_s);
        QCOMPARE(studio.refreshCalls, sent ? 1 : 0);
        QVERIFY(!state.generating());
    }

    void generateSendsTheSettingsAndShowsTheNewPlan() {
        FakeStudio studio;
        stockTwoProducts(studio);
        ProductCopyPageState state(studio.calls(), studio.creditAccess());
        // The idempotency key is "copy-" followed by the clock's value, so a fixed clock makes the
        // key predictable.
        state.setClock([] { return qint64(1765800000123456); });
        state.load();
        settle(state);
        state.setPlatform(u"xiaohongshu"_s);
        state.setPlatform(std::nullopt); // an absent choice keeps the platform
        state.setStyle(u"直播口播"_s);
        // The blanks around this text, and the tab and space around the direction, must be gone
        // from the request.
        state.setKeywords(u"  办公室咖啡  "_s);
        state.setDirection(u"\t突出冷萃 "_s);
        // Drops the request made while opening, so that what is left is the fetch after the run.
        studio.contentRequests.clear();

        awaitTask(state.generate());
        QCOMPARE(studio.generated.size(), 1);
        const GenerateCopyInput& sent = studio.generated.first();
        QCOMPARE(sent.productId, u"p1"_s);
        QCOMPARE(sent.platform, u"xiaohongshu"_s);
        QCOMPARE(sent.idempotencyKey, u"copy-1765800000123456"_s);
        QCOMPARE(sent.keywords, u"办公室咖啡"_s);
        QCOMPARE(sent.customDirection, u"突出冷萃"_s);
        QCOMPARE(sent.style, u"直播口播"_s);
        // The plans are fetched again and the new one, last in the list, is the one shown.
        QCOMPARE(studio.contentRequests, (QList<std::optional<QString>>{u"p1"_s}));
        // The two stocked plans and the new one.
        QCOMPARE(state.contents().size(), 3);
        QCOMPARE(state.selectedContent()->id, u"new-1"_s);
    }

    // The run was made and paid for: a plan list that fails right after it must not read as the run's
    // failure. The returned plan shows with the success message, and the list is fetched again quietly.
    void failedRelistAfterAPaidRunStillShowsThePlan() {
        FakeStudio studio;
        stockTwoProducts(studio);
        ProductCopyPageState state(studio.calls(), studio.creditAccess());
        // Without a delay the second fetch runs as soon as the event loop turns, so the test need
        // not sit out a real pause.
        state.setContentsRetryDelay(std::chrono::milliseconds(0));
        state.load();
        settle(state);
        // Set only after loading, so the opening fetch succeeds and the one failure falls on the
        // fetch after the run. The next one answers again.
        studio.failingContentLists = 1;
        QSignalSpy notices(&state, &ProductCopyPageState::notice);
        awaitTask(state.generate());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), u"文案方案已生成。"_s);
        QVERIFY(!state.generating());
        QCOMPARE(state.selectedContent()->id, u"new-1"_s);
        // The fake would list the new plan last, so finding it first shows that it was put there
        // from the run's answer and not from a fetched list.
        QCOMPARE(state.contents().first().id, u"new-1"_s);
        // The quiet retry brings the whole list, the new plan still chosen, and says nothing.
        QTRY_COMPARE(state.contents().size(), 3);
        QCOMPARE(state.selectedContent()->id, u"new-1"_s);
        QCOMPARE(notices.size(), 1);
    }

    // An error text with provider details and something shaped like a key must not reach the user
    // as it is. The test does not fix the wording that is shown, only that there is some and that
    // these parts are missing.
    void failedGenerationShowsItsScrubbedText() {
        FakeStudio studio;
        stockTwoProducts(studio);
        studio.generateFailure =
            u"Upstream model gpt-4o-2024-08-06 (openai) returned 500: api_key=sk-proj-vx7Q2mN9cR4tL8wZ1bY6"_s;
        ProductCopyPageState state(studio.calls(), studio.creditAccess());
        state.load();
        settle(state);
        QSignalSpy notices(&state, &ProductCopyPageState::notice);
        awaitTask(state.generate());
        QCOMPARE(notices.size(), 1);
        const QString shown = notices.first().first().toString();
        QVERIFY2(!shown.isEmpty() && !shown.contains(u"sk-proj"_s) && !shown.contains(u"openai"_s),
                 qPrintable(shown));
        QVERIFY(!state.generating());
        // Nothing was charged, so there is no balance to reload, and the two stocked plans stay as
        // they were.
        QCOMPARE(studio.refreshCalls, 0);
        QCOMPARE(state.contents().size(), 2);
    }

    // The answer of a run for the product the user left is not shown under the product now chosen.
    void switchingProductsWhileGenerating() {
        FakeStudio studio;
        stockTwoProducts(studio);
        studio.holdGenerate = true;
        ProductCopyPageState state(studio.calls(), studio.creditAccess());
        state.load();
        settle(state);
        QSignalSpy notices(&state, &ProductCopyPageState::notice);
        // A QCoro task starts running when it is called and returns at its first suspension, here
        // the gate, so generating() is already true on the next line.
        auto running = state.generate();
        QVERIFY(state.generating());
        QVERIFY(!state.canGenerate());

        state.changeProduct(u"p2"_s);
        // The platform follows the new product at once, while its plans may take a turn of the
        // event loop.
        QCOMPARE(state.platform(), u"taobao"_s);
        // p1 has two plans and p2 one, so the size tells whose list is shown.
        QTRY_COMPARE(state.contents().size(), 1);
        // Released only after the switch, so the answer for p1 arrives while p2 is chosen. The
        // timer fires inside the event loop that awaitTask runs.
        studio.generateGate.start(0);
        awaitTask(running);
        QVERIFY(!state.generating());
        QCOMPARE(state.selectedProductId(), std::optional<QString>(u"p2"_s));
        QCOMPARE(state.selectedContent()->id, u"c3"_s);
        QVERIFY(notices.isEmpty());
        // Paid for all the same: the balance is reloaded.
        QCOMPARE(studio.refreshCalls, 1);
    }

    // Keywords and direction set through the accessibility interface reach the state the request is built
    // from.
    void textSetThroughAccessibilityReachesTheState() {
        // The two fields are filled by different routes, as a value and as inserted text. Neither
        // is typing, and QLineEdit sends textEdited only for edits by the user, so a page
        // listening to that signal alone would miss both.
        FakeStudio studio;
        stockTwoProducts(studio);
        ProductCopyPage page(studio.calls(), studio.creditAccess(), std::nullopt);
        page.show();
        QAccessible::queryAccessibleInterface(find<QLineEdit>(page, u"copyKeywords"_s))
            ->setText(QAccessible::Value, u"办公室咖啡"_s);
        QAccessible::queryAccessibleInterface(find<QLineEdit>(page, u"copyDirection"_s))
            ->editableTextInterface()
            ->insertText(0, u"突出冷萃"_s);
        QCOMPARE(page.state().keywords(), u"办公室咖啡"_s);
        QCOMPARE(page.state().direction(), u"突出冷萃"_s);
    }

    void failedLoadShowsErrorPanelAndRetries() {
        FakeStudio studio;
        stockTwoProducts(studio);
        studio.listFailure = u"服务暂不可用"_s;
        ProductCopyPage page(studio.calls(), studio.creditAccess(), std::nullopt);
        page.resize(kWide, 900);
        page.show();
        auto* panels = find<StatePanelStack>(page, u"copyPanels"_s);
        QTRY_COMPARE(panels->panel(), Panel::error);
        // There is no message bar to read until the page has put one up, so the null case counts
        // as an empty text while waiting.
        QTRY_COMPARE(MessageBar::of(&page) ? MessageBar::of(&page)->text() : QString(), u"服务暂不可用"_s);
        QVERIFY(!find<QPushButton>(page, u"generateCopy"_s)->isEnabled());
        shot(page, u"copy-error-wide"_s);
        page.resize(kNarrow, 900);
        shot(page, u"copy-error-narrow"_s);

        // The failure has to be cleared before the retry, or the second load would end in the
        // error panel again.
        studio.listFailure.reset();
        panels->retryIfShowingError();
        QTRY_COMPARE(panels->panel(), Panel::content);
        QCOMPARE(find<QComboBox>(page, u"copyProduct"_s)->currentText(), u"山野冷萃咖啡"_s);
    }

    // The studio is not stocked, so the held list comes back empty. An empty catalogue is no
    // error: the page moves on to its content panel, with generating disabled because no product
    // is chosen.
    void loadingAndEmptyCatalogue() {
        FakeStudio studio;
        studio.holdList = true;
        ProductCopyPage page(studio.calls(), studio.creditAccess(), std::nullopt);
        page.resize(kWide, 900);
        page.show();
        auto* panels = find<StatePanelStack>(page, u"copyPanels"_s);
        // Checked without waiting, as the loading panel must already be up when the page is first
        // shown.
        QCOMPARE(panels->panel(), Panel::loading);
        shot(page, u"copy-loading-wide"_s);
        page.resize(kNarrow, 900);
        shot(page, u"copy-loading-narrow"_s);

        studio.listGate.start(0);
        QTRY_COMPARE(panels->panel(), Panel::content);
        auto* select = find<QComboBox>(page, u"copyProduct"_s);
        // With nothing to select the index is -1, which is when a combo box shows its placeholder.
        QCOMPARE(select->currentIndex(), -1);
        QCOMPARE(select->placeholderText(), u"选择商品"_s);
        QVERIFY(!find<QPushButton>(page, u"generateCopy"_s)->isEnabled());
        QVERIFY(find<QLabel>(page, u"copyPlanListEmpty"_s)->isVisible());
        QCOMPARE(find<QLabel>(page, u"copyPlanListEmpty"_s)->text(),
                 u"当前商品还没有文案方案。设置平台、风格和关键词后即可生成。"_s);
        QCOMPARE(find<QLabel>(page, u"copyPlanCount"_s)->text(), u"已保存文案方案 (0)"_s);
        // The strategy line is hidden while there is no product to describe.
        QVERIFY(!find<QLabel>(page, u"copyStrategy"_s)->isVisible());
        shot(page, u"copy-empty-narrow"_s);
        page.resize(kWide, 900);
        shot(page, u"copy-empty-wide"_s);
    }

    // What a plan reads like in the list and the detail: a missing time, a platform outside the table, blank
    // sections; and the copy buttons.
    void planInListAndDetail() {
        FakeStudio studio;
        stockTwoProducts(studio);
        // A plan with gaps in several places at once: no title, a blank hook and style, no time
        // and an unknown platform. It goes to the front of the list because the page opens on the
        // first plan.
        StudioContent odd = plan(u"c0"_s, QString(), u"weibo"_s);
        odd.title.reset();
        odd.hook = u"  "_s;
        odd.posterCopy = u"海报主标题：冷萃自由"_s;
        odd.createdAt.reset();
        odd.generationStyle = u"  "_s;
        odd.riskWarnings = u"避免夸大功效"_s;
        studio.plans[u"p1"_s].prepend(odd);
        ProductCopyPage page(studio.calls(), studio.creditAccess(), u"p1"_s);
        page.resize(kWide, 1000);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_COMPARE(find<StatePanelStack>(page, u"copyPanels"_s)->panel(), Panel::content);

        QCOMPARE(find<QLabel>(page, u"copyPlanCount"_s)->text(), u"已保存文案方案 (3)"_s);
        QCOMPARE(find<QLabel>(page, u"copyStrategy"_s)->text(), u"当前策略：抖音 · 食品饮料 / 茶咖饮品"_s);
        QCOMPARE(find<QPushButton>(page, u"generateCopy"_s)->text(), u"生成文案方案（5 点）"_s);
        auto* model = page.findChild<CopyPlanListModel*>();
        const CopyPlanRow& first = model->row(0);
        QCOMPARE(first.title, u"未命名方案"_s);
        // The blank hook is passed over and the poster copy, the next section with text, serves as
        // the summary.
        QCOMPARE(first.summary, u"海报主标题：冷萃自由"_s);
        // The unknown platform reads as the general one and the missing time as a historic plan.
        // The blank style gives no pill, so there are two here against three for the complete plan
        // in the next row.
        QCOMPARE(first.pills, (QStringList{u"通用"_s, u"历史方案"_s}));
        QCOMPARE(model->row(1).pills.size(), 3);

        // The first plan is the one shown, in full.
        QCOMPARE(find<QLabel>(page, u"copyDetailTitle"_s)->text(), u"文案详情"_s);
        QStringList pills;
        for (auto* pill : find<QWidget>(page, u"copyPlanDetail"_s)->findChildren<StatusBadge*>()) {
            // findChildren also returns hidden badges, so they are filtered out and only what the
            // user sees is compared.
            if (pill->isVisible())
                pills.append(pill->label());
        }
        QCOMPARE(pills, (QStringList{u"通用"_s, u"生成于 历史方案"_s}));
        // The number in these names is the section's place in the table, counted from 0: 1 is the
        // hook, 2 the poster copy and 11 the risk warnings.
        QCOMPARE(find<QLabel>(page, u"copySectionText1"_s)->text(), u"暂无内容"_s); // blank hook
        QCOMPARE(find<QLabel>(page, u"copySectionText2"_s)->text(), u"海报主标题：冷萃自由"_s);
        // The placeholder reads quieter than written copy, and turns back once a plan with that text shows.
        const auto colour = [&page](const QString& name) {
            auto* label = find<QLabel>(page, name);
            // Asks for the role the label really draws its text with, so the check holds whichever
            // palette role that is.
            return label->palette().color(label->foregroundRole());
        };
        QCOMPARE(colour(u"copySectionText1"_s), AppTheme::mutedText);
        QCOMPARE(colour(u"copySectionText2"_s), AppTheme::labelText);
        // A section without text has nothing to copy.
        QVERIFY(!find<QToolButton>(page, u"copySectionButton1"_s)->isEnabled());
        shot(page, u"copy-data-wide"_s);
        page.resize(kNarrow, 1000);
        shot(page, u"copy-data-narrow"_s);
        // Narrow, the list sits above the detail and the product select takes the row.
        QVERIFY(find<QWidget>(page, u"copyPlanDetail"_s)->y() >
                find<QWidget>(page, u"copyPlanListCard"_s)->y());
        // The direction field spans the row, so equal widths mean that the select does too.
        QCOMPARE(find<QComboBox>(page, u"copyProduct"_s)->width(),
                 find<QLineEdit>(page, u"copyDirection"_s)->width());
        // Back to the wide layout, and tall enough to get much more of the detail into one
        // picture.
        page.resize(kWide, 2200);
        shot(page, u"copy-data-wide-whole"_s);
        QVERIFY(find<QWidget>(page, u"copyPlanDetail"_s)->x() >
                find<QWidget>(page, u"copyPlanListCard"_s)->x());

        // A single section is copied as bare text, while the whole plan puts a heading above each
        // part. Only two of the thirteen sections have text here, so only those two appear.
        find<QToolButton>(page, u"copySectionButton11"_s)->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), u"避免夸大功效"_s);
        QCOMPARE(MessageBar::of(&page)->text(), u"已复制“风险提示”。"_s);
        find<QPushButton>(page, u"copyWholePlan"_s)->click();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 u"【海报内容】\n海报主标题：冷萃自由\n\n【风险提示】\n避免夸大功效"_s);
        QCOMPARE(MessageBar::of(&page)->text(), u"已复制整套文案方案。"_s);

        // Choosing another plan by keyboard shows it.
        auto* list = find<CopyPlanListView>(page, u"copyPlanList"_s);
        list->setFocus();
        // Down moves from row 0, the plan with the gaps, to row 1, which is c1.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(page.state().selectedContentId(), std::optional<QString>(u"c1"_s));
        QCOMPARE(find<QLabel>(page, u"copyDetailTitle"_s)->text(), u"冷萃咖啡办公室提神"_s);
        // The same label now holds a written hook, so the muted colour of the placeholder must not
        // have stuck.
        QCOMPARE(colour(u"copySectionText1"_s), AppTheme::labelText);

        // A style chip, also the current one, makes its style current.
        find<QPushButton>(page, u"copyStyle_直播口播"_s)->click();
        QCOMPARE(page.state().style(), u"直播口播"_s);
        QVERIFY(find<QPushButton>(page, u"copyStyle_直播口播"_s)->isChecked());
        // A second click on the current chip must leave it checked, since otherwise no style would
        // be marked as chosen.
        find<QPushButton>(page, u"copyStyle_直播口播"_s)->click();
        QVERIFY(find<QPushButton>(page, u"copyStyle_直播口播"_s)->isChecked());
        QVERIFY(!find<QPushButton>(page, u"copyStyle_内容种草"_s)->isChecked());
    }

    // A product whose own platform is not in the table: the select shows it as it is and sends it.
    void productPlatformOutsideTheTable() {
        FakeStudio studio;
        studio.catalogue = {product(u"p1"_s, u"跨境款"_s, u"shopee"_s)};
        ProductCopyPage page(studio.calls(), studio.creditAccess(), std::nullopt);
        page.show();
        QTRY_COMPARE(page.state().platform(), u"shopee"_s);
        auto* select = find<QComboBox>(page, u"copyPlatform"_s);
        QCOMPARE(select->currentText(), u"shopee"_s);
        // The thirteen platforms of the table and one extra entry for the product's own.
        QCOMPARE(select->count(), 14);
        select->setCurrentIndex(0);
        // setCurrentIndex does not send activated, which Qt keeps for a choice made by the user,
        // so the test sends it by hand.
        Q_EMIT select->activated(0);
        QCOMPARE(page.state().platform(), u"xiaohongshu"_s);
        // Once a platform of the table is chosen the extra entry is gone again.
        QCOMPARE(select->count(), 13);
    }

    void generatingLabelWhileTheRunIsOut() {
        FakeStudio studio;
        stockTwoProducts(studio);
        // Held so that the label and the disabled button can be seen before the answer comes.
        studio.holdGenerate = true;
        ProductCopyPage page(studio.calls(), studio.creditAccess(), std::nullopt);
        page.resize(kWide, 900);
        page.show();
        QTRY_COMPARE(find<StatePanelStack>(page, u"copyPanels"_s)->panel(), Panel::content);
        auto* button = find<QPushButton>(page, u"generateCopy"_s);
        button->click();
        QTRY_COMPARE(button->text(), u"正在生成方案..."_s);
        QVERIFY(!button->isEnabled());
        studio.generateGate.start(0);
        QTRY_COMPARE(button->text(), u"生成文案方案（5 点）"_s);
        // The run leaves 95 points, enough for another plan, so the button comes back.
        QVERIFY(button->isEnabled());
        QCOMPARE(MessageBar::of(&page)->text(), u"文案方案已生成。"_s);
    }
};

// Widgets need a QApplication, which this macro creates. The moc include after it is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(ProductCopyPageTest)
#include "ProductCopyPageTest.moc"
