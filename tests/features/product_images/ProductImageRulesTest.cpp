// The workbench rules that need no service: remembered settings, image counts, time estimates, result groups
// and the image material library.
#include "features/product_images/domain/ProductImageSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;
namespace Rules = ProductImageRules;

namespace {

// "MAIN_VISUAL=1 DETAIL_STORY=1": the non-zero counts in their order.
QString describe(const ImageTypeCounts& counts) {
    // Zeros are skipped to keep the expected strings short. A negative count would still be
    // printed, so a value that escaped the lower limit shows up in the comparison.
    QStringList parts;
    for (const auto& [type, count] : counts) {
        if (count != 0)
            parts << u"%1=%2"_s.arg(type).arg(count);
    }
    return parts.join(u' ');
}

// Starts from the defaults to get their full list of types, then zeroes them, because the defaults
// already hold one MAIN_VISUAL that would otherwise leak into the result. counts({}) is therefore
// a map with nothing selected.
ImageTypeCounts counts(std::initializer_list<QPair<QString, int>> entries) {
    ImageTypeCounts out = Rules::defaultCounts();
    for (auto& entry : out)
        entry.second = 0;
    for (const auto& [type, count] : entries)
        Rules::setCount(out, type, count);
    return out;
}

// Group, order and sequence stay unset unless given, which lets the grouping test tell a missing
// value from a set one.
StudioAsset asset(const QString& id, const QString& fileName, std::optional<QString> group = std::nullopt,
                  std::optional<int> order = std::nullopt, std::optional<int> sequence = std::nullopt) {
    StudioAsset a;
    a.id = id;
    a.fileName = fileName;
    a.creativeGroup = std::move(group);
    a.creativeOrder = order;
    a.detailSequence = sequence;
    return a;
}

QStringList ids(const QList<StudioAsset>& assets) {
    QStringList out;
    for (const auto& a : assets)
        out << a.id;
    return out;
}

} // namespace

