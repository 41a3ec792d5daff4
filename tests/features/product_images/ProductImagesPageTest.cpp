// The product images page driven through its widgets against the stand-in service over real HTTP: the
// seller's way from a product without photos to saved and deleted results, files dropped onto the page,
// the keyboard, and the layouts at both widths (screenshots saved for people to look at).
#include "features/product_images/presentation/pages/ProductImagesPage.h"
#include "core/config/AppConfig.h"
#include "core/logging/GuardedZone.h"
#include "core/network/ApiClient.h"
#include "core/network/ApiException.h"
#include "core/network/SessionInvalidationNotifier.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/FakeKeyStores.h"
#include "core/storage/SecureTokenStorage.h"
#include "features/product_images/application/ProductImagesCalls.h"
#include "features/product_images/application/ProductImagesPageState.h"
#include "features/product_images/application/WorkbenchInputs.h"
#include "features/product_images/presentation/dialogs/WorkbenchDialogs.h"
#include "features/product_images/presentation/models/ResultAssetModel.h"
#include "features/product_images/presentation/widgets/MaterialLibrary.h"
#include "features/product_images/presentation/widgets/MaterialTileView.h"
#include "features/product_images/presentation/widgets/ResultGridView.h"
#include "features/product_images/presentation/widgets/WorkbenchWidgets.h"
#include "features/studio/data/StudioRepository.h"
#include "features/studio/data/UploadFiles.h"
#include "service/ServiceHarness.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/MessageBar.h"
#include "support/AwaitTask.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

using namespace Qt::StringLiterals;
using vornalux::service::test::HarnessOptions;
using vornalux::service::test::ServiceHarness;
using CardAction = ResultCardDelegate::Action;

namespace {

// Draws a light 360 × 480 canvas with one rounded bar in the given colour, so photos made with
// different colours can be told apart in the screenshots. It hands the path back so that a call
// can stand directly as an upload argument or a list entry.
QString writePhoto(const QString& path, QColor colour) {
    QImage image(360, 480, QImage::Format_RGB32);
    image.fill(QColor(0xF4, 0xF4, 0xF2));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(110, 70, 140, 340), 28, 28);
    // Painting is ended before the save, so the painter no longer works on the image when it is
    // written out and later destroyed.
    painter.end();
    image.save(path, "PNG");
    return path;
}

// The folder comes from VORNALUX_TEST_OUTPUT, or from the system's temporary folder when that is
// not set, and is created on demand. With the variable at /out, the name "preview" gives
// /out/product_images/preview.png. A later run that uses the same name overwrites the picture.
QString outputPath(const QString& name) {
    const QString dir = qEnvironmentVariable("VORNALUX_TEST_OUTPUT", QDir::tempPath()) + u"/product_images"_s;
    QDir().mkpath(dir);
    return dir + u"/"_s + name + u".png"_s;
}

// Handling one event can post others, as when a resize leads to a new layout and that to a
// repaint, so the queue is run four times. It does not wait for timers or replies from the
// service; use a QTRY macro for those.
void settle() {
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::processEvents();
}

// Pending layout and repaint work is let through first, so the picture shows the state just
// reached. The picture is compared with nothing. Because events run in here, signal handlers may
// fire before it returns.
void shot(QWidget& widget, const QString& name) {
    settle();
    widget.grab().save(outputPath(name));
}

// Finds a descendant by type and object name, whether it is visible or hidden. Callers mostly use
// the result straight away, so the warning is what tells the log which name was missing. Where a
// redraw may have left an old widget of the same name behind, use shownChild instead.
template <class T>
T* child(QObject* root, const QString& name) {
    T* found = root->findChild<T*>(name);
    if (!found)
        qWarning("no child named %s", qPrintable(name));
    return found;
}

// The one on screen: tiles replaced by a redraw linger hidden until their deletion is processed.
template <class T>
T* shownChild(QObject* root, const QString& name) {
    for (T* found : root->findChildren<T*>(name))
        if (found->isVisible())
            return found;
    // Null means that nothing by that name is visible yet, which lets a QTRY_VERIFY around the
    // call keep asking until the redraw has happened.
    return nullptr;
}

// Looks a dialog up by its type alone, since the tests open one of a kind at a time. It gives null
// until the dialog is on screen, so callers assign the result inside QTRY_VERIFY and ask again on
// each try.
template <class T>
T* visibleDialog(QWidget* root) {
    for (T* dialog : root->findChildren<T*>())
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

// Lists plain files only, without subfolders, so the size of the list is the number of images a
// save has written into an otherwise empty folder.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files);
}

// One signed-in account on a fresh stand-in, its studio, and the page in a window of its own.
class Workbench {
public:
    // Builds the chain from the bottom up: the running service, a signed-in account, preferences
    // that point at the service, the stored session, the client, then the studio and the page's
    // calls. No page exists yet, so a test can add products or replace a call in backend before
    // open().
    explicit Workbench(int renderDelayMs = 0)
        : service(withDelay(renderDelayMs)) {
        signedIn = service.signIn();
        preferences = std::make_shared<AppPreferences>(dir.filePath(u"preferences.ini"_s));
        // The port is known only once the harness is running, so the address is written here,
        // ahead of the client that is given these preferences.
        preferences->setText(QString::fromLatin1(AppPreferences::kServerBaseUrl),
                             u"http://127.0.0.1:%1/api"_s.arg(service.port()));
        auto storage = std::make_shared<SecureTokenStorage>(std::make_shared<MemoryKeyStore>(), preferences);
        // Saving the session is awaited, so it has finished before addProduct() or the page sends
        // a first request.
        awaitTask(storage->saveSession(DeviceSession::fromJson(signedIn.deviceSession)));
        auto api = std::make_shared<ApiClient>(AppConfig::fromEnvironmentName(u"testing"_s), preferences,
                                               storage, std::make_shared<SessionInvalidationNotifier>());
        studio = std::make_shared<StudioRepository>(api);
        const QString license = signedIn.licenseToken;
        // The credit balance is read straight from the harness, so there is nothing to refresh and
        // that call finishes at once. The lambda keeps a pointer to this workbench, which must
        // therefore stay where it was built for as long as backend is in use.
        backend = ProductImagesCalls::of(
            studio,
            CreditAccess{.remaining = [this, license] { return service.remaining(license); },
                         .refresh = []() -> QCoro::Task<void> { co_return; }},
            preferences);
        host.setObjectName(u"host"_s);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(24, 24, 24, 0);
    }

    // Creates the product through the service and uploads its photos one after another, each
    // awaited, so all of them are stored on return. A page that is already open learns of the
    // product only from another load, as emptyAndMinimumSize shows.
    StudioProject addProduct(const QString& name, int photos) {
        CreateProjectInput input;
        input.name = name;
        input.productName = name;
        input.category = u"食品饮料"_s;
        input.brand = u"山野"_s;
        input.sellingPoints = u"冷水速溶、醇厚回甘"_s;
        const StudioProject product = awaitTask(studio->createProject(input));
        // The colours repeat after four: a fifth photo, i = 4, would take colours[4 % 4], the
        // first one again. File names carry the product id and the index, so photos of two
        // products never overwrite each other.
        const QList<QColor> colours{Qt::darkRed, Qt::darkBlue, Qt::darkGreen, Qt::darkYellow};
        for (int i = 0; i < photos; ++i)
            awaitTask(studio->uploadOriginal(
                writePhoto(dir.filePath(u"p%1-%2.png"_s.arg(product.id).arg(i)), colours[i % 4]),
                product.id));
        return product;
    }

