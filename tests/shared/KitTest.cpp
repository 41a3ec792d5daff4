#include "core/json/JsonReader.h"
#include "core/network/ApiException.h"
#include "shared/kit/Action.h"
#include "shared/kit/BusySpinner.h"
#include "shared/kit/ChangedRowsListView.h"
#include "shared/kit/ErrorText.h"
#include "shared/kit/Loadable.h"
#include "shared/kit/NetworkImage.h"
#include "shared/kit/Poller.h"
#include "shared/kit/RowListModel.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/navigation/Locations.h"
#include "support/AwaitTask.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// A fetch whose answers the test hands out one by one, in any order.
class Gate : public QObject {
    Q_OBJECT
public:
    // With a value the fetch returns it; without one the fetch throws an ApiException carrying the
    // error text.
    struct Answer {
        std::optional<int> value;
        QString error;
    };
    // Holds one slot per fetch in call order. Slots are not removed once answered, so index 2
    // stays the third fetch for the whole test. Each slot is shared with its coroutine, which
    // keeps it valid when the list grows and moves its elements.
    QList<std::shared_ptr<std::optional<Answer>>> pending;

    // Queues an empty slot and sleeps until the test fills it. An answer may only be given for an
    // index whose fetch has already started.
    QCoro::Task<int> fetch() {
        auto slot = std::make_shared<std::optional<Answer>>();
        pending.append(slot);
        QPointer<Gate> self(this);
        // A loop, not a single wait: the signal wakes all waiting fetches, and those whose own
        // slot is still empty must go back to sleep.
        while (!slot->has_value())
            co_await qCoro(this, &Gate::released);
        const Answer answer = **slot;
        if (!answer.value)
            throw ApiException(answer.error);
        co_return *answer.value;
    }
    // Hands out one answer and lets every continuation waiting on it run.
    void answer(int index, Answer value) {
        *pending[index] = value;
        // The slot has to be filled before this signal, since a woken fetch looks at its slot
        // again and would otherwise go on waiting.
        Q_EMIT released();
        // One resumed coroutine may queue further events for the one awaiting it, so a single pass
        // might stop halfway along the chain.
        for (int pass = 0; pass < 5; ++pass)
            QCoreApplication::processEvents();
    }

Q_SIGNALS:
    void released();
};

// Encodes a plain one-colour picture in memory, giving the image test real PNG data without a
// file.
QByteArray pngBytes(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Rows 30 high with 10 below each, the list as short as they are; the left half of a row is a button the
// pointer picks.
class RowsView : public ChangedRowsListView {
public:
    static constexpr int kPitch = 40;
    static constexpr int kGap = 10;

    class Delegate : public QStyledItemDelegate {
    public:
        using QStyledItemDelegate::QStyledItemDelegate;
        mutable QList<int> painted;
        void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex& index) const override {
            painted.append(index.row());
        }
        QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
            return {200, kPitch};
        }
    };

    explicit RowsView(QWidget* parent = nullptr)
        : ChangedRowsListView(parent)
        , delegate(new Delegate(this)) {
        setItemDelegate(delegate);
        setUniformItemSizes(true);
        setUpPaintedRows(200, kPitch, kGap);
    }

    QSize minimumSizeHint() const override { return sizeHint(); }

    Delegate* delegate;
    QList<Hover> told;
    using ChangedRowsListView::hover;

protected:
    Hover hoverAt(const QPoint& pos) const override {
        const QModelIndex index = indexAt(pos);
        if (!index.isValid())
            return {};
        return {index.row(), pos.x() < viewport()->width() / 2 ? 0 : -1};
    }
    void hoverChanged(const Hover& hover) override { told.append(hover); }
};

QStringList names(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QString::number(i));
    return list;
}

// A page state as the pages have them: an action, its notices and how often it told the page.
class Owner : public QObject {
public:
    Owner()
        : action(
              this, [this] { ++changes; }, [this](const QString& text) { notices.append(text); }) {}
    int changes = 0;
    QStringList notices;
    Action action;
};

