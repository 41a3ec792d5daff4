// The poster workbench's refusals and failures, with canned studio answers: what is checked before anything
// is sent, and a draft that fails to save stopping the design before its request.
#include "core/network/ApiException.h"
#include "features/poster_editor/application/PosterEditorPageState.h"
#include "support/AwaitTask.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace std::chrono_literals;

using namespace Qt::StringLiterals;

namespace {

// Counts the requests that reach the canned calls, so a test can show that a refusal came before
// anything was sent. The calls write through a plain pointer, so a Sent must outlive the page
// state using it.
struct Sent {
    int copy = 0;
    int saves = 0;
    int designs = 0;
    int downloads = 0;
};

// The two failures differ in what the user reads: a service error shows its own message, while
// another exception shows the general failure text.
enum class SaveOutcome { ok, serviceError, otherError };

// The defaults describe a product that can be designed and saved, and a test names only what it
// changes. The order of the fields matters: refusedOrStopped() fills the first three by position,
// and swapping the two flags would still compile.
struct Setup {
    bool withPhoto = true;
    bool withTemplate = true;
    SaveOutcome save = SaveOutcome::ok;
    QList<StudioContent> copyPlans = {};
    QList<StudioPosterDraft> drafts = {};
};

// Builds calls that answer at once, without a network. The setup is copied into the lambdas that
// need it, so a temporary may be passed, while the counters stay with the caller. Tests that need
// a slow or different answer replace single members afterwards.
PosterEditorCalls cannedCalls(Setup setup, Sent* sent) {
    PosterEditorCalls calls;
    calls.listProjects = []() -> QCoro::Task<QList<StudioProject>> {
        StudioProject product;
        product.id = u"p1"_s;
        product.name = u"冷萃"_s;
        co_return QList{product};
    };
    calls.listPosterTemplates = [setup]() -> QCoro::Task<QList<StudioPosterTemplate>> {
        if (!setup.withTemplate)
            co_return {};
        StudioPosterTemplate posterTemplate;
        posterTemplate.id = u"t1"_s;
        posterTemplate.name = u"新品发布海报"_s;
        co_return QList{posterTemplate};
    };
    calls.listMaterials = [setup](QString) -> QCoro::Task<QList<StudioAsset>> {
        if (!setup.withPhoto)
            co_return {};
        // This asset serves as the product image a design needs. Without it the design is refused
        // before any draft is saved.
        StudioAsset photo;
        photo.id = u"a1"_s;
        photo.assetType = u"original"_s;
        photo.publicUrl = u"/files/a1.png"_s;
        co_return QList{photo};
    };
    calls.listContents = [setup](QString) -> QCoro::Task<QList<StudioContent>> { co_return setup.copyPlans; };
    calls.listPosterDrafts = [setup](QString) -> QCoro::Task<QList<StudioPosterDraft>> {
        co_return setup.drafts;
    };
    calls.createPosterDraft = [setup, sent](CreatePosterDraftInput input) -> QCoro::Task<StudioPosterDraft> {
        // Counted before the outcome is decided, so a save that fails still counts as one. That is
        // why the two failing rows expect 1.
        ++sent->saves;
        if (setup.save == SaveOutcome::serviceError)
            throw ApiException(u"海报草稿保存失败"_s, u"DRAFT_FAILED"_s);
        // Not an ApiException, so its text "disk full" must not reach the user; the row for it
        // expects the general message.
        if (setup.save == SaveOutcome::otherError)
            throw std::runtime_error("disk full");
        StudioPosterDraft draft;
        draft.id = u"d1"_s;
        draft.templateId = input.templateId;
        draft.canvasSchema = input.canvasSchema;
        co_return draft;
    };
    calls.updatePosterDraft = [sent](UpdatePosterDraftInput) -> QCoro::Task<StudioPosterDraft> {
        ++sent->saves;
        co_return StudioPosterDraft{};
    };
    calls.generatePosterCopy = [sent](QString, QString, QString, QString) -> QCoro::Task<StudioContent> {
        ++sent->copy;
        co_return StudioContent{};
    };
    calls.generateAiPoster = [sent](QString, QString, QString) -> QCoro::Task<StudioPosterGeneration> {
        ++sent->designs;
        co_return StudioPosterGeneration{};
    };
    calls.downloadMaterial = [sent](QString) -> QCoro::Task<QByteArray> {
        ++sent->downloads;
        co_return QByteArray();
    };
    return calls;
}

} // namespace