    // Shows the page in the host window and finds its state object, which the other helpers read.
    // Tests that replace a call in backend do so before this. With waitForLoad false it returns
    // without waiting for the load, so that a test can look at the loading state.
    void open(std::optional<QString> productId, QSize size = {1440, 900}, bool waitForLoad = true) {
        // The host owns the page from here on, so nothing deletes it by hand. Polling every 150 ms
        // lets a finished run show up quickly.
        page = new ProductImagesPage(backend, std::move(productId),
                                     {.pollInterval = std::chrono::milliseconds(150)}, &host);
        host.layout()->addWidget(page);
        host.resize(size);
        host.show();
        // On failure QVERIFY leaves the function with a plain return, which is why open() has to
        // be void.
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        state = page->findChild<ProductImagesPageState*>(u"productImagesPageState"_s);
        QVERIFY(state);
        if (waitForLoad)
            QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 15000);
    }

    // Counts the photos the page knows of, not those stored at the service, and gives 0 while no
    // image project is loaded.
    int photoCount() const {
        return state->catalogue().imageProject()
                   ? int(state->catalogue().imageProject()->originalAssets.size())
                   : 0;
    }
    // Gives an empty text both when there is no message bar and when the bar is not showing, so a
    // message that has gone is not mistaken for a current one.
    QString message() const {
        MessageBar* bar = MessageBar::of(page);
        return bar && bar->isShowing() ? bar->text() : QString();
    }
    // Collects only the grids on screen, so hidden ones count for nothing in resultCards(). Ask
    // again after a change to the results instead of keeping a pointer from before it.
    QList<ResultGridView*> grids() const {
        QList<ResultGridView*> shown;
        for (ResultGridView* grid : page->findChildren<ResultGridView*>())
            if (grid->isVisible())
                shown << grid;
        return shown;
    }
    int resultCards() const {
        int rows = 0;
        for (ResultGridView* grid : grids())
            rows += grid->model()->rowCount();
        return rows;
    }

    // The order of these members matters. They are destroyed from the bottom up, so the host goes
    // first and takes the page with it, while the calls, the studio, the temporary folder and the
    // service still exist.
    ServiceHarness service;
    vornalux::service::test::SignedIn signedIn;
    QTemporaryDir dir;
    std::shared_ptr<AppPreferences> preferences;
    std::shared_ptr<StudioRepository> studio;
    ProductImagesCalls backend;
    QWidget host;
    ProductImagesPage* page = nullptr;
    ProductImagesPageState* state = nullptr;

private:
    // Static because it runs in the constructor's initialiser list, where service is the first
    // member to be built and no other member can be used yet.
    static HarnessOptions withDelay(int renderDelayMs) {
        HarnessOptions options;
        options.config.renderDelayMs = renderDelayMs;
        return options;
    }
};

// Plays a drag from outside by sending the enter and the drop event directly to the widget.
// sendEvent returns only after the event has been handled, so the mime data can live on the stack
// for both.
void dropFiles(QWidget* target, const QStringList& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // In a real drag a widget that refuses the entry never gets the drop, so acceptance is checked
    // here before the drop is sent.
    QVERIFY2(enter.isAccepted(), "the drop target refused the files on entry");
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
}

} // namespace

