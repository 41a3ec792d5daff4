/*
 * Checks the rendering and copywriting functions on made-up input. A painted bottle photo goes
 * through background removal, scene composition and poster rendering, and the results are judged
 * by size, single pixels and number of colours, not against stored reference pictures. One set of
 * product facts goes through the copy functions, and the returned JSON is searched for expected
 * strings. The helpers supply the photo, the facts and two image measures. The test methods share
 * nothing but the output folder, where pictures are saved for a person to look at and are not read
 * back.
 */
#include "render/BackgroundRemoval.h"
#include "render/Catalogue.h"
#include "render/CopyWriter.h"
#include "render/PosterRenderer.h"
#include "render/ProductImageCompositor.h"

#include <QDir>
#include <QJsonArray>
#include <QPainter>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A product photo as sellers shoot it: a bottle on a plain light backdrop, with a white label that has the
// backdrop's colour but is enclosed by the product.
QImage bottlePhoto(QColor backdrop = QColor(0xF2, 0xF2, 0xF0)) {
    // The bottle spans x 200 to 400 and y 100 to 700, and the neck overlaps the body by 20 px so
    // that both form one connected shape. Crop limits and probe positions in the tests below
    // depend on these numbers.
    QImage photo(600, 800, QImage::Format_RGB32);
    photo.fill(backdrop);
    QPainter p(&photo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E, 0x7D, 0x5B));
    p.drawRoundedRect(QRectF(200, 180, 200, 520), 40, 40);
    p.drawRect(QRectF(260, 100, 80, 100));
    // The label runs from x 230 to 370 inside a body from 200 to 400, so 30 px of green remain on
    // either side. That closed ring is what separates it from the real backdrop, and moving the
    // label to the bottle's edge would defeat the removal test.
    p.setBrush(backdrop);
    p.drawRect(QRectF(230, 380, 140, 120)); // the label
    return photo;
}

// Uses the environment variable as the parent folder if it is set, otherwise the system's
// temporary folder. mkpath also succeeds when the folder exists, so each test can call this
// without caring which ran first. Pictures from an earlier run are overwritten under the same
// names.
QString outputDir() {
    const QString dir = qEnvironmentVariable("VORNALUX_TEST_OUTPUT", QDir::tempPath()) + u"/studio_render"_s;
    QDir().mkpath(dir);
    return dir;
}

// Counts colours on a grid of every 17th pixel, which is enough to tell a painted picture from a
// blank one. A 1080 x 1440 canvas gives 64 x 85 = 5440 samples, and a single flat fill would
// return 1.
int distinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 17) {
        for (int x = 0; x < image.width(); x += 17)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

// Share of pixels, in per mille, that differ by more than a rounding step in any channel.
int differingPerMille(const QImage& a, const QImage& b) {
    // Pictures of different size cannot be compared pixel by pixel, so they count as wholly
    // different. Beyond this point both have the same size, which must not be empty because the
    // pixel count is the divisor below.
    if (a.size() != b.size())
        return 1000;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // The largest of the four channel differences decides, so a pixel that is off by 2 in
            // each channel still counts as equal while a single channel off by 3 does not.
            if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))}) > 2)
                ++differing;
        }
    }
    // The division rounds down, so a result of 2 means less than 3 per mille. On 1080 x 1440 =
    // 1555200 pixels, up to 4665 differing pixels still give 2. The 64-bit count keeps the
    // multiplication by 1000 from overflowing on large canvases.
    return int(differing * 1000 / (qint64(a.width()) * a.height()));
}

// Several assertions quote these values. The selling points hold three phrases split by two
// different separators, the last one carries the "100%" that the risk check looks for, and the
// promotion text is expected back as the poster hook.
render::ProductFacts sampleFacts() {
    render::ProductFacts facts;
    facts.name = u"山野冷萃咖啡"_s;
    facts.category = u"食品饮料"_s;
    facts.sellingPoints = u"0 添加蔗糖、冷水 3 分钟即溶，100% 阿拉比卡"_s;
    facts.brand = u"山野"_s;
    facts.targetAudience = u"上班族"_s;
    facts.usageScenario = u"办公室提神"_s;
    facts.promotion = u"第二件半价"_s;
    return facts;
}

} // namespace

