/*
 * Tests the dashboard from JSON to drawn widgets: the summary reader, the arithmetic for columns
 * and shares, the page state on its own, and whole pages shown with scripted answers.
 * ScriptedFetch stands in for the server: a test queues an answer, causes the fetch, checks what
 * shows meanwhile, then lets the answer land with release(). The order matters, because a fetch
 * takes the front of the queue the moment it starts, so its answer has to be there already.
 * Widgets are found by object name, which makes those names part of what the tests depend on.
 * Screenshots are saved along the way and not compared with anything.
 */
#include "core/json/JsonReader.h"
#include "core/network/ApiException.h"
#include "features/dashboard/application/DashboardPageState.h"
#include "features/dashboard/domain/DashboardSummary.h"
#include "features/dashboard/presentation/pages/DashboardPage.h"
#include "features/dashboard/presentation/widgets/DashboardLists.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/StatusBadge.h"

#include <QAccessible>
#include <QApplication>
#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <deque>

using namespace Qt::StringLiterals;

namespace {

// Text that isn't a JSON object gives an empty object instead of an error, so a typo in a literal
// shows up as missing keys. In rejectsAnswersOfTheWrongShape such a row would read as an empty
// summary and fail there.
QJsonObject parse(const QString& json) {
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// Leaves out cover_color, so the reader has to fill in its default.
const QString kProject =
    uR"({"id":"p1","name":"冷榨山茶油","platform":"douyin","status":"进行中","updated_at":"2026-12-14 18:20"})"_s;
// Leaves out progress, which reads as 0 and is shown as "0%".
const QString kJob =
    uR"({"id":"j1","name":"山茶油场景图","type":"image","status":"已完成","timestamp":"12-14 18:22"})"_s;
const QString kTemplate = uR"({"id":"t1","name":"清新自然","platform":"douyin","type":"海报"})"_s;

// The lists of two pair a row lacking an optional key with one that has it: j1 has no progress, j2
// has 60. The page tests quote these values in their expected texts, so change both together. The
// three rows go in through one arg() call, which substitutes in a single pass and leaves any %1
// inside a row's text alone.
QJsonObject fullSummaryJson() {
    return parse(uR"({
        "monthly_image_count": 128, "monthly_copy_count": 46, "monthly_poster_export_count": 19,
        "completed_project_count": 7, "saved_hours": 12,
        "recent_projects": [%1, {"id":"p2","name":"手冲咖啡壶","platform":"xiaohongshu","status":"待生成",
                                  "updated_at":"2026-12-13 09:05","cover_color":"#FFB38A"}],
        "recent_jobs": [%2, {"id":"j2","name":"咖啡壶卖点文案","type":"copy","status":"生成中","progress":60,
                             "timestamp":"12-14 18:30"}],
        "recommended_templates": [%3],
        "value_added_services": [{"title":"批量生成","description":"一次为多个商品生成商品图或文案"},
                                 {"title":"AI 海报设计"}],
        "quota_balances": [{"quota_type":"Q_COIN","total":500,"used":120,"remaining":380}],
        "remaining_image_scene": 3
    })"_s.arg(kProject, kJob, kTemplate));
}

// Hands out the answers queued by the test; each call waits for its gate, so tests see the loading state
// and can finish calls out of order.
struct ScriptedFetch {
    // One scripted request, shared by the test, the queue and the running coroutine, so it
    // outlives its removal from the queue.
    struct Call {
        // Used only for its timeout signal. It stays stopped until release(), which keeps the
        // fetch suspended for as long as the test wants.
        std::shared_ptr<QTimer> gate = std::make_shared<QTimer>();
        // Without a value the fetch throws ApiException with the failure text instead of
        // returning.
        std::optional<DashboardSummary> answer;
        QString failure;
    };
    // In the order the fetches will start, which need not be the order they are released in.
    std::deque<std::shared_ptr<Call>> calls;
    // Fetches started, including those still waiting and those whose answer is later dropped.
    int count = 0;

    // Queues the answer for a fetch still to come and returns the handle for release(). Pass
    // std::nullopt and a text to make that fetch fail.
    std::shared_ptr<Call> next(std::optional<DashboardSummary> answer, QString failure = {}) {
        auto call = std::make_shared<Call>();
        // A repeating timer with an interval of 0 would fire again on every turn of the event
        // loop.
        call->gate->setSingleShot(true);
        call->answer = std::move(answer);
        call->failure = std::move(failure);
        calls.push_back(call);
        return call;
    }

