/*
 * Supplies the fixed category and extra-field tables of the product form and the rules for its
 * short text lists. Lookups and the category text give an empty result for missing input instead
 * of failing. The list functions share one rule: entries are trimmed, non-blank and unique, and
 * the list stays within the limit the caller passes.
 */
#include "features/projects/domain/ProductCatalogueRules.h"

using namespace Qt::StringLiterals;

const QList<ProductCategory>& productCategories() {
    // Built on the first call and kept for the rest of the run, so callers may hold on to the
    // reference.
    static const QList<ProductCategory> table{
        {u"食品饮料"_s,
         {u"休闲食品"_s, u"烘焙糕点"_s, u"粮油调味"_s, u"生鲜食品"_s, u"水果蔬菜"_s, u"茶咖饮品"_s,
          u"营养滋补"_s}},
        {u"家用电器"_s, {u"厨房电器"_s, u"生活电器"_s, u"大家电"_s, u"个护健康"_s, u"智能家居"_s}},
        {u"数码办公"_s, {u"手机通讯"_s, u"电脑办公"_s, u"数码配件"_s, u"摄影摄像"_s, u"影音娱乐"_s}},
        {u"美妆个护"_s, {u"护肤"_s, u"彩妆"_s, u"洗护发"_s, u"香水香氛"_s, u"个人护理"_s}},
        {u"服饰鞋包"_s, {u"女装"_s, u"男装"_s, u"内衣家居服"_s, u"女鞋"_s, u"男鞋"_s, u"箱包配件"_s}},
        {u"母婴玩具"_s, {u"婴童服饰"_s, u"喂养洗护"_s, u"玩具乐器"_s, u"童车童床"_s, u"孕产用品"_s}},
        {u"家居家装"_s, {u"家具"_s, u"家纺"_s, u"厨具餐具"_s, u"灯具"_s, u"收纳清洁"_s, u"装修建材"_s}},
        {u"运动户外"_s, {u"运动服饰"_s, u"运动鞋包"_s, u"健身器材"_s, u"骑行装备"_s, u"露营户外"_s}},
        {u"汽车用品"_s, {u"车载电器"_s, u"美容清洗"_s, u"汽车内饰"_s, u"汽车改装"_s, u"摩托装备"_s}},
        {u"宠物生活"_s, {u"宠物主粮"_s, u"宠物零食"_s, u"宠物用品"_s, u"宠物护理"_s}},
        {u"珠宝礼品"_s, {u"珠宝饰品"_s, u"钟表"_s, u"礼品文创"_s, u"鲜花绿植"_s}},
        {u"图书文具"_s, {u"图书音像"_s, u"文具用品"_s, u"乐器配件"_s}},
    };
    return table;
}

QStringList subCategoriesOf(const std::optional<QString>& primary) {
    if (!primary)
        return {};
    for (const auto& category : productCategories()) {
        if (category.name == *primary)
            return category.subCategories;
    }
    return {};
}

QString categoryText(const std::optional<QString>& primary, const std::optional<QString>& secondary) {
    // Both halves are needed, so a lone primary category gives an empty text. 食品饮料 with 休闲食品 gives
    // "食品饮料 / 休闲食品"; whether the two belong together is not checked.
    if (!primary || !secondary || primary->isEmpty() || secondary->isEmpty())
        return {};
    return *primary + u" / "_s + *secondary;
}

const QList<ProductExtraField>& productExtraFields() {
    // The first value of a row is the key under which the form stores its entries and the request
    // sends them, and the row order is the order of sending. Changing either changes the request.
    static const QList<ProductExtraField> table{
        {u"brand_logo"_s,
         u"Logo 展示要求"_s,
         u"例如：右下角保留上传的品牌标识；需要精确图形时请将 Logo 随商品原图上传"_s,
         {}},
        {u"standard_colors"_s, u"品牌标准色"_s, u"例如：松石绿 #0F766E"_s, {}},
        {u"visual_tones"_s, u"品牌视觉调性"_s, u"例如：高端"_s, {u"国潮"_s, u"自然"_s, u"高端"_s}},
        {u"origin_traceability"_s,
         u"产地/溯源信息"_s,
         u"例如：内蒙古乌兰察布；仅填写已确认的产地或来源信息"_s,
         {}},
        {u"production_process"_s,
         u"工艺/生产流程"_s,
         u"例如：低温物理压榨；仅填写已确认的制作或加工信息"_s,
         {}},
        {u"packaging_contents"_s,
         u"包装/到手信息"_s,
         u"例如：500ml 深色玻璃瓶；仅填写实际包装和随附内容"_s,
         {}},
        {u"certificates"_s, u"证书信息"_s, u"例如：有机认证（仅填写已确认资料）"_s, {}},
        {u"test_reports"_s, u"检测信息"_s, u"例如：第三方检测合格（仅填写已确认资料）"_s, {}},
        {u"awards"_s, u"奖项信息"_s, u"例如：年度设计奖（仅填写已确认资料）"_s, {}},
        {u"authorization_marks"_s, u"授权标志"_s, u"例如：官方授权标志（仅填写已确认资料）"_s, {}},
    };
    return table;
}

namespace EntryList {

AddResult add(QStringList& list, const QString& text, int limit) {
    const QString trimmed = text.trimmed();
    // Duplicates are tested before the limit, so repeating an existing entry in a full list is
    // ignored and not reported as full.
    if (trimmed.isEmpty() || list.contains(trimmed))
        return AddResult::Ignored;
    if (list.size() >= limit)
        return AddResult::Full;
    list.append(trimmed);
    return AddResult::Added;
}

bool replace(QStringList& list, qsizetype index, const QString& text, int limit) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || index < 0 || index >= list.size())
        return false;
    list[index] = trimmed;
    // An edit can make two entries equal, and the earlier one stays: changing B to A in A, B, C
    // leaves A, C. The list may thus get shorter, and indexes taken before the edit may no longer
    // fit.
    list.removeDuplicates();
    if (list.size() > limit)
        list.resize(limit);
    return true;
}

void merge(QStringList& list, const QStringList& additions, int limit) {
    for (const auto& item : additions) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty() && !list.contains(trimmed))
            list.append(trimmed);
    }
    // Additions go to the end, so the cut takes them before the entries already there. With a
    // limit of 6, merging E, F, G into A to E skips E, appends F and G, then drops G.
    if (list.size() > limit)
        list.resize(limit);
}

} // namespace EntryList

QString joinSellingPoints(const QStringList& points) {
    // Joins with the ideographic comma, so A and B become "A、B"; an empty list gives an empty
    // string.
    return points.join(QChar(0x3001));
}
