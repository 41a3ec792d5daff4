// The header's search: what a query finds among the loaded lists, that typing never waits for the service,
// and the drop-down driven by keyboard and mouse inside the shell.
#include "app/shell/HeaderSearch.h"
#include "app/shell/AppShell.h"
#include "app/shell/HeaderSearchBox.h"
#include "features/auth/SessionHarness.h"
#include "shared/navigation/Locations.h"
#include "shared/navigation/Navigator.h"
#include "shared/theme/AppTheme.h"

#include <QApplication>
#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QFrame>
#include <QInputMethodEvent>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using Kind = HeaderSearch::Result::Kind;

namespace {

// Without a productName the name serves as both, so only entries such as p3 tell a match on the
// name from a match on the product name.
StudioProject product(const QString& id, const QString& name,
                      std::optional<QString> productName = std::nullopt) {
    StudioProject p;
    p.id = id;
    p.name = name;
    p.productName = productName ? productName : std::optional<QString>(name);
    p.category = u"食品饮料 / 冲调"_s;
    return p;
}

// An empty productName leaves the summary as the only text a query can hit, as in j2.
StudioUnifiedJob job(const QString& id, std::optional<QString> productName, const QString& summary) {
    StudioUnifiedJob j;
    j.id = id;
    j.jobKind = u"PRODUCT_IMAGE"_s;
    j.productName = std::move(productName);
    j.status = u"PROCESSING"_s;
    j.summary = summary;
    return j;
}

StudioPosterTemplate poster(const QString& id, const QString& name) {
    StudioPosterTemplate t;
    t.id = id;
    t.name = name;
    return t;
}

// Stands in for the service: three lists and the loaders that return them. The loaders capture
// this, so a Lists object must outlive the search or shell that was given its sources.
struct Lists {
    QList<StudioProject> products{product(u"p1"_s, u"山野冷萃咖啡"_s), product(u"p2"_s, u"手冲咖啡壶"_s),
                                  product(u"p3"_s, u"sku-88"_s, u"Arabica Coffee Beans"_s)};
    QList<StudioUnifiedJob> jobs{job(u"j1"_s, u"山野冷萃咖啡"_s, u"4 张商品图"_s),
                                 job(u"j2"_s, std::nullopt, u"咖啡节海报文案"_s)};
    QList<StudioPosterTemplate> templates{poster(u"t1"_s, u"咖啡新品海报"_s), poster(u"t2"_s, u"618 大促"_s)};

    // Every list waits for the gate when `hold` is set.
    bool hold = false;
    // One single-shot timer releases all the waiting loaders at once, as each of them waits for
    // the same timeout.
    QTimer gate;
    // Counts loads of the product list only; the tests take it as the number of times the lists
    // were fetched.
    int fetches = 0;

    Lists() { gate.setSingleShot(true); }

    HeaderSearch::Sources sources() {
        return {
            .products = [this]() -> QCoro::Task<QList<StudioProject>> {
                ++fetches;
                if (hold)
                    co_await qCoro(&gate, &QTimer::timeout);
                // Returns a copy, so a test can append to products later and see the new entry
                // only after another fetch.
                co_return QList<StudioProject>(products);
            },
            .jobs = [this]() -> QCoro::Task<QList<StudioUnifiedJob>> {
                if (hold)
                    co_await qCoro(&gate, &QTimer::timeout);
                co_return QList<StudioUnifiedJob>(jobs);
            },
            .templates = [this]() -> QCoro::Task<QList<StudioPosterTemplate>> {
                if (hold)
                    co_await qCoro(&gate, &QTimer::timeout);
                // This list fails in each test, held or not, to show that one broken source leaves
                // the other two usable.
                throw std::runtime_error("templates unavailable");
                co_return QList<StudioPosterTemplate>{};
            },
        };
    }
};

// Records each requested location and moves there at once, emitting locationChanged as a real move
// would, with no router involved.
class FixedNavigator : public Navigator {
public:
    QString current = u"/dashboard"_s;
    QStringList visited;
    QString location() const override { return current; }
    void go(const QString& location) override {
        visited.append(location);
        current = location;
        Q_EMIT locationChanged(location);
    }
};

// Chinese arrives through the input method, committed a word at a time.
void type(QWidget* box, const QString& text) {
    // Key events could not carry these characters, so the text is sent as a committed input-method
    // string. It is inserted at the cursor and does not replace what the box already holds.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(box, &commit);
}

void shot(QWidget& widget, const QString& name) {
    // A few rounds of the event loop let pending layout and paint work settle before the picture
    // is taken.
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::processEvents();
    const QString folder = qEnvironmentVariable("VORNALUX_TEST_OUTPUT", QDir::tempPath()) + u"/shell"_s;
    QDir().mkpath(folder);
    widget.grab().save(folder + u'/' + name + u".png"_s);
}

} // namespace

class HeaderSearchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::light().apply(*qApp); }

    void matches_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found"); // kind:id
        QTest::newRow("blank") << u"   "_s << QStringList{};
        // One row covers each way to match: p1 and p2 by name, j1 by its product name, j2 by its
        // summary alone, and t1 by the template name. It also fixes the order: products, then
        // jobs, then templates.
        QTest::newRow("products, jobs by product or summary, templates")
            << u"咖啡"_s << QStringList{u"p:p1"_s, u"p:p2"_s, u"j:j1"_s, u"j:j2"_s, u"t:t1"_s};
        QTest::newRow("case and surrounding blanks ignored") << u"  coffee "_s << QStringList{u"p:p3"_s};
        // p3 is found by its name sku-88, although its product name is different, and again
        // without regard to case.
        QTest::newRow("a product by its catalogue name") << u"SKU-88"_s << QStringList{u"p:p3"_s};
        QTest::newRow("nothing") << u"耳机"_s << QStringList{};
    }

    void matches() {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        Lists lists;
        // An extra template that no query matches, to show that templates are filtered and not
        // just passed through.
        lists.templates.append(poster(u"t3"_s, u"冬日热饮"_s));
        QStringList got;
        for (const auto& result : HeaderSearch::match(query, lists.products, lists.jobs, lists.templates))
            got.append((result.kind == Kind::product ? u"p:"_s
                        : result.kind == Kind::job   ? u"j:"_s
                                                     : u"t:"_s) +
                       result.id);
        QCOMPARE(got, found);
    }

    void resultsOpenTheWorkbenchOrTheJobMonitor() {
        Lists lists;
        // Only p1 and j1 contain this text, so the two results are one product and one job, in
        // that order.
        const auto results = HeaderSearch::match(u"山野"_s, lists.products, lists.jobs, lists.templates);
        QCOMPARE(results.size(), 2);
        QCOMPARE(results[0].location, Locations::productImagesFor(u"p1"_s));
        QCOMPARE(results[1].location, Locations::jobFor(u"j1"_s));
        QCOMPARE(Locations::jobIdOf(results[1].location), std::optional<QString>(u"j1"_s));
        // At most five of a kind.
        QList<StudioProject> many;
        for (int i = 0; i < 9; ++i)
            many.append(product(u"m%1"_s.arg(i), u"咖啡 %1"_s.arg(i)));
        // All nine products match, yet only kPerKind come back; the empty job and template lists
        // keep other kinds out of the count.
        QCOMPARE(HeaderSearch::match(u"咖啡"_s, many, {}, {}).size(), HeaderSearch::kPerKind);
    }

    void typingNeverWaitsForTheLists() {
        Lists lists;
        lists.hold = true;
        HeaderSearch search(lists.sources());
        QSignalSpy changed(&search, &HeaderSearch::resultsChanged);
        // Two queries in a row while the lists are held back: the second must join the load
        // already under way, so fetches stays at 1.
        search.setQuery(u"咖"_s);
        search.setQuery(u"咖啡"_s);
        QVERIFY(search.results().isEmpty());
        QVERIFY(search.searching());
        QCOMPARE(lists.fetches, 1);
        // Opens the gate on the next turn of the event loop, and the three loaders go on from
        // there.
        lists.gate.start(0);
        QTRY_VERIFY(!search.searching());
        // Products and jobs arrived; templates failed and are left out without hiding the rest.
        QCOMPARE(search.results().size(), 4);
        QVERIFY(changed.size() >= 1);

        // Fresh lists are not fetched again on the next search; old ones are.
        QDateTime now = QDateTime::currentDateTimeUtc();
        // The test's clock starts at the present, just after the load, so the lists count as fresh
        // until now is moved by hand.
        search.setClock([&now] { return now; });
        search.activate();
        QCOMPARE(lists.fetches, 1);
        now = now.addSecs(HeaderSearch::kFreshSeconds + 1);
        // With hold left on, the second load would wait for a gate that nobody starts again.
        lists.hold = false;
        lists.products.append(product(u"p9"_s, u"咖啡滤纸"_s));
        search.activate();
        // The four results from before and the new p9. The wait is needed because the refreshed
        // lists arrive through the event loop.
        QTRY_COMPARE(search.results().size(), 5);
        QCOMPARE(lists.fetches, 2);
    }

    void dropDownByKeyboardAndMouse() {
        harness::Harness h;
        auto controller = h.makeController();
        h.signIn(*controller);
        Lists lists;
        FixedNavigator navigator;
        AppShell shell(controller, navigator, nullptr, lists.sources());
        shell.resize(1480, 940);
        shell.show();
        shell.setPage(new QWidget);
        // The window has to be on screen before the box can take focus and the drop-down can be
        // laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        HeaderSearchBox* box = shell.searchBox();
        QCOMPARE(box->accessibleName(), u"搜索商品、模板、任务"_s);
        box->setFocus();
        type(box, u"咖啡"_s);
        QTRY_VERIFY(box->isDropDownShown());
        // p1, p2, j1 and j2; the templates failed to load and add no row.
        QTRY_COMPARE(box->resultList()->model()->rowCount(), 4);
        shot(shell, u"search-dropdown-wide"_s);

        // Down moves to the second result; Enter opens it and closes the drop-down.
        QTest::keyClick(box, Qt::Key_Down);
        // In the row order p1, p2, j1, j2, two presses land on j1, so the first row already counts
        // as current when the list opens.
        QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(navigator.visited, QStringList{Locations::jobFor(u"j1"_s)});
        QVERIFY(!box->isDropDownShown());
        // Opening a result also empties the box, so the next text typed starts from nothing.
        QCOMPARE(box->text(), QString());

        // Esc closes the drop-down and keeps the text; a second Esc clears it.
        box->setFocus();
        type(box, u"壶"_s);
        QTRY_VERIFY(box->isDropDownShown());
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(!box->isDropDownShown());
        QCOMPARE(box->text(), u"壶"_s);
        QTest::keyClick(box, Qt::Key_Escape);
        QCOMPARE(box->text(), QString());

        // A click opens a product in the workbench, and the box keeps the keyboard until then.
        type(box, u"山野"_s);
        QTRY_VERIFY(box->isDropDownShown());
        QListView* list = box->resultList();
        const QRect first = list->visualRect(list->model()->index(0, 0));
        // visualRect is in viewport coordinates, so the click goes to the viewport; sent to the
        // list itself it could be off by the frame.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(navigator.visited.last(), Locations::productImagesFor(u"p1"_s));

        // Nothing found says so; the narrow window keeps the drop-down inside it.
        shell.resize(900, 760);
        box->setFocus();
        type(box, u"耳机"_s);
        QTRY_VERIFY(box->isDropDownShown());
        // No rows, yet the drop-down is open: an empty result is shown to the user and does not
        // just hide the list.
        QCOMPARE(list->model()->rowCount(), 0);
        QVERIFY(box->dropDown()->geometry().right() < shell.width());
        shot(shell, u"search-dropdown-nothing-narrow"_s);
        // type() adds to the existing text, so without clearing the query would be both words
        // together and would find nothing.
        box->clear();
        type(box, u"咖啡"_s);
        QTRY_COMPARE(list->model()->rowCount(), 4);
        shot(shell, u"search-dropdown-narrow"_s);
    }
};

QTEST_MAIN(HeaderSearchTest)
#include "HeaderSearchTest.moc"