// Slots ending in _data fill a table and the slot of the same name runs once per row. QFETCH finds
// a column by its name and type, so a renamed column must be changed in both places.
class ProductImageRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void settingsRoundTrip_data() {
        QTest::addColumn<ProductImageSettings>("settings");
        QTest::newRow("defaults") << ProductImageSettings{};
        ProductImageSettings full;
        full.aspectRatio = u"16:9"_s;
        full.platform = u"amazon"_s;
        full.creativePackage = u"TOP_CAROUSEL"_s;
        full.textMode = u"CUSTOM"_s;
        full.textMaterials = {{u"text-1"_s, u"限时特惠"_s}, {u"text-2"_s, u"买一送一"_s}};
        full.selectedTextMaterialIds = {u"text-2"_s};
        // Deliberately not in sorted order: the comparison is sensitive to order, so a round trip
        // that sorted the ids would fail.
        full.selectedVisualMaterialIds = {u"m-3"_s, u"m-1"_s};
        full.brandLogoAssetId = u"logo-1"_s;
        full.sceneStyle = u"极简"_s;
        full.sceneTemplateId = u"tpl-9"_s;
        full.whiteBackgroundMode = true;
        full.productContextFields = {u"awards"_s, u"brand"_s};
        // 12 + 8 = 20 sits exactly on the limits that decoding accepts, 12 for one type and 20 in
        // total. One image more and the counts would come back as the defaults.
        full.outputCounts = counts({{u"MAIN_VISUAL"_s, 12}, {u"SMART_MATCH"_s, 8}});
        full.sellingPointMode = u"CUSTOM"_s;
        full.sellingPoints = {u"冷榨"_s, u"无添加"_s};
        full.autoCompleteDetails = false;
        QTest::newRow("every field set") << full;
    }
    void settingsRoundTrip() {
        QFETCH(ProductImageSettings, settings);
        const auto decoded = ProductImageSettings::decode(QString::fromUtf8(settings.toJson()));
        QVERIFY(decoded);
        QCOMPARE(*decoded, settings);
    }

    void settingsAreWrittenInTheirKeyOrder() {
        const QByteArray json = ProductImageSettings{}.toJson();
        const QStringList expected{u"aspect_ratio"_s,
                                   u"platform"_s,
                                   u"creative_package"_s,
                                   u"text_mode"_s,
                                   u"text_materials"_s,
                                   u"selected_text_material_ids"_s,
                                   u"selected_visual_material_ids"_s,
                                   u"brand_logo_asset_id"_s,
                                   u"scene_style"_s,
                                   u"scene_template_id"_s,
                                   u"white_background_mode"_s,
                                   u"product_context_fields"_s,
                                   u"output_counts"_s,
                                   u"selling_point_mode"_s,
                                   u"selling_points"_s,
                                   u"auto_complete_details"_s};
        // Starting at -1 lets the first key match at any position. indexOf also gives -1 for a key
        // that is absent, which can never exceed the last position, so a missing key fails just
        // like a misplaced one. The quotes and colon in the search stop a key from matching inside
        // a longer one.
        qsizetype at = -1;
        for (const QString& key : expected) {
            const qsizetype next = json.indexOf(QByteArray(QByteArray("\"") + key.toUtf8() + "\":"));
            QVERIFY2(next > at, qPrintable(key));
            at = next;
        }
        // An unset logo is written as an explicit null and unselected types as 0, not left out.
        // QJsonObject keeps its keys sorted, which would put LIFESTYLE_SCENE before MAIN_VISUAL,
        // so this order cannot come from serialising a plain QJsonObject.
        QVERIFY(json.contains(R"("brand_logo_asset_id":null)"));
        QVERIFY(json.contains(R"("output_counts":{"MAIN_VISUAL":1,"LIFESTYLE_SCENE":0,)"));
    }

    // Rows marked unreadable leave the remaining columns blank, since the test stops before
    // reading them. A wrong type for a whole setting makes the text unreadable, whereas a bad
    // entry inside the counts or a list is dropped or corrected.
    void storedSettingsDecode_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("counts");
        QTest::addColumn<QStringList>("materialIds");
        QTest::addColumn<QStringList>("selectedIds");
        const QStringList none;
        const QString defaults = u"MAIN_VISUAL=1"_s;
        QTest::newRow("empty") << u""_s << false << QString() << none << none;
        QTest::newRow("not json") << u"{oops"_s << false << QString() << none << none;
        QTest::newRow("a list") << u"[]"_s << false << QString() << none << none;
        QTest::newRow("number platform") << u"{\"platform\":5}"_s << false << QString() << none << none;
        QTest::newRow("object texts") << u"{\"text_materials\":{}}"_s << false << QString() << none << none;
        QTest::newRow("nothing stored") << u"{}"_s << true << defaults << none << none;
        QTest::newRow("over the type limit")
            << u"{\"output_counts\":{\"MAIN_VISUAL\":30}}"_s << true << u"MAIN_VISUAL=12"_s << none << none;
        // The value does not fit an int, and converting such a double is undefined in C++, so the
        // limit of 12 has to be applied before the conversion.
        QTest::newRow("huge number") << u"{\"output_counts\":{\"MAIN_VISUAL\":1e300}}"_s << true
                                     << u"MAIN_VISUAL=12"_s << none << none;
        QTest::newRow("sum zero") << u"{\"output_counts\":{\"MAIN_VISUAL\":0}}"_s << true << defaults << none
                                  << none;
        // 12 + 9 = 21 is over the total of 20. The counts are not trimmed to fit; the whole map
        // goes back to the defaults. The next row, at exactly 20, is kept.
        QTest::newRow("sum 21") << u"{\"output_counts\":{\"MAIN_VISUAL\":12,\"SELLING_POINT\":9}}"_s << true
                                << defaults << none << none;
        QTest::newRow("sum 20") << u"{\"output_counts\":{\"MAIN_VISUAL\":12,\"SELLING_POINT\":8}}"_s << true
                                << u"MAIN_VISUAL=12 SELLING_POINT=8"_s << none << none;
        // A type missing from the stored map takes its default, not zero, which is why
        // MAIN_VISUAL=1 appears beside the stored DETAIL_STORY.
        QTest::newRow("saved detail set") << u"{\"output_counts\":{\"DETAIL_STORY\":1}}"_s << true
                                          << u"MAIN_VISUAL=1 DETAIL_STORY=1"_s << none << none;
        // 2.7 loses its fraction and becomes 2, the string "3" is not read as a number, the
        // unknown type is dropped, and -2 ends up as 0.
        QTest::newRow("odd values")
            << u"{\"output_counts\":{\"MAIN_VISUAL\":2.7,\"SMART_MATCH\":\"3\",\"OTHER\":4,\"DETAIL_USAGE\":-2}}"_s
            << true << u"MAIN_VISUAL=2"_s << none << none;
        // Ids are numbered after the blank text is removed, so 热卖 is number 3 although it stands
        // fourth. The old selection names texts by content; 包邮 is turned into the id it was just
        // given.
        QTest::newRow("legacy image texts")
            << u"{\"image_texts\":[\" 新品 \",\"\",\"包邮\",\"热卖\"],\"selected_text_materials\":[\"包邮\"]}"_s
            << true << defaults << QStringList{u"legacy-text-1"_s, u"legacy-text-2"_s, u"legacy-text-3"_s}
            << QStringList{u"legacy-text-2"_s};
        QTest::newRow("legacy single text") << u"{\"text_content\":\" 包邮 \"}"_s << true << defaults
                                            << QStringList{u"legacy-text-1"_s} << none;
        // Once text_materials is present, image_texts is ignored. The blank t2 and the bare 5 are
        // dropped from the list, and the 7 from the selected ids.
        QTest::newRow("new texts win over legacy")
            << u"{\"text_materials\":[{\"id\":\"t1\",\"content\":\"a\"},{\"id\":\"t2\",\"content\":\"  "
               u"\"},5],"
               "\"image_texts\":[\"x\"],\"selected_text_material_ids\":[\"t1\",7]}"_s
            << true << defaults << QStringList{u"t1"_s} << QStringList{u"t1"_s};
        // Nine entries go in and the first eight stay. They share the content "a", so equal texts
        // under different ids are not merged.
        QTest::newRow("at most eight texts")
            << u"{\"text_materials\":[{\"id\":\"1\",\"content\":\"a\"},{\"id\":\"2\",\"content\":\"a\"},"
               "{\"id\":\"3\",\"content\":\"a\"},{\"id\":\"4\",\"content\":\"a\"},{\"id\":\"5\",\"content\":"
               "\"a\"},"
               "{\"id\":\"6\",\"content\":\"a\"},{\"id\":\"7\",\"content\":\"a\"},{\"id\":\"8\",\"content\":"
               "\"a\"},"
               "{\"id\":\"9\",\"content\":\"a\"}]}"_s
            << true << defaults << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s}
            << none;
    }
    void storedSettingsDecode() {
        QFETCH(QString, stored);
        QFETCH(bool, readable);
        const auto settings = ProductImageSettings::decode(stored);
        QCOMPARE(settings.has_value(), readable);
        // An unreadable row has no settings to look into; going on would dereference an empty
        // optional.
        if (!settings)
            return;
        QFETCH(QString, counts);
        QFETCH(QStringList, materialIds);
        QFETCH(QStringList, selectedIds);
        QCOMPARE(describe(settings->outputCounts), counts);
        // describe() hides zeros, so the size is checked separately: each known type must have an
        // entry even when the stored text named just one.
        QCOMPARE(settings->outputCounts.size(), Rules::imageTypes().size());
        QStringList gotIds;
        for (const auto& material : settings->textMaterials)
            gotIds << material.id;
        QCOMPARE(gotIds, materialIds);
        QCOMPARE(settings->selectedTextMaterialIds, selectedIds);
    }

    // The id depends on the trimmed content alone, so the text with spaces and the one without get
    // the same id, and a selection saved by id still finds its text at the next read. "legacy-" is
    // 7 characters long, so a size above 7 proves that something follows the prefix.
    void textMaterialWithoutIdGetsAStableOne() {
        const auto a = TextMaterial::fromJson(QJsonObject{{u"content"_s, u" 包邮 "_s}});
        const auto b = TextMaterial::fromJson(QJsonObject{{u"content"_s, u"包邮"_s}});
        QCOMPARE(a.content, u"包邮"_s);
        QVERIFY(a.id.startsWith(u"legacy-"_s));
        QVERIFY(a.id.size() > 7);
        QCOMPARE(a.id, b.id);
        QVERIFY(a.id != TextMaterial::fromJson(QJsonObject{{u"content"_s, u"热卖"_s}}).id);
    }

    void packageCounts_data() {
        QTest::addColumn<QString>("package");
        QTest::addColumn<ImageTypeCounts>("held");
        QTest::addColumn<QString>("effective");
        QTest::newRow("cover") << u"COVER"_s << Rules::countsForPackage(u"COVER"_s) << u"MAIN_VISUAL=1"_s;
        QTest::newRow("carousel") << u"TOP_CAROUSEL"_s << Rules::countsForPackage(u"TOP_CAROUSEL"_s)
                                  << u"MAIN_VISUAL=1 LIFESTYLE_SCENE=1 WHITE_BACKGROUND=1"_s;
        QTest::newRow("unknown is cover")
            << u"POSTER"_s << Rules::countsForPackage(u"POSTER"_s) << u"MAIN_VISUAL=1"_s;
        // The detail set always asks for one DETAIL_STORY. The 20 images held in the map have no
        // effect on it.
        QTest::newRow("detail set ignores the map")
            << u"DETAIL_SET"_s << counts({{u"MAIN_VISUAL"_s, 12}, {u"SMART_MATCH"_s, 8}})
            << u"DETAIL_STORY=1"_s;
    }
    void packageCounts() {
        QFETCH(QString, package);
        QFETCH(ImageTypeCounts, held);
        QFETCH(QString, effective);
        QCOMPARE(describe(Rules::effectiveCounts(package, held)), effective);
    }

    void timeEstimate_data() {
        QTest::addColumn<ImageTypeCounts>("counts");
        QTest::addColumn<QString>("label");
        QTest::newRow("nothing") << counts({}) << u"待选择图片"_s;
        // The upper end is 1.3 times the total, rounded up to whole minutes: 55 s gives 71.5 s, so
        // 2 minutes. For the white background 35 s gives 45.5 s, which stays within 1 minute, and
        // the range shrinks to a single number.
        QTest::newRow("one main 55 s") << counts({{u"MAIN_VISUAL"_s, 1}}) << u"约 1–2 分钟"_s;
        QTest::newRow("one white 35 s") << counts({{u"WHITE_BACKGROUND"_s, 1}}) << u"约 1 分钟"_s;
        // 1.3 × 600 s is exactly 13 minutes, not a hair more.
        QTest::newRow("600 s") << counts({{u"DETAIL_STORY"_s, 6}, {u"LIFESTYLE_SCENE"_s, 3}})
                               << u"约 8–13 分钟"_s;
        // A type the rules do not know is timed like a main image, so the label matches the 55 s
        // row above.
        QTest::newRow("unknown type 55 s") << ImageTypeCounts{{u"NEW_KIND"_s, 1}} << u"约 1–2 分钟"_s;
        QTest::newRow("most a run can ask")
            << counts({{u"DETAIL_STORY"_s, 12}, {u"SELLING_POINT"_s, 8}}) << u"约 18–31 分钟"_s;
    }
    void timeEstimate() {
        // This local hides the counts() helper for the rest of the slot.
        QFETCH(ImageTypeCounts, counts);
        QFETCH(QString, label);
        QCOMPARE(Rules::estimatedTimeLabel(counts), label);
    }

    void sellingPointBriefs_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("briefs");
        QTest::newRow("empty") << u""_s << QStringList{};
        // Newline, both commas and both semicolons split the text into six pieces, of which the
        // first four are kept; e and f are cut.
        QTest::newRow("every separator")
            << u"a\nb,c，d;e；f"_s << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
        // Pieces are trimmed before the blank check, so the carriage return and the lone spaces
        // leave no empty brief behind.
        QTest::newRow("blanks dropped") << u" a \r\n\n , ；b "_s << QStringList{u"a"_s, u"b"_s};
    }
    void sellingPointBriefs() {
        QFETCH(QString, text);
        QFETCH(QStringList, briefs);
        QCOMPARE(Rules::sellingPointBriefs(text), briefs);
    }

    void contextFields() {
        StudioProject product;
        product.brand = u"山野"_s;
        product.sellingPoints = u"  "_s;
        product.usageScenario = u"厨房"_s;
        // The cases for a field that counts as filled: a list with one non-blank entry does, while
        // a list of blanks, an empty string and a null do not.
        product.rawData = QJsonObject{{u"material_or_ingredient"_s, QJsonArray{u""_s, u"山茶籽"_s}},
                                      {u"product_story"_s, QJsonArray{u" "_s}},
                                      {u"awards"_s, QJsonArray{u"金奖"_s}},
                                      {u"certificates"_s, u""_s},
                                      {u"visual_tones"_s, QJsonValue()}};
        // The result follows a fixed field order, not that of the raw data, where the sorted keys
        // would put awards first.
        QCOMPARE(Rules::availableContextFields(product),
                 (QStringList{u"brand"_s, u"material_or_ingredient"_s, u"usage_scenario"_s, u"awards"_s}));
        QCOMPARE(Rules::availableContextFields(std::nullopt), QStringList{});
        // Cleaning a saved choice works differently: it keeps the given order, drops the unknown
        // price and removes the second awards.
        QCOMPARE(Rules::sanitizeContextFields({u"awards"_s, u"price"_s, u"brand"_s, u"awards"_s}),
                 (QStringList{u"awards"_s, u"brand"_s}));
    }

    void displayTitle_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("title");
        QTest::newRow("extension") << u"主图.png"_s << u"主图"_s;
        QTest::newRow("last dot") << u"a.b.jpg"_s << u"a.b"_s;
        // A dot at the very start does not begin an extension; cutting there would leave an empty
        // title.
        QTest::newRow("leading dot") << u".hidden"_s << u".hidden"_s;
        QTest::newRow("no dot") << u"plain"_s << u"plain"_s;
    }
    void displayTitle() {
        QFETCH(QString, fileName);
        QFETCH(QString, title);
        QCOMPARE(Rules::displayAssetTitle(fileName), title);
    }

    void resultGroupsByRankThenOrder() {
        // The input is scrambled on purpose. The custom group comes first here but must end up
        // last, behind the two known groups and the one for files whose group is missing or blank.
        // The padded name of d2 must join the group of d1 after trimming.
        const QList<StudioAsset> results{
            asset(u"x1"_s, u"x1.png"_s, u"自定义组"_s),
            asset(u"o1"_s, u"o1.png"_s, std::nullopt, 2),
            asset(u"d2"_s, u"d2.png"_s, u" 详情页视觉组 "_s, 1, 2),
            asset(u"m2"_s, u"m2.png"_s, u"主图组"_s, 2),
            asset(u"o2"_s, u"o2.png"_s, u"  "_s, 1),
            asset(u"d1"_s, u"d1.png"_s, u"详情页视觉组"_s, 5, 1),
            asset(u"m1"_s, u"m1.png"_s, u"主图组"_s, 1),
            asset(u"m0"_s, u"m0.png"_s, u"主图组"_s),
        };
        const auto groups = Rules::creativeAssetGroups(results);
        QStringList names;
        for (const auto& group : groups)
            names << group.name;
        QCOMPARE(names, (QStringList{u"主图组"_s, u"详情页视觉组"_s, u"其他生成图"_s, u"自定义组"_s}));
        // m0 has no order and goes behind those that have one.
        QCOMPARE(ids(groups[0].assets), (QStringList{u"m1"_s, u"m2"_s, u"m0"_s}));
        // The detail sequence outranks the order: d1 has order 5 but sequence 1, so it precedes d2
        // with order 1 and sequence 2.
        QCOMPARE(ids(groups[1].assets), (QStringList{u"d1"_s, u"d2"_s}));
        QCOMPARE(ids(groups[2].assets), (QStringList{u"o2"_s, u"o1"_s}));
    }

    void materialLibraryMergesById() {
        StudioAsset replaced = asset(u"shared"_s, u"b-result.png"_s);
        const auto library = Rules::visualMaterialLibrary(
            {asset(u"m1"_s, u"c.png"_s), asset(u"shared"_s, u"a-material.png"_s), asset(u"m2"_s, u"B.png"_s)},
            {replaced, asset(u"r1"_s, u"a.png"_s)});
        // Sorting is by file name and sensitive to case, so B.png precedes a.png. The shared id
        // appears once, with the result's file in place of the material's, and is sorted by the
        // new name: as a-material.png it would have come before a.png.
        QCOMPARE(ids(library), (QStringList{u"m2"_s, u"r1"_s, u"shared"_s, u"m1"_s}));
        QCOMPARE(library[2].fileName, u"b-result.png"_s);
    }

    void visibleResultsFallBackToTheLatestJob() {
        StudioImageProject workspace;
        // With neither results nor a job the list is empty, so the optional job must be tested
        // before it is read.
        QVERIFY(Rules::visibleResultAssets(workspace).isEmpty());
        workspace.latestJob = StudioImageJob{};
        workspace.latestJob->resultAssets = {asset(u"j1"_s, u"j1.png"_s)};
        QCOMPARE(ids(Rules::visibleResultAssets(workspace)), QStringList{u"j1"_s});
        // The workspace's own results replace those of the job; the two lists are not merged.
        workspace.resultAssets = {asset(u"w1"_s, u"w1.png"_s)};
        QCOMPARE(ids(Rules::visibleResultAssets(workspace)), QStringList{u"w1"_s});
    }

    // Each row names files in one run: the names given, in order, and the names they are saved as.
    void downloadFileNames_data() {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("saved");
        QTest::newRow("kept extensions, lower-cased")
            << QStringList{u"a.PNG"_s, u"b.jpg"_s, u"c.JPEG"_s, u"d.webp"_s}
            << QStringList{u"a.png"_s, u"b.jpg"_s, u"c.jpeg"_s, u"d.webp"_s};
        // An extension outside the kept ones is treated as part of the name, so .png is added
        // after it and not put in its place.
        QTest::newRow("other extensions become png")
            << QStringList{u"a.gif"_s, u"b.tiff"_s} << QStringList{u"a.gif.png"_s, u"b.tiff.png"_s};
        // A dot counts only with text on both sides. In ".webp" nothing stands before it and in
        // "trail." nothing after, so both get .png added to the full name.
        QTest::newRow("no usable dot") << QStringList{u"plain"_s, u".webp"_s, u"trail."_s}
                                       << QStringList{u"plain.png"_s, u".webp.png"_s, u"trail..png"_s};
        QTest::newRow("blank names get the stock name")
            << QStringList{u""_s, u"   "_s}
            << QStringList{u"Vornalux商品图.png"_s, u"Vornalux商品图-2.png"_s};
        QTest::newRow("trimmed") << QStringList{u"  主图.jpg  "_s} << QStringList{u"主图.jpg"_s};
        QTest::newRow("unsafe characters replaced")
            << QStringList{u"a\\b/c:d*e?f\"g<h>i|j.png"_s} << QStringList{u"a_b_c_d_e_f_g_h_i_j.png"_s};
        // Slashes become underscores while dots stay, so "../../etc/passwd" turns into one flat
        // file name with no folder parts.
        QTest::newRow("a path never escapes the folder")
            << QStringList{u"../../etc/passwd"_s, u"/abs/x.jpg"_s, u".."_s}
            << QStringList{u".._.._etc_passwd.png"_s, u"_abs_x.jpg"_s, u"...png"_s};
        QTest::newRow("control characters replaced")
            << QStringList{u"a\nb\u0000c.png"_s} << QStringList{u"a_b_c.png"_s};
        // 主图.PNG becomes 主图.png, which is taken, so it gets -2; the bare 主图 then finds both taken
        // and gets -3. A given 主图-2.png collides with that generated name and is numbered from its
        // own full stem, hence -2-2.
        QTest::newRow("repeats numbered, case-blind")
            << QStringList{u"主图.png"_s, u"主图.PNG"_s, u"主图"_s, u"主图-2.png"_s}
            << QStringList{u"主图.png"_s, u"主图-2.png"_s, u"主图-3.png"_s, u"主图-2-2.png"_s};
    }

    void downloadFileNames() {
        QFETCH(QStringList, given);
        QFETCH(QStringList, saved);
        // Shared by the names of one row and new for the next: each call must see the names handed
        // out before it, or repeats would not be numbered.
        QSet<QString> used;
        QStringList names;
        for (const QString& name : given)
            names << Rules::uniqueDownloadFileName(name, used);
        QCOMPARE(names, saved);
    }

    void availableDownloadFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("path");
        QTest::newRow("free") << u"a.png"_s << QStringList{u"/d/b.png"_s} << u"/d/a.png"_s;
        QTest::newRow("taken twice") << u"a.jpg"_s << QStringList{u"/d/a.jpg"_s, u"/d/a-2.jpg"_s}
                                     << u"/d/a-3.jpg"_s;
        // The stem keeps its capital, but the numbered name ends in lower-case .jpg.
        QTest::newRow("extension kept in its case")
            << u"A.JPG"_s << QStringList{u"/d/A.JPG"_s} << u"/d/A-2.jpg"_s;
        // The number is appended to the whole stem; an existing -2 is not counted up to -3.
        QTest::newRow("numbered name taken")
            << u"a-2.png"_s << QStringList{u"/d/a-2.png"_s} << u"/d/a-2-2.png"_s;
    }

    void availableDownloadFile() {
        QFETCH(QString, name);
        QFETCH(QStringList, existing);
        QFETCH(QString, path);
        // Stands in for the disk with an exact, case-sensitive lookup, so the numbering can be
        // tested without creating files.
        const auto exists = [&existing](const QString& p) { return existing.contains(p); };
        QCOMPARE(Rules::availableDownloadFile(u"/d"_s, name, exists), path);
    }
};

QTEST_GUILESS_MAIN(ProductImageRulesTest)
#include "ProductImageRulesTest.moc"