    // The lambda keeps a pointer to this object, so the script must outlive the state that calls
    // it; the tests declare it first. After the co_await only the local call is used, never a
    // capture, so the coroutine can resume even if the lambda object has gone.
    DashboardPageState::Fetch fetch() {
        return [this]() -> QCoro::Task<DashboardSummary> {
            ++count;
            // Copied out before pop_front(), so the gate being awaited stays alive. The queue must
            // not be empty here.
            std::shared_ptr<Call> call = calls.front();
            calls.pop_front();
            co_await qCoro(call->gate.get(), &QTimer::timeout);
            if (!call->answer)
                throw ApiException(call->failure);
            co_return *call->answer;
        };
    }
};

// The gate fires on a later turn of the event loop, not inside this call, so the old state can
// still be checked right afterwards. The signal is not remembered: release a call only once its
// fetch has started, or that fetch waits for good.
void release(const std::shared_ptr<ScriptedFetch::Call>& call) {
    call->gate->start(0);
}

// With the variable unset, "a" becomes dashboard/a.png under the temporary directory. The folder
// is made first because saving a pixmap does not create directories.
QString outputPath(const QString& name) {
    const QString dir = qEnvironmentVariable("VORNALUX_TEST_OUTPUT", QDir::tempPath()) + u"/dashboard"_s;
    QDir().mkpath(dir);
    return dir + u"/"_s + name + u".png"_s;
}

void shot(QWidget& widget, const QString& name) {
    // A relayout may post further layout requests (the scroll area follows its content): settle them all.
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::processEvents();
    widget.grab().save(outputPath(name));
}

using Panel = StatePanelStack::Panel;

// Asks the stack which panel is current, so it works without looking at what the panels contain.
Panel panelOf(QWidget& page) {
    return page.findChild<StatePanelStack*>(u"dashboardPanels"_s)->panel();
}

QStringList textsOf(const QList<QLabel*>& labels) {
    QStringList out;
    for (auto* label : labels)
        out.append(label->text());
    return out;
}

// The order is that of findChildren(), and the expected lists rely on it: engine name, engine
// status, then points.
QStringList pillsOf(QWidget& page) {
    QStringList out;
    for (auto* pill : page.findChildren<StatusBadge*>(u"heroPill"_s))
        out.append(pill->label());
    return out;
}

// "title|subtitle" of every line shown in the three side cards.
QStringList sideLinesOf(QWidget& page) {
    QStringList out;
    // The three cards share one object name; their lines come out as jobs, templates, then
    // services.
    for (auto* list : page.findChildren<QListView*>(u"dashboardSideList"_s)) {
        for (int i = 0; i < list->model()->rowCount(); ++i) {
            const QModelIndex index = list->model()->index(i, 0);
            // The bar is added even when there is no subtitle, so a service without a description
            // reads "AI 海报设计|".
            out.append(index.data().toString() + u"|"_s + index.data(SideLineModel::SubtitleRole).toString());
        }
    }
    return out;
}

QListView* projectListOf(QWidget& page) {
    return page.findChild<QListView*>(u"dashboardProjectList"_s);
}

// The used part of the quota, from 0 to 1: 380 left of 500 gives 0.24. A missing property would
// also read as 0.0, so it is the 0.24 check that proves the property is there.
double quotaShareOf(QWidget& page) {
    return page.findChild<QWidget*>(u"quotaBar"_s)->property("share").toDouble();
}

// How many metric tiles share the first row.
int metricColumnsOf(QWidget& page) {
    const auto tiles = page.findChildren<QWidget*>(u"metricTile"_s);
    // Tiles in one row have the same top, so those level with the first tile are counted: six
    // tiles in two columns give 2. With no tiles the loop body never runs and the answer is 0.
    int columns = 0;
    for (auto* tile : tiles)
        columns += tile->y() == tiles.first()->y() ? 1 : 0;
    return columns;
}

// Buttons on panels the stack is hiding are passed over, and visibility is judged relative to
// root, whether or not root itself is on screen. The first match wins, so a text should be unique
// among the visible buttons; null means none was found.
QPushButton* buttonNamed(QWidget& root, const QString& text) {
    for (auto* button : root.findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisibleTo(&root))
            return button;
    }
    return nullptr;
}

} // namespace