// Lets the enum travel through a test data column. The macro has to stand at global scope, so it
// comes after the anonymous namespace has closed.
Q_DECLARE_METATYPE(SaveOutcome)

class PosterEditorStateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives one action, the conditions that stop it, the single message expected and how
    // many draft saves were tried. The rows with 100 points have enough for either paid action, so
    // the balance cannot be what stops them.
    void refusedOrStopped_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<bool>("withPhoto");
        QTest::addColumn<bool>("withTemplate");
        QTest::addColumn<SaveOutcome>("save");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("saves");

        // 2 is one point below the price of 3, so the row checks the edge of the limit. The design
        // row uses 8 against 9 in the same way.
        QTest::newRow("copy with 2 points") << u"copy"_s << qint64(2) << true << true << SaveOutcome::ok
                                            << u"服务额度不足，生成海报文案需要 3 点。"_s << 0;
        QTest::newRow("design with 8 points") << u"design"_s << qint64(8) << true << true << SaveOutcome::ok
                                              << u"服务额度不足，生成一张海报需要 9 点。"_s << 0;
        QTest::newRow("design without a product image")
            << u"design"_s << qint64(100) << false << true << SaveOutcome::ok
            << u"请选择海报类型和一张商品图后再生成。"_s << 0;
        // The design saves the draft first, so one save is sent and fails; the design request
        // itself must then never go out.
        QTest::newRow("design whose draft the service refuses")
            << u"design"_s << qint64(100) << true << true << SaveOutcome::serviceError
            << u"海报草稿保存失败"_s << 1;
        QTest::newRow("design whose draft fails otherwise")
            << u"design"_s << qint64(100) << true << true << SaveOutcome::otherError
            << u"操作失败，请稍后重试。"_s << 1;
        QTest::newRow("save without a poster type") << u"save"_s << qint64(100) << true << false
                                                    << SaveOutcome::ok << u"请先选择商品和海报类型。"_s << 0;
        QTest::newRow("download before any design")
            << u"download"_s << qint64(100) << true << true << SaveOutcome::ok
            << u"请先完成一次算法生成海报任务。"_s << 0;
    }

    // Runs one row: load the page, perform the action, then check that there was one message, no
    // paid request or download, and no busy flag left on.
    void refusedOrStopped() {
        QFETCH(QString, action);
        QFETCH(qint64, remaining);
        QFETCH(bool, withPhoto);
        QFETCH(bool, withTemplate);
        QFETCH(SaveOutcome, save);
        QFETCH(QString, message);
        QFETCH(int, saves);

        Sent sent;
        int refreshes = 0;
        // Loading on start is switched off so that the load is awaited explicitly and is over
        // before the action runs.
        PosterEditorPageState state(cannedCalls({withPhoto, withTemplate, save}, &sent),
                                    CreditAccess{.remaining = [remaining] { return remaining; },
                                                 .refresh = [&refreshes]() -> QCoro::Task<void> {
                                                     ++refreshes;
                                                     co_return;
                                                 }},
                                    std::nullopt, {.loadOnStart = false});
        // A download with no poster must be refused before the user is asked for a file, so being
        // asked at all is a failure.
        bool chooserAsked = false;
        state.setSaveFileChooser([&](QString, QString, QStringList) -> QCoro::Task<std::optional<QString>> {
            chooserAsked = true;
            co_return std::nullopt;
        });
        awaitTask(state.loadInitial());
        QCOMPARE(state.selectedProductId(), u"p1"_s);
        // Attached after the load, so only notices from the action are counted.
        QSignalSpy notice(&state, &PosterEditorPageState::notice);

        if (action == u"copy"_s)
            awaitTask(state.generatePosterCopy());
        else if (action == u"design"_s)
            awaitTask(state.generateAiDesign());
        else if (action == u"save"_s)
            QCOMPARE(awaitTask(state.saveDraft()), std::nullopt);
        else
            awaitTask(state.downloadAiPoster());

        QCOMPARE(notice.size(), 1);
        QCOMPARE(notice.first().first().toString(), message);
        QCOMPARE(sent.saves, saves);
        // The counters only go up, so a sum of zero means each of the three is zero.
        QCOMPARE(sent.copy + sent.designs + sent.downloads, 0);
        QCOMPARE(refreshes, 0);
        QVERIFY(!chooserAsked);
        QVERIFY(!state.generating() && !state.saving() && !state.generatingCopy());
        // Holds for the failing saves too: a draft the service did not create must not appear as
        // the current one.
        QCOMPARE(state.currentDraft(), std::nullopt);
    }

    // Saving twice before the first save has created the draft makes one draft, then updates it.
    void overlappingFirstSavesCreateOneDraft() {
        Sent sent;
        PosterEditorCalls calls = cannedCalls({}, &sent);
        int creates = 0;
        int updates = 0;
        calls.createPosterDraft = [&creates](CreatePosterDraftInput input) -> QCoro::Task<StudioPosterDraft> {
            ++creates;
            // Holds the creation open for 20 ms so that the second save starts while the first is
            // still waiting. An answer given at once would let the first save finish before the
            // second began, and nothing would overlap.
            QTimer wait;
            wait.start(20ms);
            co_await wait;
            StudioPosterDraft draft;
            draft.id = u"d1"_s;
            draft.templateId = input.templateId;
            co_return draft;
        };
        calls.updatePosterDraft = [&updates](UpdatePosterDraftInput input) -> QCoro::Task<StudioPosterDraft> {
            ++updates;
            StudioPosterDraft draft;
            // Echoes the id it was given, so "d1" from the second save shows that it waited for
            // the created draft and used its id.
            draft.id = input.draftId;
            co_return draft;
        };
        PosterEditorPageState state(std::move(calls), {}, std::nullopt, {.loadOnStart = false});
        awaitTask(state.loadInitial());
        // Both saves are started before either is awaited. A QCoro task runs as soon as it is
        // called, up to its first suspension, so awaiting the first one here would remove the
        // overlap.
        auto first = state.saveDraft();
        auto second = state.saveDraft();
        QCOMPARE(awaitTask(std::move(first))->id, u"d1"_s);
        QCOMPARE(awaitTask(std::move(second))->id, u"d1"_s);
        QCOMPARE(creates, 1);
        QCOMPARE(updates, 1);
        QVERIFY(!state.saving());
    }

    // A poster copy or a draft save that answers after the user switched product still says what happened,
    // naming the product it was for; the product now shown keeps its own draft and copy plans.
    void answerAfterASwitchNamesItsProduct_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::newRow("draft save") << u"save"_s << u"海报草稿已保存到「冷萃」。"_s;
        QTest::newRow("poster copy") << u"copy"_s << u"算法生成海报文案已保存到「冷萃」。"_s;
    }

    void answerAfterASwitchNamesItsProduct() {
        QFETCH(QString, action);
        QFETCH(QString, message);
        Sent sent;
        PosterEditorCalls calls = cannedCalls({}, &sent);
        calls.listProjects = []() -> QCoro::Task<QList<StudioProject>> {
            StudioProject first;
            first.id = u"p1"_s;
            first.name = u"冷萃"_s;
            StudioProject second;
            second.id = u"p2"_s;
            second.name = u"毛巾"_s;
            co_return QList{first, second};
        };
        // Not started yet, so both replaced calls stay suspended on its timeout until the test
        // lets them go. This fixes the order: request, switch, answer.
        QTimer gate;
        gate.setSingleShot(true);
        calls.createPosterDraft = [&gate](CreatePosterDraftInput input) -> QCoro::Task<StudioPosterDraft> {
            co_await qCoro(&gate, &QTimer::timeout);
            StudioPosterDraft draft;
            draft.id = u"d-"_s + input.productId;
            co_return draft;
        };
        calls.generatePosterCopy = [&gate](QString, QString, QString, QString) -> QCoro::Task<StudioContent> {
            co_await qCoro(&gate, &QTimer::timeout);
            StudioContent plan;
            plan.id = u"c9"_s;
            co_return plan;
        };
        PosterEditorPageState state(std::move(calls),
                                    CreditAccess{.remaining = [] { return qint64(100); }, .refresh = {}},
                                    std::nullopt, {.loadOnStart = false});
        awaitTask(state.loadInitial());
        QSignalSpy notice(&state, &PosterEditorPageState::notice);
        // Wraps the save in a void task so that both branches of the conditional have the same
        // type. The state is passed as an argument and not captured: arguments are copied into the
        // coroutine frame, while captures would die with this temporary lambda as the save waits.
        auto running = action == u"save"_s ? [](PosterEditorPageState* s) -> QCoro::Task<void> {
            auto saving = s->saveDraft(true);
            (void)co_await std::move(saving);
        }(&state)
            : state.generatePosterCopy();
        awaitTask(state.switchProduct(u"p2"_s));
        // Fires on the next pass of the event loop, after the switch has completed. The timer is
        // single-shot, so it must not fire before the request is waiting on it.
        gate.start(0);
        awaitTask(std::move(running));
        QCOMPARE(notice.size(), 1);
        QCOMPARE(notice.first().first().toString(), message);
        QCOMPARE(state.selectedProductId(), u"p2"_s);
        // The answer created "d-p1", which belongs to the first product and must not become the
        // draft of the second. The plan "c9" must stay out of its list for the same reason.
        QCOMPARE(state.currentDraft(), std::nullopt);
        QVERIFY(state.copyPlans().isEmpty());
        QVERIFY(!state.saving() && !state.generatingCopy());
    }

    // A poster copy plan brings its direction when the user picks it, not when the product is opened: a load
    // without a draft starts from "random".
    void posterPlanDirectionOnlyWhenChosen() {
        StudioContent plan;
        plan.id = u"c1"_s;
        plan.title = u"清晨一杯"_s;
        plan.generationStyle = u"新品海报文案"_s;
        plan.posterVisualDirection = u"lifestyle"_s;
        Sent sent;
        PosterEditorPageState state(cannedCalls({.copyPlans = {plan}}, &sent), {}, std::nullopt,
                                    {.loadOnStart = false});
        awaitTask(state.loadInitial());
        QCOMPARE(state.selectedCopyPlanId(), u"c1"_s);
        QCOMPARE(state.text(PosterRules::Field::Title), u"清晨一杯"_s);
        QCOMPARE(state.visualDirection(), u"random"_s);
        // The plan is already selected, so this also shows that choosing it again still applies
        // its direction.
        state.chooseCopyPlan(u"c1"_s);
        QCOMPARE(state.visualDirection(), u"lifestyle"_s);
    }

    // A draft whose canvas holds a text of the wrong kind ends the load with the general failure text.
    void malformedDraftEndsTheLoad() {
        StudioPosterDraft draft;
        draft.id = u"d1"_s;
        draft.templateId = u"t1"_s;
        draft.canvasSchema = {{u"title"_s, 12}};
        Sent sent;
        PosterEditorPageState state(cannedCalls({.drafts = {draft}}, &sent), {}, std::nullopt,
                                    {.loadOnStart = false});
        // Attached before the load here, because the load itself is what reports the failure.
        QSignalSpy notice(&state, &PosterEditorPageState::notice);
        awaitTask(state.loadInitial());
        QVERIFY(!state.loading());
        QCOMPARE(notice.size(), 1);
        QCOMPARE(notice.first().first().toString(), u"操作失败，请稍后重试。"_s);
    }
};

// A core application is enough: the tests need an event loop for timers and coroutines, but no
// windows.
QTEST_GUILESS_MAIN(PosterEditorStateTest)
#include "PosterEditorStateTest.moc"