// Tests that need the service build a Workbench of their own, so no account, product or setting
// passes from one to the next. What they share is the application with its theme and the folder
// for screenshots. A slot ending in _data supplies the rows for the slot of the same name.
class ProductImagesPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests, so the widgets they measure and photograph are all created under
    // the light theme.
    void initTestCase() {
        AppTheme::light().apply(*static_cast<QApplication*>(QCoreApplication::instance()));
    }

    // A result card's view-large, download and delete are buttons of the card to a screen reader; pressing
    // one asks for what a click asks for, and a busy card offers none.
    void resultCardActionsReachAssistiveTechnology() {
        ResultAssetModel model([](const std::optional<QString>&) { return QString(); });
        StudioAsset ready;
        ready.id = u"a1"_s;
        ready.fileName = u"主图.png"_s;
        StudioAsset busy;
        busy.id = u"a2"_s;
        busy.fileName = u"场景图.png"_s;
        // The set of ids marks the assets that are busy, here only a2. One model thus gives a card
        // that can be acted on and one that cannot.
        model.setAssets({ready, busy}, {u"a2"_s}, false);
        ResultGridView grid;
        grid.setResultModel(&model);
        grid.resize(720, 400);
        grid.show();
        QSignalSpy requested(&grid, &ResultGridView::actionRequested);

        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&grid);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), 2);
        QAccessibleInterface* card = list->child(0);
        QCOMPARE(card->role(), QAccessible::ListItem);
        // The name a screen reader hears must be the model's own accessible text, so the two
        // cannot drift apart.
        QCOMPARE(card->text(QAccessible::Name), model.index(0).data(Qt::AccessibleTextRole).toString());
        const QList<std::pair<QString, CardAction>> expected{{u"查看大图"_s, CardAction::preview},
                                                             {u"下载图片"_s, CardAction::download},
                                                             {u"删除图片"_s, CardAction::remove}};
        QCOMPARE(card->childCount(), int(expected.size()));
        for (int i = 0; i < int(expected.size()); ++i) {
            QAccessibleInterface* button = card->child(i);
            QCOMPARE(button->role(), QAccessible::Button);
            QCOMPARE(button->text(QAccessible::Name), expected[i].first);
            // actionRect() answers in the viewport's coordinates while accessibility speaks in
            // screen coordinates. The corner is therefore mapped and the size kept, which shows
            // that the button announced lies exactly where the button is painted.
            const QRect painted = grid.actionRect(0, expected[i].second);
            QCOMPARE(button->rect(), QRect(grid.viewport()->mapToGlobal(painted.topLeft()), painted.size()));
            button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            // The count rises by exactly one with each press, so a press that asked twice or not
            // at all would fail at once. The signal carries the asset first and the action second.
            QCOMPARE(requested.size(), i + 1);
            QCOMPARE(requested.last().at(0).value<StudioAsset>().id, u"a1"_s);
            QCOMPARE(requested.last().at(1).value<CardAction>(), expected[i].second);
        }
        // A busy card keeps its three buttons, but they are disabled and name no action. Each is
        // pressed all the same, and the count of requests afterwards must still be the three from
        // the first card.
        QAccessibleInterface* busyCard = list->child(1);
        QCOMPARE(busyCard->childCount(), int(expected.size()));
        for (int i = 0; i < busyCard->childCount(); ++i) {
            QVERIFY(busyCard->child(i)->state().disabled);
            QCOMPARE(busyCard->child(i)->actionInterface()->actionNames(), QStringList());
            busyCard->child(i)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        QCOMPARE(requested.size(), int(expected.size()));
    }

    // A progress card reads its waiting time in whole seconds, cut not rounded, and fills its bar within
    // 0…100.
    void progressCard_data() {
        QTest::addColumn<qint64>("waitedMs");
        QTest::addColumn<int>("progress");
        QTest::addColumn<QString>("waited");
        QTest::addColumn<int>("bar");
        // Below one full second the card shows a phrase instead of a number: 900 ms is cut to 0 s.
        QTest::newRow("just sent") << qint64(900) << 30 << u"刚刚提交"_s << 30;
        // 75,900 ms is cut to 75 s where rounding would give 76, and a progress of 150 is held at
        // the bar's upper end of 100.
        QTest::newRow("75.9 s, past the end") << qint64(75900) << 150 << u"已等待 75s"_s << 100;
        // Exactly 1000 ms already counts as 1 s, and a progress of -5 is held at the lower end of
        // 0.
        QTest::newRow("negative progress") << qint64(1000) << -5 << u"已等待 1s"_s << 0;
    }
    // Shown and left alone (no poll, no redraw of the page), the card's waiting time still goes on.
    void progressCardCountsOnItsOwn() {
        PendingCard card;
        const QDateTime now = QDateTime::currentDateTime();
        // The start and the current time are the same moment, so the wait begins at zero. No
        // progress value is given, as for a request that is still being submitted.
        card.show(u"封面图"_s, 1, now, u"任务正在提交"_s, std::nullopt, now);
        // The card's own show() with arguments hides the one it inherits, so the base class has to
        // be named to make the widget visible.
        card.QWidget::show();
        auto* waited = card.findChild<QLabel*>(u"pendingWaited"_s);
        QCOMPARE(waited->text(), u"刚刚提交"_s);
        QTRY_COMPARE_WITH_TIMEOUT(waited->text(), u"已等待 1s"_s, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(waited->text(), u"已等待 2s"_s, 3000);
    }
    void progressCard() {
        QFETCH(qint64, waitedMs);
        QFETCH(int, progress);
        QFETCH(QString, waited);
        QFETCH(int, bar);
        PendingCard card;
        // Start and current time are both passed in, so the result depends on the row's numbers
        // alone and not on the clock of the machine.
        const QDateTime start = QDateTime::fromString(u"2026-12-15T09:00:00Z"_s, Qt::ISODate);
        card.show(u"封面图"_s, 2, start, u"渲染中"_s, progress, start.addMSecs(waitedMs));
        QCOMPARE(card.findChild<QLabel*>(u"pendingWaited"_s)->text(), waited);
        QCOMPARE(card.findChild<QProgressBar*>(u"pendingProgress"_s)->value(), bar);
        QCOMPARE(card.findChild<QLabel*>(u"pendingHeading"_s)->text(), u"封面图-生成中"_s);
        QCOMPARE(card.findChild<QLabel*>(u"pendingLine"_s)->text(), u"自研算法正在生成 2 张商品图"_s);
    }

    // From a product without photos to generated images that are previewed, saved and deleted, all through
    // the widgets a seller uses.
    void sellerFlow() {
        // The delay of 400 ms is longer than the page's polling interval of 150 ms, which gives
        // the page a chance to see the job while it is still running.
        Workbench wb(400);
        const StudioProject product = wb.addProduct(u"山野冷萃咖啡"_s, 0);
        wb.open(product.id);
        QCOMPARE(child<QComboBox>(wb.page, u"productSelector"_s)->currentText(), product.name);
        auto* upload = child<QPushButton>(wb.page, u"uploadPhotos"_s);
        QCOMPARE(upload->text(), u"上传商品图（0/4）"_s);
        QVERIFY(!child<QWidget>(wb.page, u"referenceStrip"_s)->isVisible());
        shot(wb.host, u"wide-product-without-photos"_s);

        // Two photos through the upload button.
        const QStringList photos{writePhoto(wb.dir.filePath(u"front.png"_s), Qt::darkRed),
                                 writePhoto(wb.dir.filePath(u"side.png"_s), Qt::darkBlue)};
        // The chooser is replaced by one that answers at once with the two files, so the upload
        // button can be pressed without a file dialog waiting for a person.
        wb.state->inputs().setPhotoChooser(
            [photos](QString) -> QCoro::Task<std::optional<QStringList>> { co_return photos; });
        QTest::mouseClick(upload, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(upload->text(), u"上传商品图（2/4）"_s, 15000);
        QVERIFY(child<QWidget>(wb.page, u"referenceStrip"_s)->isVisible());
        QCOMPARE(wb.page->findChildren<ReferenceTile*>().size(), 2);

        // A scene template, then the carousel package: three images, and no ratio to choose.
        auto* templates = child<ChoiceChipRow>(wb.page, u"templateChips"_s);
        // The code below takes the option at index 1, so at least two must have arrived before the
        // click.
        QTRY_VERIFY(templates->options().size() > 1);
        QPushButton* firstTemplate = templates->chip(templates->options().at(1).value);
        QTest::mouseClick(firstTemplate, Qt::LeftButton);
        QTRY_VERIFY(firstTemplate->isChecked());
        QTRY_COMPARE(wb.state->settings().sceneTemplateId(), templates->options().at(1).value);
        QTest::mouseClick(child<QPushButton>(wb.page, u"package_TOP_CAROUSEL"_s), Qt::LeftButton);
        auto* generate = child<QPushButton>(wb.page, u"generateButton"_s);
        // Only the start of the label is compared: three images and 27 points. The text after the
        // last dot is left open, and QVERIFY2 prints the whole label on failure.
        QVERIFY2(generate->text().startsWith(u"生成 3 张 · 27 点 · "_s), qPrintable(generate->text()));
        QVERIFY(!child<QPushButton>(wb.page, u"ratio_3:4"_s)->isEnabled());
        QVERIFY(child<QLabel>(wb.page, u"ratioNote"_s)->isVisible());

        // Everything the button said while the run went on; the running job shot once.
        QStringList labels;
        bool runningShot = false;
        // Listening to each change catches labels that are shown too briefly for a check made from
        // outside. The page is the context object, so the connection ends with it.
        connect(wb.state, &ProductImagesPageState::changed, wb.page, [&] {
            labels << generate->text();
            if (!runningShot && wb.state->generation().activeImageJob() &&
                wb.state->generation().pendingGenerations().isEmpty() == false) {
                // The flag is set before the picture is taken, because shot() processes events.
                // These can raise changed again and bring control back into this handler, which
                // would otherwise take the picture a second time.
                runningShot = true;
                wb.page->findChild<QScrollArea*>(u"productImagesScroll"_s)
                    ->ensureWidgetVisible(child<QWidget>(wb.page, u"pendingCards"_s), 0, 0);
                shot(wb.host, u"wide-running-job"_s);
            }
        });
        QStringList notified;
        wb.page->setDesktopNotifier([&notified](const QString&, const QString& body) { notified << body; });

        // Ctrl+Enter generates; the card of the request shows at once.
        QApplication::setActiveWindow(&wb.host);
        QTRY_VERIFY(wb.host.isActiveWindow());
        // The keyboard focus sits on the drop-down, so the shortcut has to work from elsewhere on
        // the page and not just on the generate button. The window had to be active first, since
        // focusWidget() is empty without an active window.
        child<QComboBox>(wb.page, u"productSelector"_s)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
        // Checked without waiting: the pending card and the new label must be there as soon as the
        // key press has been handled, before the service can have answered.
        QCOMPARE(wb.state->generation().pendingGenerations().size(), 1);
        QCOMPARE(generate->text(), u"任务提交中..."_s);
        QVERIFY(!generate->isEnabled());
        auto* stage = child<QLabel>(wb.page, u"pendingStage"_s);
        QVERIFY(stage->isVisible());
        QCOMPARE(stage->text(), u"任务正在提交"_s);
        QCOMPARE(child<QLabel>(wb.page, u"pendingHeading"_s)->text(), firstTemplate->text() + u"-生成中"_s);
        wb.page->findChild<QScrollArea*>(u"productImagesScroll"_s)
            ->ensureWidgetVisible(child<QWidget>(wb.page, u"pendingCards"_s), 0, 0);
        shot(wb.host, u"wide-submitting"_s);

        // The window goes to the background; the finished run is announced on the desktop.
        QWidget other;
        other.resize(200, 100);
        other.show();
        QApplication::setActiveWindow(&other);
        // The loss of activation is awaited before the end of the run, as the desktop notice is
        // tested for a window in the background.
        QTRY_VERIFY(!wb.host.isActiveWindow());
        QTRY_VERIFY_WITH_TIMEOUT(wb.state->generation().pendingGenerations().isEmpty(), 60000);
        // Either a running or a queued label will do, since timing decides which of the two a poll
        // happens to see. If neither came up, the message lists all the labels collected.
        QVERIFY2(
            std::any_of(labels.begin(), labels.end(),
                        [](const QString& l) { return l.startsWith(u"生成中 "_s) || l == u"任务排队中"_s; }),
            qPrintable(labels.join(u" | "_s)));
        QVERIFY(runningShot);
        // The comparison is with a list of one, so the whole run must give a single notice and not
        // one for each image.
        QCOMPARE(notified, QStringList{u"已生成 3 张商品图。"_s});
        other.hide();
        QApplication::setActiveWindow(&wb.host);

        QTRY_COMPARE(wb.resultCards(), 3);
        QVERIFY2(generate->text().startsWith(u"生成 3 张"_s), qPrintable(generate->text()));
        auto* download = child<QPushButton>(wb.page, u"downloadSelection"_s);
        QCOMPARE(download->text(), u"选择下载（3）"_s);
        QVERIFY(download->isEnabled());
        QVERIFY(!child<QLabel>(wb.page, u"resultsEmpty"_s)->isVisible());
        ResultGridView* grid = wb.grids().first();
        QCOMPARE(grid->cardDelegate()->cardWidth(), 220);
        // Thumbnails arrive for the cards in view.
        wb.page->findChild<QScrollArea*>(u"productImagesScroll"_s)->ensureWidgetVisible(grid);
        // The model answers with a null pixmap until the image has been fetched. That is why the
        // grid was scrolled into view first and the wait is generous.
        QTRY_VERIFY_WITH_TIMEOUT(
            !grid->model()->index(0, 0).data(ResultAssetModel::ImageRole).value<QPixmap>().isNull(), 15000);
        shot(wb.host, u"wide-results"_s);

        // The results are image materials of the library too: ticked on their tile's check box.
        auto* tiles = child<MaterialTileView>(wb.page, u"imageMaterials"_s);
        QTRY_COMPARE(tiles->tileModel()->rowCount(), 3);
        wb.page->findChild<QScrollArea*>(u"productImagesScroll"_s)->ensureWidgetVisible(tiles);
        settle();
        // The tick is found by its rectangle within the viewport, not as a check box widget. The
        // second tile is used so that a mix-up between position and asset would show: the selected
        // id must be that of index 1.
        QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, tiles->tickRect(1).center());
        QCOMPARE(wb.state->settings().selectedVisualMaterialIds(),
                 QStringList{tiles->tileModel()->assetAt(1).id});
        QVERIFY(tiles->tileModel()->index(1).data(ResultAssetModel::TickedRole).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(
            !tiles->tileModel()->index(0).data(ResultAssetModel::ImageRole).value<QPixmap>().isNull(), 15000);
        shot(wb.host, u"wide-material-library"_s);
        // A second click on the same tick takes the id out again and leaves the selection empty.
        QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, tiles->tickRect(1).center());
        QVERIFY(wb.state->settings().selectedVisualMaterialIds().isEmpty());

        // Saving: one image from the preview (Ctrl+S), a chosen selection from the picker.
        QTemporaryDir saved;
        wb.state->downloads().setFolderChooser(
            [path = saved.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; });

        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->actionRect(0, CardAction::image).center());
        AssetPreviewDialog* preview = nullptr;
        // The pointer is assigned inside the condition, so each retry looks again and the last one
        // leaves the dialog in preview. The same pattern is used for the other dialogs.
        QTRY_VERIFY((preview = visibleDialog<AssetPreviewDialog>(wb.page)) != nullptr);
        // The size with its × appears in the status line once the image is there. The zoom checks
        // below need a loaded image, so this wait has to come first.
        QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>(preview, u"previewStatus"_s)->text().contains(u"×"_s), 15000);
        auto* viewer = child<ImageViewer>(preview, u"previewViewer"_s);
        QVERIFY(viewer->isFitted());
        shot(*preview, u"preview"_s);
        const qreal fitted = viewer->zoom();
        QTest::keyClick(preview, Qt::Key_Plus);
        QVERIFY(viewer->zoom() > fitted);
        QTest::keyClick(preview, Qt::Key_0);
        QVERIFY(viewer->isFitted());
        QTest::mouseClick(child<QPushButton>(preview, u"previewActual"_s), Qt::LeftButton);
        QCOMPARE(viewer->zoom(), 1.0);
        QTest::keyClick(preview, Qt::Key_Right);
        QCOMPARE(preview->current(), 1);
        QTest::keyClick(preview, Qt::Key_Left);
        QCOMPARE(preview->current(), 0);
        // The preview is already at the first image, so another step to the left stays at 0 and
        // does not wrap round to the last.
        QTest::keyClick(preview, Qt::Key_Left);
        QCOMPARE(preview->current(), 0);

        // The generated image against the product's front photo; the divider follows the pointer.
        auto* compareButton = child<QPushButton>(preview, u"previewCompare"_s);
        QVERIFY(compareButton->isVisible());
        QTest::mouseClick(compareButton, Qt::LeftButton);
        auto* compare = child<CompareView>(preview, u"previewCompareView"_s);
        QVERIFY(compare->isVisible());
        // The frame is empty until the comparison has something to draw, and the press below is
        // worked out from it.
        QTRY_VERIFY(!compare->imageRect().isEmpty());
        const QRect frame = compare->imageRect();
        // The press lands a quarter of the way across the frame, on a whole pixel. In a frame 402
        // px wide that is 402 / 4 = 100, a share of about 0.249, hence the tolerance of 0.02
        // around 0.25.
        QTest::mousePress(compare, Qt::LeftButton, {},
                          QPoint(frame.left() + frame.width() / 4, frame.center().y()));
        QVERIFY(qAbs(compare->split() - 0.25) < 0.02);
        shot(*preview, u"preview-compare"_s);

        QTest::keyClick(preview, Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(filesIn(saved.path()).size(), 1, 15000);
        QTest::keyClick(preview, Qt::Key_Escape);
        QTRY_VERIFY(!preview->isVisible());

        // The picker: nothing to confirm once all are unticked; one ticked again is saved.
        QTemporaryDir picked;
        wb.state->downloads().setFolderChooser(
            [path = picked.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; });
        QTest::mouseClick(download, Qt::LeftButton);
        DownloadPickerDialog* picker = nullptr;
        QTRY_VERIFY((picker = visibleDialog<DownloadPickerDialog>(wb.page)) != nullptr);
        QCOMPARE(child<QLabel>(picker, u"pickerCount"_s)->text(), u"已选 3/3 张。确认后选择本地保存位置。"_s);
        const QList<QCheckBox*> ticks = picker->findChildren<QCheckBox*>();
        QCOMPARE(ticks.size(), 3);
        // All three images start ticked, as the count of 3/3 has shown, so one click on each
        // leaves none.
        for (QCheckBox* tick : ticks)
            QTest::mouseClick(tick, Qt::LeftButton);
        auto* confirm = child<QPushButton>(picker, u"pickerConfirm"_s);
        QVERIFY(!confirm->isEnabled());
        QCOMPARE(child<QLabel>(picker, u"pickerCount"_s)->text(), u"已选 0/3 张。确认后选择本地保存位置。"_s);
        // A click on the row, away from its check box, ticks it; a second one unticks it.
        QWidget* row = ticks.at(1)->parentWidget();
        const QPoint onRow(row->width() / 2, row->height() / 2);
        // The point must lie outside the check box, or the box itself would take the click and the
        // test would say nothing about the row.
        QVERIFY(!ticks.at(1)->geometry().contains(onRow));
        // A real click goes to the child under the pointer, so it is sent to that child with the
        // point mapped into its coordinates, or to the row if the spot is bare. The second click
        // goes to the row directly, so both routes are covered.
        QTest::mouseClick(row->childAt(onRow) ? row->childAt(onRow) : row, Qt::LeftButton, {},
                          row->childAt(onRow) ? row->childAt(onRow)->mapFrom(row, onRow) : onRow);
        QVERIFY(ticks.at(1)->isChecked());
        QTest::mouseClick(row, Qt::LeftButton, {}, onRow);
        QVERIFY(!ticks.at(1)->isChecked());
        QTest::mouseClick(ticks.at(1), Qt::LeftButton);
        QVERIFY(confirm->isEnabled());
        shot(*picker, u"download-picker"_s);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(filesIn(picked.path()).size(), 1, 15000);
        // The button still counts all three results, although only one was picked for saving.
        QTRY_COMPARE(download->text(), u"选择下载（3）"_s);

        // Delete asks first; declining keeps the image, confirming removes it.
        const auto clickDelete = [&] {
            // The grid is looked up at each call, because the results may have been redrawn since
            // the last one.
            ResultGridView* shown = wb.grids().first();
            QTest::mouseClick(shown->viewport(), Qt::LeftButton, {},
                              shown->actionRect(0, CardAction::remove).center());
        };
        clickDelete();
        ConfirmDeleteDialog* ask = nullptr;
        QTRY_VERIFY((ask = visibleDialog<ConfirmDeleteDialog>(wb.page)) != nullptr);
        QTest::mouseClick(child<QPushButton>(ask, u"confirmCancel"_s), Qt::LeftButton);
        // The declined dialog has to be gone before the next click, or the search for a visible
        // dialog could return it in place of the new one.
        QTRY_VERIFY(!ask->isVisible());
        QCOMPARE(wb.resultCards(), 3);
        clickDelete();
        QTRY_VERIFY((ask = visibleDialog<ConfirmDeleteDialog>(wb.page)) != nullptr);
        QTest::mouseClick(child<QPushButton>(ask, u"confirmDelete"_s), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(wb.resultCards(), 2, 15000);
        QCOMPARE(download->text(), u"选择下载（2）"_s);

        // Narrow: cards widen to 260 and the product row wraps its buttons under the drop-down.
        wb.host.resize(1000, 900);
        settle();
        QTRY_COMPARE(wb.grids().first()->cardDelegate()->cardWidth(), 260);
        auto* selector = child<QComboBox>(wb.page, u"productSelector"_s);
        // Wrapping is read from positions: the button begins below the lower edge of the
        // drop-down. At full width, further down, their lower edges must meet again, give or take
        // one pixel.
        QVERIFY(generate->geometry().top() > selector->geometry().bottom());
        wb.page->findChild<QScrollArea*>(u"productImagesScroll"_s)->ensureWidgetVisible(wb.grids().first());
        shot(wb.host, u"narrow-results"_s);
        wb.host.resize(1440, 900);
        settle();
        QTRY_VERIFY(qAbs(generate->geometry().bottom() - selector->geometry().bottom()) <= 1);
    }

    // While photos go up the upload button says how far, turns the spinner, and a press on it stops them.
    void theUploadButtonShowsProgressAndStops() {
        Workbench wb;
        const StudioProject product = wb.addProduct(u"竹编收纳篮"_s, 0);
        wb.open(product.id);
        const QString photo = writePhoto(wb.dir.filePath(u"front.png"_s), Qt::darkRed);
        wb.state->inputs().setPhotoChooser(
            [photo](QString) -> QCoro::Task<std::optional<QStringList>> { co_return QStringList{photo}; });
        auto* upload = child<QPushButton>(wb.page, u"uploadPhotos"_s);
        QString shownWhileUploading;
        bool pressable = false;
        // The press that stops the upload is made inside the progress signal, when an upload is
        // certainly under way. Only the first signal is used: the same button also starts uploads,
        // so a press made after the stop could begin a new one.
        connect(&wb.state->inputs(), &WorkbenchInputs::uploadProgressed, wb.page, [&] {
            if (!shownWhileUploading.isEmpty())
                return;
            shownWhileUploading = upload->text();
            pressable = upload->isEnabled();
            // The picture is grabbed directly and not through shot(), whose event processing would
            // let the upload move on before the press.
            upload->parentWidget()->grab().save(outputPath(u"product-row-uploading"_s));
            QTest::mouseClick(upload, Qt::LeftButton);
        });
        QTest::mouseClick(upload, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(wb.message(), u"已取消上传。"_s, 15000);
        QVERIFY2(shownWhileUploading.startsWith(u"上传中 "_s) && shownWhileUploading.endsWith(u"%"_s),
                 qPrintable(shownWhileUploading));
        QVERIFY(pressable);
        QTRY_COMPARE(upload->text(), u"上传商品图（0/4）"_s);
        // The single photo must not have been added, neither to the button's count nor to the
        // page's state.
        QCOMPARE(wb.photoCount(), 0);
    }

    // A load that fails shows its failure with a retry (not an empty workbench asking to choose a product);
    // the retry loads the page.
    void aFailedLoadShowsItsErrorWithRetry() {
        Workbench wb;
        const StudioProject product = wb.addProduct(u"陶瓷马克杯"_s, 1);
        // The counter is shared so that it survives copies of the call below. It starts at 1: the
        // first load finds 1 > 0 and throws, the second finds 0 and goes through.
        auto failures = std::make_shared<int>(1);
        const auto list = wb.backend.listProjects;
        // The original call is kept in list and wrapped. Since this lambda is a coroutine, the
        // exception does not leave the call itself but reaches whoever awaits the task, just as a
        // failed request would.
        wb.backend.listProjects = [list, failures]() -> QCoro::Task<QList<StudioProject>> {
            if ((*failures)-- > 0)
                throw ApiException(u"网络连接失败，请检查网络后重试。"_s, std::nullopt,
                                   ApiException::Kind::network);
            auto task = list();
            co_return co_await std::move(task);
        };
        // open() waits only for loading to end, and a failed load ends it too, so the error panel
        // can be checked at once.
        wb.open(product.id);
        auto* panels = child<StatePanelStack>(wb.page, u"resultsPanels"_s);
        QCOMPARE(panels->panel(), StatePanelStack::Panel::error);
        QVERIFY(!child<QLabel>(wb.page, u"resultsNoProduct"_s)->isVisible());
        wb.page->findChild<QScrollArea*>(u"productImagesScroll"_s)->ensureWidgetVisible(panels, 0, 0);
        shot(wb.host, u"wide-load-failed"_s);
        panels->retryIfShowingError();
        // The loading panel must be up as soon as the retry has been asked for, without any event
        // being processed in between.
        QCOMPARE(panels->panel(), StatePanelStack::Panel::loading);
        QTRY_COMPARE_WITH_TIMEOUT(panels->panel(), StatePanelStack::Panel::content, 15000);
        QTRY_COMPARE(wb.photoCount(), 1);
        // The product asked for when the page was opened is still the one selected after the
        // failure and the retry.
        QCOMPARE(wb.state->catalogue().selectedProjectId(), product.id);
    }

    // A switch to another product that fails half way shows the failure with a retry for that product;
    // until it completes, nothing of the product before it (its logo) goes out with a run.
    void aFailedSwitchShowsItsErrorAndCarriesNothingOver() {
        Workbench wb;
        const StudioProject first = wb.addProduct(u"山野冷萃咖啡"_s, 1);
        const StudioProject second = wb.addProduct(u"竹编收纳篮"_s, 1);
        const StudioAsset logo = awaitTask(wb.studio->uploadMaterial(
            writePhoto(wb.dir.filePath(u"logo.png"_s), Qt::darkCyan), u"brand_logo"_s, first.id));
        auto failing = std::make_shared<int>(1);
        const auto list = wb.backend.listMaterials;
        wb.backend.listMaterials = [list, failing,
                                    id = second.id](QString productId) -> QCoro::Task<QList<StudioAsset>> {
            // The id is compared first, so loading the first product does not use up the failure.
            // The count of 1 is spent on the first request for the second product's materials, and
            // the retry then succeeds.
            if (productId == id && (*failing)-- > 0)
                throw ApiException(u"网络连接失败，请检查网络后重试。"_s, std::nullopt,
                                   ApiException::Kind::network);
            auto task = list(productId);
            co_return co_await std::move(task);
        };
        auto sent = std::make_shared<QList<GenerateImagesInput>>();
        const auto generate = wb.backend.generateImages;
        // Records what goes out and passes it on unchanged, so the test can see both that nothing
        // was sent and what was sent later.
        wb.backend.generateImages = [generate, sent](GenerateImagesInput input) {
            sent->append(input);
            return generate(std::move(input));
        };
        wb.open(first.id);
        wb.state->inputs().selectBrandLogo(logo.id);

        auto* selector = child<QComboBox>(wb.page, u"productSelector"_s);
        const int at = selector->findData(second.id);
        selector->setCurrentIndex(at);
        // QComboBox emits activated for a choice made by the user, not for setCurrentIndex(), so
        // the signal is sent by hand to stand for that choice.
        Q_EMIT selector->activated(at);
        auto* panels = child<StatePanelStack>(wb.page, u"resultsPanels"_s);
        QTRY_COMPARE(panels->panel(), StatePanelStack::Panel::error);
        QCOMPARE(wb.message(), u"网络连接失败，请检查网络后重试。"_s);
        QTest::mouseClick(child<QPushButton>(wb.page, u"generateButton"_s), Qt::LeftButton);
        // One round of events gives a request that was merely queued the chance to show up before
        // the list is found empty.
        QCoreApplication::processEvents();
        QVERIFY(sent->isEmpty());

        panels->retryIfShowingError();
        QTRY_COMPARE_WITH_TIMEOUT(panels->panel(), StatePanelStack::Panel::content, 15000);
        QTRY_COMPARE(wb.photoCount(), 1);
        QTest::mouseClick(child<QPushButton>(wb.page, u"generateButton"_s), Qt::LeftButton);
        QTRY_COMPARE(sent->size(), 1);
        QCOMPARE(sent->first().productId, second.id);
        QCOMPARE(sent->first().brandLogoAssetId, std::nullopt);
        // The run is allowed to finish before the workbench and its service are taken down.
        QTRY_VERIFY_WITH_TIMEOUT(wb.state->generation().pendingGenerations().isEmpty(), 60000);
    }

    // Files dropped onto the settings upload as product photos, onto the material library as image
    // materials; anything that is not an image is named and nothing is sent.
    void droppedFiles_data() {
        // The two numbers are totals after the drop, for a product that starts with one photo: two
        // more give 3. An empty message means that the text of the bar is not checked for that
        // row.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("photosAfter");
        QTest::addColumn<int>("materialsAfter");
        QTest::addColumn<QString>("message");
        QTest::newRow("photos onto the settings")
            << u"heroPanel"_s << QStringList{u"a.png"_s, u"b.jpg"_s} << 3 << 0 << u"已上传 2 张商品原图。"_s;
        QTest::newRow("a phone's HEIC photo onto the settings")
            << u"heroPanel"_s << QStringList{u"IMG_0002.HEIC"_s} << 2 << 0 << u"已上传 1 张商品原图。"_s;
        QTest::newRow("image onto the library")
            << u"materialLibrary"_s << QStringList{u"a.png"_s} << 1 << 1 << QString();
        QTest::newRow("a text file") << u"heroPanel"_s << QStringList{u"notes.txt"_s} << 1 << 0
                                     << u"notes.txt"_s;
        // One bad file turns the whole drop away: a.png is a proper image, yet the count stays at
        // 1.
        QTest::newRow("text named like a picture")
            << u"heroPanel"_s << QStringList{u"a.png"_s, u"fake.png"_s} << 1 << 0 << u"fake.png"_s;
        QTest::newRow("not an image onto the library")
            << u"materialLibrary"_s << QStringList{u"fake.png"_s} << 1 << 0 << u"fake.png"_s;
    }
    void droppedFiles() {
        QFETCH(QString, target);
        QFETCH(QStringList, files);
        QFETCH(int, photosAfter);
        QFETCH(int, materialsAfter);
        QFETCH(QString, message);

        Workbench wb;
        const StudioProject product = wb.addProduct(u"竹编收纳篮"_s, 1);
        wb.open(product.id);
        QCOMPARE(wb.photoCount(), 1);
        writePhoto(wb.dir.filePath(u"a.png"_s), Qt::darkCyan);
        QImage(200, 200, QImage::Format_RGB32).save(wb.dir.filePath(u"b.jpg"_s), "JPG");
        // Both files hold the same plain text. The second has an image's name, so only a look at
        // its content can tell that it is not one.
        for (const QString& name : {u"notes.txt"_s, u"fake.png"_s}) {
            QFile file(wb.dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a picture at all");
        }
        // The HEIC file is made from a.png with an external encoder, so a.png must already exist.
        // The row is skipped on machines that lack the encoder or cannot read the format.
        if (files.first().endsWith(u".HEIC"_s)) {
            const QString encoder = QStandardPaths::findExecutable(u"heif-enc"_s);
            if (encoder.isEmpty() || !UploadFiles::readsHeic())
                QSKIP("no HEIC encoder or decoder here");
            QProcess encode;
            encode.start(encoder, {u"-q"_s, u"60"_s, wb.dir.filePath(u"a.png"_s), u"-o"_s,
                                   wb.dir.filePath(files.first())});
            QVERIFY(encode.waitForFinished(30000));
            QCOMPARE(encode.exitCode(), 0);
        }
        QStringList paths;
        for (const QString& name : files)
            paths << wb.dir.filePath(name);

        dropFiles(child<QWidget>(wb.page, target), paths);
        // An unchanged total, one photo and no material, is what marks a row as refused. A new row
        // for an accepted drop must therefore raise at least one of the two numbers.
        if (photosAfter == 1 && materialsAfter == 0) {
            // Refused: the message names the file; nothing reached the service.
            QTRY_VERIFY(wb.message().contains(message));
            QVERIFY(wb.message().contains(u"不是图片"_s));
            // The service is asked directly, as the page's own state could not show that something
            // had been stored there after all.
            const StudioImageProject stored = awaitTask(wb.studio->getImageProject(product.id));
            QCOMPARE(stored.originalAssets.size(), 1);
            for (const StudioAsset& asset : awaitTask(wb.studio->listMaterials(product.id)))
                QVERIFY(asset.assetType != u"creative_material"_s);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(wb.photoCount(), photosAfter, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(int(wb.state->catalogue().creativeMaterials().size()), materialsAfter,
                                  15000);
        if (!message.isEmpty())
            QTRY_COMPARE(wb.message(), message);
        // The new material must also have reached the tiles on screen: indexOf() gives its
        // position, which is 0 or more once it is there.
        if (materialsAfter > 0)
            QTRY_VERIFY(child<MaterialTileView>(wb.page, u"imageMaterials"_s)
                            ->tileModel()
                            ->indexOf(wb.state->catalogue().creativeMaterials().first().id) >= 0);
    }

    // The texts of the library through its widgets: added unticked with the field emptied, edited in the
    // dialog (blanks alone keep it open), ticked, removed.
    void textMaterials() {
        Workbench wb;
        const StudioProject product = wb.addProduct(u"手工皂"_s, 1);
        wb.open(product.id);
        auto* field = child<QPlainTextEdit>(wb.page, u"newTextMaterial"_s);
        QVERIFY(child<QLabel>(wb.page, u"noTextMaterial"_s)->isVisible());
        field->setFocus();
        // Typed text arrives as an input method commit; QTest's key clicks carry ASCII only.
        const auto type = [field](const QString& text) {
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QApplication::sendEvent(field, &commit);
        };
        type(u"  早餐五分钟  "_s);
        // Return adds the text instead of starting a new line. The blanks around it are cut, and
        // it is stored unticked.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->toPlainText(), QString());
        QCOMPARE(wb.state->settings().textMaterials().size(), 1);
        QCOMPARE(wb.state->settings().textMaterials().first().content, u"早餐五分钟"_s);
        QVERIFY(!child<QLabel>(wb.page, u"noTextMaterial"_s)->isVisible());
        auto* tick = child<QCheckBox>(wb.page, u"textTick"_s);
        QVERIFY(!tick->isChecked());
        // Of 90 characters the first 80 are kept, which is the limit the dialog's counter shows as
        // well.
        type(QString(90, u'字'));
        QCOMPARE(field->toPlainText().size(), 80);
        // Full: more typed at the start is refused, and the end stays.
        const QString full = QString(79, u'字') + u'尾';
        field->setPlainText(full);
        field->moveCursor(QTextCursor::Start);
        type(u"新"_s);
        QCOMPARE(field->toPlainText(), full);
        QCOMPARE(field->textCursor().position(), 0);
        // With room for two, a longer paste in the middle gives those two and keeps the rest.
        field->setPlainText(QString(78, u'字'));
        QTextCursor middle = field->textCursor();
        middle.setPosition(10);
        field->setTextCursor(middle);
        type(u"甲乙丙丁"_s);
        QCOMPARE(field->toPlainText(), QString(10, u'字') + u"甲乙"_s + QString(68, u'字'));
        QCOMPARE(field->textCursor().position(), 12);
        field->clear();

        QTest::mouseClick(child<QToolButton>(wb.page, u"editTextMaterial"_s), Qt::LeftButton);
        TextMaterialEditorDialog* editor = nullptr;
        QTRY_VERIFY((editor = visibleDialog<TextMaterialEditorDialog>(wb.page)) != nullptr);
        auto* content = child<QLineEdit>(editor, u"textMaterialContent"_s);
        QCOMPARE(content->text(), u"早餐五分钟"_s);
        QCOMPARE(child<QLabel>(editor, u"textMaterialCounter"_s)->text(), u"5/80"_s);
        content->setText(u"   "_s);
        QTest::mouseClick(child<QPushButton>(editor, u"textMaterialSave"_s), Qt::LeftButton);
        QVERIFY(editor->isVisible());
        content->setText(u"  香酥层层可见 "_s);
        shot(*editor, u"text-material-editor"_s);
        // The id is noted before saving, since an edit has to change the content and keep the id.
        // The selection refers to texts by id.
        const QString id = wb.state->settings().textMaterials().first().id;
        QTest::mouseClick(child<QPushButton>(editor, u"textMaterialSave"_s), Qt::LeftButton);
        QTRY_COMPARE(wb.state->settings().textMaterials().first().content, u"香酥层层可见"_s);
        QCOMPARE(wb.state->settings().textMaterials().first().id, id);
        // The row may be drawn anew after the edit, so the label is looked up on every try. The
        // first half of the condition guards the second against a null pointer while none is
        // visible.
        QTRY_VERIFY(shownChild<QLabel>(wb.page, u"textContent"_s) &&
                    shownChild<QLabel>(wb.page, u"textContent"_s)->text() == u"香酥层层可见"_s);

        // The check box is fetched again, because the earlier pointer may belong to a row that the
        // redraw has replaced.
        tick = shownChild<QCheckBox>(wb.page, u"textTick"_s);
        QVERIFY(tick);
        QTest::mouseClick(tick, Qt::LeftButton);
        QCOMPARE(wb.state->settings().selectedTextMaterialIds(), QStringList{id});
        QTRY_VERIFY(tick->isChecked());
        // The text is ticked when it is removed, so this also shows that its id leaves the
        // selection and is not left behind there.
        QTest::mouseClick(shownChild<QToolButton>(wb.page, u"removeTextMaterial"_s), Qt::LeftButton);
        QVERIFY(wb.state->settings().textMaterials().isEmpty());
        QVERIFY(wb.state->settings().selectedTextMaterialIds().isEmpty());
        QTRY_VERIFY(child<QLabel>(wb.page, u"noTextMaterial"_s)->isVisible());
    }

    // White background: the package section fades and takes no input; the library, the product facts and
    // auto-completion leave. Choosing a scene brings them back.
    void whiteBackgroundMode() {
        Workbench wb;
        const StudioProject product = wb.addProduct(u"陶瓷马克杯"_s, 2);
        wb.open(product.id);
        auto* library = child<QWidget>(wb.page, u"materialLibrary"_s);
        auto* packages = child<QWidget>(wb.page, u"packageSection"_s);
        QVERIFY(library->isVisible());
        QVERIFY(packages->isEnabled());
        QTest::mouseClick(child<QPushButton>(wb.page, u"templateWhite"_s), Qt::LeftButton);
        QTRY_VERIFY(wb.state->settings().whiteBackgroundMode());
        QTRY_VERIFY(!library->isVisible());
        QVERIFY(!child<QWidget>(wb.page, u"productContextSelector"_s)->isVisible());
        QVERIFY(!child<QWidget>(wb.page, u"autoCompleteRow"_s)->isVisible());
        QVERIFY(child<QLabel>(wb.page, u"whiteBackgroundNote"_s)->isVisible());
        QVERIFY(!packages->isEnabled());
        // The package is noted before the click. The chip lies in a disabled section, so pressing
        // it must leave the setting as it was.
        const QString package = wb.state->settings().creativePackage();
        QTest::mouseClick(child<QPushButton>(wb.page, u"package_DETAIL_SET"_s), Qt::LeftButton);
        QCOMPARE(wb.state->settings().creativePackage(), package);
        // Pressing the chosen chip again changes nothing.
        QTest::mouseClick(child<QPushButton>(wb.page, u"templateWhite"_s), Qt::LeftButton);
        QVERIFY(wb.state->settings().whiteBackgroundMode());
        QVERIFY(child<QPushButton>(wb.page, u"templateWhite"_s)->isChecked());
        shot(wb.host, u"wide-white-background"_s);

        auto* templates = child<ChoiceChipRow>(wb.page, u"templateChips"_s);
        QTest::mouseClick(templates->chip(templates->options().at(1).value), Qt::LeftButton);
        QTRY_VERIFY(!wb.state->settings().whiteBackgroundMode());
        QTRY_VERIFY(library->isVisible());
        QVERIFY(packages->isEnabled());
    }

    // Loading, an account without products, and the minimum window: at 1360 × 860 (the page beside the
    // sidebar) no control of the settings is cut.
    void emptyAndMinimumSize() {
        Workbench wb;
        // The window is 1360 − 268 = 1092 px wide, the room left beside the sidebar. The load is
        // not awaited, so that the loading panel can be seen.
        wb.open(std::nullopt, {1360 - 268, 860}, false);
        // A quick load may already be over by now, so the loading panel is checked only if the
        // page is still busy.
        if (wb.state->loading()) {
            QCOMPARE(child<StatePanelStack>(wb.page, u"resultsPanels"_s)->panel(),
                     StatePanelStack::Panel::loading);
            shot(wb.host, u"wide-loading"_s);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!wb.state->loading(), 15000);
        QVERIFY(child<QLabel>(wb.page, u"resultsNoProduct"_s)->isVisible());
        QCOMPARE(child<QPushButton>(wb.page, u"uploadPhotos"_s)->text(), u"上传商品图（0/4）"_s);
        // An index of -1 means that no product is chosen, which is when a drop-down shows its
        // placeholder.
        QCOMPARE(child<QComboBox>(wb.page, u"productSelector"_s)->currentIndex(), -1);
        QCOMPARE(child<QComboBox>(wb.page, u"productSelector"_s)->placeholderText(), u"请选择一个商品"_s);
        shot(wb.host, u"min-no-product"_s);
        wb.page->findChild<QScrollArea*>(u"productImagesScroll"_s)
            ->ensureWidgetVisible(child<QWidget>(wb.page, u"resultsNoProduct"_s));
        shot(wb.host, u"min-no-product-results"_s);

        // The long name puts the product row under pressure, as the drop-down must not push the
        // buttons out of the panel.
        const StudioProject product = wb.addProduct(u"一款名字很长很长的有机冷榨山茶油礼盒装五百毫升"_s, 2);
        // The product was created behind the page's back, so the page is loaded again. Nothing is
        // chosen in the drop-down, so the two photos also show that the page selects a product by
        // itself.
        GuardedZone::runDetached(wb.state->load());
        QTRY_VERIFY_WITH_TIMEOUT(wb.photoCount() == 2, 15000);
        settle();
        auto* hero = child<QWidget>(wb.page, u"heroPanel"_s);
        for (QAbstractButton* button : hero->findChildren<QAbstractButton*>()) {
            // Visibility is judged relative to the panel, so buttons that are deliberately hidden
            // are left out of the check.
            if (!button->isVisibleTo(hero))
                continue;
            // Buttons may sit several levels deep, so their rectangles are mapped into the panel's
            // coordinates before they are compared with its area.
            const QRect inHero(button->mapTo(hero, QPoint(0, 0)), button->size());
            QVERIFY2(hero->rect().contains(inHero), qPrintable(button->objectName()));
            // Lying inside the panel is not enough: a button squeezed below its minimum hint could
            // still have its text cut off.
            QVERIFY2(button->width() >= button->minimumSizeHint().width(), qPrintable(button->objectName()));
        }
        auto* scroll = wb.page->findChild<QScrollArea*>(u"productImagesScroll"_s);
        scroll->ensureWidgetVisible(child<QWidget>(wb.page, u"generateButton"_s));
        shot(wb.host, u"min-product-row"_s);
        wb.host.resize(1000, 860);
        // The new width moves the controls, so the layout is let through before scrolling to the
        // button's position.
        settle();
        scroll->ensureWidgetVisible(child<QWidget>(wb.page, u"generateButton"_s));
        shot(wb.host, u"narrow-product-row"_s);
    }
};

// Supplies main() with the QApplication that initTestCase() casts to. The moc file has to be
// included after the class, since a class with Q_OBJECT is defined in this source file and not in
// a header.
QTEST_MAIN(ProductImagesPageTest)
#include "ProductImagesPageTest.moc"