// Rows "a1": the letter is the id, the digit the row's content.
struct LetterRow {
    QString id;
    QChar version;
    bool operator==(const LetterRow&) const = default;
};

class LetterModel : public RowListModel<LetterRow> {
public:
    using RowListModel::RowListModel;
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const LetterRow& r = row(index.row());
        return QString(r.id + r.version);
    }
    void set(const QString& letters) {
        QList<LetterRow> next;
        for (const QString& token : letters.split(u' ', Qt::SkipEmptyParts))
            next.append({token.left(token.size() - 1), token.back()});
        replaceRows(std::move(next));
    }
    QString shown() const {
        QStringList texts;
        for (int i = 0; i < rowCount(); ++i)
            texts.append(index(i).data().toString());
        return texts.join(u' ');
    }
};

// What a model told its views, one entry per signal: "remove 1-1", "move 2>0" (Qt's destination row),
// "insert 0-1", "change 2-3", "reset".
class SignalLog : public QObject {
public:
    explicit SignalLog(QAbstractItemModel* model) {
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) {
                    told.append(u"remove %1-%2"_s.arg(first).arg(last));
                });
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) {
                    told.append(u"insert %1-%2"_s.arg(first).arg(last));
                });
        connect(model, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex&, int first, int, const QModelIndex&, int to) {
                    told.append(u"move %1>%2"_s.arg(first).arg(to));
                });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& top, const QModelIndex& bottom) {
                    told.append(u"change %1-%2"_s.arg(top.row()).arg(bottom.row()));
                });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { told.append(u"reset"_s); });
    }
    QStringList told;
};

} // namespace

class KitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadableDropsAnswersToReplacedRequests() {
        // Declared before the Loadable, so the gate outlives the callback that refers to it.
        Gate gate;
        int notified = 0;
        Loadable<int> value([&] { return gate.fetch(); }, [&] { ++notified; });
        value.reload();
        value.reload();
        QCOMPARE(value.status(), LoadStatus::loading);
        // The second reload starts a fetch of its own instead of waiting for the first, which
        // leaves two open at once.
        QCOMPARE(gate.pending.size(), 2);
        // The newer answer arrives first; the older one, arriving late, must not replace it.
        gate.answer(1, {2, {}});
        QCOMPARE(value.value(), std::optional<int>(2));
        gate.answer(0, {1, {}});
        QCOMPARE(value.value(), std::optional<int>(2));
        QCOMPARE(value.status(), LoadStatus::ready);
        QCOMPARE(notified, 3); // two reloads, one answer that counted
    }

    void loadableScrubsFailuresAndKeepsTheLastValue() {
        Gate gate;
        std::exception_ptr seen;
        // The third callback receives the exception itself, while error() gives the text meant for
        // display.
        Loadable<int> value([&] { return gate.fetch(); }, [] {}, [&](std::exception_ptr e) { seen = e; });
        value.reload();
        gate.answer(0, {7, {}});
        value.reload();
        // The message carries a key-shaped word, so the checks below can tell a scrubbed text from
        // one passed on as it came.
        gate.answer(1, {std::nullopt, u"upstream said api_key=sk-abcdefghijklmnopqrstuvwx"_s});
        QCOMPARE(value.status(), LoadStatus::failed);
        QVERIFY(!value.error().isEmpty());
        QVERIFY2(!value.error().contains(u"sk-abcdefghijklmnopqrstuvwx"_s), qPrintable(value.error()));
        // The 7 from the first answer survives the failure, so a page can go on showing it.
        QCOMPARE(value.value(), std::optional<int>(7));
        QVERIFY(seen);
    }

    // What the user reads of a failure: the service's own words when they were written for the user, a plain
    // sentence when they were written for logs (scrubbing leaves a fragment) or name a JSON key.
    void errorTextReadsAsAMessage_data() {
        QTest::addColumn<int>("kind"); // 0 ApiException, 1 JsonReadError, 2 not an exception
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString plain = u"服务暂时无法完成请求，请稍后重试。"_s;
        QTest::newRow("the service's own words") << 0 << u"兑换码不存在。"_s << u"兑换码不存在。"_s;
        QTest::newRow("a vendor named in them")
            << 0 << u"火山引擎生成失败"_s << u"Vornalux 自研算法引擎生成失败"_s;
        QTest::newRow("upstream failure with its key")
            << 0 << u"Upstream model=gpt-4o returned 500: api_key=sk-abcdefghijklmnop"_s << plain;
        QTest::newRow("already scrubbed") << 0 << u"engine=[INTERNAL] failed"_s << plain;
        QTest::newRow("an answer of the wrong shape")
            << 1 << u"id"_s << u"服务返回的数据有误，请稍后重试。"_s;
        QTest::newRow("nothing to say") << 2 << QString() << u"未知错误"_s;
    }
    void errorTextReadsAsAMessage() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        std::exception_ptr error;
        if (kind == 0)
            error = std::make_exception_ptr(ApiException(text));
        else if (kind == 1)
            error = std::make_exception_ptr(JsonReadError(text, u"text"_s));
        else
            error = std::make_exception_ptr(42);
        QCOMPARE(errorText(error), shown);
    }

    void loadableRefreshTellsOnlyOfChanges() {
        Gate gate;
        int notified = 0;
        Loadable<int> value([&] { return gate.fetch(); }, [&] { ++notified; });
        value.reload();
        gate.answer(0, {5, {}});
        // Forgets the calls made by the first load, so the counts below belong to the refreshes
        // alone.
        notified = 0;

        // The task is kept in a variable, not awaited at once: the test must answer the gate while
        // the refresh is still under way.
        auto same = value.refresh();
        QCOMPARE(value.status(), LoadStatus::ready); // a refresh never shows a spinner
        gate.answer(1, {5, {}});
        awaitTask(std::move(same));
        QCOMPARE(notified, 0);

        auto failed = value.refresh();
        gate.answer(2, {std::nullopt, u"boom"_s});
        // awaitTask rethrows what a task throws, so getting past this line also shows that the
        // failed refresh kept its exception to itself.
        awaitTask(std::move(failed));
        QCOMPARE(notified, 0); // a failed poll leaves what is shown alone
        QCOMPARE(value.status(), LoadStatus::ready);

        auto changed = value.refresh();
        gate.answer(3, {6, {}});
        awaitTask(std::move(changed));
        // Going from 5 to 6 is the one real change among the three refreshes, hence a single call.
        QCOMPARE(notified, 1);
        QCOMPARE(value.value(), std::optional<int>(6));
    }

    void loadableOutlivedByItsFetchTouchesNothing() {
        Gate gate;
        auto value = std::make_unique<Loadable<int>>([&] { return gate.fetch(); }, [] {});
        value->reload();
        // Destroys the Loadable while its fetch is still suspended; the gate lives on and can
        // answer afterwards.
        value.reset();
        gate.answer(0, {1, {}}); // would write into freed memory without the liveness check
        QVERIFY(true);
    }

    void pollerNeverOverlapsAndPausesWhileHidden() {
        QWidget page;
        int started = 0;
        Gate gate;
        // The poller is declared last and therefore destroyed first, before the gate, counter and
        // page it uses.
        Poller poller(20ms, &page, [&]() -> QCoro::Task<void> {
            ++started;
            co_await gate.fetch();
        });
        poller.start();
        // Five intervals of 20 ms, enough for a poller that ignored visibility to have started.
        QTest::qWait(100);
        QCOMPARE(started, 0); // hidden pages are not polled

        page.show();
        QTRY_COMPARE(started, 1);
        QTest::qWait(100); // several intervals pass while the first tick still runs
        QCOMPARE(started, 1);
        QVERIFY(poller.isTickRunning());
        gate.answer(0, {1, {}});
        // Only the end of the first tick makes room for the second, which becomes fetch 1 at the
        // gate.
        QTRY_COMPARE(started, 2);

        page.hide();
        gate.answer(1, {1, {}});
        // Read after the running tick has been let go; the next 100 ms must not add to it.
        const int atHide = started;
        QTest::qWait(100);
        QCOMPARE(started, atHide);
    }

    void pollerGoesWithItsPage() {
        auto page = std::make_unique<QWidget>();
        Gate gate;
        // The page is passed as owner and deletes the poller with itself. The QPointer turns null
        // at that moment, which is what the test looks for.
        QPointer<Poller> poller =
            new Poller(10ms, page.get(), [&]() -> QCoro::Task<void> { co_await gate.fetch(); });
        poller->start();
        page->show();
        QTRY_COMPARE(gate.pending.size(), 1);
        page.reset();
        QVERIFY(!poller);
        gate.answer(0, {1, {}}); // the tick ends after its poller is gone
    }

    void statePanelsFollowTheValue_data() {
        QTest::addColumn<int>("answers"); // 0: none yet, 1: a value, 2: a failure, 3: an empty value
        QTest::addColumn<int>("panel");
        QTest::newRow("first load") << 0 << int(StatePanelStack::Panel::loading);
        QTest::newRow("value") << 1 << int(StatePanelStack::Panel::content);
        QTest::newRow("failure") << 2 << int(StatePanelStack::Panel::error);
        QTest::newRow("empty") << 3 << int(StatePanelStack::Panel::empty);
    }

    void statePanelsFollowTheValue() {
        QFETCH(int, answers);
        QFETCH(int, panel);
        Gate gate;
        Loadable<int> value([&] { return gate.fetch(); }, [] {});
        StatePanelStack stack;
        stack.setContent(new QLabel(u"content"_s));
        QSignalSpy retries(&stack, &StatePanelStack::retryRequested);
        value.reload();
        if (answers == 1)
            gate.answer(0, {3, {}});
        else if (answers == 2)
            gate.answer(0, {std::nullopt, u"服务连接失败，请稍后重试。"_s});
        else if (answers == 3)
            gate.answer(0, {0, {}});
        stack.follow(value, [](int v) { return v == 0; });
        QCOMPARE(int(stack.panel()), panel);
        if (answers == 2) {
            QCOMPARE(stack.findChild<QLabel*>(u"errorPanelMessage"_s)->text(),
                     u"服务连接失败，请稍后重试。"_s);
            stack.findChild<QPushButton*>(u"errorPanelButton"_s)->click();
            QCOMPARE(retries.size(), 1);
        }
        if (answers == 0)
            gate.answer(0, {1, {}}); // no fetch is left waiting on a gate that goes away
    }

    void networkImageLoadsOnceAtTheShownSizeAndFailsQuietly() {
        int downloads = 0;
        // The cache is shared by the whole process, so a picture left in it could spare a download
        // and spoil the count.
        ImageCache::shared().clear();
        ImageCache::shared().setDownloader([&](const QUrl& url) -> QCoro::Task<QByteArray> {
            ++downloads;
            // The short wait makes the download truly asynchronous, so the second widget asks for
            // a.png while the first request may still be running.
            QTimer timer;
            timer.start(10ms);
            co_await timer;
            if (url.path().endsWith(u"broken.png"_s))
                co_return QByteArray("not an image");
            co_return pngBytes({800, 600}, Qt::red);
        });

        QWidget window;
        auto* first = new NetworkImage(&window);
        auto* second = new NetworkImage(&window);
        auto* broken = new NetworkImage(&window);
        // The size is set before the address, because the picture is to be decoded for the size
        // shown.
        first->setGeometry(0, 0, 80, 60);
        second->setGeometry(100, 0, 80, 60);
        broken->setGeometry(200, 0, 80, 60);
        window.resize(300, 100);
        window.show();
        first->setUrl(QUrl(u"http://files.test/a.png"_s));
        second->setUrl(QUrl(u"http://files.test/a.png"_s));
        broken->setUrl(QUrl(u"http://files.test/broken.png"_s));
        QTRY_COMPARE(first->state(), NetworkImage::State::ready);
        QTRY_COMPARE(second->state(), NetworkImage::State::ready);
        QTRY_COMPARE(broken->state(), NetworkImage::State::failed);
        QCOMPARE(downloads, 2); // the two widgets showing one address share its download

        // Sizes here are in device pixels: 80 by 60 at a ratio of 1, 160 by 120 at a ratio of 2.
        const QImage kept = ImageCache::shared().cached(QUrl(u"http://files.test/a.png"_s),
                                                        QSize(80, 60) * first->devicePixelRatioF(), true);
        QVERIFY(!kept.isNull());
        // The extra pixel allows for rounding. At a ratio of 1 the limit is 81, far below the 800
        // of the source.
        QVERIFY2(kept.width() <= 80 * first->devicePixelRatioF() + 1,
                 "decoded at the size shown, not 800 wide");
        // The downloader refers to the local counter, so leaving it in the shared cache would
        // leave a dangling reference once this test returns.
        ImageCache::shared().setDownloader({});
    }

    // A long grid of images in a scroll area fetches only what is on screen, the rest as it scrolls in.
    void networkImageOutOfViewWaitsUntilScrolledIn() {
        QStringList fetched;
        ImageCache::shared().clear();
        ImageCache::shared().setDownloader([&](const QUrl& url) -> QCoro::Task<QByteArray> {
            fetched.append(url.fileName());
            co_return pngBytes({40, 40}, Qt::blue);
        });

        QScrollArea area;
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        QList<NetworkImage*> images;
        for (int i = 0; i < 20; ++i) {
            auto* image = new NetworkImage;
            image->setFixedSize(80, 80);
            image->setUrl(QUrl(u"http://files.test/%1.png"_s.arg(i)));
            layout->addWidget(image);
            images.append(image);
        }
        area.setWidget(column);
        area.resize(200, 200);
        area.show();
        QTRY_COMPARE(images.first()->state(), NetworkImage::State::ready);
        QVERIFY2(fetched.size() < 6, qPrintable(fetched.join(u' ')));
        QCOMPARE(images.last()->state(), NetworkImage::State::empty);

        area.ensureWidgetVisible(images.last());
        QTRY_COMPARE(images.last()->state(), NetworkImage::State::ready);
        QVERIFY(fetched.contains(u"19.png"_s));
        ImageCache::shared().setDownloader({});
    }

    // A list inside a scrolling page is as tall as its rows, its last gap cut off, up to a cap.
    void paintedRowsGrowWithTheirRowsUpToTheCap() {
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        auto* view = new RowsView;
        layout->addWidget(view);
        layout->addStretch();
        QStringListModel model;
        view->setModel(&model);
        page.resize(300, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(view->height(), 0);

        model.setStringList(names(3)); // a reset
        QTRY_COMPARE(view->height(), 3 * RowsView::kPitch - RowsView::kGap);
        model.insertRows(3, 2);
        QTRY_COMPARE(view->height(), 5 * RowsView::kPitch - RowsView::kGap);
        view->setMaximumVisibleHeight(150);
        QTRY_COMPARE(view->height(), 150);
        model.removeRows(0, 4);
        QTRY_COMPARE(view->height(), RowsView::kPitch - RowsView::kGap);
        model.removeRows(0, 1);
        QTRY_COMPARE(view->height(), 0);
    }

    // A changed row repaints alone; the pointer's row and part are tracked, shown by the cursor and dropped
    // with the row.
    void paintedRowsRepaintWhatChangedAndFollowThePointer() {
        RowsView view;
        QStringListModel model(names(6));
        view.setModel(&model);
        view.resize(200, 6 * RowsView::kPitch);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(!view.delegate->painted.isEmpty());

        view.delegate->painted.clear();
        model.setData(model.index(3, 0), u"three"_s);
        QTRY_VERIFY(!view.delegate->painted.isEmpty());
        QCOMPARE(QSet<int>(view.delegate->painted.begin(), view.delegate->painted.end()), QSet<int>{3});

        const QRect row4 = view.visualRect(model.index(4, 0));
        QTest::mouseMove(view.viewport(), QPoint(10, row4.center().y()));
        QTRY_COMPARE(view.hover().row, 4);
        QCOMPARE(view.hover().part, 0);
        QCOMPARE(view.viewport()->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(view.viewport(), QPoint(150, row4.center().y()));
        QTRY_COMPARE(view.hover().part, -1);
        QCOMPARE(view.hover().row, 4);
        QCOMPARE(view.viewport()->cursor().shape(), Qt::ArrowCursor);

        model.removeRows(4, 2);
        QCOMPARE(view.hover().row, -1);
        QCOMPARE(view.told.last().row, -1);
    }

    // Busy from the start of a run to its end whatever the end; the failure shown scrubbed; nothing touched
    // once the owner is gone.
    void actionClearsBusyInEveryOutcome_data() {
        QTest::addColumn<QString>("outcome"); // answer, failure, done throws, owner gone
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QStringList>("notices");
        QTest::newRow("answer") << u"answer"_s << true << QStringList{u"got 3"_s};
        QTest::newRow("failure") << u"failure"_s << false << QStringList{u"Vornalux 自研算法引擎生成失败"_s};
        QTest::newRow("failure written for logs")
            << u"log failure"_s << false << QStringList{u"服务暂时无法完成请求，请稍后重试。"_s};
        QTest::newRow("done throws") << u"done throws"_s << false << QStringList{u"答案不对"_s};
        QTest::newRow("owner gone") << u"owner gone"_s << false << QStringList{};
    }
    void actionClearsBusyInEveryOutcome() {
        QFETCH(QString, outcome);
        QFETCH(bool, succeeded);
        QFETCH(QStringList, notices);
        Gate gate;
        auto owner = std::make_unique<Owner>();
        bool doneRan = false;
        auto run = owner->action.run([&gate] { return gate.fetch(); },
                                     [&, self = owner.get()](int value) {
                                         doneRan = true;
                                         if (outcome == u"done throws"_s)
                                             throw ApiException(u"答案不对"_s);
                                         self->notices.append(u"got %1"_s.arg(value));
                                     });
        QVERIFY(owner->action.isBusy());
        QCOMPARE(owner->changes, 1);
        // A second press while it runs is refused and sends nothing.
        QVERIFY(!awaitTask(owner->action.run([&gate] { return gate.fetch(); })));
        QCOMPARE(gate.pending.size(), 1);

        if (outcome == u"owner gone"_s) {
            owner.reset(); // every callback would write into freed memory
            gate.answer(0, {3, {}});
            QVERIFY(!doneRan);
            QVERIFY(!awaitTask(std::move(run)));
            return;
        }
        if (outcome == u"failure"_s)
            gate.answer(0, {std::nullopt, u"火山引擎生成失败"_s});
        else if (outcome == u"log failure"_s)
            gate.answer(0, {std::nullopt, u"upstream api_key=sk-abcdefghijklmnopqrstuv"_s});
        else
            gate.answer(0, {3, {}});
        QCOMPARE(awaitTask(std::move(run)), succeeded);
        QVERIFY(!owner->action.isBusy());
        QCOMPARE(owner->changes, 2);
        QCOMPARE(owner->notices, notices);
    }

    void actionKeysRunSideBySide() {
        Gate gate;
        Owner owner;
        auto first = owner.action.runFor(u"job-1"_s, [&gate] { return gate.fetch(); });
        auto second = owner.action.runFor(u"job-2"_s, [&gate] { return gate.fetch(); });
        QVERIFY(!awaitTask(owner.action.runFor(u"job-1"_s, [&gate] { return gate.fetch(); })));
        QCOMPARE(gate.pending.size(), 2);
        QCOMPARE(owner.action.busyKeys(), (QSet<QString>{u"job-1"_s, u"job-2"_s}));
        gate.answer(1, {std::nullopt, u"取消失败"_s});
        QVERIFY(!awaitTask(std::move(second)));
        QVERIFY(owner.action.isBusy(u"job-1"_s));
        QVERIFY(!owner.action.isBusy(u"job-2"_s));
        gate.answer(0, {1, {}});
        QVERIFY(awaitTask(std::move(first)));
        QVERIFY(!owner.action.isBusy());
        QCOMPARE(owner.notices, QStringList{u"取消失败"_s});
    }

    // The reload after a paid call: its failures never reach the seller, it tries again, and it stops once
    // the page is gone.
    void followUpRetriesQuietly_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("ownerLeaves");
        QTest::addColumn<int>("tries");
        QTest::newRow("fine at once") << 0 << false << 1;
        QTest::newRow("fine on the third try") << 2 << false << 3;
        QTest::newRow("never fine") << 9 << false << 3;
        QTest::newRow("page gone after a failure") << 9 << true << 1;
    }
    void followUpRetriesQuietly() {
        QFETCH(int, failures);
        QFETCH(bool, ownerLeaves);
        QFETCH(int, tries);
        auto owner = std::make_unique<Owner>();
        owner->action.setFollowUpPolicy({3, 5ms});
        auto tried = std::make_shared<int>(0);
        auto followUp = owner->action.followUpTask(u"credit reload"_s, [=]() -> QCoro::Task<void> {
            ++*tried;
            co_await QCoro::sleepFor(1ms);
            if (*tried <= failures)
                throw ApiException(u"服务连接失败，请稍后重试。"_s);
        });
        if (ownerLeaves) {
            QTRY_COMPARE(*tried, 1);
            owner.reset();
            QVERIFY(!awaitTask(std::move(followUp)));
            QCOMPARE(*tried, 1);
            return;
        }
        QCOMPARE(awaitTask(std::move(followUp)), failures < tries);
        QCOMPARE(*tried, tries);
        QVERIFY(owner->notices.isEmpty());
        QCOMPARE(owner->changes, 0);
    }

    // A poll's answer told as removes, moves, inserts and changed rows; the views' own checks hold
    // throughout.
    void rowListDiffsById_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("same rows") << u"a1 b1 c1"_s << u"a1 b1 c1"_s << QStringList{};
        QTest::newRow("one row changed") << u"a1 b1 c1"_s << u"a1 b2 c1"_s << QStringList{u"change 1-1"_s};
        QTest::newRow("neighbours changed")
            << u"a1 b1 c1 d1"_s << u"a1 b2 c2 d1"_s << QStringList{u"change 1-2"_s};
        QTest::newRow("first load") << u""_s << u"a1 b1"_s << QStringList{u"insert 0-1"_s};
        QTest::newRow("all gone") << u"a1 b1"_s << u""_s << QStringList{u"remove 0-1"_s};
        QTest::newRow("new at the top") << u"a1 b1"_s << u"x1 y1 a1 b1"_s << QStringList{u"insert 0-1"_s};
        QTest::newRow("new in between")
            << u"a1 b1"_s << u"a1 x1 b1 y1"_s << QStringList{u"insert 1-1"_s, u"insert 3-3"_s};
        QTest::newRow("removed here and there")
            << u"a1 b1 c1 d1 e1"_s << u"a1 d1"_s << QStringList{u"remove 4-4"_s, u"remove 1-2"_s};
        QTest::newRow("last moved to the top")
            << u"a1 b1 c1 d1"_s << u"d1 a1 b1 c1"_s << QStringList{u"move 3>0"_s};
        QTest::newRow("first moved to the end")
            << u"a1 b1 c1 d1"_s << u"b1 c1 d1 a1"_s << QStringList{u"move 0>4"_s};
        QTest::newRow("moved and changed")
            << u"a1 b1 c1"_s << u"c2 a1 b1"_s << QStringList{u"move 2>0"_s, u"change 0-0"_s};
        QTest::newRow("reversed") << u"a1 b1 c1"_s << u"c1 b1 a1"_s
                                  << QStringList{u"move 1>3"_s, u"move 0>3"_s};
        QTest::newRow("everything at once")
            << u"a1 b1 c1 d1"_s << u"d1 x1 b2 a1"_s
            << QStringList{u"remove 2-2"_s, u"move 1>3"_s, u"move 0>3"_s, u"insert 1-1"_s, u"change 2-2"_s};
        QTest::newRow("nothing kept") << u"a1 b1"_s << u"c1 d1"_s << QStringList{u"reset"_s};
        QTest::newRow("repeated ids") << u"a1 b1"_s << u"a1 a2 b1"_s << QStringList{u"reset"_s};
    }
    void rowListDiffsById() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, told);
        LetterModel model;
        model.set(before);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        SignalLog log(&model);
        model.set(after);
        QCOMPARE(model.shown(), after);
        QCOMPARE(log.told, told);
    }

    void rowListKeepsSelectionThroughAPoll() {
        LetterModel model;
        model.set(u"a1 b1 c1 d1"_s);
        QListView view;
        view.setModel(&model);
        view.setSelectionMode(QAbstractItemView::SingleSelection);
        view.setCurrentIndex(model.index(2));
        QCOMPARE(view.currentIndex().data().toString(), u"c1"_s);
        model.set(u"x1 c2 a1 d1"_s); // b went, x came, c moved to the top and changed
        QCOMPARE(view.currentIndex().data().toString(), u"c2"_s);
        const QModelIndexList selected = view.selectionModel()->selectedIndexes();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().data().toString(), u"c2"_s);
    }

    void spinnerTurnsOnlyWhileShown() {
        QWidget page;
        auto* spinner = new BusySpinner(24, &page);
        QVERIFY(!spinner->spin().isTurning());
        page.show();
        QVERIFY(spinner->spin().isTurning());
        QTRY_VERIFY(spinner->spin().angle() != 0);
        spinner->hide();
        QVERIFY(!spinner->spin().isTurning());
        QCOMPARE(spinner->spin().angle(), 0);
    }

    void locationsCarryAnyProductId_data() {
        // Apart from the plain one, the ids hold characters that would split or end a query, or be
        // changed in it, if they were not escaped.
        QTest::addColumn<QString>("id");
        QTest::newRow("plain") << u"p-1"_s;
        QTest::newRow("query characters") << u"a&b=c#d?e"_s;
        QTest::newRow("slash, space, plus") << u"a/b c+d"_s;
        QTest::newRow("chinese") << u"商品 一号"_s;
    }

    void locationsCarryAnyProductId() {
        QFETCH(QString, id);
        const QString location = Locations::productImagesFor(id);
        QCOMPARE(Locations::pathOf(location), Locations::productImages.toString());
        QCOMPARE(Locations::productIdOf(location), std::optional<QString>(id));
        // A bare # would start a fragment and cut the id off: a&b=c#d?e would come back without
        // its last part.
        QVERIFY(!location.mid(location.indexOf(u'?') + 1).contains(u'#'));
    }
};

QTEST_MAIN(KitTest)
#include "KitTest.moc"
