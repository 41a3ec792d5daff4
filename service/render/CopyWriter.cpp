/*
 * Writes marketing copy from product facts with fixed sentence patterns, without any outside call.
 * Product JSON is first flattened into ProductFacts; gather then trims it and fills the gaps, so
 * the writers can build sentences without checking for a missing name, audience, scene or selling
 * point. Voice chooses among phrasings from a hash of the input, and fill puts the facts into the
 * chosen one. The result depends on the input alone, so equal requests give equal text.
 */
#include "render/CopyWriter.h"

#include "render/Catalogue.h"
#include "render/PaintKit.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace render {
namespace {

// Flattens a JSON value to text. In an array only non-blank strings count: ["轻薄", " ", 3] gives
// "轻薄". The joining mark is one that splitList splits on, so a list survives the round trip.
// Booleans, objects and null give an empty string.
QString textOf(const QJsonValue& value) {
    if (value.isString())
        return value.toString().trimmed();
    if (value.isArray()) {
        QStringList parts;
        for (const auto& element : value.toArray()) {
            if (element.isString() && !element.toString().trimmed().isEmpty())
                parts << element.toString().trimmed();
        }
        return parts.join(u"、"_s);
    }
    if (value.isDouble())
        return QString::number(value.toDouble());
    return {};
}

// Splits on Chinese and Western list marks, drops blanks and keeps the first of any duplicates:
// "轻薄，防水、轻薄" gives 轻薄 and 防水. A space does not separate, so a point may contain one.
QStringList splitList(const QString& text) {
    static const QRegularExpression separators(u"[、，,；;\\n/|]+"_s);
    QStringList out;
    for (const QString& piece : text.split(separators)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty() && !out.contains(trimmed))
            out << trimmed;
    }
    return out;
}

