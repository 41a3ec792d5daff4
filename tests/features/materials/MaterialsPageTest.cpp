// The materials library: the grid's rows per width, which address a tile's picture comes from, and against
// the stand-in an upload picked through the file-picker seam, a cancelled pick and a file that is no picture.
#include "features/materials/presentation/pages/MaterialsPage.h"
#include "features/billing/StandInClient.h"
#include "features/materials/application/MaterialsPageState.h"
#include "features/materials/domain/MaterialRules.h"
#include "features/materials/presentation/models/MaterialGrid.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/theme/AppTheme.h"

#include <QApplication>
#include <QCoroSignal>
#include <QCoroTask>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using Panel = StatePanelStack::Panel;

namespace {

// Paints a pale 360 by 300 sheet with one oval in the given colour and saves it. The format is
// passed on its own, so the caller and not the file name decides the encoding. The path comes back
// so that the result can be handed straight to the picker.
QString writePicture(const QString& path, QColor colour, const char* format = "PNG") {
    QImage image(360, 300, QImage::Format_RGB32);
    image.fill(QColor(0xF4, 0xF1, 0xEA));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(110, 60, 140, 180));
    // The painter has to let go of the image before it is saved; otherwise it would stay active on
    // it until the function returns.
    painter.end();
    image.save(path, format);
    return path;
}

// Fills just the id, type, file name and the two addresses. A missing address is nullopt, which
// lets a test say "no thumbnail" apart from any text.
StudioAsset asset(const QString& id, std::optional<QString> thumbnail, std::optional<QString> publicUrl) {
    StudioAsset a;
    a.id = id;
    a.assetType = u"original"_s;
    a.fileName = id + u".png"_s;
    a.thumbnailUrl = std::move(thumbnail);
    a.publicUrl = std::move(publicUrl);
    return a;
}

} // namespace

class MaterialsPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::light().apply(*qApp); }

    // Each breakpoint comes with the width one pixel below it, so a comparison that slips from "at
    // least" to "more than" fails: 1320 gives five columns and 1319 gives four.
    void tilesPerRow_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("1320") << 1320 << 5;
        QTest::newRow("1319") << 1319 << 4;
        QTest::newRow("1040") << 1040 << 4;
        QTest::newRow("1039") << 1039 << 3;
        QTest::newRow("760") << 760 << 3;
        QTest::newRow("759") << 759 << 2;
        QTest::newRow("520") << 520 << 2;
        QTest::newRow("519") << 519 << 1;
    }

    void tilesPerRow() {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(MaterialRules::columnsFor(width), columns);
        // The tiles and their gaps fill the row without spilling over.
        const int tile = MaterialRules::tileWidthFor(width, columns);
        QVERIFY(columns * tile + (columns - 1) * MaterialRules::kTileGap <= width);
        // Whole-pixel tiles leave a remainder smaller than the number of columns. Five columns may
        // therefore leave up to 4 pixels unused, and a gap of 5 would mean that each tile could
        // have been one pixel wider.
        QVERIFY(columns * tile + (columns - 1) * MaterialRules::kTileGap > width - columns);
    }

    void pictureAddressPrefersTheThumbnail() {
        // The model is given its address resolver, so the test can put a host of its own in front
        // and see exactly which of the two addresses was passed on.
        MaterialGridModel model([](const std::optional<QString>& address) {
            return address ? u"http://files.test"_s + *address : QString();
        });
        model.setMaterials({asset(u"a"_s, u"/files/a-thumb.png"_s, u"/files/a.png"_s),
                            asset(u"b"_s, std::nullopt, u"/files/b.png"_s),
                            asset(u"c"_s, u""_s, u"/files/c.png"_s)});
        // Reads the address through the model's role, the same way a view or delegate would,
        // instead of asking the rule behind it.
        const auto url = [&model](int row) {
            return model.index(row).data(MaterialGridModel::ImageUrlRole).toUrl().toString();
        };
        QCOMPARE(url(0), u"http://files.test/files/a-thumb.png"_s);
        QCOMPARE(url(1), u"http://files.test/files/b.png"_s);
        QCOMPARE(url(2), u"http://files.test/files/c.png"_s);
    }

    // A reload that renamed one material repaints that tile; the grid keeps its scroll and selection.
    void reloadTellsOnlyTheTileThatChanged() {
        MaterialGridModel model(
            [](const std::optional<QString>& address) { return address.value_or(QString()); });
        model.setMaterials(
            {asset(u"a"_s, std::nullopt, u"/a.png"_s), asset(u"b"_s, std::nullopt, u"/b.png"_s)});
        // The spies are attached after the first fill, so the signals of that fill are not counted
        // and the numbers below belong to the reloads alone.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        // Same ids in the same order, with only the picture address of b changed. The model has to
        // match rows by content: one dataChanged on row 1 and no reset.
        model.setMaterials(
            {asset(u"a"_s, std::nullopt, u"/a.png"_s), asset(u"b"_s, std::nullopt, u"/b2.png"_s)});
        QCOMPARE(resets.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        // A new material at the front moves a and b down by one. It must arrive as a single
        // insertion; a reset would throw away the view's scroll position and selection.
        model.setMaterials({asset(u"n"_s, std::nullopt, u"/n.png"_s),
                            asset(u"a"_s, std::nullopt, u"/a.png"_s),
                            asset(u"b"_s, std::nullopt, u"/b2.png"_s)});
        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserted.count(), 1);
    }

    void uploadsAgainstTheStandIn() {
        standin::Client client;
        QVERIFY(client.signedIn());
        // The page has no parent, so the unique_ptr owns it. It is declared after the client and
        // therefore destroyed before it.
        std::unique_ptr<QWidget> page(createMaterialsPage(client.context(u"/materials"_s), nullptr));
        auto* state = page->findChild<MaterialsPageState*>(u"materialsPageState"_s);
        std::optional<QString> picked;
        int picks = 0;
        // Replaces the file dialog. The lambda refers to picked, so setting that variable before a
        // click decides what the next pick returns; left at nullopt, it acts as a cancelled
        // dialog. The counter shows how often the page asked.
        state->setFilePicker([&]() -> QCoro::Task<std::optional<QString>> {
            ++picks;
            co_return std::optional<QString>(picked);
        });
        QSignalSpy notices(state, &MaterialsPageState::notice);
        page->resize(1400, 900);
        page->show();
        auto* panels = page->findChild<StatePanelStack*>(u"materialPanels"_s);
        auto* upload = page->findChild<QPushButton*>(u"uploadMaterial"_s);
        auto* count = page->findChild<QLabel*>(u"materialCount"_s);
        // The list is fetched asynchronously, so the empty panel has to be waited for. Its texts
        // may be compared only after that.
        QTRY_COMPARE(panels->panel(), Panel::empty);
        QCOMPARE(page->findChild<QLabel*>(u"emptyPanelMessage"_s)->text(),
                 u"还没有素材，先上传商品图、白底图或参考图。"_s);
        QCOMPARE(count->text(), u"0 个可复用素材"_s);
        standin::shot(*page, u"materials"_s, u"materials-empty-wide"_s);

        // Cancelled pick: told so, the button stays usable.
        upload->click();
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.last().first().toString(), u"未选择图片。"_s);
        QCOMPARE(upload->text(), u"上传素材"_s);
        QVERIFY(upload->isEnabled());

        // A text file dressed as a picture: refused by its bytes before anything is sent; nothing stored.
        const QString fake = client.dir.filePath(u"notes.png"_s);
        {
            // The inner scope closes the file, which flushes the text to disk before the page
            // reads it.
            QFile file(fake);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("just some notes, not a picture\n");
        }
        picked = fake;
        upload->click();
        QTRY_COMPARE(notices.size(), 2);
        QCOMPARE(notices.last().first().toString(),
                 u"“notes.png”不是图片文件，请选择 PNG、JPEG 或 WebP 图片。"_s);
        QVERIFY(upload->isEnabled());
        // Asks the service itself and not the page, since the page's count alone would not show
        // whether something had been stored.
        QCOMPARE(awaitTask(client.studio()->listMaterials()).size(), 0);
        QCOMPARE(count->text(), u"0 个可复用素材"_s);

        // Two real pictures, one after the other: each listed once it is stored.
        const QStringList names{u"冷萃咖啡 主图 正面 高清版本 2025 春季上新.png"_s, u"white-bg.jpg"_s};
        // The first name mixes Chinese text and spaces and the second file is a JPEG, so the loop
        // covers awkward file names as well as a second format.
        for (int i = 0; i < names.size(); ++i) {
            picked = writePicture(client.dir.filePath(names[i]),
                                  i == 0 ? QColor(0x8B, 0x4A, 0x2B) : Qt::darkCyan, i == 0 ? "PNG" : "JPEG");
            // The busy text is compared straight after the click with no waiting in between, so
            // the page has to enter its busy state within the click itself.
            upload->click();
            // Busy while the picture is on its way.
            QCOMPARE(upload->text(), u"上传中..."_s);
            QVERIFY(!upload->isEnabled());
            // Two notices came before the loop, so the first upload waits for the third and the
            // second for the fourth. The longer limit leaves room for the transfer.
            QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 3 + i, 10000);
            QCOMPARE(upload->text(), u"上传素材"_s);
            QVERIFY(upload->isEnabled());
            QCOMPARE(notices.last().first().toString(), u"素材上传成功。"_s);
            QCOMPARE(count->text(), u"%1 个可复用素材"_s.arg(i + 1));
        }
        // Four clicks, four picks: one cancelled, one refused and two uploaded. A page that opened
        // the picker twice for a click would show up here.
        QCOMPARE(picks, 4);
        QCOMPARE(panels->panel(), Panel::content);
        auto* grid = page->findChild<MaterialGridView*>(u"materialGrid"_s);
        QCOMPARE(grid->model()->rowCount(), 2);
        QCOMPARE(grid->model()->index(0, 0).data(MaterialGridModel::AssetTypeRole).toString(), u"original"_s);
        QVERIFY(!grid->model()->index(0, 0).data(MaterialGridModel::ImageUrlRole).toUrl().isEmpty());
        // By the breakpoints tested above, 1400 gives five columns and 900 gives three. The grid
        // must have followed by the time resize returns, as nothing is waited for before the
        // comparison.
        for (const int width : {1400, 900}) {
            page->resize(width, 900);
            QCOMPARE(grid->columns(), MaterialRules::columnsFor(width));
            // The thumbnails come through the shared image cache; give them a moment to arrive.
            QTest::qWait(300);
            standin::shot(*page, u"materials"_s,
                          width > 1000 ? u"materials-grid-wide"_s : u"materials-grid-narrow"_s);
        }
    }

    // Holds the page in its loading state by giving it a list call that does not finish until the
    // test lets it, with no service involved.
    void loadingWithScreenshot() {
        QTimer never;
        MaterialCalls calls{
            .listMaterials = [&never]() -> QCoro::Task<QList<StudioAsset>> {
                // The coroutine sleeps until the timer fires, and the timer is not started until
                // the loading panel has been checked.
                co_await qCoro(&never, &QTimer::timeout);
                co_return QList<StudioAsset>{};
            },
            .uploadMaterial = [](QString) -> QCoro::Task<StudioAsset> { co_return StudioAsset{}; },
        };
        // The page is declared after the timer its call refers to, so it is destroyed first.
        MaterialsPage page(calls, {});
        page.resize(900, 700);
        page.show();
        QCOMPARE(page.findChild<StatePanelStack*>(u"materialPanels"_s)->panel(), Panel::loading);
        QCOMPARE(page.findChild<QLabel*>(u"materialCount"_s)->text(), u"0 个可复用素材"_s);
        standin::shot(page, u"materials"_s, u"materials-loading-narrow"_s);
        // The list arrives after all, so no fetch is left waiting when the test ends.
        never.setSingleShot(true);
        // A zero interval fires on the next turn of the event loop. That resumes the list call,
        // which returns no materials, and the page leaves the loading panel.
        never.start(0);
        QTRY_VERIFY(page.findChild<StatePanelStack*>(u"materialPanels"_s)->panel() != Panel::loading);
    }
};

QTEST_MAIN(MaterialsPageTest)
#include "MaterialsPageTest.moc"
