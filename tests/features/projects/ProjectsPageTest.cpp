/*
 * Tests the products form and catalogue at two levels: directly on ProjectsPageState for rules and
 * messages, and through ProjectsPage for focus, layout, keyboard and restored drafts. FakeStudio
 * stands behind both, recording requests and answering from memory; a hold flag parks a call until
 * its timer fires, so a test can look at the busy page or destroy it mid-request. PageUnderTest
 * drives the widgets much as a user would. Fakes are declared before the page or state that uses
 * them, because the callbacks keep a pointer to the fake. One case swaps in a real repository over
 * a local HTTP server to compare wire bytes.
 */
#include "features/projects/presentation/pages/ProjectsPage.h"
#include "core/config/AppConfig.h"
#include "core/di/Container.h"
#include "core/logging/AppLogger.h"
#include "core/logging/GuardedZone.h"
#include "core/network/ApiClient.h"
#include "core/network/ApiException.h"
#include "core/network/SessionInvalidationNotifier.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/FakeKeyStores.h"
#include "core/storage/SecureTokenStorage.h"
#include "features/projects/application/ProductDraft.h"
#include "features/projects/application/ProjectsPageState.h"
#include "features/projects/domain/ProductCatalogueRules.h"
#include "features/projects/presentation/models/ProductListModel.h"
#include "features/projects/presentation/widgets/EntryChips.h"
#include "features/projects/presentation/widgets/ProductEditors.h"
#include "features/projects/presentation/widgets/ProductListView.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/navigation/Locations.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/MessageBar.h"
#include "support/TestHttpServer.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;
using Field = ProjectsPageState::Field;
using Panel = StatePanelStack::Panel;

namespace {

// Builds a catalogue entry with the same text in name and productName. Without a category the
// field stays empty, which the list shows as 未分类.
StudioProject product(const QString& id, const QString& name,
                      std::optional<QString> category = std::nullopt) {
    StudioProject p;
    p.id = id;
    p.name = name;
    p.productName = name;
    p.category = std::move(category);
    return p;
}

// The studio calls and the credit balance, answered from memory. A held call waits until its gate fires, so
// tests can look at the page mid-request.
struct FakeStudio {
    QList<StudioProject> catalogue;
    // While set, the matching call throws an ApiException with this text. The value is read when
    // the call answers, so a test can set or reset it between two requests, or during a held one.
    std::optional<QString> listFailure;
    std::optional<QString> createFailure;
    std::optional<QString> suggestFailure;
    QStringList suggestions;
    // Points left on the account. A successful suggestion takes 3, so one request leaves 97 of the
    // 100.
    qint64 credit = 100;
    // The hold flags are read as a call comes in. Clearing one does not release a call that is
    // already waiting; only its gate timer does that.
    bool holdCreate = false;
    bool holdList = false;
    bool holdSuggest = false;
    // Tests open a gate with start(0), which fires on a coming pass of the event loop. Open it
    // only after the call is known to be waiting: a timeout that fires earlier is lost and the
    // call stays parked.
    QTimer createGate;
    QTimer listGate;
    QTimer suggestGate;

    // Counts calls as they start, including those that are then held or fail. Opening a page
    // accounts for one and a successful create for another.
    int listCalls = 0;
    int refreshCalls = 0;
    int refreshFailures = 0; // the first reloads of the balance that fail
    // Holds only requests that succeeded, since a failure throws before the append. An empty list
    // after a refused form therefore relies on no failure being configured in that test.
    QList<CreateProjectInput> created;
    // Unlike the created list, this one records a request on arrival, before it is held or fails.
    // Tests use that to know that a held suggestion has reached the studio.
    QList<DraftSellingPointsInput> suggested;

    FakeStudio() {
        // A QTimer repeats by default. Started with 0 it would keep firing and also release calls
        // held later, so each gate opens once per start.
        createGate.setSingleShot(true);
        listGate.setSingleShot(true);
        suggestGate.setSingleShot(true);
    }

    // The failure and the catalogue are looked at after the gate, so a held call answers with what
    // the test has set up by the time it is released.
    QCoro::Task<QList<StudioProject>> listProjects() {
        ++listCalls;
        if (holdList)
            co_await qCoro(&listGate, &QTimer::timeout);
        if (listFailure)
            throw ApiException(*listFailure);
        co_return std::as_const(catalogue); // a plain name would be moved from
    }
    // Takes the request by value because the coroutine may suspend: its own copy lives in the
    // coroutine frame, while a reference could outlive the caller's object.
    QCoro::Task<StudioProject> createProject(CreateProjectInput request) {
        if (holdCreate)
            co_await qCoro(&createGate, &QTimer::timeout);
        if (createFailure)
            throw ApiException(*createFailure);
        created.append(request);
        // The id follows the catalogue size, so the first product in an empty catalogue is p-1.
        // Adding it to the catalogue lets the reload after a create return it.
        auto made = product(u"p-%1"_s.arg(catalogue.size() + 1), request.name, request.category);
        catalogue.append(made);
        co_return made;
    }
    QCoro::Task<QStringList> suggestSellingPoints(DraftSellingPointsInput request) {
        suggested.append(request);
        if (holdSuggest)
            co_await qCoro(&suggestGate, &QTimer::timeout);
        if (suggestFailure)
            throw ApiException(*suggestFailure);
        // Charged last, so a failed suggestion costs nothing and a held one is still unpaid while
        // it waits.
        credit -= 3;
        co_return std::as_const(suggestions);
    }

    // The callbacks capture this fake by pointer. It must outlive each page or state built on
    // them, and also any request still running after its page was destroyed.
    ProductCatalogueCalls calls() {
        return {
            .listProjects = [this] { return listProjects(); },
            .createProject = [this](CreateProjectInput input) { return createProject(std::move(input)); },
            .suggestSellingPoints =
                [this](DraftSellingPointsInput input) { return suggestSellingPoints(std::move(input)); },
        };
    }
    // The balance is read live from the fake. A refresh changes no number; it is only counted, so
    // tests can tell whether the balance was asked for again.
    CreditAccess creditAccess() {
        return {
            .remaining = [this] { return credit; },
            .refresh = [this]() -> QCoro::Task<void> {
                // Counts first, then compares: with refreshFailures at 1, call 1 throws because 1
                // <= 1, and call 2 goes through because 2 <= 1 is false.
                if (++refreshCalls <= refreshFailures)
                    throw ApiException(u"服务连接失败，请稍后重试。"_s);
                co_return;
            },
        };
    }
};

// A page over a fake studio, and the widgets a user touches, found by their object names.
struct PageUnderTest {
    FakeStudio& studio;
    // Locations the page asked to open, in order. Declared before the page so that it is built
    // earlier and destroyed later than the callback that writes to it.
    QStringList visited;
    ProjectsPage page;

    // The navigation callback captures this object, so it has to stay where it was built; a test
    // that needs to end it early holds it through a unique_ptr. Without a draft store the page
    // starts with an empty form and no message.
    explicit PageUnderTest(FakeStudio& fake, std::shared_ptr<ProductDraftStore> drafts = nullptr)
        : studio(fake)
        , page(
              fake.calls(), fake.creditAccess(),
              [this](const QString& location) { visited.append(location); }, std::move(drafts)) {}

    // A missing widget aborts the run with its name. The helpers return values, so they cannot use
    // QVERIFY, and a null pointer would crash later with no hint of which name was wrong.
    template <class T>
    T* find(const QString& name) const {
        auto* child = page.findChild<T*>(name);
        if (!child)
            qFatal("no widget named %s", qPrintable(name));
        return child;
    }
    QLineEdit* name() const { return find<QLineEdit>(u"productName"_s); }
    QComboBox* primary() const { return find<QComboBox>(u"primaryCategory"_s); }
    QComboBox* secondary() const { return find<QComboBox>(u"secondaryCategory"_s); }
    QPushButton* create() const { return find<QPushButton>(u"createProduct"_s); }
    QLabel* error() const { return find<QLabel>(u"formErrorText"_s); }
    QLabel* count() const { return find<QLabel>(u"productCount"_s); }
    QToolButton* extraToggle() const { return find<QToolButton>(u"extraInfoToggle"_s); }
    // The two editors keep their own object name for their style; each is the only one of its kind.
    SellingPointEditor* sellingPoints() const { return page.findChild<SellingPointEditor*>(); }
    BrandExtraInfoEditor* extraInfo() const { return page.findChild<BrandExtraInfoEditor*>(); }
    StatePanelStack* panels() const { return find<StatePanelStack>(u"productListPanels"_s); }
    ProductListView* list() const { return find<ProductListView>(u"productList"_s); }
    Panel panel() const { return panels()->panel(); }