// Qt Test calls each private slot as a test, except those ending in _data, which fill the table of
// rows for the slot of the same name. A failed QVERIFY or QCOMPARE returns from the current slot,
// so later checks in it do not run for that row.
class StudioRenderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void canvasSize_data() {
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<QSize>("size");
        QTest::newRow("square") << u"1:1"_s << QSize(1080, 1080);
        QTest::newRow("portrait") << u"3:4"_s << QSize(1080, 1440);
        QTest::newRow("story") << u"9:16"_s << QSize(1080, 1920);
        QTest::newRow("wide") << u"16:9"_s << QSize(1920, 1080);
        QTest::newRow("4:5") << u"4:5"_s << QSize(1080, 1350);
        // An unlisted ratio yields the portrait canvas instead of an empty size, so callers can
        // pass the text on without checking it first.
        QTest::newRow("unknown falls back to 3:4") << u"7:2"_s << QSize(1080, 1440);
    }
    void canvasSize() {
        QFETCH(QString, ratio);
        QFETCH(QSize, size);
        QCOMPARE(render::canvasSizeFor(ratio), size);
    }

    void creativeSlotsFollowTheCanonicalOrder() {
        // Asked out of order and with a detail set: main images lead, detail images are numbered 1..n.
        const auto slots = render::planCreativeSlots({{u"DETAIL_STORY"_s, 1},
                                                      {u"MAIN_VISUAL"_s, 2},
                                                      {u"DETAIL_TEXTURE"_s, 1},
                                                      {u"WHITE_BACKGROUND"_s, 1},
                                                      {u"LIFESTYLE_SCENE"_s, 0},
                                                      {u"UNKNOWN"_s, 3}});
        // Two main visuals, one white background and two detail images make 5. The type asked for
        // zero times adds no slot, and the three images of the unknown type are dropped without
        // disturbing the numbering.
        QCOMPARE(slots.size(), 5);
        QCOMPARE(slots[0].imageType, u"MAIN_VISUAL"_s);
        QCOMPARE(slots[0].group, u"主图组"_s);
        // The order runs on from 1 across types, while the variant starts at 0 within a type. The
        // second main visual therefore has order 2 and variant 1, and the white background after
        // it has order 3.
        QCOMPARE(slots[1].order, 2);
        QCOMPARE(slots[1].variant, 1);
        QCOMPARE(slots[2].imageType, u"WHITE_BACKGROUND"_s);
        QCOMPARE(slots[2].order, 3);
        QCOMPARE(slots[3].group, u"详情页视觉组"_s);
        QCOMPARE(slots[3].detailSequence, std::optional<int>(1));
        QCOMPARE(slots[4].detailSequence, std::optional<int>(2));
        QCOMPARE(slots[4].detailTotal, std::optional<int>(2));
        // Slots outside the detail group leave the sequence unset instead of using 0, so a caller
        // can tell the groups apart by it.
        QVERIFY(!slots[0].detailSequence);
    }

    void composesEveryTypeAtItsSize_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<QString>("scene");
        // The rows come from the library's own list, so a newly added image type is tested without
        // a change here. The rows after the loop cover other ratios and scenes.
        for (const QString& type : render::imageTypes()) {
            QTest::newRow(qPrintable(type + u"-3:4"_s)) << type << u"3:4"_s << u"scene-marble-luxe"_s;
        }
        QTest::newRow("main-16:9-neon") << u"MAIN_VISUAL"_s << u"16:9"_s << u"scene-neon-tech"_s;
        QTest::newRow("selling-9:16-nature") << u"SELLING_POINT"_s << u"9:16"_s << u"scene-nature-fresh"_s;
        QTest::newRow("story-1:1-festive") << u"DETAIL_STORY"_s << u"1:1"_s << u"scene-festive-red"_s;
        // A photo whose background could not be cut out is framed rather than pasted.
        QTest::newRow("photo-lifestyle-4:5-wood")
            << u"LIFESTYLE_SCENE"_s << u"4:5"_s << u"scene-wood-morning"_s;
    }
    void composesEveryTypeAtItsSize() {
        QFETCH(QString, type);
        QFETCH(QString, ratio);
        QFETCH(QString, scene);
        render::ProductImageSpec spec;
        spec.imageType = type;
        spec.aspectRatio = ratio;
        // This row tag must match the one in the data method exactly, or the row would quietly go
        // through background removal like the others. Wrapping the literal in QByteArray makes the
        // comparison look at the characters; two plain char pointers would be compared by address.
        spec.product = QTest::currentDataTag() == QByteArray("photo-lifestyle-4:5-wood")
                           ? bottlePhoto()
                           : render::removeBackground(bottlePhoto());
        spec.scene = render::findSceneTemplate(scene);
        QVERIFY(spec.scene);
        spec.productName = u"山野冷萃咖啡"_s;
        spec.sellingPoints = sampleFacts().sellingPointList();
        spec.imageTexts = {u"冷萃一杯，清醒一整天"_s};
        spec.story = u"来自云南高山产区的咖啡豆，低温慢萃 12 小时。"_s;
        const QImage image = render::composeProductImage(spec);
        QCOMPARE(image.size(), render::canvasSizeFor(ratio));
        QVERIFY2(distinctColours(image) > 20, "the image looks blank");
        // Deterministic: the same spec paints the same picture (glyph caching may shift text antialiasing).
        QVERIFY(differingPerMille(render::composeProductImage(spec), image) <= 2);
        // The ratio is copied first because replace() changes the string in place, and the colon
        // goes because some file systems refuse it. Type, ratio and scene together keep the rows
        // from overwriting each other, as in MAIN_VISUAL_16x9_scene-neon-tech.png.
        QVERIFY(image.save(outputDir() + u"/"_s + type + u"_"_s + QString(ratio).replace(u':', u'x') +
                           u"_"_s + scene + u".png"_s));
    }

    void whiteBackgroundModeIsPlainWhiteAroundTheProduct() {
        render::ProductImageSpec spec;
        spec.imageType = u"MAIN_VISUAL"_s;
        spec.whiteBackground = true;
        spec.product = render::removeBackground(bottlePhoto());
        // The title and the selling point are supplied on purpose: this mode has to leave them
        // out, and one of the white probes below sits near the top at mid-width.
        spec.productName = u"不该出现的标题"_s;
        spec.sellingPoints = {u"不该出现的卖点"_s};
        const QImage image = render::composeProductImage(spec);
        for (const QPoint corner :
             {QPoint(5, 5), QPoint(image.width() - 5, 5), QPoint(5, image.height() - 5),
              QPoint(image.width() - 5, image.height() - 5), QPoint(image.width() / 2, 40)}) {
            QCOMPARE(QColor(image.pixel(corner)), QColor(Qt::white));
        }
        // The probe lies below the middle because the label covers the middle of the bottle, and
        // its green value of 242 would fail the limit. The green body has 125, while bare white
        // would give 255.
        QCOMPARE(QColor(image.pixel(image.width() / 2, image.height() / 2 + 200)).green() < 200, true);
        image.save(outputDir() + u"/white_background.png"_s);
    }

    void logoAndMaterialsAreComposedIn() {
        render::ProductImageSpec spec;
        spec.product = render::removeBackground(bottlePhoto());
        spec.scene = render::findSceneTemplate(u"scene-studio-soft"_s);
        // Composed before the logo and the material are set, so that the two pictures differ in
        // nothing but those additions.
        const QImage plain = render::composeProductImage(spec);
        QImage logo(200, 200, QImage::Format_ARGB32);
        logo.fill(QColor(0xE5, 0x3E, 0x3E));
        spec.logo = logo;
        spec.materials = {render::removeBackground(bottlePhoto(QColor(0xFF, 0xFF, 0xFF)))};
        // The exact colour match means the logo is opaque at this point and neither the scene nor
        // a later layer tints it. The comparison with the plain picture rules out a scene that
        // happens to have that red there.
        const QImage composed = render::composeProductImage(spec);
        // The logo sits in the top-left corner.
        QCOMPARE(QColor(composed.pixel(100, 100)), QColor(0xE5, 0x3E, 0x3E));
        QVERIFY(plain.pixel(100, 100) != composed.pixel(100, 100));
        composed.save(outputDir() + u"/with_logo_and_material.png"_s);
    }

    void backgroundRemovalKeepsTheProductAndEnclosedAreas() {
        const QImage cut = render::removeBackground(bottlePhoto());
        QVERIFY(cut.hasAlphaChannel());
        // Cropped to the bottle with a small margin.
        QVERIFY(cut.width() < 300 && cut.height() < 700);
        QCOMPARE(qAlpha(cut.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(cut.pixel(cut.width() - 1, cut.height() - 1)), 0);
        // Bottle body and the backdrop-coloured label inside it stay opaque.
        const QPoint centre(cut.width() / 2, cut.height() / 2);
        // The centre falls on the label, about 300 px down a bottle whose label covers 280 to 400.
        // Removal by colour alone would clear it; it survives because the backdrop cannot be
        // reached from there.
        QCOMPARE(qAlpha(cut.pixel(centre)), 255);
        QCOMPARE(qAlpha(cut.pixel(cut.width() / 2, cut.height() - 40)), 255);
        cut.save(outputDir() + u"/cutout.png"_s);
    }

    void backgroundRemovalLeavesBusyPhotosWhole() {
        // Each channel jumps by a large step from pixel to pixel and wraps at 256, so the border
        // has no uniform colour that could pass for a backdrop. At x = 7, for example, red is 259
        // % 256 = 3, after 222 at x = 6.
        QImage busy(200, 200, QImage::Format_RGB32);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x)
                busy.setPixel(x, y, qRgb((x * 37) % 256, (y * 91) % 256, ((x + y) * 53) % 256));
        }
        const QImage result = render::removeBackground(busy);
        QCOMPARE(result.size(), busy.size());
        QCOMPARE(qAlpha(result.pixel(0, 0)), 255);
        // A null image comes back as null, so a caller may pass on a failed load and test the
        // result.
        QVERIFY(render::removeBackground(QImage()).isNull());
    }

    void copyPlanFillsEverySectionDeterministically() {
        render::CopyRequest request;
        request.product = sampleFacts();
        request.platform = u"xiaohongshu"_s;
        request.style = u"内容种草"_s;
        request.keywords = u"办公室咖啡 提神"_s;
        const QJsonObject plan = render::writeCopyPlan(request);
        for (const char* key : {"title", "hook", "poster_copy", "short_copy", "video_script", "storyboard",
                                "live_script", "xiaohongshu_note", "tiktok_copy", "comment_guide",
                                "private_domain_script", "risk_warnings", "keywords"}) {
            // toString() gives an empty string for a missing key and for a value that is not text,
            // so this covers presence, type and content at once. Trimming makes a section of mere
            // blanks fail too.
            QVERIFY2(!plan.value(QLatin1StringView(key)).toString().trimmed().isEmpty(), key);
        }
        QCOMPARE(plan.value(u"generation_style"_s).toString(), u"内容种草"_s);
        QCOMPARE(render::writeCopyPlan(request), plan);
        QVERIFY(plan.value(u"keywords"_s).toString().contains(u"办公室咖啡"_s));
        // The absolute claim "100%" in a selling point is flagged.
        QVERIFY(plan.value(u"risk_warnings"_s).toString().contains(u"100% 阿拉比卡"_s));

        request.style = u"搜索转化"_s;
        // The earlier plan serves as the baseline: the request differs from it in style alone, so
        // a changed title shows that the style reaches the wording.
        QVERIFY(render::writeCopyPlan(request).value(u"title"_s) != plan.value(u"title"_s));
    }

    void copyTreatsSellerTextLiterally() {
        // Placeholders typed by a seller must come out as typed, not be substituted.
        render::CopyRequest request;
        // With chained QString::arg() calls, the "%1" inside an inserted name would be taken as
        // the lowest free marker and replaced by the next argument. Both fields carry markers so
        // that either one being substituted shows up.
        request.product.name = u"杯子%1%2"_s;
        request.product.sellingPoints = u"%3 好用"_s;
        const QJsonObject plan = render::writeCopyPlan(request);
        QVERIFY(plan.value(u"short_copy"_s).toString().contains(u"杯子%1%2"_s));
        QVERIFY(plan.value(u"short_copy"_s).toString().contains(u"%3 好用"_s));
        // An empty product still reads as a full plan.
        QVERIFY(!render::writeCopyPlan({}).value(u"video_script"_s).toString().isEmpty());
    }

    void posterCopyAndSuggestions() {
        const QJsonObject copy = render::writePosterCopy(sampleFacts(), u"promotion"_s, u"lifestyle"_s);
        QVERIFY(copy.value(u"generation_style"_s).toString().endsWith(u"海报文案"_s));
        QCOMPARE(copy.value(u"poster_visual_direction"_s).toString(), u"lifestyle"_s);
        QCOMPARE(copy.value(u"short_copy"_s).toString(), u"立即抢购"_s);
        // The hook is the promotion text from the facts, word for word, and the visual direction
        // above is the third argument handed through unchanged.
        QCOMPARE(copy.value(u"hook"_s).toString(), u"第二件半价"_s);

        const QStringList three = render::suggestSellingPoints(sampleFacts(), 3);
        QCOMPARE(three.size(), 3);
        QCOMPARE(three.first(), u"0 添加蔗糖"_s);
        // With no facts to draw on, the list is still filled up to the requested number.
        QCOMPARE(render::suggestSellingPoints({}, 4).size(), 4);
    }

    void postersRenderEveryTemplate() {
        // Collects the poster types met in the loop. The comparison afterwards is exact, so adding
        // a template of a fourth type, or losing the last one of a type, fails the test until the
        // set is updated.
        QSet<QString> types;
        for (const auto& poster : render::posterTemplates()) {
            types.insert(poster.layout.value(u"poster_type"_s).toString());
            const QJsonObject canvas{{u"title"_s, u"山野冷萃 新品上市"_s},
                                     {u"subtitle"_s, u"冷水 3 分钟即溶"_s},
                                     {u"selling_point"_s, u"0 添加蔗糖 · 100% 阿拉比卡"_s},
                                     {u"price"_s, u"到手价 ¥59 / 第二件半价"_s},
                                     {u"cta"_s, u"立即抢购"_s},
                                     {u"visual_direction"_s, u"random"_s}};
            const QImage image =
                render::renderPoster(poster.layout, canvas, render::removeBackground(bottlePhoto()));
            QCOMPARE(image.size(), QSize(poster.width, poster.height));
            QVERIFY(distinctColours(image) > 20);
            image.save(outputDir() + u"/poster_"_s + poster.id + u".png"_s);
        }
        // The extra parentheses are needed because the preprocessor would otherwise split the
        // braced list at its commas and see too many macro arguments.
        QCOMPARE(types, (QSet<QString>{u"promotion"_s, u"campaign"_s, u"new_product"_s}));
        // An empty layout and schema still give a finished poster.
        QCOMPARE(render::renderPoster({}, {{u"visual_direction"_s, u"future"_s}}, {}).size(),
                 QSize(1080, 1440));
    }

    void sceneCatalogue() {
        QSet<QString> ids;
        QSet<QString> categories;
        for (const auto& scene : render::sceneTemplates()) {
            ids.insert(scene.id);
            categories.insert(scene.category);
            QVERIFY(!scene.name.isEmpty());
        }
        // A set drops duplicates, so equal sizes prove that no two scenes share an id. Lookup by
        // id relies on that.
        QCOMPARE(ids.size(), render::sceneTemplates().size());
        QVERIFY(ids.size() >= 12);
        QVERIFY(categories.size() >= 6);
        QCOMPARE(render::platformLabel(u"jd"_s), u"京东"_s);
        // An unknown platform gets the general label instead of an empty one.
        QCOMPARE(render::platformLabel(u"nowhere"_s), u"通用"_s);
    }
};

// Painting text needs a GUI application object, which this macro creates before running the slots.
// The .moc include has to follow because the class with Q_OBJECT is defined in a source file.
QTEST_MAIN(StudioRenderTest)
#include "StudioRenderTest.moc"
