/*
 * Holds the fixed tables of platforms, styles and plan sections, and the lookups and text
 * formatting built on them. The tables are created on first use and handed out by reference, and
 * their order is the order of display. The functions keep no other state.
 */
#include "features/product_copy/domain/CopyPlanRules.h"

using namespace Qt::StringLiterals;

namespace CopyPlanRules {

const QList<Choice>& platforms() {
    static const QList<Choice> table{
        {u"xiaohongshu"_s, u"小红书"_s}, {u"douyin"_s, u"抖音"_s},   {u"taobao"_s, u"淘宝"_s},
        {u"tmall"_s, u"天猫"_s},         {u"jd"_s, u"京东"_s},       {u"pinduoduo"_s, u"拼多多"_s},
        {u"dewu"_s, u"得物"_s},          {u"amazon"_s, u"亚马逊"_s}, {u"tiktok"_s, u"TikTok"_s},
        {u"facebook"_s, u"Facebook"_s},  {u"kuaishou"_s, u"快手"_s}, {u"video_account"_s, u"视频号"_s},
        {u"general"_s, u"通用"_s},
    };
    return table;
}

bool isKnownPlatform(const QString& value) {
    for (const auto& choice : platforms()) {
        if (choice.value == value)
            return true;
    }
    return false;
}

QString platformLabel(const QString& value) {
    for (const auto& choice : platforms()) {
        if (choice.value == value)
            return choice.label;
    }
    return u"通用"_s;
}

// Each entry is both the chip's caption and the value sent with a request, so rewording one
// changes the request as well. The initial style must match an entry exactly, or no chip starts
// out checked.
const QStringList& styles() {
    static const QStringList list{u"搜索转化"_s, u"内容种草"_s, u"真实体验"_s, u"高端品牌"_s, u"直播口播"_s};
    return list;
}

const QList<Section>& sections() {
    static const QList<Section> table{
        {u"标题"_s, &StudioContent::title},
        {u"3 秒 Hook"_s, &StudioContent::hook},
        {u"海报内容"_s, &StudioContent::posterCopy},
        {u"短文案"_s, &StudioContent::shortCopy},
        {u"短视频脚本"_s, &StudioContent::videoScript},
        {u"分镜脚本"_s, &StudioContent::storyboard},
        {u"直播口播"_s, &StudioContent::liveScript},
        {u"小红书笔记"_s, &StudioContent::xiaohongshuNote},
        {u"抖音文案"_s, &StudioContent::tiktokCopy},
        {u"评论引导"_s, &StudioContent::commentGuide},
        {u"私域话术"_s, &StudioContent::privateDomainScript},
        {u"风险提示"_s, &StudioContent::riskWarnings},
        {u"关键词"_s, &StudioContent::keywords},
    };
    return table;
}

// Blankness is judged on the trimmed text, but the text is returned untrimmed; callers trim it
// themselves where that matters, as planAsPlainText() does.
std::optional<QString> sectionText(const StudioContent& content, const Section& section) {
    const std::optional<QString>& value = content.*(section.field);
    if (!value || value->trimmed().isEmpty())
        return std::nullopt;
    return value;
}

QString formatContentTime(const std::optional<QDateTime>& time) {
    if (!time || !time->isValid())
        return u"历史方案"_s;
    // Converted before formatting: 01:05 UTC on 7 March reads "03-07 09:05" on a machine set to
    // UTC+8.
    return time->toLocalTime().toString(u"MM-dd HH:mm"_s);
}

std::optional<QString> projectPlatform(const QList<StudioProject>& products,
                                       const std::optional<QString>& id) {
    if (!id)
        return std::nullopt;
    for (const auto& product : products) {
        if (product.id == *id)
            return product.platform;
    }
    return std::nullopt;
}

// With only the title "A" and the hook "B" filled, the result is 【标题】 above A, a blank line, then
// 【3 秒 Hook】 above B. A plan with no text gives an empty string.
QString planAsPlainText(const StudioContent& content) {
    QStringList parts;
    for (const auto& section : sections()) {
        if (const auto text = sectionText(content, section))
            parts.append(u"【"_s + section.label + u"】\n"_s + text->trimmed());
    }
    return parts.join(u"\n\n"_s);
}

} // namespace CopyPlanRules