    // Replaces the text through real input events. QLineEdit emits textEdited for these but not
    // for setText, so handlers that listen for user edits run. Selecting all first makes Backspace
    // clear the field, which also covers an empty new text.
    void type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // Chinese arrives through the input method, as it does from a user's keyboard.
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(edit, &commit);
    }
    // A combo box emits activated only when a user picks an entry, so the signal is sent by hand
    // after setting the index. A text that is not in the box gives index -1, which clears the
    // selection.
    void choose(QComboBox* box, const QString& text) {
        box->setCurrentIndex(box->findText(text));
        Q_EMIT box->activated(box->currentIndex());
    }
    // The spaces around the name are deliberate: the form has to keep them while the request
    // carries 冷榨山茶油 without them. The first level comes before the second because the second box
    // is filled from it.
    void fillValidForm() {
        type(name(), u"  冷榨山茶油  "_s);
        choose(primary(), u"食品饮料"_s);
        choose(secondary(), u"粮油调味"_s);
    }
    void addSellingPoint(const QString& text) {
        type(sellingPoints()->input(), text);
        QTest::keyClick(sellingPoints()->input(), Qt::Key_Return);
    }
    // setText does not emit textEdited, so the signal is sent by hand to pass the text on before
    // the button adds it. click() needs no mouse position and works when the button is scrolled
    // out of view.
    void addExtraInfo(const QString& key, const QString& text) {
        auto* field = extraInfo()->field(key);
        field->input()->setText(text);
        Q_EMIT field->input()->textEdited(text);
        field->addButton()->click();
    }
    // Reads the texts from the chip widgets, so a comparison covers what is on screen and its
    // order rather than the list held by the state.
    QStringList chipTexts(EntryChipRow* row) const {
        QStringList texts;
        for (auto* chip : row->chips())
            texts.append(chip->textButton()->text());
        return texts;
    }
};

// Spins the event loop until the task is done, for five seconds at most by default. QTRY_VERIFY
// returns from this helper alone when it fails, so the calling test is marked as failed but goes
// on to its next line.
void drain(const QCoro::Task<void>& task) {
    QTRY_VERIFY(task.isReady());
}

// Pictures go to a projects folder below VORNALUX_TEST_OUTPUT, or below the temporary directory
// when it is not set. mkpath also succeeds if the folder is already there.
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
    // grab renders the widget even if it is not shown on screen. The picture is for people to look
    // at; no test compares its pixels.
    widget.grab().save(outputPath(name));
}

// The same values as the widget version above, set straight on the state for tests that need no
// page.
void fillValidForm(ProjectsPageState& state) {
    state.setText(Field::Name, u"  冷榨山茶油  "_s);
    state.setPrimaryCategory(u"食品饮料"_s);
    state.setSecondaryCategory(u"粮油调味"_s);
}

} // namespace

