// The poster workbench rules that need no service: how the five texts are filled, what a draft's canvas
// carries and reads back, which product image a poster is built on, and the names of saved files.
#include "features/poster_editor/domain/PosterRules.h"
#include "core/json/JsonReader.h"

#include <QJsonArray>
#include <QTest>

using namespace Qt::StringLiterals;
namespace Rules = PosterRules;
using Field = Rules::Field;

namespace {

// The internal name is fixed and differs from the display names used in the rows, so a result
// shows which of the two a rule took.
StudioProject product(std::optional<QString> displayName, std::optional<QString> sellingPoints = std::nullopt,
                      std::optional<QString> promotion = std::nullopt) {
    StudioProject p;
    p.id = u"p1"_s;
    p.name = u"内部名"_s;
    p.productName = std::move(displayName);
    p.sellingPoints = std::move(sellingPoints);
    p.promotion = std::move(promotion);
    return p;
}

// Title and short copy carry outer spaces and the poster copy is blank, so each row built on this
// plan also checks trimming and the fallback past a blank text. Style and direction are left to
// the caller, as they decide whether the plan counts as a poster plan.
StudioContent plan(std::optional<QString> style, std::optional<QString> direction = std::nullopt) {
    StudioContent c;
    c.id = u"c1"_s;
    c.title = u"  冷萃新品  "_s;
    c.hook = u"清晨一杯"_s;
    c.posterCopy = u"   "_s; // blank: the short copy stands in
    c.shortCopy = u" 三秒速溶 "_s;
    c.generationStyle = std::move(style);
    c.posterVisualDirection = std::move(direction);
    return c;
}

// The URL defaults to a usable one. Passing "" or nullopt gives the two kinds of image that cannot
// be used.
StudioAsset asset(const QString& id, const QString& type, std::optional<QString> url = u"/files/a.png"_s) {
    StudioAsset a;
    a.id = id;
    a.assetType = type;
    a.publicUrl = std::move(url);
    return a;
}

} // namespace

using OptProduct = std::optional<StudioProject>;
using OptContent = std::optional<StudioContent>;
// These stand at global scope because the macro specialises a Qt template. They allow a whole
// optional product or plan to be one test data column.
Q_DECLARE_METATYPE(OptProduct)
Q_DECLARE_METATYPE(OptContent)

class PosterRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Columns: the five texts in panel order, then the direction a poster plan brings ("" for none).
    void prefill_data() {
        QTest::addColumn<OptProduct>("product");
        QTest::addColumn<OptContent>("copyPlan");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("direction");

        // With neither product nor plan the first three texts are fixed defaults, while the last
        // two follow the poster type.
        QTest::newRow("no product") << OptProduct() << OptContent() << u"new_product"_s
                                    << QStringList{u"让好产品被看见"_s, u"为日常生活带来更好的体验"_s,
                                                   u"品质设计 · 简单好用"_s, u"新品上市"_s, u"立即了解"_s}
                                    << QString();
        QTest::newRow("product without copy, new product")
            << OptProduct(product(u"山野冷萃"_s, u"冷水速溶"_s)) << OptContent() << u"new_product"_s
            << QStringList{u"山野冷萃"_s, u"为日常生活带来更好的体验"_s, u"冷水速溶"_s, u"新品上市"_s,
                           u"立即了解"_s}
            << QString();
        // A missing display name falls back to the internal name, and missing selling points to
        // the default line.
        QTest::newRow("no display name, no selling points")
            << OptProduct(product(std::nullopt)) << OptContent() << u"new_product"_s
            << QStringList{u"内部名"_s, u"为日常生活带来更好的体验"_s, u"品质设计 · 简单好用"_s,
                           u"新品上市"_s, u"立即了解"_s}
            << QString();
        // For this type the fourth text is the product's own promotion instead of a fixed phrase:
        // " 满199减30 " becomes "满199减30". The call to action changes with the type too.
        QTest::newRow("promotion takes the product's promotion, trimmed")
            << OptProduct(product(u"山野冷萃"_s, std::nullopt, u" 满199减30 "_s)) << OptContent()
            << u"promotion"_s
            << QStringList{u"山野冷萃"_s, u"为日常生活带来更好的体验"_s, u"品质设计 · 简单好用"_s,
                           u"满199减30"_s, u"立即抢购"_s}
            << QString();
        // A campaign has no default for the fourth text. Without a promotion it stays empty, so no
        // offer is made up.
        QTest::newRow("campaign without a promotion")
            << OptProduct(product(u"山野冷萃"_s)) << OptContent() << u"campaign"_s
            << QStringList{u"山野冷萃"_s, u"为日常生活带来更好的体验"_s, u"品质设计 · 简单好用"_s, QString(),
                           u"参与活动"_s}
            << QString();
        // The plan does carry the direction "lifestyle", but its style is not a poster copy style,
        // so the direction is dropped. Title, hook and short copy are still taken over the
        // product's own texts.
        QTest::newRow("ordinary copy plan keeps the type's call to action")
            << OptProduct(product(u"山野冷萃"_s)) << OptContent(plan(u"小红书种草"_s, u"lifestyle"_s))
            << u"campaign"_s
            << QStringList{u"冷萃新品"_s, u"清晨一杯"_s, u"三秒速溶"_s, QString(), u"参与活动"_s}
            << QString();
        // The style has spaces around it and is still recognised. The short copy is used twice
        // here: as the third text, because the poster copy is blank, and as the call to action in
        // place of "立即了解".
        QTest::newRow("poster copy plan: short copy as call to action, its direction")
            << OptProduct(product(u"山野冷萃"_s)) << OptContent(plan(u" 新品海报文案 "_s, u"lifestyle"_s))
            << u"new_product"_s
            << QStringList{u"冷萃新品"_s, u"清晨一杯"_s, u"三秒速溶"_s, u"新品上市"_s, u"三秒速溶"_s}
            << u"lifestyle"_s;
        // An unknown direction is dropped on its own. The plan still counts as a poster plan and
        // its texts are used in full.
        QTest::newRow("poster copy plan with an unknown direction")
            << OptProduct(product(u"山野冷萃"_s)) << OptContent(plan(u"海报文案"_s, u"cyberpunk"_s))
            << u"new_product"_s
            << QStringList{u"冷萃新品"_s, u"清晨一杯"_s, u"三秒速溶"_s, u"新品上市"_s, u"三秒速溶"_s}
            << QString();
    }

    void prefill() {
        QFETCH(OptProduct, product);
        QFETCH(OptContent, copyPlan);
        QFETCH(QString, type);
        QFETCH(QStringList, texts);
        QFETCH(QString, direction);
        const Rules::Prefill filled = Rules::prefillCopy(product, copyPlan, type);
        // Copied into a QStringList so that it can be compared with the column. An absent
        // direction reads as an empty string, which is what the rows write for none.
        QCOMPARE(QStringList(filled.texts.begin(), filled.texts.end()), texts);
        QCOMPARE(filled.visualDirection.value_or(QString()), direction);
    }

    // The canvas starts from the template's layout and the poster's own values go on top. The
    // template's title is replaced, while keys the texts do not use, such as accent_color, pass
    // through unchanged.
    void schemaWrittenOverTheTemplateAndReadBack() {
        const QJsonObject layout{{u"poster_type"_s, u"promotion"_s},
                                 {u"title"_s, u"模板标题"_s},
                                 {u"accent_color"_s, u"#FFE15A"_s}};
        Rules::Texts texts{u" 主标题 "_s, u"副标题"_s, u"卖点"_s, u"满减"_s, u"立即抢购"_s};
        const QJsonObject schema = Rules::canvasSchema(layout, texts, u"minimal"_s, u"a1"_s);
        QCOMPARE(schema.value(u"title"_s).toString(), u"主标题"_s);
        QCOMPARE(schema.value(u"poster_type"_s).toString(), u"promotion"_s);
        QCOMPARE(schema.value(u"accent_color"_s).toString(), u"#FFE15A"_s);
        // The fourth text is stored under the key "price", although it holds a promotion phrase.
        QCOMPARE(schema.value(u"price"_s).toString(), u"满减"_s);
        // A missing key would read as undefined, for which isNull() is false. The check therefore
        // proves that asset_id is written as an explicit null when no image is chosen.
        QVERIFY(Rules::canvasSchema(layout, texts, u"random"_s, std::nullopt).value(u"asset_id"_s).isNull());

        const Rules::SchemaContent back = Rules::readCanvasSchema(schema);
        // Texts are trimmed on writing, so the round trip gives back "主标题" without its spaces. The
        // expected value has to be adjusted before comparing.
        texts[0] = u"主标题"_s;
        QCOMPARE(back.texts, texts);
        QCOMPARE(back.visualDirection, u"minimal"_s);
        QCOMPARE(back.assetId, u"a1"_s);
    }

    void schemaReadWithGaps() {
        // A sparse canvas is still readable: an unknown direction becomes "random", a missing call
        // to action gets its default, a missing title stays empty and a missing image is nullopt.
        const Rules::SchemaContent empty = Rules::readCanvasSchema({{u"visual_direction"_s, u"cyberpunk"_s}});
        QCOMPARE(empty.visualDirection, u"random"_s);
        QCOMPARE(Rules::at(empty.texts, Field::CallToAction), u"立即了解"_s);
        QCOMPARE(Rules::at(empty.texts, Field::Title), QString());
        QCOMPARE(empty.assetId, std::nullopt);
        // Gaps are filled but wrong types are not: a number for a text or an array for the image
        // id throws, and the caller has to catch it.
        QVERIFY_THROWS_EXCEPTION(JsonReadError, Rules::readCanvasSchema({{u"subtitle"_s, 12}}));
        QVERIFY_THROWS_EXCEPTION(JsonReadError, Rules::readCanvasSchema({{u"asset_id"_s, QJsonArray()}}));
    }

    void referenceImagesPreferCutoutThenWhiteThenOriginal() {
        // Of these five only "o" and "w" can be references. "poster" is a generated result and not
        // a product photo, and both cutouts lack a usable URL, so the best type is present but
        // must not win.
        const QList<StudioAsset> assets{
            asset(u"o"_s, u"original"_s), asset(u"w"_s, u"white_bg"_s), asset(u"poster"_s, u"poster"_s),
            asset(u"c-empty"_s, u"cutout"_s, u""_s), asset(u"c-none"_s, u"cutout"_s, std::nullopt)};
        const QList<StudioAsset> references = Rules::referenceImages(assets);
        QCOMPARE(references.size(), 2);
        QCOMPARE(Rules::preferredAsset(references)->id, u"w"_s);
        // The usable cutout is added at the end and still comes out first, so the choice goes by
        // type and not by position.
        QCOMPARE(Rules::preferredAsset(references + QList{asset(u"c"_s, u"cutout"_s)})->id, u"c"_s);
        QCOMPARE(Rules::preferredAsset({asset(u"o"_s, u"original"_s)})->id, u"o"_s);
        // No images means no choice, so callers have to test the result before using it.
        QCOMPARE(Rules::preferredAsset({}), std::nullopt);
        QCOMPARE(Rules::generatedPosters(assets).size(), 1);
    }

    // The accepted extensions here are jpeg, webp and png; the gif row shows that another one is
    // replaced by png, as is a name with no extension. Case is lowered but the spelling kept, so
    // "JPEG" gives "jpeg" and not "jpg". Only the part after the last dot counts.
    void fileExtension_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::newRow("only dot first") << u".png"_s << u"png"_s;
        QTest::newRow("ends in a dot") << u"poster."_s << u"png"_s;
        QTest::newRow("gif") << u"poster.gif"_s << u"png"_s;
        QTest::newRow("no dot") << u"poster"_s << u"png"_s;
        QTest::newRow("upper-case jpeg") << u"poster.JPEG"_s << u"jpeg"_s;
        QTest::newRow("webp after other dots") << u"a.b.webp"_s << u"webp"_s;
    }

    void fileExtension() {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QCOMPARE(Rules::fileExtension(name), extension);
    }

    void names() {
        // Outer spaces are cut and not replaced, while each character a file name cannot hold
        // becomes one "-".
        QCOMPARE(Rules::safeName(u" 山野/冷萃:咖啡 "_s), u"山野-冷萃-咖啡"_s);
        QCOMPARE(Rules::safeName(u"a\\b*c?d\"e<f>g|h"_s), u"a-b-c-d-e-f-g-h"_s);
        // A file name uses the cleaned display name. Without one it takes the general "商品海报" and
        // not the internal name, so that name does not end up in a file the user passes on. A
        // draft name, checked further down, does fall back to it.
        QCOMPARE(Rules::suggestedFileName(product(u"A/B"_s), u"jpg"_s), u"A-B-算法生成.jpg"_s);
        QCOMPARE(Rules::suggestedFileName(product(std::nullopt), u"png"_s), u"商品海报-算法生成.png"_s);
        QCOMPARE(Rules::suggestedFileName(std::nullopt, u"png"_s), u"商品海报-算法生成.png"_s);
        StudioPosterTemplate posterTemplate;
        posterTemplate.name = u"限时促销海报"_s;
        QCOMPARE(Rules::draftName(product(std::nullopt), posterTemplate), u"内部名-限时促销海报"_s);
        // The keys are plain joins of a prefix, the id and the number passed in. The same input
        // gives the same key, so a caller that wants a new request has to pass a new number.
        QCOMPARE(Rules::posterCopyKey(u"p1"_s, 1700000000123456), u"poster-copy-p1-1700000000123456"_s);
        QCOMPARE(Rules::aiPosterKey(u"d1"_s, 42), u"poster-ai-d1-42"_s);
    }

    void posterTypeFromTheLayout() {
        StudioPosterTemplate posterTemplate;
        // No template and a template with an empty layout both count as new_product, so callers
        // need no special case for either.
        QCOMPARE(Rules::posterTypeOf(std::nullopt), u"new_product"_s);
        QCOMPARE(Rules::posterTypeOf(posterTemplate), u"new_product"_s);
        posterTemplate.layout = {{u"poster_type"_s, u"campaign"_s}};
        QCOMPARE(Rules::posterTypeOf(posterTemplate), u"campaign"_s);
        // A type not used elsewhere in these tests still gets a description, the one that speaks
        // of a new product launch, instead of an empty text.
        QCOMPARE(Rules::posterTypeDescription(u"seasonal"_s), u"商品主角化、质感布光与新品发布感。"_s);
    }
};

// The rules are plain functions on values, so no GUI application is needed.
QTEST_GUILESS_MAIN(PosterRulesTest)
#include "PosterRulesTest.moc"
