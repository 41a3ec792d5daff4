#include "features/projects/presentation/pages/ProjectsPage.h"
#include "core/network/ApiException.h"
#include "features/projects/application/ProjectsPageBackend.h"
#include "features/projects/application/ProjectsPageState.h"
#include "features/projects/domain/ProductCatalogueRules.h"
#include "features/projects/presentation/widgets/EntryChips.h"
#include "features/projects/presentation/widgets/ProductEditors.h"
#include "features/projects/presentation/widgets/ProductListView.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/MessageBar.h"

#include <QApplication>
#include <QComboBox>
#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;
using Field = ProjectsPageState::Field;

namespace {

StudioProject product(const QString& id, const QString& name,
                      std::optional<QString> category = std::nullopt) {
    StudioProject p;
    p.id = id;
    p.name = name;
    p.productName = name;
    p.category = std::move(category);
    return p;
}

// Answers from memory. A held call waits until its gate fires, so tests can look at the page mid-request.
class FakeBackend : public ProjectsPageBackend {
public:
    QList<StudioProject> catalogue;
    std::optional<QString> listFailure;
    std::optional<QString> createFailure;
    std::optional<QString> suggestFailure;
    QStringList suggestions;
    qint64 credit = 100;
    bool holdCreate = false;
    bool holdList = false;
    QTimer createGate;
    QTimer listGate;

    int listCalls = 0;
    int refreshCalls = 0;
    QList<NewProductRequest> created;
    QList<SellingPointSuggestionRequest> suggested;

    FakeBackend() {
        createGate.setSingleShot(true);
        listGate.setSingleShot(true);
    }

    QCoro::Task<QList<StudioProject>> listProjects() override {
        ++listCalls;
        if (holdList)
            co_await qCoro(&listGate, &QTimer::timeout);
        if (listFailure)
            throw ApiException(*listFailure);
        co_return catalogue;
    }
    QCoro::Task<StudioProject> createProject(const NewProductRequest& request) override {
        const NewProductRequest copy = request;
        if (holdCreate)
            co_await qCoro(&createGate, &QTimer::timeout);
        if (createFailure)
            throw ApiException(*createFailure);
        created.append(copy);
        auto made = product(u"p-%1"_s.arg(catalogue.size() + 1), copy.name, copy.category);
        catalogue.append(made);
        co_return made;
    }
    QCoro::Task<QStringList> suggestSellingPoints(const SellingPointSuggestionRequest& request) override {
        suggested.append(request);
        if (suggestFailure)
            throw ApiException(*suggestFailure);
        credit -= 3;
        co_return suggestions;
    }
    qint64 remainingCredit() const override { return credit; }
    QCoro::Task<void> refreshQuotaState() override {
        ++refreshCalls;
        co_return;
    }
};

void drain(const QCoro::Task<void>& task) {
    QTRY_VERIFY(task.isReady());
}

QString outputPath(const QString& name) {
    const QString dir = qEnvironmentVariable("VORNALUX_TEST_OUTPUT", QDir::tempPath()) + u"/projects"_s;
    QDir().mkpath(dir);
    return dir + u"/"_s + name + u".png"_s;
}

// Layouts settle through posted events; a grab without them shows the previous arrangement.
void shot(QWidget& widget, const QString& name) {
    // A relayout may post further layout requests (the scroll area follows its content): settle them all.
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::processEvents();
    widget.grab().save(outputPath(name));
}

void fillValidForm(ProjectsPageState& state) {
    state.setText(Field::Name, u"  冷榨山茶油  "_s);
    state.setPrimaryCategory(u"食品饮料"_s);
    state.setSecondaryCategory(u"粮油调味"_s);
}

} // namespace

class ProjectsPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        AppTheme::light().apply(*static_cast<QApplication*>(QCoreApplication::instance()));
    }

    void categoryTextNeedsBothLevels() {
        QCOMPARE(categoryText(u"食品饮料"_s, u"茶咖饮品"_s), u"食品饮料 / 茶咖饮品"_s);
        QCOMPARE(categoryText(u"食品饮料"_s, std::nullopt), QString());
        QCOMPARE(categoryText(std::nullopt, u"茶咖饮品"_s), QString());
        QCOMPARE(productCategories().size(), 12);
        QCOMPARE(subCategoriesOf(u"图书文具"_s), (QStringList{u"图书音像"_s, u"文具用品"_s, u"乐器配件"_s}));
        QCOMPARE(productExtraFields().size(), 10);
    }

    void createValidation_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<QString>("message");
        QTest::newRow("no name") << u""_s << u"食品饮料"_s << u"休闲食品"_s << u"请先填写商品名称。"_s;
        QTest::newRow("blank name") << u"   "_s << u"食品饮料"_s << u"休闲食品"_s << u"请先填写商品名称。"_s;
        QTest::newRow("first level only")
            << u"坚果"_s << u"食品饮料"_s << u""_s << u"请选择一级类目和细分类目。"_s;
        QTest::newRow("no category") << u"坚果"_s << u""_s << u""_s << u"请选择一级类目和细分类目。"_s;
    }

    void createValidation() {
        QFETCH(QString, name);
        QFETCH(QString, primary);
        QFETCH(QString, secondary);
        QFETCH(QString, message);
        auto backend = std::make_shared<FakeBackend>();
        ProjectsPageState state(backend);
        state.setText(Field::Name, name);
        if (!primary.isEmpty())
            state.setPrimaryCategory(primary);
        if (!secondary.isEmpty())
            state.setSecondaryCategory(secondary);
        drain(state.create());
        QCOMPARE(state.errorMessage(), std::optional<QString>(message));
        QVERIFY(backend->created.isEmpty());
        QVERIFY(!state.creating());
    }

    void choosingAnotherFirstLevelClearsTheSubCategory() {
        auto backend = std::make_shared<FakeBackend>();
        ProjectsPage page(backend, {});
        auto& state = *page.state();
        state.setPrimaryCategory(u"食品饮料"_s);
        state.setSecondaryCategory(u"茶咖饮品"_s);
        QCOMPARE(page.secondarySelector()->currentText(), u"茶咖饮品"_s);

        page.primarySelector()->setCurrentIndex(page.primarySelector()->findText(u"家用电器"_s));
        Q_EMIT page.primarySelector()->activated(page.primarySelector()->currentIndex());
        QCOMPARE(state.primaryCategory(), std::optional<QString>(u"家用电器"_s));
        QCOMPARE(state.secondaryCategory(), std::nullopt);
        QCOMPARE(page.secondarySelector()->currentIndex(), -1);
        QCOMPARE(page.secondarySelector()->count(), 5);
        QCOMPARE(page.secondarySelector()->itemText(0), u"厨房电器"_s);
        QVERIFY(page.secondarySelector()->isEnabled());
    }

    void createSendsTheFormAndStartsOver() {
        auto backend = std::make_shared<FakeBackend>();
        backend->holdCreate = true;
        ProjectsPage page(backend, {});
        auto& state = *page.state();
        QTRY_COMPARE(page.listMode(), u"empty"_s);
        QSignalSpy notices(&state, &ProjectsPageState::notice);

        fillValidForm(state);
        state.setText(Field::Brand, u"  山野  "_s);
        state.setText(Field::Material, u"   "_s);
        state.setText(Field::ProductStory, u" 高山茶籽 "_s);
        state.setText(Field::TargetAudience, u"  "_s);
        for (const auto& point : {u"A"_s, u"B"_s}) {
            state.setText(Field::NewSellingPoint, point);
            state.addSellingPoint();
        }
        state.setExtraInput(u"awards"_s, u"年度设计奖"_s);
        state.addExtraInfo(u"awards"_s);
        state.setExtraInput(u"visual_tones"_s, u"自然"_s);
        state.addExtraInfo(u"visual_tones"_s);
        state.setExtraInput(u"certificates"_s, u"未确认的证书"_s); // typed but never added

        const auto task = state.create();
        QVERIFY(state.creating());
        QCOMPARE(page.createButton()->text(), u"创建中..."_s);
        QVERIFY(!page.createButton()->isEnabled());
        backend->createGate.start(0);
        drain(task);

        QCOMPARE(backend->created.size(), 1);
        const NewProductRequest& sent = backend->created.first();
        QCOMPARE(sent.name, u"冷榨山茶油"_s);
        QCOMPARE(sent.category, u"食品饮料 / 粮油调味"_s);
        QCOMPARE(sent.sellingPoints, u"A、B"_s);
        QCOMPARE(sent.brand, u"山野"_s);
        QCOMPARE(sent.targetAudience, QString());
        // Only what has content, extra information in the order of its table.
        QCOMPARE(sent.rawData.keys().size(), 3);
        QCOMPARE(sent.rawData.value(u"product_story"_s).toString(), u"高山茶籽"_s);
        QCOMPARE(sent.rawData.value(u"visual_tones"_s).toArray(), QJsonArray{u"自然"_s});
        QCOMPARE(sent.rawData.value(u"awards"_s).toArray(), QJsonArray{u"年度设计奖"_s});

        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), u"商品已创建。"_s);
        QCOMPARE(backend->listCalls, 2);
        QCOMPARE(page.listMode(), u"list"_s);
        QCOMPARE(page.productList()->rowCount(), 1);
        QCOMPARE(page.metricValue()->text(), u"1"_s);
        // The whole form is empty again, selectors included.
        QVERIFY(page.nameInput()->text().isEmpty());
        QCOMPARE(page.primarySelector()->currentIndex(), -1);
        QCOMPARE(page.secondarySelector()->currentIndex(), -1);
        QVERIFY(!page.secondarySelector()->isEnabled());
        QVERIFY(state.sellingPoints().isEmpty());
        QVERIFY(state.rawData().isEmpty());
        QVERIFY(state.extraInput(u"certificates"_s).isEmpty());
        QCOMPARE(page.createButton()->text(), u"创建商品"_s);
        QVERIFY(page.createButton()->isEnabled());
    }

    void noSellingPointsSendAnEmptyText() {
        QCOMPARE(joinSellingPoints({}), QString());
        QCOMPARE(joinSellingPoints({u"一"_s}), u"一"_s);
        QCOMPARE(joinSellingPoints({u"一"_s, u"二"_s, u"三"_s}), u"一、二、三"_s);
    }

    void failedCreateKeepsTheFormAndShowsTheScrubbedError() {
        auto backend = std::make_shared<FakeBackend>();
        backend->createFailure = u"openai quota exceeded"_s;
        ProjectsPageState state(backend);
        QSignalSpy notices(&state, &ProjectsPageState::notice);
        fillValidForm(state);
        drain(state.create());
        QVERIFY(state.errorMessage().has_value());
        QVERIFY(!state.errorMessage()->contains(u"openai"_s, Qt::CaseInsensitive));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), *state.errorMessage());
        QCOMPARE(state.text(Field::Name), u"  冷榨山茶油  "_s);
        QCOMPARE(state.categoryText(), u"食品饮料 / 粮油调味"_s);
        QVERIFY(!state.creating());
    }

    void failedLoadOffersARetryInsteadOfSpinning() {
        auto backend = std::make_shared<FakeBackend>();
        backend->listFailure = u"服务暂时不可用"_s;
        ProjectsPage page(backend, {});
        page.resize(1400, 900);
        QTRY_COMPARE(page.listMode(), u"error"_s);
        QVERIFY(!page.state()->loading());
        QCOMPARE(*page.state()->loadError(), u"服务暂时不可用"_s);
        shot(page, u"products-load-error-wide"_s);

        backend->listFailure.reset();
        backend->catalogue = {product(u"p1"_s, u"山茶油"_s, u"食品饮料 / 粮油调味"_s)};
        auto* retry = page.findChild<QPushButton*>();
        const auto buttons = page.findChildren<QPushButton*>();
        for (auto* button : buttons) {
            if (button->text() == u"重新加载"_s)
                retry = button;
        }
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(page.listMode(), u"list"_s);
        QCOMPARE(backend->listCalls, 2);
    }

    void productRowsJumpToTheirWorkspaces() {
        auto backend = std::make_shared<FakeBackend>();
        backend->catalogue = {product(u"id with space&x"_s, u"山茶油"_s),
                              product(u"p2"_s, u"茶具"_s, u"家居家装 / 厨具餐具"_s)};
        QStringList visited;
        ProjectsPage page(backend, [&visited](const QString& location) { visited.append(location); });
        QTRY_COMPARE(page.listMode(), u"list"_s);
        page.resize(1300, 900);
        page.show();
        auto* list = page.productList();
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(list->nameAt(1), u"茶具"_s);
        QCOMPARE(list->categoryAt(0), u"未分类"_s);
        QCOMPARE(list->categoryAt(1), u"家居家装 / 厨具餐具"_s);
        // Mouse on the first row's three jumps, then the keyboard to the second row's poster.
        for (int jump = 0; jump < ProductListView::jumpCount(); ++jump)
            QTest::mouseClick(list, Qt::LeftButton, {}, list->jumpRect(0, jump).center());
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(visited, (QStringList{u"/product-images?productId=id with space&x"_s,
                                       u"/product-copy?productId=id with space&x"_s,
                                       u"/poster-editor?productId=id with space&x"_s,
                                       u"/poster-editor?productId=p2"_s}));
    }

    void addingSellingPoints_data() {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("inputAfter");
        QTest::addColumn<QString>("notice");
        const QStringList six{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s};
        QTest::newRow("added and input cleared")
            << QStringList{u"甲"_s} << u"  乙 "_s << QStringList{u"甲"_s, u"乙"_s} << u""_s << u""_s;
        QTest::newRow("blank ignored") << QStringList{} << u"   "_s << QStringList{} << u"   "_s << u""_s;
        QTest::newRow("duplicate keeps the input")
            << QStringList{u"甲"_s} << u"甲"_s << QStringList{u"甲"_s} << u"甲"_s << u""_s;
        QTest::newRow("seventh refused") << six << u"7"_s << six << u"7"_s << u"最多保留 6 条卖点。"_s;
    }

    void addingSellingPoints() {
        QFETCH(QStringList, existing);
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        QFETCH(QString, inputAfter);
        QFETCH(QString, notice);
        ProjectsPageState state(std::make_shared<FakeBackend>());
        for (const auto& point : existing) {
            state.setText(Field::NewSellingPoint, point);
            state.addSellingPoint();
        }
        QSignalSpy notices(&state, &ProjectsPageState::notice);
        state.setText(Field::NewSellingPoint, typed);
        state.addSellingPoint();
        QCOMPARE(state.sellingPoints(), expected);
        QCOMPARE(state.text(Field::NewSellingPoint), inputAfter);
        QCOMPARE(notices.size(), notice.isEmpty() ? 0 : 1);
        if (!notice.isEmpty())
            QCOMPARE(notices.first().first().toString(), notice);
    }

    void editingRules_data() {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("replaced, trimmed")
            << QStringList{u"a"_s, u"b"_s} << 1 << u" c "_s << QStringList{u"a"_s, u"c"_s};
        QTest::newRow("later duplicate dropped")
            << QStringList{u"a"_s, u"b"_s, u"c"_s} << 2 << u"a"_s << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("earlier entry made equal to a later one keeps its place")
            << QStringList{u"a"_s, u"b"_s, u"c"_s} << 0 << u"c"_s << QStringList{u"c"_s, u"b"_s};
        QTest::newRow("blank changes nothing") << QStringList{u"a"_s} << 0 << u"  "_s << QStringList{u"a"_s};
        QTest::newRow("index outside") << QStringList{u"a"_s} << 3 << u"x"_s << QStringList{u"a"_s};
    }

    void editingRules() {
        QFETCH(QStringList, list);
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        ProjectsPageState state(std::make_shared<FakeBackend>());
        for (const auto& point : list) {
            state.setText(Field::NewSellingPoint, point);
            state.addSellingPoint();
            state.setExtraInput(u"awards"_s, point);
            state.addExtraInfo(u"awards"_s);
        }
        state.applySellingPointEdit(index, text);
        state.applyExtraInfoEdit(u"awards"_s, index, text);
        QCOMPARE(state.sellingPoints(), expected);
        QCOMPARE(state.extraInfo(u"awards"_s), expected);
    }

    void editDialogChangesTheChipItWasOpenedFor() {
        auto backend = std::make_shared<FakeBackend>();
        ProjectsPage page(backend, {});
        page.resize(900, 1200);
        page.show();
        auto& state = *page.state();
        for (const auto& point : {u"甲"_s, u"乙"_s}) {
            state.setText(Field::NewSellingPoint, point);
            state.addSellingPoint();
        }
        const auto chips = page.sellingPointEditor()->chips()->chips();
        QCOMPARE(chips.size(), 2);
        QTest::mouseClick(chips[1]->textButton(), Qt::LeftButton);
        auto* dialog = page.findChild<EntryEditDialog*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"编辑卖点"_s);
        QCOMPARE(dialog->input()->text(), u"乙"_s);
        QCOMPARE(dialog->input()->maxLength(), 80);
        dialog->input()->setText(u" 丙 "_s);
        dialog->accept();
        QCOMPARE(state.sellingPoints(), (QStringList{u"甲"_s, u"丙"_s}));
        QTest::mouseClick(page.sellingPointEditor()->chips()->chips()[0]->removeButton(), Qt::LeftButton);
        QCOMPARE(state.sellingPoints(), QStringList{u"丙"_s});
    }

    void suggestionsMergeUpToSixAndChargeOnce() {
        auto backend = std::make_shared<FakeBackend>();
        backend->suggestions = {u"b"_s, u"x"_s, u"y"_s, u"z"_s};
        ProjectsPageState state(backend);
        state.setClock([] { return qint64(1700000000123456); });
        fillValidForm(state);
        state.setText(Field::Brand, u" 山野 "_s);
        for (const auto& point : {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}) {
            state.setText(Field::NewSellingPoint, point);
            state.addSellingPoint();
        }
        drain(state.suggestSellingPoints());
        QCOMPARE(state.sellingPoints(), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"x"_s}));
        QCOMPARE(backend->suggested.size(), 1);
        const auto& sent = backend->suggested.first();
        QCOMPARE(sent.name, u"冷榨山茶油"_s);
        QCOMPARE(sent.category, u"食品饮料 / 粮油调味"_s);
        QCOMPARE(sent.idempotencyKey, u"draft-selling-points-1700000000123456"_s);
        QCOMPARE(sent.brand, u" 山野 "_s); // the repository trims
        QCOMPARE(backend->refreshCalls, 1);
        QVERIFY(!state.suggesting());
        QCOMPARE(state.errorMessage(), std::nullopt);
    }

    void suggestionRefusals_data() {
        QTest::addColumn<bool>("withName");
        QTest::addColumn<qint64>("credit");
        QTest::addColumn<QString>("message");
        QTest::newRow("no name") << false << qint64(100) << u"请先填写商品名称并选择类目，再生成卖点。"_s;
        QTest::newRow("two points left") << true << qint64(2) << u"服务额度不足，算法生成卖点需要 3 点。"_s;
    }

    void suggestionRefusals() {
        QFETCH(bool, withName);
        QFETCH(qint64, credit);
        QFETCH(QString, message);
        auto backend = std::make_shared<FakeBackend>();
        backend->credit = credit;
        ProjectsPage page(backend, {});
        fillValidForm(*page.state());
        if (!withName)
            page.state()->setText(Field::Name, u"  "_s);
        QTest::mouseClick(page.sellingPointEditor()->suggestButton(), Qt::LeftButton);
        QTRY_COMPARE(page.errorLabel()->text(), message);
        QVERIFY(page.errorLabel()->isVisibleTo(&page));
        QVERIFY(backend->suggested.isEmpty());
        QCOMPARE(backend->refreshCalls, 0);
    }

    void failedSuggestionKeepsTheList() {
        auto backend = std::make_shared<FakeBackend>();
        backend->suggestFailure = u"生成失败"_s;
        ProjectsPageState state(backend);
        QSignalSpy notices(&state, &ProjectsPageState::notice);
        fillValidForm(state);
        state.setText(Field::NewSellingPoint, u"a"_s);
        state.addSellingPoint();
        drain(state.suggestSellingPoints());
        QCOMPARE(state.sellingPoints(), QStringList{u"a"_s});
        QCOMPARE(state.errorMessage(), std::optional<QString>(u"生成失败"_s));
        QCOMPARE(notices.size(), 0);
        QVERIFY(!state.suggesting());
    }

    void extraInformationLimitsAreCountedPerKind() {
        ProjectsPageState state(std::make_shared<FakeBackend>());
        QSignalSpy notices(&state, &ProjectsPageState::notice);
        for (int i = 0; i < 7; ++i) {
            state.setExtraInput(u"certificates"_s, u"证书%1"_s.arg(i));
            state.addExtraInfo(u"certificates"_s);
        }
        QCOMPARE(state.extraInfo(u"certificates"_s).size(), 6);
        QCOMPARE(state.extraInput(u"certificates"_s), u"证书6"_s);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), u"每类资料最多保留 6 条。"_s);
        state.setExtraInput(u"awards"_s, u"奖"_s);
        state.addExtraInfo(u"awards"_s);
        QCOMPARE(state.extraInfo(u"awards"_s), QStringList{u"奖"_s});
        state.removeExtraInfo(u"certificates"_s, 9);
        state.removeExtraInfo(u"unknown"_s, 0);
        state.removeExtraInfo(u"certificates"_s, 0);
        QCOMPARE(state.extraInfo(u"certificates"_s).first(), u"证书1"_s);
    }

    void quickOptionFillsTheInputWithoutAdding() {
        ProjectsPage page(std::make_shared<FakeBackend>(), {});
        auto* field = page.extraInfoEditor()->field(u"visual_tones"_s);
        QVERIFY(field);
        QCOMPARE(field->quickOptions().size(), 3);
        field->input()->setText(u"旧的"_s);
        QTest::mouseClick(field->quickOptions().first(), Qt::LeftButton);
        QCOMPARE(field->input()->text(), u"国潮"_s);
        QVERIFY(page.state()->extraInfo(u"visual_tones"_s).isEmpty());
        QTest::mouseClick(field->addButton(), Qt::LeftButton);
        QCOMPARE(page.state()->extraInfo(u"visual_tones"_s), QStringList{u"国潮"_s});
        QVERIFY(field->input()->text().isEmpty());
        QCOMPARE(page.extraInfoEditor()->field(u"standard_colors"_s)->input()->toolTip(),
                 u"添加一条品牌标准色"_s);
    }

    void catalogueScreenshotsAtWindowSizes() {
        auto backend = std::make_shared<FakeBackend>();
        backend->catalogue = {product(u"p1"_s, u"冷榨山茶油"_s, u"食品饮料 / 粮油调味"_s),
                              product(u"p2"_s, u"手冲咖啡壶"_s, u"家居家装 / 厨具餐具"_s),
                              product(u"p3"_s, u"儿童保温杯"_s),
                              product(u"p4"_s, u"无线降噪耳机 Pro 旗舰版"_s, u"数码办公 / 影音娱乐"_s)};
        ProjectsPage page(backend, {});
        page.show();
        QTRY_COMPARE(page.listMode(), u"list"_s);
        const QString tag = qEnvironmentVariable("VORNALUX_SHOT_TAG", u"now"_s);
        for (const QSize size : {QSize(1480, 940), QSize(1360, 860)}) {
            page.resize(size);
            shot(page, u"products-catalogue-%1x%2-%3"_s.arg(size.width()).arg(size.height()).arg(tag));
        }
    }

    void layoutFollowsTheWidthWithScreenshots() {
        auto backend = std::make_shared<FakeBackend>();
        backend->holdList = true;
        ProjectsPage page(backend, {});
        page.show();
        page.resize(1400, 1000);
        QCOMPARE(page.listMode(), u"loading"_s);
        shot(page, u"products-loading-wide"_s);
        backend->holdList = false;
        backend->listGate.start(0);
        QTRY_COMPARE(page.listMode(), u"empty"_s);
        for (int width : {1400, 800}) {
            page.resize(width, 1000);
            QCOMPARE(page.isWideLayout(), width >= ProjectsPage::kWideLayoutWidth);
            shot(page, width > 1000 ? u"products-empty-wide"_s : u"products-empty-narrow"_s);
            // Taller than the window: the page scrolls, nothing in the form is squeezed.
            QCOMPARE(page.nameInput()->height(), page.nameInput()->sizeHint().height());
        }
        QVERIFY(page.findChildren<QLabel*>().size() > 0);

        backend->catalogue = {product(u"p1"_s, u"冷榨山茶油"_s, u"食品饮料 / 粮油调味"_s),
                              product(u"p2"_s, u"手冲咖啡壶"_s, u"家居家装 / 厨具餐具"_s),
                              product(u"p3"_s, u"儿童保温杯"_s)};
        page.state()->startLoad();
        QTRY_COMPARE(page.listMode(), u"list"_s);
        auto& state = *page.state();
        state.setText(Field::Name, u"有机红茶"_s);
        state.setPrimaryCategory(u"食品饮料"_s);
        for (const auto& point : {u"高山茶园直采"_s, u"低温慢烘保留茶香"_s, u"独立小袋便携"_s}) {
            state.setText(Field::NewSellingPoint, point);
            state.addSellingPoint();
        }
        drain(state.create());
        auto* brandEditor = page.extraInfoEditor();
        QVERIFY(!brandEditor->isVisibleTo(&page)); // the optional section starts collapsed
        page.extraToggle()->click(); // below the fold: a synthetic mouse click would land on the viewport
        QVERIFY(page.extraToggle()->isChecked());
        QVERIFY(brandEditor->isVisibleTo(&page));
        state.setExtraInput(u"visual_tones"_s, u"自然"_s);
        state.addExtraInfo(u"visual_tones"_s);
        for (int width : {1400, 800}) {
            page.resize(width, 1800);
            shot(page, width > 1000 ? u"products-list-form-wide"_s : u"products-list-form-narrow"_s);
        }
    }
};

QTEST_MAIN(ProjectsPageTest)
#include "ProjectsPageTest.moc"
