// The poster workbench page against the stand-in, driven through its widgets: the empty states, the panels
// and their arrangement at both widths, a design seen from the toolbar, and screenshots of each state for
// people to look at.
#include "features/poster_editor/presentation/pages/PosterEditorPage.h"
#include "PosterStudio.h"
#include "core/network/ApiException.h"
#include "features/poster_editor/presentation/widgets/PosterTiles.h"
#include "shared/kit/NetworkImage.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/MessageBar.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Screenshots go to the directory named by the environment, or to the temporary directory if none
// is set. The subdirectory is created on each call, so a caller can save to the path at once.
QString outputPath(const QString& name) {
    const QString dir = qEnvironmentVariable("VORNALUX_TEST_OUTPUT", QDir::tempPath()) + u"/poster_editor"_s;
    QDir().mkpath(dir);
    return dir + u"/"_s + name + u".png"_s;
}

// Handling one event can post others, such as a layout request followed by a repaint. Several
// passes let such chains run out before geometry is read or a picture is taken.
void settle() {
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::processEvents();
}

// Settles first, so that the picture shows the final layout and not one with resizes still
// pending.
void shot(QWidget& widget, const QString& name) {
    settle();
    widget.grab().save(outputPath(name));
}

// Images arrive from the stand-in over HTTP; a screenshot waits for the ones it shows.
void waitForImages(QWidget& page) {
    // The macro evaluates the lambda again on each try, so images that appear while waiting are
    // included. It waits only for visible images still loading; one that failed no longer counts
    // as loading, so a test that needs the picture checks for the ready state itself.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (auto* image : page.findChildren<NetworkImage*>()) {
                if (image->isVisibleTo(&page) && image->state() == NetworkImage::State::loading)
                    return false;
            }
            return true;
        }(),
        15000);
}

// Bundles the page with short ways to reach its widgets. By default everything comes from the
// PosterStudio; a test can swap in its own balance or its own set of calls.
struct Ui {
    // The balance and refresh lambdas hold a reference to env, so env must outlive this object;
    // the tests declare it first. The refresh only counts and finishes at once. The address
    // resolver keeps its own copy of the studio handle.
    explicit Ui(PosterStudio& env, std::optional<QString> productId, std::function<qint64()> remaining = {},
                std::optional<PosterEditorCalls> calls = std::nullopt)
        : page(calls ? *calls : PosterEditorCalls::of(env.studio),
               CreditAccess{.remaining = remaining ? remaining : [&env] { return env.remaining(); },
                            .refresh = [&env]() -> QCoro::Task<void> {
                                ++env.refreshes;
                                co_return;
                            }},
               std::move(productId), [studio = env.studio](const std::optional<QString>& address) {
                   return studio->resolveAssetUrl(address);
               }) {}

    template <class T>
    T* find(const QString& name) {
        // A missing or renamed widget aborts the run with its name. Callers can therefore use the
        // pointer without a check.
        auto* widget = page.findChild<T*>(name);
        if (!widget)
            qFatal("no widget %s", qPrintable(name));
        return widget;
    }
    StatePanelStack* panels() { return find<StatePanelStack>(u"posterEditorPanels"_s); }
    QString emptyTitle() { return find<QLabel>(u"emptyPanelTitle"_s)->text(); }
    QString emptyMessage() { return find<QLabel>(u"emptyPanelMessage"_s)->text(); }
    // The size is set before the page is shown, so the first layout already happens at the width
    // under test. Returns once loading has ended and the layout has settled.
    void open(QSize size) {
        page.resize(size);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(!page.state()->loading(), 15000);
        settle();
    }

    PosterEditorPage page;
};

} // namespace

class PosterEditorPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        AppTheme::light().apply(*static_cast<QApplication*>(QCoreApplication::instance()));
    }
    // A picture still on its way when a test's service stops fails then; nothing is left waiting at exit.
    void cleanup() { QTRY_VERIFY(!ImageCache::shared().downloading()); }

    // Two different reasons for an empty page, each with its own title and advice: no products at
    // all, and products without any poster type.
    void emptyStates() {
        {
            // This scope takes down the first page and its service before the second pair starts.
            PosterStudio env;
            Ui ui(env, std::nullopt);
            ui.open({1400, 900});
            QCOMPARE(ui.panels()->panel(), StatePanelStack::Panel::empty);
            QCOMPARE(ui.emptyTitle(), u"还没有商品"_s);
            QCOMPARE(ui.emptyMessage(), u"请先在“商品中心”创建商品，再回到海报工作台组合商品图与文案。"_s);
            shot(ui.page, u"empty-no-products-wide"_s);
        }
        // The template list fails on the service: the products arrived, the poster types did not.
        auto options = PosterStudio::quick();
        // The fault is limited to the template path. The product and the rest of the page's
        // requests still succeed, so the page has to tell this case from having no products.
        options.config.faultRate = 1.0;
        options.config.faultKinds = {u"500"_s};
        options.config.faultPaths = {u"poster-editor/templates"_s};
        PosterStudio env(options);
        env.addProduct(u"山野冷萃咖啡"_s, false);
        Ui ui(env, std::nullopt);
        ui.open({900, 900});
        QCOMPARE(ui.panels()->panel(), StatePanelStack::Panel::empty);
        QCOMPARE(ui.emptyTitle(), u"暂无可用海报类型"_s);
        QCOMPARE(ui.emptyMessage(), u"海报类型初始化失败，请刷新页面或检查服务端状态。"_s);
        // The failure is told too, scrubbed of the service's internals.
        QVERIFY(MessageBar::of(&ui.page));
        QVERIFY(!MessageBar::of(&ui.page)->text().contains(u"api_key"_s));
        shot(ui.page, u"empty-no-templates-narrow"_s);
    }

    // A product list that fails is a failure with a retry, never "no products yet" to a seller who has some.
    void failedProductListShowsTheErrorWithRetry() {
        PosterStudio env;
        env.addProduct(u"山野冷萃咖啡"_s, false);
        PosterEditorCalls calls = PosterEditorCalls::of(env.studio);
        int failures = 1;
        // Wraps the real call, which is first captured as list. The first request throws and uses
        // up the one failure; from then on the requests go through to the service, so a retry can
        // succeed.
        calls.listProjects = [&failures, list = calls.listProjects]() -> QCoro::Task<QList<StudioProject>> {
            if (failures > 0) {
                --failures;
                throw ApiException(u"连接服务失败，请检查网络后重试。"_s, u"NETWORK_ERROR"_s);
            }
            auto listing = list();
            QList<StudioProject> products = co_await std::move(listing);
            co_return products;
        };
        Ui ui(env, std::nullopt, {}, calls);
        ui.open({1400, 900});
        QCOMPARE(ui.panels()->panel(), StatePanelStack::Panel::error);
        // The same message appears twice: in the error panel, where it stays beside the retry, and
        // in the message bar.
        QCOMPARE(ui.find<QLabel>(u"errorPanelMessage"_s)->text(), u"连接服务失败，请检查网络后重试。"_s);
        QCOMPARE(MessageBar::of(&ui.page)->text(), u"连接服务失败，请检查网络后重试。"_s);
        shot(ui.page, u"failed-products-wide"_s);
        // Retries through the panel stack. The failure count is now 0, so the real list arrives
        // and the one product added above appears.
        ui.panels()->retryIfShowingError();
        QTRY_COMPARE_WITH_TIMEOUT(ui.panels()->panel(), StatePanelStack::Panel::content, 15000);
        QCOMPARE(ui.page.state()->products().size(), 1);
    }

    // While another product loads, saving and designing wait: a draft then carries that product's texts,
    // never the ones of the product before it.
    void saveAndDesignWaitForAProductSwitch() {
        // Holds the second product's load open at a gate, which gives the test time to look at the
        // buttons and to ask for a save in the middle of the switch.
        PosterStudio env;
        const StudioProject first = env.addProduct(u"山野冷萃咖啡"_s);
        const StudioProject second = env.addProduct(u"竹纤维毛巾"_s);
        PosterEditorCalls calls = PosterEditorCalls::of(env.studio);
        QTimer gate;
        gate.setSingleShot(true);
        calls.listMaterials =
            [&, list = calls.listMaterials](QString productId) -> QCoro::Task<QList<StudioAsset>> {
            // Only the second product waits. The first loads without delay, otherwise open() would
            // never see the loading end.
            if (productId == second.id)
                co_await qCoro(&gate, &QTimer::timeout);
            auto listing = list(productId);
            QList<StudioAsset> assets = co_await std::move(listing);
            co_return assets;
        };
        Ui ui(env, first.id, {}, calls);
        ui.open({1400, 900});
        auto* save = ui.find<BusyButton>(u"posterSaveDraft"_s);
        auto* generate = ui.find<BusyButton>(u"posterGenerate"_s);
        QVERIFY(save->isEnabled() && generate->isEnabled());

        auto* selector = ui.find<QComboBox>(u"posterProductSelector"_s);
        const int index = selector->findData(second.id);
        selector->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which a combo box keeps for choices made by the
        // user. The signal is sent by hand to stand for that choice.
        Q_EMIT selector->activated(index);
        // No events are processed between the signal and these checks, so the switch must block
        // both buttons at once. Even a short delay would let a quick click save the wrong texts.
        QVERIFY(ui.page.state()->switching());
        QVERIFY(!save->isEnabled() && save->isBusy());
        QVERIFY(!generate->isEnabled() && generate->isBusy());
        QCOMPARE(save->text(), u"保存草稿"_s);
        shot(ui.page, u"switching-wide"_s);

        // A save asked for meanwhile waits for the product's load.
        auto saving = ui.page.state()->saveDraft(false);
        gate.start(0);
        const auto saved = awaitTask(std::move(saving));
        QVERIFY(saved.has_value());
        // The draft has to carry the second product's name as its title. A save that had not
        // waited would have taken the first product's text.
        QCOMPARE(saved->canvasSchema.value(u"title"_s).toString(), u"竹纤维毛巾"_s);
        QTRY_VERIFY(save->isEnabled() && !save->isBusy());
        QVERIFY(generate->isEnabled() && !generate->isBusy());
    }

    // The breakpoint itself, 980, belongs to the wide arrangement.
    void panelsFollowTheWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::newRow("wide") << 1400 << true;
        QTest::newRow("at the breakpoint") << 980 << true;
        QTest::newRow("narrow") << 900 << false;
    }

    // Checks the arrangement twice at each width, before and after a design, because the poster
    // panel exists on screen only once there is a poster and the others make room for it.
    void panelsFollowTheWidth() {
        QFETCH(int, width);
        QFETCH(bool, wide);
        PosterStudio env;
        const StudioProject product = env.addProduct(u"山野冷萃咖啡"_s);
        Ui ui(env, product.id);
        ui.open({width, 1000});
        QCOMPARE(ui.panels()->panel(), StatePanelStack::Panel::content);
        auto* templates = ui.find<QWidget>(u"posterTemplatePanel"_s);
        auto* posters = ui.find<QWidget>(u"posterGeneratedPanel"_s);
        auto* properties = ui.find<QWidget>(u"posterPropertyPanel"_s);
        // Before any design there is no poster to show, and the page draws none itself: no middle panel.
        QVERIFY(!posters->isVisible());
        QVERIFY(!ui.find<NetworkImage>(u"posterPreview"_s)->isVisible());
        QCOMPARE(ui.find<QListView>(u"posterTypeList"_s)->model()->rowCount(),
                 ui.page.state()->templates().size());
        QCOMPARE(ui.page.findChildren<ImageTile*>(u"posterReferenceTile"_s).size(), 1);
        if (wide) {
            QCOMPARE(templates->width(), 306);
            QCOMPARE(properties->width(), 440);
            // Side by side with a gap of 14: the property panel starts 306 + 14 = 320 pixels to
            // the right of the template panel's left edge.
            QCOMPARE(properties->x(), templates->x() + 306 + 14);
            QCOMPARE(templates->y(), properties->y());
        } else {
            QCOMPARE(templates->height(), 680);
            QCOMPARE(properties->height(), 760);
            // Stacked: the property panel starts 680 + 14 = 694 pixels below the top of the
            // template panel.
            QCOMPARE(properties->y(), templates->y() + 680 + 14);
            // Nothing below the two panels: the column ends with the property panel.
            auto* body = ui.find<QScrollArea>(u"posterEditorBody"_s);
            QCOMPARE(body->widget()->height(), properties->y() + 760);
        }
        waitForImages(ui.page);
        shot(ui.page, u"content-"_s + QTest::currentDataTag());
        // The foot of the poster type panel: the product image, chosen.
        auto* templateScroll = ui.find<QScrollArea>(u"posterTemplatePanelScroll"_s);
        // Scrolls to the very end so that the product image at the foot comes into view and gets
        // drawn.
        templateScroll->verticalScrollBar()->setValue(templateScroll->verticalScrollBar()->maximum());
        QVERIFY(ui.find<ImageTile>(u"posterReferenceTile"_s)->isSelected());
        // The product image loads once it is first drawn, which may be only now.
        settle();
        waitForImages(ui.page);
        shot(*templates, u"template-panel-foot-"_s + QTest::currentDataTag());

        // Design from the toolbar; the designed poster takes the middle.
        auto* generate = ui.find<QPushButton>(u"posterGenerate"_s);
        // The balance is noted before the design, so the button text and the charge can be
        // compared without fixing the starting balance.
        const qint64 before = env.remaining();
        QCOMPARE(generate->text(), u"算法生成 · 9 点（余 "_s + QString::number(before) + u"）"_s);
        QVERIFY(generate->isEnabled());
        QVERIFY(!ui.find<QPushButton>(u"posterDownload"_s)->isEnabled());
        QTest::mouseClick(generate, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!ui.page.state()->generating(), 30000);
        // The service's own balance has to drop by exactly the 9 points the button announced.
        QCOMPARE(env.remaining(), before - 9);
        QCOMPARE(MessageBar::of(&ui.page)->text(), u"算法生成海报已完成，已消耗 9 点服务额度。"_s);
        QVERIFY(posters->isVisible());
        QVERIFY(ui.find<NetworkImage>(u"posterPreview"_s)->isVisible());
        QVERIFY(ui.find<QPushButton>(u"posterDownload"_s)->isEnabled());
        QCOMPARE(ui.find<QLabel>(u"posterGeneratedPanelTitle"_s)->text(), u"已生成海报 (1)"_s);
        settle();
        if (wide) {
            QCOMPARE(properties->width(), 330);
            // The poster panel takes what the side panels and two gaps leave. At 1400 that is 1400
            // - 306 - 330 - 28 = 736 pixels, and at the breakpoint of 980 it is 316. The property
            // panel has shrunk from 440 to 330 for it.
            QCOMPARE(posters->width(), width - 306 - 330 - 2 * 14);
            QCOMPARE(posters->y(), templates->y());
        } else {
            QCOMPARE(posters->height(), 720);
            QCOMPARE(posters->y(), templates->y() + 680 + 14);
            // The poster goes between the two panels, so the property panel moves down from 694 to
            // 680 + 14 + 720 + 14 = 1428 pixels below the top of the template panel.
            QCOMPARE(properties->y(), posters->y() + 720 + 14);
        }
        waitForImages(ui.page);
        // The wait above also ends for an image that failed, so the preview is checked for having
        // really loaded.
        QCOMPARE(ui.find<NetworkImage>(u"posterPreview"_s)->state(), NetworkImage::State::ready);
        // Nothing in the page asks for more room than the window gives.
        QCOMPARE(ui.page.width(), width);
        shot(ui.page, u"designed-"_s + QTest::currentDataTag());
    }

    // The poster types are one list: a click, Enter or assistive technology selecting an item chooses that
    // type, and a choice repaints the two tiles it touches, nothing else.
    void posterTypesChosenByPointerKeyboardAndAssistiveTechnology() {
        PosterStudio env(PosterStudio::quick());
        const StudioProject product = env.addProduct(u"竹纤维毛巾"_s, false);
        Ui ui(env, product.id);
        ui.open({1400, 900});
        auto* list = ui.find<QListView>(u"posterTypeList"_s);
        const auto& templates = ui.page.state()->templates();
        QVERIFY(templates.size() >= 3);
        // Finds the chosen type in the page's state and not in the list's selection, so each way
        // of choosing is shown to reach the state. Gives -1 if no template has the chosen id.
        const auto chosenRow = [&] {
            for (int i = 0; i < templates.size(); ++i) {
                if (templates[i].id == ui.page.state()->selectedTemplateId())
                    return i;
            }
            return -1;
        };
        QCOMPARE(chosenRow(), 0);
        QCOMPARE(list->currentIndex().row(), 0);

        QSignalSpy repainted(list->model(), &QAbstractItemModel::dataChanged);
        // The click goes to the viewport, because that is the widget receiving the mouse and
        // visualRect gives its coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(2, 0)).center());
        QCOMPARE(chosenRow(), 2);
        // Going from row 0 to row 2 sends two changes in this order: the tile losing the choice,
        // then the one gaining it. Row 1 is not repainted.
        QCOMPARE(repainted.size(), 2);
        QCOMPARE(repainted.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(repainted.at(1).at(0).toModelIndex().row(), 2);

        list->setFocus();
        // Puts the keyboard position on row 1, which Enter then chooses.
        list->setCurrentIndex(list->model()->index(1, 0));
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(chosenRow(), 1);

        QAccessibleInterface* types = QAccessible::queryAccessibleInterface(list);
        QCOMPARE(types->text(QAccessible::Name), u"海报生成类型"_s);
        QCOMPARE(types->childCount(), int(templates.size()));
        QAccessibleInterface* item = types->child(0);
        QCOMPARE(item->text(QAccessible::Name), templates[0].name);
        QVERIFY(!item->text(QAccessible::Description).isEmpty());
        QVERIFY(item->state().selectable);
        QAccessibleTableCellInterface* cell = item->tableCellInterface();
        QVERIFY(cell);
        // Row 1 was chosen by keyboard just before, so the cell of row 0 must report itself as not
        // selected.
        QVERIFY(!cell->isSelected());
        QAccessibleTableInterface* table = types->tableInterface();
        QVERIFY(table);
        // Selecting a row is how assistive technology makes a choice here. It has to change the
        // page's state, and the cell fetched earlier has to report the new selection.
        QVERIFY(table->selectRow(0));
        QCOMPARE(chosenRow(), 0);
        QVERIFY(cell->isSelected());
    }

    // Copy a screen reader or a voice-control tool sets through the accessibility interface (the whole
    // value, or an edit of it) reaches the draft, so the page's next redraw keeps it.
    void textSetThroughAccessibilitySurvivesARedraw_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("slot");
        // The field travels through the table as an int and is turned back into the enum where the
        // draft is read. The last column picks between setting the whole value and editing it in
        // pieces.
        QTest::addColumn<bool>("asEdit");
        using F = PosterRules::Field;
        QTest::newRow("title") << u"posterTitleField"_s << int(F::Title) << false;
        QTest::newRow("selling point, edited")
            << u"posterSellingPointField"_s << int(F::SellingPoint) << true;
        QTest::newRow("call to action") << u"posterCallToActionField"_s << int(F::CallToAction) << false;
        QTest::newRow("call to action, edited")
            << u"posterCallToActionField"_s << int(F::CallToAction) << true;
    }

    void textSetThroughAccessibilitySurvivesARedraw() {
        QFETCH(QString, field);
        QFETCH(int, slot);
        QFETCH(bool, asEdit);
        PosterStudio env(PosterStudio::quick());
        const StudioProject product = env.addProduct(u"竹纤维毛巾"_s, false);
        Ui ui(env, product.id);
        ui.open({1400, 900});
        auto* editor = ui.find<QWidget>(field);
        // The fields are of two widget kinds, so the text is read according to the kind found: a
        // line edit if the cast succeeds, otherwise a plain text edit.
        const auto shown = [editor] {
            if (auto* line = qobject_cast<QLineEdit*>(editor))
                return line->text();
            return static_cast<QPlainTextEdit*>(editor)->toPlainText();
        };
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(editor);
        QVERIFY(iface);
        const QString text = u"立即抢购 限时"_s;
        if (asEdit) {
            QAccessibleEditableTextInterface* editable = iface->editableTextInterface();
            QVERIFY(editable);
            editable->deleteText(0, int(shown().size()));
            editable->insertText(0, u"立即抢购"_s);
            // The first piece is four characters long, so position 4 is its end. The two pieces
            // together give the same text as the whole value set in the other branch.
            editable->insertText(4, u" 限时"_s);
        } else {
            iface->setText(QAccessible::Value, text);
        }
        QCOMPARE(shown(), text);
        // Checks the draft before the redraw. If the text had reached only the widget, render()
        // would bring back the old copy, and the last comparison would catch that.
        QCOMPARE(ui.page.state()->text(PosterRules::Field(slot)), text);
        ui.page.render();
        QCOMPARE(shown(), text);
    }

    void toolbarAndCopyControls() {
        auto options = PosterStudio::quick();
        // Slow enough to see the design under way.
        options.config.renderDelayMs = 800;
        PosterStudio env(options);
        const StudioProject product = env.addProduct(u"竹纤维毛巾"_s);
        // This balance is what the page is shown, and it is separate from the service's own. The
        // test can set it freely, while env.remaining() tells what was really charged.
        qint64 remaining = 8;
        Ui ui(env, product.id, [&remaining] { return remaining; });
        ui.open({1400, 900});

        auto* generate = ui.find<QPushButton>(u"posterGenerate"_s);
        QCOMPARE(generate->text(), u"算法生成 · 9 点（余 8）"_s);
        // A design costs 9 points, so with 8 the button is off; one point short is enough.
        QVERIFY(!generate->isEnabled());
        // No balance at all reads as 0.
        remaining = 0;
        // Changing the variable tells the page nothing. It reads the balance again when it
        // renders.
        ui.page.render();
        QCOMPARE(generate->text(), u"算法生成 · 9 点（余 0）"_s);

        // Two points: the copy button refuses and sends nothing.
        remaining = 2;
        ui.page.render();
        // Taken before the refused click, so that the same figure serves twice: unchanged after
        // the refusal, and 3 points lower after the copy has been made.
        const qint64 balance = env.remaining();
        auto* copy = ui.find<QPushButton>(u"posterGenerateCopy"_s);
        QCOMPARE(copy->text(), u"算法生成海报文案 · 3 点"_s);
        QTest::mouseClick(copy, Qt::LeftButton);
        QCOMPARE(MessageBar::of(&ui.page)->text(), u"服务额度不足，生成海报文案需要 3 点。"_s);
        QCOMPARE(env.remaining(), balance);
        QVERIFY(ui.find<QLabel>(u"posterNoCopyPlans"_s)->isVisible());

        remaining = 100;
        ui.page.render();
        QTest::mouseClick(copy, Qt::LeftButton);
        // The busy text is expected directly after the click, and its return to the normal text
        // marks the end of the request.
        QCOMPARE(copy->text(), u"正在生成海报文案"_s);
        QVERIFY(!copy->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(copy->text(), u"算法生成海报文案 · 3 点"_s, 15000);
        QCOMPARE(env.remaining(), balance - 3);
        auto* plans = ui.find<QComboBox>(u"posterCopyPlanSelector"_s);
        QVERIFY(plans->isVisible());
        QCOMPARE(plans->count(), 1);
        QCOMPARE(ui.find<QPlainTextEdit>(u"posterTitleField"_s)->toPlainText(),
                 ui.page.state()->text(PosterRules::Field::Title));

        // Typing reaches the draft's canvas; the direction note follows the direction.
        auto* title = ui.find<QPlainTextEdit>(u"posterTitleField"_s);
        // Selects the generated title first, so the typed text replaces it and is not added to it.
        title->selectAll();
        QTest::keyClicks(title, u"Morning cup"_s);
        QCOMPARE(ui.page.state()->canvasSchema().value(u"title"_s).toString(), u"Morning cup"_s);
        auto* direction = ui.find<QComboBox>(u"posterDirectionSelector"_s);
        QCOMPARE(direction->currentText(), u"随机 · 由自研算法自主构图"_s);
        direction->setCurrentIndex(2);
        // As with the product selector, the signal has to be sent by hand for the page to take the
        // choice as the user's.
        Q_EMIT direction->activated(2);
        QCOMPARE(ui.page.state()->visualDirection(), u"lifestyle"_s);
        QCOMPARE(ui.find<QLabel>(u"posterDirectionNote"_s)->text(),
                 u"画面方向会作为算法整图设计的构图与背景依据。"_s);

        // The design under way, then done.
        QTest::mouseClick(generate, Qt::LeftButton);
        // The 800 ms render delay set above keeps the design running long enough to see the
        // button's busy text and take the screenshot.
        QTRY_COMPARE(generate->text(), u"算法生成中"_s);
        QVERIFY(!generate->isEnabled());
        QVERIFY(!ui.find<QPushButton>(u"posterDownload"_s)->isEnabled());
        waitForImages(ui.page);
        shot(ui.page, u"designing-wide"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!ui.page.state()->generating(), 30000);
        // The button still says 100, because the page is given the test's own balance and the
        // service's charge does not change it.
        QCOMPARE(generate->text(), u"算法生成 · 9 点（余 100）"_s);
        QCOMPARE(ui.find<QPushButton>(u"posterSaveDraft"_s)->text(), u"保存草稿"_s);
    }
};

QTEST_MAIN(PosterEditorPageTest)
#include "PosterEditorPageTest.moc"