// The class has no data members, so a slot inherits nothing from the one before except
// application-wide things such as the theme. A slot ending in _data supplies rows to its namesake,
// which runs once for each row.
class DashboardTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before the other slots, so every page is built with the theme already applied.
    void initTestCase() {
        AppTheme::light().apply(*static_cast<QApplication*>(QCoreApplication::instance()));
    }

    void readsAFullSummary() {
        const auto summary = DashboardSummary::fromJson(fullSummaryJson());
        QCOMPARE(summary.monthlyImageCount, 128);
        QCOMPARE(summary.savedHours, 12);
        QCOMPARE(summary.recentProjects.size(), 2);
        // p1 sends no colour and gets the default; p2 keeps its own.
        QCOMPARE(summary.recentProjects[0].coverColor, u"#DCE8FF"_s);
        QCOMPARE(summary.recentProjects[1].coverColor, u"#FFB38A"_s);
        QCOMPARE(summary.recentJobs[0].progress, 0);
        QCOMPARE(summary.recentJobs[1].progress, 60);
        // A missing description is an empty string, not an error, whereas a missing title is
        // refused below.
        QCOMPARE(summary.valueAddedServices[1].description, QString());
        QVERIFY(!summary.isEmpty());
        // An object with no keys is a valid answer, so none of the top-level keys is required.
        QVERIFY(DashboardSummary::fromJson({}).isEmpty());
    }

    // Each row carries one defect, and key is the name the error must report. A bad field inside
    // an element is reported under its own name, such as "name"; an element that is not an object
    // at all is reported under the list's, such as "recent_jobs".
    void rejectsAnswersOfTheWrongShape_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("key");
        QTest::newRow("count as text") << uR"({"monthly_image_count":"3"})"_s << u"monthly_image_count"_s;
        // Fractions are refused, not rounded or cut to 1.
        QTest::newRow("count with a fraction") << uR"({"saved_hours":1.5})"_s << u"saved_hours"_s;
        QTest::newRow("list element not an object") << uR"({"recent_jobs":[1]})"_s << u"recent_jobs"_s;
        QTest::newRow("project without name")
            << uR"({"recent_projects":[{"id":"p","platform":"a","status":"b","updated_at":"c"}]})"_s
            << u"name"_s;
        // An explicit null in a required field is refused just as an absent key is.
        QTest::newRow("project with null updated_at")
            << uR"({"recent_projects":[{"id":"p","name":"n","platform":"a","status":"b","updated_at":null}]})"_s
            << u"updated_at"_s;
        QTest::newRow("job without type (read, not kept)")
            << uR"({"recent_jobs":[{"id":"j","name":"n","status":"s","timestamp":"t"}]})"_s << u"type"_s;
        QTest::newRow("job progress as text")
            << uR"({"recent_jobs":[{"id":"j","name":"n","type":"x","status":"s","timestamp":"t","progress":"5"}]})"_s
            << u"progress"_s;
        QTest::newRow("template id as number")
            << uR"({"recommended_templates":[{"id":1,"name":"n","platform":"p","type":"t"}]})"_s << u"id"_s;
        QTest::newRow("service without title")
            << uR"({"value_added_services":[{"description":"d"}]})"_s << u"title"_s;
        QTest::newRow("balances of the wrong type")
            << uR"({"quota_balances":{"remaining":1}})"_s << u"quota_balances"_s;
        QTest::newRow("remaining scene as text")
            << uR"({"remaining_image_scene":"3"})"_s << u"remaining_image_scene"_s;
    }

    void rejectsAnswersOfTheWrongShape() {
        QFETCH(QString, json);
        QFETCH(QString, key);
        try {
            DashboardSummary::fromJson(parse(json));
            // Reached only if nothing was thrown. QFAIL returns from the slot, so the catch block
            // is the one way to pass.
            QFAIL("read without complaint");
        } catch (const JsonReadError& error) {
            QCOMPARE(error.key(), key);
        }
    }

    // A project, a job or a template is each enough on its own to make the summary non-empty.
    // Services are not, which is why the page test below can use them to reach the empty panel.
    void emptinessIgnoresValueAddedServices() {
        QVERIFY(
            DashboardSummary::fromJson(parse(uR"({"value_added_services":[{"title":"x"}]})"_s)).isEmpty());
        QVERIFY(!DashboardSummary::fromJson(parse(uR"({"recent_projects":[%1]})"_s.arg(kProject))).isEmpty());
        QVERIFY(!DashboardSummary::fromJson(parse(uR"({"recent_jobs":[%1]})"_s.arg(kJob))).isEmpty());
        QVERIFY(!DashboardSummary::fromJson(parse(uR"({"recommended_templates":[%1]})"_s.arg(kTemplate)))
                     .isEmpty());
    }

    // Values are compared as alpha, red, green, blue: #DCE8FF gains FF in front and becomes
    // 0xFFDCE8FF, while in #80112233 the leading 80 is already the alpha.
    void coverColours_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("argb");
        QTest::addColumn<bool>("valid");
        QTest::newRow("six digits are opaque") << u"#DCE8FF"_s << quint32(0xFFDCE8FF) << true;
        QTest::newRow("eight digits keep their alpha") << u"#80112233"_s << quint32(0x80112233) << true;
        QTest::newRow("without the hash") << u"22D3EE"_s << quint32(0xFF22D3EE) << true;
        // The number is a filler; the test does not look at it when valid is false.
        QTest::newRow("not hexadecimal") << u"#skyblue"_s << quint32(0) << false;
    }

    void coverColours() {
        QFETCH(QString, text);
        QFETCH(quint32, argb);
        QFETCH(bool, valid);
        const QColor colour = parseProjectHex(text);
        QCOMPARE(colour.isValid(), valid);
        // An invalid QColor still returns a number from rgba(), so comparing it would say nothing.
        if (valid)
            QCOMPARE(colour.rgba(), argb);
    }

    // Each threshold is tried at its exact value and one pixel below, because it belongs to the
    // wider layout: 1280 gives three metric columns and 1279 two. The quota cards switch at 1180
    // and 820, the metric tiles at 1280 and 860, so one width can change one group and leave the
    // other.
    void breakpoints_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("metricColumns");
        QTest::addColumn<int>("quotaColumns");
        QTest::newRow("1280") << 1280 << 3 << 3;
        QTest::newRow("1279") << 1279 << 2 << 3;
        QTest::newRow("1180") << 1180 << 2 << 3;
        QTest::newRow("1179") << 1179 << 2 << 2;
        QTest::newRow("860") << 860 << 2 << 2;
        QTest::newRow("859") << 859 << 1 << 2;
        QTest::newRow("820") << 820 << 1 << 2;
        QTest::newRow("819") << 819 << 1 << 1;
    }

    void breakpoints() {
        QFETCH(int, width);
        QFETCH(int, metricColumns);
        QFETCH(int, quotaColumns);
        QCOMPARE(DashboardPage::metricColumns(width), metricColumns);
        QCOMPARE(DashboardPage::quotaColumns(width), quotaColumns);
        // The ratio is width over height, so a single column gets flatter tiles; two and three
        // columns share 1.95.
        QCOMPARE(DashboardPage::metricRatio(metricColumns), metricColumns == 1 ? 3.2 : 1.95);
        QCOMPARE(DashboardPage::quotaRatio(quotaColumns), quotaColumns == 1 ? 2.2 : 1.45);
    }

    void usedShare_data() {
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("share");
        // A total of 0 gives 0 instead of a division by zero.
        QTest::newRow("no total") << qint64(0) << qint64(0) << 0.0;
        // 600 left of 500 would work out as -0.2 and is held at 0.
        QTest::newRow("more left than bought") << qint64(600) << qint64(500) << 0.0;
        QTest::newRow("quarter used") << qint64(375) << qint64(500) << 0.25;
        QTest::newRow("all used") << qint64(0) << qint64(500) << 1.0;
    }

    void usedShare() {
        QFETCH(qint64, remaining);
        QFETCH(qint64, total);
        QFETCH(double, share);
        // QCOMPARE allows doubles a relative tolerance, which shrinks to nothing at 0.0, so the
        // first two rows must come out as exactly zero.
        QCOMPARE(DashboardPage::usedShare(remaining, total), share);
    }

    // One state goes through four fetches, and each part starts from what the previous one left,
    // so the order of the blocks matters.
    void stateFetchesAndDropsStaleAnswers() {
        ScriptedFetch script;
        DashboardPageState state(script.fetch(), [] { return DashboardSessionInfo{.remaining = 5}; });
        QCOMPARE(state.summary().status(), LoadStatus::idle);
        // Building the state fetches nothing; the first request comes from reload().
        QCOMPARE(script.count, 0);

        auto first = script.next(DashboardSummary{.savedHours = 1});
        state.reload();
        QCOMPARE(state.summary().status(), LoadStatus::loading);
        auto second = script.next(DashboardSummary{.savedHours = 2});
        // Started while the first call is still waiting, so two are open at once and can be
        // answered in reverse.
        state.reload();
        release(second);
        QTRY_COMPARE(state.summary().status(), LoadStatus::ready);
        release(first); // answered late: must not replace the newer summary
        // Gives the first gate its turn, so the late answer really arrives before the check.
        // Without this the value would be 2 merely because nothing else had come in.
        QTest::qWait(0);
        QCOMPARE(state.summary().value()->savedHours, 2);

        // A refresh after a paid run elsewhere keeps the summary on screen while it runs.
        QSignalSpy changes(&state, &DashboardPageState::changed);
        auto third = script.next(DashboardSummary{.savedHours = 3});
        state.refreshSummary();
        QCOMPARE(state.summary().status(), LoadStatus::ready);
        // Unlike reload(), refreshSummary() neither returns to loading nor emits changed when it
        // starts. The one signal counted below comes with the answer.
        QCOMPARE(changes.size(), 0);
        release(third);
        QTRY_COMPARE(state.summary().value()->savedHours, 3);
        QCOMPARE(changes.size(), 1);

        auto fourth = script.next(std::nullopt, u"服务暂时不可用"_s);
        state.reload();
        release(fourth);
        QTRY_COMPARE(state.summary().status(), LoadStatus::failed);
        // The state keeps the exception's text as thrown; the page test checks the wording the
        // user gets to see.
        QCOMPARE(state.summary().error(), u"服务暂时不可用"_s);
        // Three reloads and one refresh. The fetch whose answer was dropped still counts.
        QCOMPARE(script.count, 4);
        QCOMPARE(state.session().remaining, 5);
    }

    void pageShowsEachStateWithScreenshots() {
        ScriptedFetch script;
        QStringList visited;
        // The state's callback holds this by reference, so assigning to it later changes what the
        // page reads at its next render.
        DashboardSessionInfo session{.remaining = 380, .total = 500, .engine = std::nullopt};
        // Queued before the page exists, because the page starts its first fetch without being
        // told to.
        auto failed = script.next(std::nullopt, u"请求失败：upstream openai timeout"_s);
        auto* state = new DashboardPageState(script.fetch(), [&session] { return session; });
        auto page =
            std::make_unique<DashboardPage>(state, [&visited](const QString& l) { visited.append(l); });
        page->resize(1440, 1100);
        page->show();
        QCOMPARE(panelOf(*page), Panel::loading);
        shot(*page, u"dashboard-loading-wide"_s);

        release(failed);
        QTRY_COMPARE(panelOf(*page), Panel::error);
        const QString error = page->findChild<QLabel*>(u"errorPanelMessage"_s)->text();
        QVERIFY(!error.isEmpty());
        // The failure text queued above names an upstream service, and the page must show a
        // message that does not pass that name on.
        QVERIFY(!error.contains(u"openai"_s, Qt::CaseInsensitive));
        shot(*page, u"dashboard-error-wide"_s);

        // Services alone count as an empty summary, so this successful answer leads to the empty
        // panel.
        auto onlyServices =
            script.next(DashboardSummary::fromJson(parse(uR"({"value_added_services":[{"title":"x"}]})"_s)));
        QTest::mouseClick(buttonNamed(*page, u"重新加载"_s), Qt::LeftButton);
        QCOMPARE(panelOf(*page), Panel::loading);
        release(onlyServices);
        QTRY_COMPARE(panelOf(*page), Panel::empty);
        page->resize(760, 900);
        shot(*page, u"dashboard-empty-narrow"_s);

        auto full = script.next(DashboardSummary::fromJson(fullSummaryJson()));
        QTest::mouseClick(buttonNamed(*page, u"重新获取"_s), Qt::LeftButton);
        release(full);
        QTRY_COMPARE(panelOf(*page), Panel::content);
        // The session has no engine yet, so the first two pills use fixed wording; the third is
        // the session's remaining points.
        QCOMPARE(pillsOf(*page),
                 (QStringList{u"Vornalux 自研算法引擎"_s, u"引擎状态正常"_s, u"380 点可用"_s}));
        QCOMPARE(textsOf(page->findChildren<QLabel*>(u"metricValue"_s)),
                 (QStringList{u"128"_s, u"46"_s, u"19"_s, u"7"_s, u"12h"_s, u"380"_s}));
        QCOMPARE(quotaShareOf(*page), 0.24);
        QCOMPARE(projectListOf(*page)->model()->rowCount(), 2);
        QCOMPARE(sideLinesOf(*page),
                 (QStringList{u"山茶油场景图|已完成 · 0% · 12-14 18:22"_s,
                              u"咖啡壶卖点文案|生成中 · 60% · 12-14 18:30"_s, u"清新自然|douyin · 海报"_s,
                              u"批量生成|一次为多个商品生成商品图或文案"_s, u"AI 海报设计|"_s}));
        page->resize(760, 2600);
        shot(*page, u"dashboard-view-narrow"_s);
        // Read after shot(), whose event passes have settled the layout; straight after resize()
        // the tiles may still stand in the old arrangement. 760 is below the 860 threshold, hence
        // one column.
        QCOMPARE(metricColumnsOf(*page), 1);
        const QWidget* tile = page->findChild<QWidget*>(u"metricTile"_s);
        // The height is cut to a whole pixel: a tile 700 wide would be 218 high, not 218.75.
        QCOMPARE(tile->height(), int(tile->width() / 3.2));

        // The session changes: the pills follow, and a device session names its engine.
        PublicEngineInfo engine;
        engine.workflowEngineName = u"Vornalux 工作流引擎"_s;
        engine.engineStatus = u"运行中"_s;
        // The summary stays as it is, so the pills and the bar changing below shows that they
        // follow the session, not quota_balances.
        session = {.remaining = 0, .total = 0, .engine = engine};
        // A plain struct cannot announce that it changed, so the page is told to read the session
        // again.
        page->render();
        QCOMPARE(pillsOf(*page), (QStringList{u"Vornalux 工作流引擎"_s, u"运行中"_s, u"0 点可用"_s}));
        QCOMPARE(quotaShareOf(*page), 0.0);

        session.remaining = 380;
        session.total = 500;
        page->render();
        page->resize(1440, 1500);
        shot(*page, u"dashboard-view-wide"_s);
        QCOMPARE(metricColumnsOf(*page), 3);
        // This is still the tile found in the narrow layout, so a relayout has to move the tiles
        // and not replace them.
        QCOMPARE(tile->height(), int(tile->width() / 1.95));
        // Side by side: the side cards stand to the right of the recent products.
        const QWidget* firstSideLine = page->findChild<QWidget*>(u"dashboardSideList"_s);
        QListView* projects = projectListOf(*page);
        // The two lists have different parents, so both positions are mapped to the page first.
        // Stacked cards would start near the same left edge; the 200 pixels rule out a mere
        // indent.
        QVERIFY(firstSideLine->mapTo(page.get(), QPoint()).x() >
                projects->mapTo(page.get(), QPoint()).x() + 200);

        QTest::mouseClick(buttonNamed(*page, u"生成商品图"_s), Qt::LeftButton);
        QTest::mouseClick(buttonNamed(*page, u"兑换或购买服务额度"_s), Qt::LeftButton);
        QTest::mouseClick(buttonNamed(*page, u"打开素材库"_s), Qt::LeftButton);
        // The first recent product's "打开", drawn in its row.
        const QRect firstRow = projects->visualRect(projects->model()->index(0, 0));
        // The row paints this button, so buttonNamed() cannot find it. The click goes to the
        // viewport, whose coordinates visualRect() uses, a little in from the row's right edge.
        QTest::mouseClick(projects->viewport(), Qt::LeftButton, {},
                          QPoint(firstRow.right() - 40, firstRow.center().y() - 5));
        QCOMPARE(visited, (QStringList{u"/product-images"_s, u"/billing"_s, u"/materials"_s,
                                       u"/product-images?productId=p1"_s}));
    }

    // A refresh behind the page that changes one row tells the lists of that row alone, so the lists repaint
    // it and keep the keyboard's place; a product that arrives is one insert.
    void aRefreshThatChangesOneRowUpdatesThatRow() {
        ScriptedFetch script;
        auto first = script.next(DashboardSummary::fromJson(fullSummaryJson()));
        DashboardPage page(new DashboardPageState(script.fetch(), {}), {});
        page.resize(1440, 1500);
        page.show();
        release(first);
        QTRY_COMPARE(panelOf(page), Panel::content);
        QListView* projects = projectListOf(page);
        // The first of the three lists with this name, which is the one for recent jobs.
        QListView* jobs = page.findChild<QListView*>(u"dashboardSideList"_s);
        projects->setCurrentIndex(projects->model()->index(1, 0));

        // Read afresh from the same JSON, so apart from the two fields set below each row equals
        // the one on screen.
        DashboardSummary changed = DashboardSummary::fromJson(fullSummaryJson());
        changed.recentProjects[1].status = u"已完成"_s;
        changed.recentJobs[1].progress = 80;
        // The spies are attached once the first summary is shown, so filling the lists is not
        // counted.
        QSignalSpy projectRows(projects->model(), &QAbstractItemModel::dataChanged);
        QSignalSpy jobRows(jobs->model(), &QAbstractItemModel::dataChanged);
        QSignalSpy projectResets(projects->model(), &QAbstractItemModel::modelReset);
        QSignalSpy projectInserts(projects->model(), &QAbstractItemModel::rowsInserted);
        auto second = script.next(changed);
        page.state().refreshSummary();
        release(second);
        QTRY_COMPARE(projectRows.size(), 1);
        // The signal's first two arguments are the first and last changed cells; both on row 1
        // means no other row was announced.
        QCOMPARE(projectRows.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(projectRows.first().at(1).toModelIndex().row(), 1);
        QCOMPARE(projects->model()->index(1, 0).data(RecentProductModel::MetaRole).toString(),
                 u"xiaohongshu · 已完成"_s);
        // Checked without waiting, so the jobs list must be updated in the same turn as the
        // projects.
        QCOMPARE(jobRows.size(), 1);
        QCOMPARE(jobRows.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(projectResets.size(), 0);
        QCOMPARE(projectInserts.size(), 0);

        // A new product at the top: inserted, and the keyboard stays on the product it was on.
        DashboardSummary grown = changed;
        // A copy of p1 given its own id and name.
        DashboardProject fresh = grown.recentProjects[0];
        fresh.id = u"p3"_s;
        fresh.name = u"竹纤维毛巾"_s;
        grown.recentProjects.prepend(fresh);
        auto third = script.next(grown);
        page.state().refreshSummary();
        release(third);
        QTRY_COMPARE(projectInserts.size(), 1);
        QCOMPARE(projectResets.size(), 0);
        QCOMPARE(projects->model()->rowCount(), 3);
        // p2 has moved from row 1 to row 2. The current index follows an insert but would be lost
        // in a model reset, so the check goes by id, not by row.
        QCOMPARE(projects->currentIndex().data(RecentProductModel::IdRole).toString(), u"p2"_s);
        // The list's new height arrives through posted layout events.
        QCoreApplication::processEvents();
        // Three rows of 98 with two gaps of 10 make 314, so the list is tall enough to show all
        // its rows.
        QCOMPARE(projects->height(), 3 * 98 + 2 * 10);
    }

    // The recent products read as a list of named rows, each "打开" a button of its row that assistive
    // technology can press; Enter on the current row opens it too; the side cards' lines are named rows.
    void recentProductsThroughKeyboardAndAssistiveTechnology() {
        ScriptedFetch script;
        auto answer = script.next(DashboardSummary::fromJson(fullSummaryJson()));
        QStringList visited;
        DashboardPage page(new DashboardPageState(script.fetch(), {}),
                           [&visited](const QString& location) { visited.append(location); });
        page.resize(1440, 1500);
        page.show();
        // The test maps button positions to and from the screen and sets the focus, which calls
        // for a window that is really shown.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        release(answer);
        QTRY_COMPARE(panelOf(page), Panel::content);
        QListView* projects = projectListOf(page);

        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(projects);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), u"最近商品"_s);
        QCOMPARE(list->childCount(), 2);
        QAccessibleInterface* row = list->child(1);
        QCOMPARE(row->role(), QAccessible::ListItem);
        QVERIFY(row->text(QAccessible::Name).startsWith(u"手冲咖啡壶"_s));
        QCOMPARE(row->childCount(), 1);
        QAccessibleInterface* open = row->child(0);
        QCOMPARE(open->role(), QAccessible::Button);
        QCOMPARE(open->text(QAccessible::Name), u"打开 手冲咖啡壶"_s);
        // Where the button is drawn: a click there opens the same product.
        const QRect drawn(projects->viewport()->mapFromGlobal(open->rect().topLeft()), open->rect().size());
        QVERIFY(projects->visualRect(projects->model()->index(1, 0)).contains(drawn));
        QCOMPARE(open->actionInterface()->actionNames(),
                 QStringList{QAccessibleActionInterface::pressAction()});
        open->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTest::mouseClick(projects->viewport(), Qt::LeftButton, {}, drawn.center());
        // A click on the row beside the button opens nothing.
        QTest::mouseClick(projects->viewport(), Qt::LeftButton, {}, drawn.center() - QPoint(300, 0));

        projects->setFocus();
        projects->setCurrentIndex(projects->model()->index(0, 0));
        QTest::keyClick(projects, Qt::Key_Return);
        // The press action and the click on the button give the two p2 entries, the click beside
        // it gives none, and Return on row 0 gives p1.
        QCOMPARE(visited, (QStringList{u"/product-images?productId=p2"_s, u"/product-images?productId=p2"_s,
                                       u"/product-images?productId=p1"_s}));

        QAccessibleInterface* jobs =
            QAccessible::queryAccessibleInterface(page.findChild<QListView*>(u"dashboardSideList"_s));
        QCOMPARE(jobs->text(QAccessible::Name), u"最近任务"_s);
        QCOMPARE(jobs->childCount(), 2);
        // Title and subtitle are joined into one name, so a screen reader gets the whole line at
        // once.
        QCOMPARE(jobs->child(0)->text(QAccessible::Name), u"山茶油场景图，已完成 · 0% · 12-14 18:22"_s);
        // These rows contain no button, unlike those of the recent products.
        QCOMPARE(jobs->child(0)->childCount(), 0);
    }

    // A name too long for its row is drawn cut, and the row's tooltip gives it whole; a name that fits has
    // no tooltip.
    void aLongNameIsCutWithTheWholeNameAsTooltip() {
        DashboardSummary summary = DashboardSummary::fromJson(fullSummaryJson());
        const QString longName = QString(u"超长商品名称"_s).repeated(11) + u"一"_s;
        // Six characters eleven times plus one more: 6 × 11 + 1 = 67.
        QCOMPARE(longName.size(), 67);
        summary.recentProjects[0].name = longName;
        ScriptedFetch script;
        auto answer = script.next(summary);
        DashboardPage page(new DashboardPageState(script.fetch(), {}), {});
        page.resize(1164, 800);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        release(answer);
        QTRY_COMPARE(panelOf(page), Panel::content);
        QListView* projects = projectListOf(page);
        // The content must not widen to fit the name; if it did, the page would scroll sideways
        // instead of cutting the text.
        QVERIFY(page.findChild<QScrollArea*>()->widget()->width() <= page.width());
        // Sends the help event directly, which avoids waiting for the hover delay. The offset has
        // to land on the part of the row that answers with the name.
        const auto tooltipAt = [projects](int row) {
            const QPoint at =
                projects->visualRect(projects->model()->index(row, 0)).topLeft() + QPoint(110, 30);
            QHelpEvent help(QEvent::ToolTip, at, projects->viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(projects->viewport(), &help);
            // A tooltip from an earlier call may still be visible, since hiding is delayed; that
            // is why the row expected to have none is asked first.
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        // The short name first: no tooltip has been shown yet.
        QCOMPARE(tooltipAt(1), QString());
        QCOMPARE(tooltipAt(0), longName);
        // The recent products' card, the keyboard on the long name's row.
        projects->setFocus();
        projects->setCurrentIndex(projects->model()->index(0, 0));
        shot(*projects->parentWidget(), u"dashboard-long-name-focused"_s);
    }

    // The page as the shell shows it at the default and at the minimum window size, for people comparing
    // screenshots across changes.
    void screenshotsAtTheWindowSizes_data() {
        // The page gets what the shell leaves of the window, 316 less in width and 140 less in
        // height: 1480 x 940 becomes 1164 x 800.
        QTest::addColumn<QSize>("pageSize");
        QTest::addColumn<QString>("name");
        QTest::newRow("1480 x 940") << QSize(1164, 800) << u"dashboard-window-1480x940"_s;
        QTest::newRow("1360 x 860") << QSize(1044, 720) << u"dashboard-window-1360x860"_s;
    }

    void screenshotsAtTheWindowSizes() {
        QFETCH(QSize, pageSize);
        QFETCH(QString, name);
        ScriptedFetch script;
        auto answer = script.next(DashboardSummary::fromJson(fullSummaryJson()));
        DashboardPage page(
            new DashboardPageState(script.fetch(),
                                   [] { return DashboardSessionInfo{.remaining = 380, .total = 500}; }),
            {});
        page.resize(pageSize);
        page.show();
        release(answer);
        QTRY_COMPARE(panelOf(page), Panel::content);
        shot(page, name);
    }

    // The breakpoints follow the width the content really has: just past a breakpoint the layout switches.
    void layoutFollowsTheAvailableWidth_data() {
        // breakpoints() passes widths straight to the column functions; these rows check that a
        // real page of that width lays its tiles out to match.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("1285 wide: three columns") << 1285 << 3;
        QTest::newRow("1279 wide: two columns") << 1279 << 2;
        QTest::newRow("865 wide: two columns") << 865 << 2;
        QTest::newRow("855 wide: one column") << 855 << 1;
    }

    void layoutFollowsTheAvailableWidth() {
        QFETCH(int, width);
        QFETCH(int, columns);
        ScriptedFetch script;
        auto answer = script.next(DashboardSummary::fromJson(fullSummaryJson()));
        DashboardPage page(new DashboardPageState(script.fetch(), {}), {});
        page.resize(width, 20000); // tall enough that no scroll bar takes width away
        page.show();
        release(answer);
        QTRY_COMPARE(panelOf(page), Panel::content);
        // The content panel can be current before its tiles are placed, and metricColumnsOf()
        // reads their positions.
        QCoreApplication::processEvents();
        QCOMPARE(metricColumnsOf(page), columns);
    }
};

// The include that follows is needed because a class with Q_OBJECT is defined in a .cpp file, so
// its generated code has to be compiled along with it.
QTEST_MAIN(DashboardTest)
#include "DashboardTest.moc"