// Slots with a _data partner run once per row of its table, each run with a new fake and state. A
// failed check ends only the current row.
class ProjectsPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Brackets, quotes, spaces, emoji and stars are passed over until a letter or digit is found.
    // A Latin letter is turned to upper case, and an empty result means that there was none.
    void tileInitialIsTheFirstLetterOrDigit_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::newRow("bracketed shop tag") << u"【官方旗舰店】冷萃咖啡"_s << u"官"_s;
        QTest::newRow("digits first") << u"「2025」新款"_s << u"2"_s;
        QTest::newRow("latin, lower case") << u"  coffee beans"_s << u"C"_s;
        QTest::newRow("emoji first") << u"🔥爆款"_s << u"爆"_s;
        QTest::newRow("no letter at all") << u"★★★"_s << QString();
    }

    // rowOf needs no model instance, so the rule is tested without a view. The local variable
    // hides the helper function of the same name.
    void tileInitialIsTheFirstLetterOrDigit() {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        StudioProject product;
        product.name = name;
        QCOMPARE(ProductListModel::rowOf(product).initial, initial);
    }

    // Qt Test runs this before the other slots wherever it stands in the class. The tests measure
    // heights and take pictures, so the theme has to be in place before a page is built.
    void initTestCase() {
        AppTheme::light().apply(*static_cast<QApplication*>(QCoreApplication::instance()));
    }

    // One missing level gives an empty text rather than half a category. The counts pin the
    // tables, so adding a category or a kind of extra information means changing them here as
    // well.
    void categoryTextNeedsBothLevels() {
        QCOMPARE(categoryText(u"食品饮料"_s, u"茶咖饮品"_s), u"食品饮料 / 茶咖饮品"_s);
        QCOMPARE(categoryText(u"食品饮料"_s, std::nullopt), QString());
        QCOMPARE(categoryText(std::nullopt, u"茶咖饮品"_s), QString());
        QCOMPARE(productCategories().size(), 12);
        QCOMPARE(subCategoriesOf(u"图书文具"_s), (QStringList{u"图书音像"_s, u"文具用品"_s, u"乐器配件"_s}));
        QCOMPARE(productExtraFields().size(), 10);
    }

    // An empty cell means that the setter is not called. A name made only of spaces counts as
    // missing, and a first level without a second gets the same message as no category at all.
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
        FakeStudio studio;
        ProjectsPageState state(studio.calls(), studio.creditAccess());
        state.setText(Field::Name, name);
        // Skips the setters for empty cells, so these rows test selectors that were left untouched
        // and not ones set to an empty text.
        if (!primary.isEmpty())
            state.setPrimaryCategory(primary);
        if (!secondary.isEmpty())
            state.setSecondaryCategory(secondary);
        // A refused create still returns a task, which ends without calling the studio.
        drain(state.create());
        QCOMPARE(state.errorMessage(), std::optional<QString>(message));
        QVERIFY(studio.created.isEmpty());
        QVERIFY(!state.creating());
    }

    // In a short window the user presses the button at the foot of the form, far below the input the
    // request stops at: that input scrolls into view and takes the focus.
    void refusedRequestBringsItsInputIntoView_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("input");
        // This row lacks the name and the sub-category together. The name input is the expected
        // target, so the name is checked first.
        QTest::newRow("create, no name") << u"createProduct"_s << u" "_s << u"食品饮料"_s << u"productName"_s;
        QTest::newRow("create, no category")
            << u"createProduct"_s << u"坚果"_s << u""_s << u"primaryCategory"_s;
        QTest::newRow("create, no sub-category")
            << u"createProduct"_s << u"坚果"_s << u"食品饮料"_s << u"secondaryCategory"_s;
        QTest::newRow("suggest, no name") << u"suggest"_s << u""_s << u""_s << u"productName"_s;
        QTest::newRow("suggest, no sub-category")
            << u"suggest"_s << u"坚果"_s << u"食品饮料"_s << u"secondaryCategory"_s;
    }

    void refusedRequestBringsItsInputIntoView() {
        QFETCH(QString, button);
        QFETCH(QString, name);
        QFETCH(QString, primary);
        QFETCH(QString, input);
        FakeStudio studio;
        PageUnderTest ui(studio);
        // 560 pixels is lower than the form, which puts the button and the input it points back to
        // too far apart to be seen together.
        ui.page.resize(1360, 560);
        ui.page.show();
        // hasFocus is true only inside the active window, so the focus check at the end depends on
        // this wait.
        QVERIFY(QTest::qWaitForWindowActive(&ui.page));
        ui.type(ui.name(), name);
        if (!primary.isEmpty())
            ui.choose(ui.primary(), primary);
        // Opening the optional section makes the form longer and moves its foot farther from the
        // inputs at the top.
        ui.extraToggle()->click();

        auto* pressed = button == u"suggest"_s ? ui.sellingPoints()->suggestButton() : ui.create();
        auto* scroll = ui.page.findChild<QScrollArea*>();
        for (int pass = 0; pass < 4; ++pass) // the opened section settles its layout first
            QCoreApplication::processEvents();
        scroll->ensureWidgetVisible(pressed);
        auto* field = ui.find<QWidget>(input);
        // Translates the input's rectangle into viewport coordinates and asks for all of it to be
        // inside; an input cut off at an edge does not count as in view.
        const auto inView = [&] {
            const QRect shown(field->mapTo(scroll->viewport(), QPoint()), field->size());
            return scroll->viewport()->rect().contains(shown);
        };
        // Checks the starting point: were the input visible already, the later check would pass
        // without the page having scrolled.
        QVERIFY(!inView());

        // Pressing with the keyboard puts the focus on the button first, so finding it on the
        // input later proves that it was moved.
        pressed->setFocus();
        QTest::keyClick(pressed, Qt::Key_Space);
        QTRY_VERIFY(!ui.error()->text().isEmpty());
        // Checked without waiting: the scroll must be done by the time the error text is there.
        // The focus below may arrive a little later.
        QVERIFY(inView());
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(studio.created.isEmpty());
        QVERIFY(studio.suggested.isEmpty());
    }

    void choosingAnotherFirstLevelClearsTheSubCategory() {
        FakeStudio studio;
        PageUnderTest ui(studio);
        ui.choose(ui.primary(), u"食品饮料"_s);
        ui.choose(ui.secondary(), u"茶咖饮品"_s);
        QCOMPARE(ui.secondary()->currentText(), u"茶咖饮品"_s);

        ui.choose(ui.primary(), u"家用电器"_s);
        QCOMPARE(ui.primary()->currentText(), u"家用电器"_s);
        // The old entry 茶咖饮品 does not exist under 家用电器. The box is refilled with the 5 entries of
        // the new level and has no selection, so no default is chosen for the user.
        QCOMPARE(ui.secondary()->currentIndex(), -1);
        QCOMPARE(ui.secondary()->count(), 5);
        QCOMPARE(ui.secondary()->itemText(0), u"厨房电器"_s);
        QVERIFY(ui.secondary()->isEnabled());
        // The form no longer holds a complete category.
        ui.type(ui.name(), u"电水壶"_s);
        // Proves that the state dropped the old sub-category as well; clearing only the box would
        // let this create go through with a category the user no longer sees.
        ui.create()->click();
        QTRY_COMPARE(ui.error()->text(), u"请选择一级类目和细分类目。"_s);
    }

    void createSendsTheFormAndStartsOver() {
        // Follows one create from start to end: the busy button while the request is held, the
        // values sent, the notice, the reloaded list and the emptied form.
        FakeStudio studio;
        studio.holdCreate = true;
        PageUnderTest ui(studio);
        ui.page.resize(1300, 1600);
        ui.page.show();
        // Waiting for the empty panel makes sure that the first load is over, so the count of 2
        // list calls below can only mean one reload.
        QTRY_COMPARE(ui.panel(), Panel::empty);
        auto* state = ui.page.findChild<ProjectsPageState*>(u"projectsPageState"_s);
        QSignalSpy notices(state, &ProjectsPageState::notice);

        ui.fillValidForm();
        ui.extraToggle()->click();
        ui.type(ui.find<QLineEdit>(u"brandName"_s), u"  山野  "_s);
        // Filled with spaces alone, this field has to be left out of the raw data, while the
        // target audience below is sent as an empty text.
        ui.type(ui.find<QLineEdit>(u"materialOrIngredient"_s), u"   "_s);
        ui.type(ui.find<QLineEdit>(u"targetAudience"_s), u"  "_s);
        ui.find<QPlainTextEdit>(u"productStory"_s)->setPlainText(u" 高山茶籽 "_s);
        ui.addSellingPoint(u"A"_s);
        ui.addSellingPoint(u"B"_s);
        ui.addExtraInfo(u"awards"_s, u"年度设计奖"_s);
        ui.addExtraInfo(u"visual_tones"_s, u"自然"_s);
        // Text that was not added as a chip is not part of the request, yet it has to vanish with
        // the rest of the form after the create.
        ui.type(ui.extraInfo()->field(u"certificates"_s)->input(),
                u"未确认的证书"_s); // typed but never added

        ui.create()->click();
        // The busy label proves that the call is parked at its gate. Only then is the gate opened,
        // because an earlier timeout would have no one waiting for it.
        QTRY_COMPARE(ui.create()->text(), u"创建中..."_s);
        QVERIFY(!ui.create()->isEnabled());
        studio.createGate.start(0);
        QTRY_COMPARE(ui.create()->text(), u"创建商品"_s);

        QCOMPARE(studio.created.size(), 1);
        const CreateProjectInput& sent = studio.created.first();
        QCOMPARE(sent.name, u"冷榨山茶油"_s);
        QCOMPARE(sent.productName, u"冷榨山茶油"_s);
        QCOMPARE(sent.category, u"食品饮料 / 粮油调味"_s);
        // Selling points travel as one string joined with 、 in the order in which they were added.
        QCOMPARE(sent.sellingPoints, u"A、B"_s);
        QCOMPARE(sent.brand, u"山野"_s);
        QCOMPARE(sent.targetAudience, QString());
        // Only what has content, extra information in the order of its table.
        QCOMPARE(sent.rawData.keys().size(), 3);
        // The three keys are product_story, visual_tones and awards. The blank material and the
        // certificate that was only typed add none.
        QCOMPARE(sent.rawData.toObject().value(u"product_story"_s).toString(), u"高山茶籽"_s);
        QCOMPARE(sent.rawData.toObject().value(u"visual_tones"_s).toArray(), QJsonArray{u"自然"_s});
        QCOMPARE(sent.rawData.toObject().value(u"awards"_s).toArray(), QJsonArray{u"年度设计奖"_s});

        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), u"商品已创建。"_s);
        // One call for opening the page and one for the reload after the create. The button is
        // enabled again only when that reload has ended, so the panel and the count below need no
        // waiting.
        QCOMPARE(studio.listCalls, 2);
        QCOMPARE(ui.panel(), Panel::content);
        QCOMPARE(ui.list()->model()->rowCount(), 1);
        QCOMPARE(ui.count()->text(), u"1"_s);
        // The whole form is empty again, selectors included.
        QVERIFY(ui.name()->text().isEmpty());
        QVERIFY(ui.find<QLineEdit>(u"brandName"_s)->text().isEmpty());
        QVERIFY(ui.find<QPlainTextEdit>(u"productStory"_s)->toPlainText().isEmpty());
        QCOMPARE(ui.primary()->currentIndex(), -1);
        QCOMPARE(ui.secondary()->currentIndex(), -1);
        // Without a first level there is nothing to pick from, so the second box is disabled, not
        // merely empty.
        QVERIFY(!ui.secondary()->isEnabled());
        QVERIFY(ui.sellingPoints()->chips()->chips().isEmpty());
        QVERIFY(ui.extraInfo()->field(u"awards"_s)->chips()->chips().isEmpty());
        QVERIFY(ui.extraInfo()->field(u"certificates"_s)->input()->text().isEmpty());
        QVERIFY(ui.create()->isEnabled());
    }

    // Raw data reads material, story, then the extra information in table order, whatever order the user
    // filled it in; the service documents it so and the wire text keeps it.
    void rawDataGoesOutInItsDocumentedOrder() {
        // Uses the real repository and client because the order has to hold in the bytes that
        // leave, which a fake taking a finished request object cannot show.
        TestHttpServer server;
        server.on(u"POST"_s, u"/api/products"_s, [](const TestHttpServer::Request&) {
            return TestHttpServer::envelope(QJsonObject{{u"id"_s, u"p1"_s}, {u"name"_s, u"山茶油"_s}});
        });
        // Answers the reload that follows the create; without this route the state would report a
        // load error and the check for no error would fail.
        server.on(u"GET"_s, u"/api/products"_s,
                  [](const TestHttpServer::Request&) { return TestHttpServer::envelope(QJsonArray()); });
        // Keeps the preferences file with the server address out of the user's own settings, and
        // is removed with its content when the test ends.
        QTemporaryDir dir;
        auto preferences = std::make_shared<AppPreferences>(dir.filePath(u"preferences.ini"_s));
        preferences->setText(QString::fromLatin1(AppPreferences::kServerBaseUrl), server.baseUrl());
        auto storage = std::make_shared<SecureTokenStorage>(std::make_shared<MemoryKeyStore>(), preferences);
        auto api = std::make_shared<ApiClient>(AppConfig(), preferences, storage,
                                               std::make_shared<SessionInvalidationNotifier>());
        // Provides the balance callbacks only; the product calls go through the repository.
        FakeStudio credit;
        ProjectsPageState state(ProductCatalogueCalls::of(std::make_shared<StudioRepository>(api)),
                                credit.creditAccess());
        fillValidForm(state);
        // Filled in almost backwards on purpose: brand_logo is entered last but expected first,
        // ahead of visual_tones, awards and authorization_marks. The story is likewise set before
        // the material.
        for (const QString& key :
             {u"authorization_marks"_s, u"awards"_s, u"visual_tones"_s, u"brand_logo"_s}) {
            state.setExtraInput(key, key + u"-1"_s);
            state.addExtraInfo(key);
        }
        state.setText(Field::ProductStory, u" 高山茶籽 "_s);
        state.setText(Field::Material, u"山茶籽"_s);

        // Compared as text, not parsed: QJsonObject sorts its keys, so reading it back would hide
        // a wrong order. The spaces around the story are gone and single entries are still arrays.
        const QByteArray expected =
            R"({"material_or_ingredient":"山茶籽","product_story":"高山茶籽","brand_logo":["brand_logo-1"],)"
            R"("visual_tones":["visual_tones-1"],"awards":["awards-1"],)"
            R"("authorization_marks":["authorization_marks-1"]})";
        QCOMPARE(state.rawData().toJson(), expected);

        drain(state.create());
        QCOMPARE(state.errorMessage(), std::nullopt);
        QByteArray sent;
        // The server saw the POST and then the GET of the reload, so the body has to be picked by
        // method.
        for (const auto& request : server.requests()) {
            if (request.method == u"POST"_s)
                sent = request.body;
        }
        // The marker is 11 bytes long, quotes and colon included, so at + 11 is the first byte of
        // the value. From there exactly as many bytes as expected are compared.
        const qsizetype at = sent.indexOf(R"("raw_data":)");
        QVERIFY2(at >= 0, sent.constData());
        QCOMPARE(sent.mid(at + 11, expected.size()), expected);
    }

    // Leaving the page keeps the unsaved form for the run of the client, paid suggestions included; coming
    // back restores it without asking the service again, and a successful create starts the next one empty.
    void draftOutlivesThePageUntilCreated() {
        Container container;
        // Read from the container twice, here and for the first page. The second page gets this
        // copy, so a restored form also shows that the provider hands out one shared store.
        const auto drafts = container.read(productDraftStoreProvider);
        FakeStudio studio;
        studio.suggestions = {u"冷榨工艺"_s, u"原料可溯源"_s};
        // Held by pointer so that the page can be destroyed in the middle of the test, as happens
        // when the user navigates away.
        auto first = std::make_unique<PageUnderTest>(studio, container.read(productDraftStoreProvider));
        first->page.show();
        first->fillValidForm();
        first->extraToggle()->click();
        first->type(first->find<QLineEdit>(u"brandName"_s), u"山野"_s);
        first->type(first->find<QLineEdit>(u"materialOrIngredient"_s), u"山茶籽"_s);
        first->type(first->find<QLineEdit>(u"targetAudience"_s), u"注重健康的家庭"_s);
        first->type(first->find<QLineEdit>(u"usageScenario"_s), u"日常烹饪"_s);
        first->find<QPlainTextEdit>(u"productStory"_s)->setPlainText(u"高山茶园"_s);
        first->addExtraInfo(u"awards"_s, u"年度设计奖"_s);
        first->type(first->extraInfo()->field(u"certificates"_s)->input(), u"有机认证"_s); // typed, not added
        first->addSellingPoint(u"低温冷榨"_s);
        QTest::mouseClick(first->sellingPoints()->suggestButton(), Qt::LeftButton);
        // One typed point and two suggestions make 3 chips.
        QTRY_COMPARE(first->chipTexts(first->sellingPoints()->chips()).size(), 3);
        first->type(first->sellingPoints()->input(), u"半句卖点"_s);
        QCOMPARE(studio.credit, 97);
        // Destroys the page and its state. From here on only the store carries the form.
        first.reset();

        PageUnderTest second(studio, drafts);
        second.page.show();
        // The bar may not exist right after the page is shown, so both its presence and its
        // visibility are waited for.
        QTRY_VERIFY(MessageBar::of(&second.page) && MessageBar::of(&second.page)->isShowing());
        QCOMPARE(MessageBar::of(&second.page)->text(), u"已恢复未保存的商品草稿。"_s);
        // The draft holds the text as typed, spaces included; trimming is left to the request.
        QCOMPARE(second.name()->text(), u"  冷榨山茶油  "_s);
        QCOMPARE(second.primary()->currentText(), u"食品饮料"_s);
        QCOMPARE(second.secondary()->currentText(), u"粮油调味"_s);
        // The optional section held content, so it comes back open and the user can see what was
        // restored there.
        QVERIFY(second.extraToggle()->isChecked());
        QCOMPARE(second.find<QLineEdit>(u"brandName"_s)->text(), u"山野"_s);
        QCOMPARE(second.find<QLineEdit>(u"materialOrIngredient"_s)->text(), u"山茶籽"_s);
        QCOMPARE(second.find<QLineEdit>(u"targetAudience"_s)->text(), u"注重健康的家庭"_s);
        QCOMPARE(second.find<QLineEdit>(u"usageScenario"_s)->text(), u"日常烹饪"_s);
        QCOMPARE(second.find<QPlainTextEdit>(u"productStory"_s)->toPlainText(), u"高山茶园"_s);
        QCOMPARE(second.chipTexts(second.extraInfo()->field(u"awards"_s)->chips()),
                 QStringList{u"年度设计奖"_s});
        QCOMPARE(second.extraInfo()->field(u"certificates"_s)->input()->text(), u"有机认证"_s);
        QCOMPARE(second.chipTexts(second.sellingPoints()->chips()),
                 (QStringList{u"低温冷榨"_s, u"冷榨工艺"_s, u"原料可溯源"_s}));
        // Half-typed text in an entry input belongs to the draft as well, next to the finished
        // chips.
        QCOMPARE(second.sellingPoints()->input()->text(), u"半句卖点"_s);
        // Still one request and 97 points: the paid suggestions came out of the draft and were not
        // bought again.
        QCOMPARE(studio.suggested.size(), 1);
        QCOMPARE(studio.credit, 97);

        second.create()->click();
        QTRY_COMPARE(studio.created.size(), 1);
        QCOMPARE(studio.created.first().sellingPoints, u"低温冷榨、冷榨工艺、原料可溯源"_s);
        // The button is enabled again once the create and its reload are over, so the store can be
        // checked right after.
        QTRY_VERIFY(second.create()->isEnabled());
        QVERIFY(!drafts->draft());

        PageUnderTest third(studio, drafts);
        third.page.show();
        QVERIFY(third.name()->text().isEmpty());
        QVERIFY(third.sellingPoints()->chips()->chips().isEmpty());
        QVERIFY(!third.extraToggle()->isChecked());
        // The restored message on the second page came with a delay, so events are processed
        // before concluding that this page shows none.
        QCoreApplication::processEvents();
        QVERIFY(!MessageBar::of(&third.page) || !MessageBar::of(&third.page)->isShowing());
    }

    // Another account signing in on this client never sees the previous account's draft.
    void draftBelongsToTheAccountThatTypedIt() {
        const auto drafts = std::make_shared<ProductDraftStore>();
        // Claims the store for an account before a form is typed, as a sign-in would.
        drafts->belongTo(u"u-1"_s);
        FakeStudio studio;
        {
            ProjectsPageState state(studio.calls(), studio.creditAccess(), drafts);
            // The draft is checked after this scope ends, so it has to survive the state that
            // wrote it.
            fillValidForm(state);
        }
        QVERIFY(drafts->draft());
        // The same account again changes nothing; only the switch to u-2 throws the draft away.
        drafts->belongTo(u"u-1"_s);
        QVERIFY(drafts->draft());
        drafts->belongTo(u"u-2"_s);
        QVERIFY(!drafts->draft());
    }

    // Answers that come after the user left: paid suggestions wait in the draft, a created product takes
    // its draft with it so it cannot be created twice.
    void answersAfterThePageWentReachTheDraft() {
        const auto drafts = std::make_shared<ProductDraftStore>();
        FakeStudio studio;
        studio.suggestions = {u"冷榨工艺"_s};
        studio.holdSuggest = true;
        studio.holdCreate = true;
        {
            ProjectsPageState state(studio.calls(), studio.creditAccess(), drafts);
            fillValidForm(state);
            // Runs the task with no one holding it, so it goes on after the state is destroyed at
            // the end of this scope.
            GuardedZone::runDetached(state.suggestSellingPoints());
            // The fake records the request before it waits, so this shows that the call is under
            // way and parked at the gate.
            QTRY_COMPARE(studio.suggested.size(), 1);
        }
        QVERIFY(drafts->draft());
        // The answer is still held back, so the form is in the draft but the suggestions are not.
        QVERIFY(drafts->draft()->sellingPoints.isEmpty());
        studio.suggestGate.start(0);
        QTRY_COMPARE(drafts->draft()->sellingPoints, QStringList{u"冷榨工艺"_s});
        // The points were spent although the page is gone, so the balance still has to be reloaded
        // once.
        QTRY_COMPARE(studio.refreshCalls, 1);

        {
            ProjectsPageState state(studio.calls(), studio.creditAccess(), drafts);
            // The second state starts from the draft just extended. It needs no form filling and
            // can create at once.
            QVERIFY(state.restoredDraft());
            GuardedZone::runDetached(state.create());
            // True without spinning the event loop: create() runs straight through to its first
            // wait before it returns.
            QVERIFY(state.creating());
        }
        // Leaving the page is not enough to drop the draft. It goes only when the studio has
        // confirmed the product, so a create that failed would still find it.
        QVERIFY(drafts->draft());
        studio.createGate.start(0);
        QTRY_COMPARE(studio.created.size(), 1);
        QTRY_VERIFY(!drafts->draft());
    }

    // The separator stands between entries only, so one entry has none and an empty list gives an
    // empty text.
    void noSellingPointsSendAnEmptyText() {
        QCOMPARE(joinSellingPoints({}), QString());
        QCOMPARE(joinSellingPoints({u"一"_s}), u"一"_s);
        QCOMPARE(joinSellingPoints({u"一"_s, u"二"_s, u"三"_s}), u"一、二、三"_s);
    }

    // A failure text that names the provider behind the service must not reach the user. The
    // message is replaced, and the notice carries the same replacement.
    void failedCreateKeepsTheFormAndShowsTheScrubbedError() {
        FakeStudio studio;
        studio.createFailure = u"openai quota exceeded"_s;
        ProjectsPageState state(studio.calls(), studio.creditAccess());
        QSignalSpy notices(&state, &ProjectsPageState::notice);
        fillValidForm(state);
        drain(state.create());
        QVERIFY(state.errorMessage().has_value());
        QVERIFY(!state.errorMessage()->contains(u"openai"_s, Qt::CaseInsensitive));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), *state.errorMessage());
        // The untrimmed name shows that the form was left alone and not rewritten with the values
        // that were sent.
        QCOMPARE(state.text(Field::Name), u"  冷榨山茶油  "_s);
        QCOMPARE(state.categoryText(), u"食品饮料 / 粮油调味"_s);
        QVERIFY(!state.creating());
    }

    void failedReloadAfterCreateShowsItsErrorAndKeepsTheList() {
        FakeStudio studio;
        studio.catalogue = {product(u"p1"_s, u"山茶油"_s)};
        ProjectsPageState state(studio.calls(), studio.creditAccess());
        // Loads the one product first. The failure is set only afterwards, so it hits the reload
        // that follows the create.
        state.reload();
        QTRY_VERIFY(state.catalogue().isReady());
        QSignalSpy notices(&state, &ProjectsPageState::notice);
        fillValidForm(state);
        studio.listFailure = u"服务暂时不可用"_s;
        drain(state.create());
        QCOMPARE(studio.created.size(), 1);
        // Created: the form is cleared and the success shown, then the reload's failure the same way.
        QVERIFY(state.text(Field::Name).isEmpty());
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices.last().first().toString(), u"服务暂时不可用"_s);
        QCOMPARE(state.errorMessage(), std::optional<QString>(u"服务暂时不可用"_s));
        // The fake now holds 2 products but the reload failed, so the state keeps the 1 it had
        // loaded before. Old rows are better than an empty list.
        QCOMPARE(state.catalogue().value()->size(), 1);
        QVERIFY(!state.creating());
    }

    // The failure is shown with a retry and still reaches the log, once, as every uncaught failure does.
    void failedLoadOffersARetryInsteadOfSpinning() {
        QStringList logged;
        // Replaces the log target for the whole process, hence the guard below: a failed check
        // returns early, and later tests would otherwise write into a destroyed list.
        const auto previousSink =
            AppLogger::instance().setSink([&logged](AppLogger::Level level, const QString& text) {
                if (level == AppLogger::Level::error)
                    logged.append(text);
            });
        const auto restoreSink = qScopeGuard([previousSink] { AppLogger::instance().setSink(previousSink); });
        FakeStudio studio;
        studio.listFailure = u"服务暂时不可用"_s;
        PageUnderTest ui(studio);
        ui.page.resize(1400, 900);
        QTRY_COMPARE(ui.panel(), Panel::error);
        // Waiting for the error panel is enough here: the failure has been logged by the time it
        // is shown, and only once.
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().contains(u"服务暂时不可用"_s), qPrintable(logged.first()));
        QCOMPARE(ui.find<QLabel>(u"errorPanelTitle"_s)->text(), u"商品加载失败"_s);
        QCOMPARE(ui.find<QLabel>(u"errorPanelMessage"_s)->text(), u"服务暂时不可用"_s);
        shot(ui.page, u"products-load-error-wide"_s);

        // The failure is lifted and a product added before the button is pressed, so the retry has
        // something to show.
        studio.listFailure.reset();
        studio.catalogue = {product(u"p1"_s, u"山茶油"_s, u"食品饮料 / 粮油调味"_s)};
        auto* retry = ui.find<QPushButton>(u"errorPanelButton"_s);
        QCOMPARE(retry->text(), u"重新加载"_s);
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(ui.panel(), Panel::content);
        QCOMPARE(studio.listCalls, 2);
        QCOMPARE(ui.count()->text(), u"1"_s);
        // The successful retry adds no further error to the log.
        QCOMPARE(logged.size(), 1);
    }

    void productRowsJumpToTheirWorkspaces() {
        FakeStudio studio;
        // The space and the ampersand would break a query string if copied as they are, so the
        // locations below must carry %20 and %26.
        studio.catalogue = {product(u"id with space&x"_s, u"山茶油"_s),
                            product(u"p2"_s, u"茶具"_s, u"家居家装 / 厨具餐具"_s)};
        PageUnderTest ui(studio);
        ui.page.resize(1300, 900);
        ui.page.show();
        QTRY_COMPARE(ui.panel(), Panel::content);
        auto* list = ui.list();
        auto* model = list->model();
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->index(1, 0).data(ProductListModel::NameRole).toString(), u"茶具"_s);
        QCOMPARE(model->index(0, 0).data(ProductListModel::CategoryRole).toString(), u"未分类"_s);
        QCOMPARE(model->index(0, 0).data(ProductListModel::InitialRole).toString(), u"山"_s);
        // What a screen reader reads for a row: its name and category.
        QCOMPARE(model->index(1, 0).data(Qt::AccessibleTextRole).toString(), u"茶具，家居家装 / 厨具餐具"_s);
        QVERIFY(!list->accessibleName().isEmpty());

        // Mouse on the first row's three jumps, then the keyboard to the second row's copy and poster.
        const QRect first = list->visualRect(model->index(0, 0));
        for (int jump = 0; jump < ProductRowDelegate::jumpCount(); ++jump)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              ProductRowDelegate::jumpRect(first, jump).center());
        list->setFocus();
        // The last click left the third jump, the poster, chosen. Down moves to the second row and
        // keeps that choice, so Left lands on the copy and Return opens it.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Left);
        QTest::keyClick(list, Qt::Key_Return);
        QTest::keyClick(list, Qt::Key_Right);
        QTest::keyClick(list, Qt::Key_Right); // already on the last jump
        // The second Right had nowhere to go, so the choice stays on the poster, and the
        // description tells a screen reader which jump is chosen.
        QCOMPARE(list->accessibleDescription(), u"海报"_s);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(ui.visited,
                 (QStringList{u"/product-images?productId=id%20with%20space%26x"_s,
                              u"/product-copy?productId=id%20with%20space%26x"_s,
                              u"/poster-editor?productId=id%20with%20space%26x"_s,
                              u"/product-copy?productId=p2"_s, u"/poster-editor?productId=p2"_s}));
        // Reads the id back out of the location, which must undo the escaping exactly.
        QCOMPARE(Locations::productIdOf(ui.visited.first()), std::optional<QString>(u"id with space&x"_s));
    }

    // What a reload tells the view: a table of old and new catalogues and the signals in between.
    void modelTurnsReloadsIntoRowChanges_data() {
        // The log column is compared as one string, so the number, the kind and the order of the
        // signals all count. An empty string means that the reload went unnoticed by the view.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("signals");
        // An entry is "id" or "id=name": the name defaults to the id.
        QTest::newRow("identical") << QStringList{u"a"_s, u"b"_s} << QStringList{u"a"_s, u"b"_s} << u""_s;
        QTest::newRow("one renamed") << QStringList{u"a"_s, u"b"_s, u"c"_s}
                                     << QStringList{u"a"_s, u"b=B"_s, u"c"_s} << u"changed 1-1;"_s;
        // Rows 0 and 2 are reported apart because row 1 between them did not change, while
        // neighbours that are added together come as one range, as in 2-3 below.
        QTest::newRow("two apart renamed")
            << QStringList{u"a"_s, u"b"_s, u"c"_s} << QStringList{u"a=A"_s, u"b"_s, u"c=C"_s}
            << u"changed 0-0;changed 2-2;"_s;
        QTest::newRow("added at the end")
            << QStringList{u"a"_s, u"b"_s} << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}
            << u"inserted 2-3;"_s;
        QTest::newRow("first gone") << QStringList{u"a"_s, u"b"_s, u"c"_s} << QStringList{u"b"_s, u"c"_s}
                                    << u"removed 0-0;"_s;
        // Row numbers are those at the moment of each signal: b leaves row 1, x enters at row 1,
        // and by then c is back at row 2, where its new name is reported.
        QTest::newRow("one replaced, another renamed")
            << QStringList{u"a"_s, u"b"_s, u"c"_s} << QStringList{u"a"_s, u"x"_s, u"c=C"_s}
            << u"removed 1-1;inserted 1-1;changed 2-2;"_s;
        QTest::newRow("from nothing") << QStringList{} << QStringList{u"a"_s, u"b"_s} << u"inserted 0-1;"_s;
        QTest::newRow("reordered") << QStringList{u"a"_s, u"b"_s, u"c"_s}
                                   << QStringList{u"c"_s, u"a"_s, u"b"_s} << u"moved 2>0;"_s;
        // Rows are matched by id, and with a twice in the new list there is no single match, so
        // the model starts over.
        QTest::newRow("a repeated id")
            << QStringList{u"a"_s} << QStringList{u"a"_s, u"b"_s, u"a"_s} << u"reset;"_s;
    }

    void modelTurnsReloadsIntoRowChanges() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, signals);
        const auto products = [](const QStringList& entries) {
            QList<StudioProject> out;
            for (const auto& entry : entries) {
                // An entry without = splits into one part, which is then both first and last. So a
                // gives id a with name a, and b=B gives id b with name B.
                const auto parts = entry.split(u'=');
                out.append(product(parts.first(), parts.last(), u"类目"_s));
            }
            return out;
        };
        ProductListModel model;
        // Filled before the signals are connected, so the log holds only what the second call
        // reports.
        model.setProducts(products(before));
        QString log;
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex& from, const QModelIndex& to) {
                    log += u"changed %1-%2;"_s.arg(from.row()).arg(to.row());
                });
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex&, int from, int to) { log += u"inserted %1-%2;"_s.arg(from).arg(to); });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [&](const QModelIndex&, int from, int to) { log += u"removed %1-%2;"_s.arg(from).arg(to); });
        // Qt gives the destination as the row before which the moved one lands, so c going from
        // the end to the front of three is 2>0.
        connect(&model, &QAbstractItemModel::rowsMoved, this,
                [&](const QModelIndex&, int from, int, const QModelIndex&, int to) {
                    log += u"moved %1>%2;"_s.arg(from).arg(to);
                });
        connect(&model, &QAbstractItemModel::modelReset, this, [&] { log += u"reset;"_s; });
        model.setProducts(products(after));
        QCOMPARE(log, signals);
        const auto expected = products(after);
        QCOMPARE(model.rowCount(), expected.size());
        // The signals alone are not enough: the rows must also end up equal to a list built from
        // scratch.
        for (int i = 0; i < model.rowCount(); ++i)
            QCOMPARE(model.row(i), ProductListModel::rowOf(expected[i]));
    }

    // The input is cleared only when its text was taken. A blank or repeated text stays there
    // without a message, and a seventh entry stays with one.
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
        FakeStudio studio;
        ProjectsPageState state(studio.calls(), studio.creditAccess());
        // The starting list goes in the way a user would enter it; each successful add clears the
        // input for the next one.
        for (const auto& point : existing) {
            state.setText(Field::NewSellingPoint, point);
            state.addSellingPoint();
        }
        // Created after the starting list is in, so it counts notices of the tested add only.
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
        // Setting the third entry to a gives a, b, a, and the later copy is dropped. In the next
        // row c, b, c loses its last entry, so the edited one keeps its place.
        QTest::newRow("later duplicate dropped")
            << QStringList{u"a"_s, u"b"_s, u"c"_s} << 2 << u"a"_s << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("earlier entry made equal to a later one keeps its place")
            << QStringList{u"a"_s, u"b"_s, u"c"_s} << 0 << u"c"_s << QStringList{u"c"_s, u"b"_s};
        QTest::newRow("blank changes nothing") << QStringList{u"a"_s} << 0 << u"  "_s << QStringList{u"a"_s};
        // An index beyond the end is ignored, with no change and no crash.
        QTest::newRow("index outside") << QStringList{u"a"_s} << 3 << u"x"_s << QStringList{u"a"_s};
    }

    void editingRules() {
        QFETCH(QStringList, list);
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        FakeStudio studio;
        ProjectsPageState state(studio.calls(), studio.creditAccess());
        // Puts the same entries into the selling points and the awards, because both kinds of list
        // must follow the same editing rules.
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
        FakeStudio studio;
        PageUnderTest ui(studio);
        ui.page.resize(900, 1200);
        ui.page.show();
        ui.addSellingPoint(u"甲"_s);
        ui.addSellingPoint(u"乙"_s);
        // Remembers the chips before the edit. They are asked for again after it, since a changed
        // list may come with other chip widgets.
        const auto chips = ui.sellingPoints()->chips()->chips();
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips[0]->removeButton()->accessibleName(), u"删除 甲"_s);
        QCOMPARE(ui.sellingPoints()->addButton()->accessibleName(), u"添加卖点"_s);
        // Opens the dialog from the second chip; an edit applied to the wrong one would show up in
        // 甲 below.
        QTest::mouseClick(chips[1]->textButton(), Qt::LeftButton);
        auto* dialog = ui.page.findChild<EntryEditDialog*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"编辑卖点"_s);
        QCOMPARE(dialog->input()->text(), u"乙"_s);
        QCOMPARE(dialog->input()->maxLength(), 80);
        dialog->input()->setText(u" 丙 "_s);
        // Confirms as the dialog's own button would. The text is trimmed on the way into the list,
        // so 丙 arrives without its spaces.
        dialog->accept();
        QCOMPARE(ui.chipTexts(ui.sellingPoints()->chips()), (QStringList{u"甲"_s, u"丙"_s}));
        QTest::mouseClick(ui.sellingPoints()->chips()->chips()[0]->removeButton(), Qt::LeftButton);
        QCOMPARE(ui.chipTexts(ui.sellingPoints()->chips()), QStringList{u"丙"_s});
    }

    void suggestionsMergeUpToSixAndChargeOnce() {
        FakeStudio studio;
        studio.suggestions = {u"b"_s, u"x"_s, u"y"_s, u"z"_s};
        ProjectsPageState state(studio.calls(), studio.creditAccess());
        // A fixed clock makes the idempotency key predictable: its text is the prefix followed by
        // this number.
        state.setClock([] { return qint64(1700000000123456); });
        fillValidForm(state);
        state.setText(Field::Brand, u" 山野 "_s);
        for (const auto& point : {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}) {
            state.setText(Field::NewSellingPoint, point);
            state.addSellingPoint();
        }
        drain(state.suggestSellingPoints());
        // Five points are there and the limit is six. b is a duplicate and is skipped, x takes the
        // last place, and y and z no longer fit.
        QCOMPARE(state.sellingPoints(), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"x"_s}));
        QCOMPARE(studio.suggested.size(), 1);
        const auto& sent = studio.suggested.first();
        QCOMPARE(sent.name, u"冷榨山茶油"_s);
        QCOMPARE(sent.category, u"食品饮料 / 粮油调味"_s);
        QCOMPARE(sent.idempotencyKey, u"draft-selling-points-1700000000123456"_s);
        QCOMPARE(sent.brand, u" 山野 "_s); // the repository trims
        QCOMPARE(studio.refreshCalls, 1);
        QVERIFY(!state.suggesting());
        QCOMPARE(state.errorMessage(), std::nullopt);
    }

    // The suggestions are paid for: a balance reload that fails afterwards is retried quietly and is not
    // shown as the suggestion's failure.
    void suggestionsStayWhenTheBalanceReloadFails() {
        FakeStudio studio;
        studio.suggestions = {u"x"_s};
        // The first reload of the balance fails and the next one succeeds.
        studio.refreshFailures = 1;
        ProjectsPageState state(studio.calls(), studio.creditAccess());
        QSignalSpy notices(&state, &ProjectsPageState::notice);
        fillValidForm(state);
        drain(state.suggestSellingPoints());
        QCOMPARE(state.sellingPoints(), QStringList{u"x"_s});
        QCOMPARE(state.errorMessage(), std::nullopt);
        // The failed reload must stay silent, as the user asked for suggestions and got them.
        QCOMPARE(notices.size(), 0);
        QVERIFY(!state.suggesting());
        // Waits because the second attempt comes on its own after the task has already ended.
        QTRY_COMPARE(studio.refreshCalls, 2);
    }

    // The second row sits just below the price: 2 points cannot pay for a suggestion that costs 3.
    // Its form is valid, so only the balance can be the reason.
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
        FakeStudio studio;
        studio.credit = credit;
        PageUnderTest ui(studio);
        ui.fillValidForm();
        if (!withName)
            ui.type(ui.name(), u"  "_s);
        QTest::mouseClick(ui.sellingPoints()->suggestButton(), Qt::LeftButton);
        QTRY_COMPARE(ui.error()->text(), message);
        // isVisibleTo asks whether the text would show if the page did, which works although this
        // page is not shown.
        QVERIFY(ui.error()->isVisibleTo(&ui.page));
        QVERIFY(studio.suggested.isEmpty());
        // A refusal is decided from the form and the known balance; it neither calls the studio
        // nor reloads the balance.
        QCOMPARE(studio.refreshCalls, 0);
    }

    void failedSuggestionKeepsTheList() {
        FakeStudio studio;
        studio.suggestFailure = u"生成失败"_s;
        ProjectsPageState state(studio.calls(), studio.creditAccess());
        QSignalSpy notices(&state, &ProjectsPageState::notice);
        fillValidForm(state);
        state.setText(Field::NewSellingPoint, u"a"_s);
        state.addSellingPoint();
        drain(state.suggestSellingPoints());
        QCOMPARE(state.sellingPoints(), QStringList{u"a"_s});
        QCOMPARE(state.errorMessage(), std::optional<QString>(u"生成失败"_s));
        // Unlike a failed create, this error stays on the form and sends no notice.
        QCOMPARE(notices.size(), 0);
        QVERIFY(!state.suggesting());
    }

    void extraInformationLimitsAreCountedPerKind() {
        FakeStudio studio;
        ProjectsPageState state(studio.calls(), studio.creditAccess());
        QSignalSpy notices(&state, &ProjectsPageState::notice);
        // Seven tries for six places: entries 0 to 5 are taken, and 证书6 is refused and stays in
        // the input, with one notice.
        for (int i = 0; i < 7; ++i) {
            state.setExtraInput(u"certificates"_s, u"证书%1"_s.arg(i));
            state.addExtraInfo(u"certificates"_s);
        }
        QCOMPARE(state.extraInfo(u"certificates"_s).size(), 6);
        QCOMPARE(state.extraInput(u"certificates"_s), u"证书6"_s);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), u"每类资料最多保留 6 条。"_s);
        // Awards still accept an entry while certificates are full, so the limit is not shared.
        state.setExtraInput(u"awards"_s, u"奖"_s);
        state.addExtraInfo(u"awards"_s);
        QCOMPARE(state.extraInfo(u"awards"_s), QStringList{u"奖"_s});
        // An index beyond the end and an unknown kind are ignored. Only the third removal takes
        // effect, which leaves 证书1 in front.
        state.removeExtraInfo(u"certificates"_s, 9);
        state.removeExtraInfo(u"unknown"_s, 0);
        state.removeExtraInfo(u"certificates"_s, 0);
        QCOMPARE(state.extraInfo(u"certificates"_s).first(), u"证书1"_s);
    }

    void quickOptionFillsTheInputWithoutAdding() {
        FakeStudio studio;
        PageUnderTest ui(studio);
        auto* field = ui.extraInfo()->field(u"visual_tones"_s);
        QVERIFY(field);
        QCOMPARE(field->quickOptions().size(), 3);
        // Old text in the input shows that a quick option replaces it and does not append to it.
        field->input()->setText(u"旧的"_s);
        QTest::mouseClick(field->quickOptions().first(), Qt::LeftButton);
        QCOMPARE(field->input()->text(), u"国潮"_s);
        // Nothing is added until the user presses the button, so the suggested word can still be
        // edited.
        QVERIFY(field->chips()->chips().isEmpty());
        QTest::mouseClick(field->addButton(), Qt::LeftButton);
        QCOMPARE(ui.chipTexts(field->chips()), QStringList{u"国潮"_s});
        QVERIFY(field->input()->text().isEmpty());
    }

    // Each entry input is named by a label shown above it, not only by a hint that vanishes once the user
    // types; screen readers read the same words.
    void entryInputsShowTheirLabels() {
        FakeStudio studio;
        PageUnderTest ui(studio);
        ui.page.show();
        // The labels inside the optional section are visible only when it is open, and the check
        // below asks for real visibility.
        ui.extraToggle()->click();
        // One selling-point input and the 10 kinds of extra information, each with the words its
        // label must show.
        QList<std::pair<QLineEdit*, QString>> inputs{{ui.sellingPoints()->input(), u"添加一条卖点"_s}};
        for (const auto& kind : productExtraFields())
            inputs.append({ui.extraInfo()->field(kind.key)->input(), u"添加一条"_s + kind.label});
        QCOMPARE(ui.extraInfo()->field(u"standard_colors"_s)->input()->accessibleName(),
                 u"添加一条品牌标准色"_s);
        for (const auto& [input, text] : inputs) {
            QLabel* shown = nullptr;
            for (auto* label : ui.page.findChildren<QLabel*>()) {
                // A label belongs to an input through its buddy setting, so it is found that way,
                // not by its place or text.
                if (label->buddy() == input)
                    shown = label;
            }
            QVERIFY2(shown, qPrintable(text));
            QCOMPARE(shown->text(), text);
            QVERIFY(shown->isVisible());
            // Both points are mapped to the page, as label and input may have different parents.
            // The lower edge of the label may touch the upper edge of the input but not pass it.
            QVERIFY(shown->mapTo(&ui.page, QPoint(0, shown->height())).y() <=
                    input->mapTo(&ui.page, QPoint()).y());
            QCOMPARE(input->accessibleName(), text);
        }

        // The form with both editors, as people see it in the two usual windows.
        auto* card = ui.find<QFrame>(u"createProductCard"_s);
        for (const QSize size : {QSize(1480, 940), QSize(1360, 860)}) {
            ui.page.resize(size);
            QCoreApplication::processEvents();
            ui.page.findChild<QScrollArea*>()->ensureWidgetVisible(ui.sellingPoints());
            shot(ui.page, u"products-form-editors-%1x%2"_s.arg(size.width()).arg(size.height()));
            shot(*card, u"products-form-card-%1x%2"_s.arg(size.width()).arg(size.height()));
        }
    }

    void catalogueScreenshotsAtWindowSizes() {
        FakeStudio studio;
        studio.catalogue = {product(u"p1"_s, u"冷榨山茶油"_s, u"食品饮料 / 粮油调味"_s),
                            product(u"p2"_s, u"手冲咖啡壶"_s, u"家居家装 / 厨具餐具"_s),
                            product(u"p3"_s, u"儿童保温杯"_s),
                            product(u"p4"_s, u"无线降噪耳机 Pro 旗舰版"_s, u"数码办公 / 影音娱乐"_s)};
        PageUnderTest ui(studio);
        ui.page.show();
        QTRY_COMPARE(ui.panel(), Panel::content);
        // The tag becomes part of the file name, so pictures of two runs can lie side by side.
        const QString tag = qEnvironmentVariable("VORNALUX_SHOT_TAG", u"now"_s);
        // The expected height for 4 rows is 4 pitches less one gap, because no gap follows the
        // last row. It must be the same in both windows.
        for (const QSize size : {QSize(1480, 940), QSize(1360, 860)}) {
            ui.page.resize(size);
            shot(ui.page, u"products-catalogue-%1x%2-%3"_s.arg(size.width()).arg(size.height()).arg(tag));
            // A handful of products: the list is as tall as its rows and needs no scroll bar of its own.
            QCOMPARE(ui.list()->height(), 4 * ProductRowDelegate::kPitch - ProductRowDelegate::kRowGap);
            QVERIFY(!ui.list()->verticalScrollBar()->isVisible());
        }
    }

    void layoutFollowsTheWidthWithScreenshots() {
        FakeStudio studio;
        // Keeps the first request waiting, so the loading panel can be checked and pictured
        // without racing the answer.
        studio.holdList = true;
        PageUnderTest ui(studio);
        ui.page.show();
        ui.page.resize(1400, 1000);
        QCOMPARE(ui.panel(), Panel::loading);
        shot(ui.page, u"products-loading-wide"_s);
        // The flag goes first so that later reloads are not held. The gate then releases the one
        // that is already waiting.
        studio.holdList = false;
        studio.listGate.start(0);
        QTRY_COMPARE(ui.panel(), Panel::empty);
        QCOMPARE(ui.find<QLabel>(u"emptyPanelMessage"_s)->text(), u"还没有商品，先在右侧创建一个商品。"_s);
        auto* listCard = ui.find<QFrame>(u"productListCard"_s);
        auto* createCard = ui.find<QFrame>(u"createProductCard"_s);
        // One width on each side of the breakpoint: the cards share their top edge when they stand
        // side by side, and differ when stacked.
        for (int width : {1400, 800}) {
            ui.page.resize(width, 1000);
            shot(ui.page, width > 1000 ? u"products-empty-wide"_s : u"products-empty-narrow"_s);
            // Side by side from the wide breakpoint on, stacked below it.
            QCOMPARE(createCard->y() == listCard->y(), width >= ProjectsPage::kWideLayoutWidth);
            QVERIFY(ui.find<QLabel>(u"emptyPanelMessage"_s)->isVisibleTo(&ui.page));
            // Taller than the window: the page scrolls, nothing in the form is squeezed.
            QCOMPARE(ui.name()->height(), ui.name()->sizeHint().height());
        }

        studio.catalogue = {product(u"p1"_s, u"冷榨山茶油"_s, u"食品饮料 / 粮油调味"_s),
                            product(u"p2"_s, u"手冲咖啡壶"_s, u"家居家装 / 厨具餐具"_s),
                            product(u"p3"_s, u"儿童保温杯"_s)};
        // Reloads through the page's own state, since the new products were put into the fake
        // behind its back.
        ui.page.findChild<ProjectsPageState*>(u"projectsPageState"_s)->reload();
        QTRY_COMPARE(ui.panel(), Panel::content);
        ui.type(ui.name(), u"有机红茶"_s);
        ui.choose(ui.primary(), u"食品饮料"_s);
        for (const auto& point : {u"高山茶园直采"_s, u"低温慢烘保留茶香"_s, u"独立小袋便携"_s})
            ui.addSellingPoint(point);
        // The sub-category is left out on purpose, so the create is refused and the error text is
        // part of the pictures.
        ui.create()->click();
        QTRY_VERIFY(ui.error()->isVisibleTo(&ui.page));
        auto* brandEditor = ui.extraInfo();
        QVERIFY(!brandEditor->isVisibleTo(&ui.page)); // the optional section starts collapsed
        ui.extraToggle()->click(); // below the fold: a synthetic mouse click would land on the viewport
        QVERIFY(ui.extraToggle()->isChecked());
        QVERIFY(brandEditor->isVisibleTo(&ui.page));
        // Adds a chip so that the pictures show the open section with content.
        ui.addExtraInfo(u"visual_tones"_s, u"自然"_s);
        for (int width : {1400, 800}) {
            ui.page.resize(width, 1800);
            shot(ui.page, width > 1000 ? u"products-list-form-wide"_s : u"products-list-form-narrow"_s);
        }
    }

    // A long catalogue scrolls inside its card; the card still fits the window.
    void longCatalogueScrollsInsideItsCard() {
        FakeStudio studio;
        // 200 rows are far more than the window can hold, so the list cannot grow to its full
        // height.
        for (int i = 0; i < 200; ++i)
            studio.catalogue.append(product(u"p%1"_s.arg(i), u"商品 %1"_s.arg(i)));
        PageUnderTest ui(studio);
        ui.page.resize(1480, 940);
        ui.page.show();
        QTRY_COMPARE(ui.panel(), Panel::content);
        auto* list = ui.list();
        // Waited for, because the bar appears only after the new rows have been laid out.
        QTRY_VERIFY(list->verticalScrollBar()->isVisible());
        QVERIFY(list->height() < ui.page.height());
        list->setFocus();
        for (int i = 0; i < 210; ++i) // past the end: the last row stays chosen
            QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 199);
        QVERIFY(list->verticalScrollBar()->value() > 0);
        // The current row has to be at least partly in view; a row cut off at the edge still
        // passes.
        QVERIFY(list->viewport()->rect().intersects(list->visualRect(list->currentIndex())));
    }
};

// Creates the QApplication and runs the slots. The class is declared in a source file, so the
// generated meta-object code has to be included below it.
QTEST_MAIN(ProjectsPageTest)
#include "ProjectsPageTest.moc"