// Substitutes %1…%9 in one pass; unlike QString::arg it accepts templates that use only some of the
// arguments, and a % inside a seller's text is never read as a placeholder.
QString fill(const QString& pattern, const QStringList& args) {
    QString out;
    out.reserve(pattern.size() + 32);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // Reads a single digit, so "%12" means the first argument followed by a 2. A number
        // without an argument, such as %3 with two arguments, is copied as it stands.
        if (c == u'%' && i + 1 < pattern.size() && pattern.at(i + 1).isDigit()) {
            const int n = pattern.at(i + 1).digitValue();
            if (n >= 1 && n <= args.size()) {
                out += args.at(n - 1);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Picks one of the phrasings by a stable hash of the request, so a plan never changes between calls but
// different products do not all read alike.
class Voice {
public:
    explicit Voice(const QString& seedText)
        : m_seed(paint::seedOf(seedText)) {}
    // The salt gives each place in the copy its own choice from the same seed. Changing a salt, or
    // the number or order of the options, changes the text existing products get. The list must
    // not be empty, since its size is the divisor.
    QString pick(int salt, std::initializer_list<const char*> options) const {
        const auto count = int(options.size());
        const int index = int((m_seed ^ (quint32(salt) * 2654435761u)) % quint32(count));
        return QString::fromUtf8(*(options.begin() + index));
    }

private:
    quint32 m_seed;
};

// The first match wins, so the order of the tests matters for a category that fits several. Each
// branch returns three different points, which gather needs to reach its minimum.
QStringList fallbackPoints(const QString& category) {
    if (category.contains(u"食"_s) || category.contains(u"生鲜"_s))
        return {u"新鲜直达"_s, u"口感扎实"_s, u"配料干净"_s};
    if (category.contains(u"美妆"_s) || category.contains(u"个护"_s))
        return {u"温和亲肤"_s, u"质地轻盈"_s, u"上脸服帖"_s};
    if (category.contains(u"数码"_s) || category.contains(u"电器"_s))
        return {u"性能稳定"_s, u"操作简单"_s, u"续航持久"_s};
    if (category.contains(u"服"_s) || category.contains(u"鞋"_s))
        return {u"版型利落"_s, u"面料舒适"_s, u"百搭好穿"_s};
    return {u"品质可靠"_s, u"设计用心"_s, u"简单好用"_s};
}

// Cleaned input for the writers. After gather the name, audience and scene are never empty and
// there are at least three points; the category, brand, promotion, material and story may be
// empty.
struct Facts {
    QString name;
    QString category;
    QString brand;
    QString audience;
    QString scene;
    QString promotion;
    QString material;
    QString story;
    QStringList points;
};

Facts gather(const ProductFacts& product) {
    Facts f;
    f.name = product.name.trimmed().isEmpty() ? u"这款好物"_s : product.name.trimmed();
    f.category = product.category.trimmed();
    f.brand = product.brand.trimmed();
    f.audience =
        product.targetAudience.trimmed().isEmpty() ? u"追求品质生活的你"_s : product.targetAudience.trimmed();
    f.scene = product.usageScenario.trimmed().isEmpty() ? u"日常生活"_s : product.usageScenario.trimmed();
    f.promotion = product.promotion.trimmed();
    f.material = textOf(product.rawData.value(u"material_or_ingredient"_s));
    f.story = textOf(product.rawData.value(u"product_story"_s));
    f.points = product.sellingPointList();
    // Tops up to three without repeating a point. A seller who gave only 品质可靠 in a general
    // category gets 设计用心 and 简单好用 added. Longer lists are kept whole.
    for (const QString& extra : fallbackPoints(f.category)) {
        if (f.points.size() >= 3)
            break;
        if (!f.points.contains(extra))
            f.points << extra;
    }
    return f;
}

// Avoids doubling the brand: with brand X, the name 杯 becomes X杯, while X杯 stays as it is.
QString brandedName(const Facts& f) {
    return f.brand.isEmpty() || f.name.startsWith(f.brand) ? f.name : f.brand + f.name;
}

} // namespace

ProductFacts ProductFacts::fromJson(const QJsonObject& product) {
    // Product answers may nest their catalogue fields under "product"; the nested value wins.
    const QJsonObject nested = product.value(u"product"_s).toObject();
    // A nested field that is missing or null falls back to the outer one. A nested empty string
    // counts as a value and still wins.
    auto field = [&](const QString& key) {
        const QJsonValue inner = nested.value(key);
        return textOf(inner.isUndefined() || inner.isNull() ? product.value(key) : inner);
    };
    ProductFacts facts;
    facts.name = field(u"product_name"_s);
    if (facts.name.isEmpty())
        facts.name = field(u"name"_s);
    facts.category = field(u"category"_s);
    facts.sellingPoints = field(u"selling_points"_s);
    facts.brand = field(u"brand"_s);
    facts.targetAudience = field(u"target_audience"_s);
    facts.usageScenario = field(u"usage_scenario"_s);
    facts.promotion = field(u"promotion"_s);
    // Chosen by presence, unlike the fields above: a nested raw_data of null hides the outer one
    // and ends as an empty object.
    const QJsonValue raw =
        nested.contains(u"raw_data"_s) ? nested.value(u"raw_data"_s) : product.value(u"raw_data"_s);
    facts.rawData = raw.toObject();
    return facts;
}

QStringList ProductFacts::sellingPointList() const {
    return splitList(sellingPoints);
}

// Gathers the facts once, then builds every text from the same few values, so the title, scripts
// and notes agree with each other.
QJsonObject writeCopyPlan(const CopyRequest& request) {
    const Facts f = gather(request.product);
    const QString style = request.style.trimmed().isEmpty() ? u"内容种草"_s : request.style.trimmed();
    const QString platform = request.platform.trimmed().isEmpty() ? u"general"_s : request.platform.trimmed();
    const QString platformName = platformLabel(platform);
    const QString direction = request.customDirection.trimmed();
    // Spaces do separate keywords, so they become list marks first: "保温杯 便携" gives two. The
    // replacement runs on a copy because it edits in place.
    QStringList keywords = splitList(QString(request.keywords).replace(u' ', u'、'));
    // The brand, audience, scene and promotion are not part of the seed, so editing them changes
    // the words filled in but not the phrasing.
    const Voice voice(f.name + u'|' + f.category + u'|' + request.product.sellingPoints + u'|' + platform +
                      u'|' + style + u'|' + request.keywords + u'|' + direction);
    const QString p1 = f.points.value(0);
    const QString p2 = f.points.value(1);
    const QString p3 = f.points.value(2);
    // Falls back from the first keyword to the category, and then to the first selling point,
    // which always exists.
    const QString kw = keywords.isEmpty() ? (f.category.isEmpty() ? p1 : f.category) : keywords.first();
    const QString full = brandedName(f);

    QString title;
    QString hook;
    // Styles are matched by their exact text. The default 内容种草 and any unknown style end in the
    // last branch.
    if (style == u"搜索转化"_s) {
        QStringList parts{full};
        parts << keywords.mid(0, 3);
        parts << p1 << p2;
        if (!f.category.isEmpty())
            parts << f.category;
        // A keyword often repeats the category or a selling point; the title should show it once.
        parts.removeDuplicates();
        title = parts.join(u' ');
        // The first phrasing uses only two of the three arguments, which fill accepts.
        hook =
            fill(voice.pick(1, {"正在找%1？这款%2直接解决你的需求。", "搜%1的朋友看过来，%2把%3做到了位。"}),
                 {kw, f.name, p1});
    } else if (style == u"真实体验"_s) {
        title = fill(voice.pick(2, {"用了一个月，说说%1的真实感受", "不吹不黑：%1到底值不值得买",
                                    "自用分享｜%1的%2是真的"}),
                     {f.name, p1});
        hook = fill(voice.pick(3, {"先说结论：%1这点真的没让我失望。", "买之前我也犹豫过，直到用上了%1。"}),
                    {p1, f.name});
    } else if (style == u"高端品牌"_s) {
        title = fill(voice.pick(4, {"%1｜%2，为讲究而生", "%1 · 以%2定义质感"}), {full, p1});
        hook = voice.pick(5, {"真正的好东西，不需要大声说话。", "每一处细节，都经得起细看。"});
    } else if (style == u"直播口播"_s) {
        title =
            fill(voice.pick(6, {"家人们看过来！%1今天必须拿下", "直播间专享｜%1，%2一次讲清"}), {f.name, p1});
        hook =
            fill(voice.pick(7, {"家人们，三秒钟告诉你为什么要买%1！", "先别划走，%1今天有惊喜！"}), {f.name});
    } else {
        // The inner fill first chooses between the scene and the selling point, and its result
        // becomes %2 of the outer phrase. With the scene 通勤 chosen, the first phrasing ends in
        // 让通勤变得更简单.
        title = fill(
            voice.pick(8, {"挖到宝了！%1让%2变得更简单", "私藏好物｜%1，%2真的绝", "被问爆的%1，%2太加分了"}),
            {f.name, fill(voice.pick(9, {"%1", "%2"}), {f.scene, p1})});
        hook = fill(voice.pick(10, {"如果你也在为%1发愁，一定要看完。", "%1人群闭眼入，这次真的不踩雷。"}),
                    {fill(voice.pick(11, {"%1", "%2"}), {f.scene, f.audience})});
    }

    const QString posterCopy =
        p1 + u" · "_s + p2 + (f.promotion.isEmpty() ? QString() : u"\n"_s + f.promotion);
    // Passing all arguments in one arg() call replaces them together, so a "%1" inside a seller's
    // text is not filled in by mistake. Chained calls would lose that.
    QString shortCopy = u"%1，专为%2打造。%3、%4，%5也毫不妥协，%6用起来更安心。"_s.arg(full, f.audience, p1,
                                                                                        p2, p3, f.scene);
    if (!f.material.isEmpty())
        shortCopy += u"选用%1，品质看得见。"_s.arg(f.material);
    if (!direction.isEmpty())
        shortCopy += u"本次主打：%1。"_s.arg(direction);
    if (!f.promotion.isEmpty())
        shortCopy += f.promotion + u"，别错过。"_s;

    const QString videoScript =
        u"【0-3 秒】%1\n【3-10 秒】镜头对准%2，展示%3。\n【10-20 秒】在%4中实际使用，突出%5和%6。\n"
        u"【20-30 秒】%7，引导点击下方链接了解%2。"_s.arg(
            hook, f.name, p1, f.scene, p2, p3, f.promotion.isEmpty() ? u"总结三大亮点"_s : f.promotion);
    const QString storyboard =
        u"镜头 1（特写）：%1外观与质感，柔光环境。\n镜头 2（中景）：手部演示，字幕“%2”。\n"
        u"镜头 3（场景）：%3中的使用画面，字幕“%4”。\n镜头 4（对比）：使用前后或同类对比，字幕“%5”。\n"
        u"镜头 5（收尾）：商品全景与品牌标识，出现购买引导。"_s.arg(f.name, p1, f.scene, p2, p3);
    const QString liveScript =
        u"家人们，今天给大家带来的是%1！%2的朋友一定要听好：第一，%3；第二，%4；第三，%5。"
        u"%6 喜欢的家人点点关注，扣“想要”我给大家讲细节！"_s.arg(
            full, f.audience, p1, p2, p3,
            f.promotion.isEmpty() ? u"库存有限，拍到就是赚到。"_s : f.promotion + u"，名额有限。"_s);
    QStringList tags{f.name};
    if (!f.category.isEmpty())
        tags << f.category;
    tags << keywords.mid(0, 3) << f.scene;
    tags.removeDuplicates();
    QStringList hashTags;
    // A space would end a hashtag early, so it is removed from the tag.
    for (const QString& tag : tags)
        hashTags << u"#"_s + QString(tag).remove(u' ');
    const QString note = u"%1\n\n最近入手了%2，%3真的惊到我了。平时%4离不开它，%5也很加分。"
                         u"\n\n适合人群：%6\n使用场景：%4\n\n%7"_s.arg(title, full, p1, f.scene, p2,
                                                                       f.audience, hashTags.join(u' '));
    // Only the first three hashtags, to keep this text short.
    const QString douyin = u"%1 %2，%3，%4！%5"_s.arg(hook, f.name, p1, p2, hashTags.mid(0, 3).join(u' '));
    const QString commentGuide =
        u"1. 置顶评论：你最想用%1解决什么问题？评论区告诉我。\n2. "
        u"回复模板：感谢喜欢～%2是大家反馈最多的亮点。\n"
        u"3. 引导互动：已经入手的朋友晒一晒你的%3使用场景。"_s.arg(f.name, p1, f.scene);
    const QString privateDomain =
        u"您好，这里是%1的专属顾问～您之前关注的%2到了：%3、%4。%5有任何问题随时找我，帮您挑到最合适的。"_s
            .arg(f.brand.isEmpty() ? u"店铺"_s : f.brand, f.name, p1, p2,
                 f.promotion.isEmpty() ? QString() : u"现在"_s + f.promotion + u"，"_s);

    QStringList risks{u"避免使用“最”“第一”“国家级”等绝对化用语，以免违反广告法。"_s};
    // Matches anywhere inside a point, so 最 alone is enough to flag 最轻. A hit only adds a warning;
    // the copy itself keeps the seller's wording.
    static const QRegularExpression absolute(u"最|第一|顶级|100%|百分百|根治|治愈"_s);
    for (const QString& point : f.points) {
        if (absolute.match(point).hasMatch())
            risks << u"卖点“%1”含绝对化或功效承诺表述，建议改写。"_s.arg(point);
    }
    if (f.category.contains(u"食"_s) || f.category.contains(u"美妆"_s) || f.category.contains(u"个护"_s) ||
        f.category.contains(u"保健"_s))
        risks << u"%1类商品不得宣传医疗、治疗功效。"_s.arg(f.category);
    // An unknown platform shows the general label here, while the "platform" field below returns
    // the key as it was requested.
    risks << u"价格与优惠信息请以%1实际活动页为准。"_s.arg(platformName);

    // The seller's keywords come first and keep their order. The category may be empty, so blanks
    // are removed before joining.
    QStringList allKeywords = keywords;
    allKeywords << f.name << f.category << p1 << p2 << f.scene;
    allKeywords.removeAll(QString());
    allKeywords.removeDuplicates();

    return QJsonObject{
        {u"platform"_s, platform},
        {u"generation_style"_s, style},
        {u"title"_s, title},
        {u"hook"_s, hook},
        {u"poster_copy"_s, posterCopy},
        {u"short_copy"_s, shortCopy},
        {u"video_script"_s, videoScript},
        {u"storyboard"_s, storyboard},
        {u"live_script"_s, liveScript},
        {u"xiaohongshu_note"_s, note},
        {u"tiktok_copy"_s, douyin},
        {u"comment_guide"_s, commentGuide},
        {u"private_domain_script"_s, privateDomain},
        {u"risk_warnings"_s, risks.join(u'\n')},
        {u"keywords"_s, allKeywords.join(u"、"_s)},
    };
}

// Short copy for a poster. Any type other than promotion or campaign gets the new-product wording.
// The call to action travels in "short_copy".
QJsonObject writePosterCopy(const ProductFacts& product, const QString& posterType,
                            const QString& visualDirection) {
    const Facts f = gather(product);
    const Voice voice(f.name + u'|' + posterType + u'|' + visualDirection + u'|' + product.sellingPoints);
    QString title;
    QString hook;
    QString cta;
    QString styleName;
    if (posterType == u"promotion"_s) {
        // A given promotion becomes the hook and the title is then just the name, so the offer is
        // not stated twice. Without one, both lines use stock sale phrases.
        title =
            f.promotion.isEmpty() ? fill(voice.pick(1, {"%1 限时特惠", "%1 爆款直降"}), {f.name}) : f.name;
        hook = f.promotion.isEmpty() ? voice.pick(2, {"好价不等人，手慢无", "错过再等一年"}) : f.promotion;
        cta = u"立即抢购"_s;
        styleName = u"促销海报文案"_s;
    } else if (posterType == u"campaign"_s) {
        title = fill(voice.pick(3, {"和%1一起，开启%2", "%1 · %2季"}), {f.name, f.scene});
        hook = fill(voice.pick(4, {"%1专属活动进行中", "一起为%1打call"}), {f.audience});
        cta = u"参与活动"_s;
        styleName = u"活动海报文案"_s;
    } else {
        // Only this branch puts the brand in front of the name.
        title = fill(voice.pick(5, {"%1 全新上市", "新品｜%1"}), {brandedName(f)});
        hook = fill(voice.pick(6, {"为%1而来", "把%1装进日常"}), {f.scene});
        cta = u"立即了解"_s;
        styleName = u"新品海报文案"_s;
    }
    return QJsonObject{
        {u"platform"_s, u"general"_s},
        {u"generation_style"_s, styleName},
        {u"poster_visual_direction"_s, visualDirection},
        {u"title"_s, title},
        {u"hook"_s, hook},
        {u"poster_copy"_s, f.points.mid(0, 2).join(u" · "_s)},
        {u"short_copy"_s, cta},
        {u"keywords"_s, QStringList{f.name, f.category, f.points.value(0)}.join(u"、"_s)},
    };
}

// Lists the seller's own points first, then sentences built from known facts, then stock points.
// It can return fewer than count: a product with nothing but a name yields five, three from the
// category fallback and the two closing lines.
QStringList suggestSellingPoints(const ProductFacts& product, int count) {
    const Facts f = gather(product);
    QStringList out;
    // Blanks, duplicates and anything past the limit are dropped here, so the calls below need no
    // checks of their own. A count of zero or less gives an empty list.
    auto add = [&](const QString& text) {
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty() && !out.contains(trimmed) && out.size() < count)
            out << trimmed;
    };
    // Reads the product's own list rather than f.points, which may already be padded with stock
    // points that would then come before the facts.
    for (const QString& point : product.sellingPointList())
        add(point);
    if (!f.material.isEmpty())
        add(u"%1，品质看得见"_s.arg(f.material));
    // Tests the raw field because f.scene is never empty; otherwise the default scene would be
    // offered as if the seller had named it. The audience below is handled the same way.
    if (!product.usageScenario.trimmed().isEmpty())
        add(u"适合%1，随时随地好用"_s.arg(f.scene));
    if (!product.targetAudience.trimmed().isEmpty())
        add(u"专为%1设计"_s.arg(f.audience));
    if (!f.brand.isEmpty())
        add(u"%1品牌出品，值得信赖"_s.arg(f.brand));
    for (const QString& point : fallbackPoints(f.category))
        add(point);
    add(u"细节用心，经久耐用"_s);
    add(u"售后无忧，放心购买"_s);
    return out;
}

} // namespace render
