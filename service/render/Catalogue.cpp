/*
 * Holds the fixed scene and poster templates and serves them as lists, by id and as JSON. Each
 * list is built on first use and then kept unchanged for the life of the process, so the find
 * functions can hand out pointers straight into it. The JSON functions turn a single entry into
 * its public form. Platform labels come from a separate table, which also covers platforms that no
 * template uses.
 */
#include "render/Catalogue.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace render {
namespace {

// The order here is the order of the public list. Ids must stay unique, because the lookup returns
// the first match.
QList<SceneTemplate> buildScenes() {
    // Ids, platforms and colours are plain ASCII and can go through Latin-1. The name, category
    // and description hold Chinese text and must be read as UTF-8, or they would come out garbled.
    auto scene = [](const char* id, const char* name, const char* category, const char* platform,
                    const char* description, Backdrop backdrop, const char* top, const char* bottom,
                    const char* accent) {
        // Filled by position, so the order must follow the fields of SceneTemplate. Several
        // neighbours are QStrings, and swapping two of them would still compile.
        return SceneTemplate{QString::fromLatin1(id),           QString::fromUtf8(name),
                             QString::fromUtf8(category),       QString::fromLatin1(platform),
                             QString::fromUtf8(description),    backdrop,
                             QColor(QLatin1StringView(top)),    QColor(QLatin1StringView(bottom)),
                             QColor(QLatin1StringView(accent)), true};
    };
    // The three colours at the end of each entry are top, bottom and accent, in that order.
    return {
        scene("scene-studio-soft", "高级棚拍", "通用", "general", "柔光无缝背景纸，突出商品轮廓与质感。",
              Backdrop::Studio, "#F4F1EC", "#D9D3CA", "#8C7B6B"),
        scene("scene-marble-luxe", "大理石轻奢", "美妆个护", "tmall",
              "白色大理石台面配金色点缀，适合护肤与香氛。", Backdrop::Marble, "#F7F6F4", "#E4E1DC",
              "#C8A45D"),
        scene("scene-nature-fresh", "自然清新", "食品生鲜", "taobao", "蓝天绿叶与远山，传达天然与新鲜。",
              Backdrop::Nature, "#BFE3F5", "#E9F5E1", "#4E9A4A"),
        scene("scene-kitchen-home", "温馨厨房", "家居厨具", "jd", "浅色瓷砖与原木台面，呈现日常烹饪场景。",
              Backdrop::Kitchen, "#F3EEE6", "#C9A27C", "#B5653A"),
        scene("scene-neon-tech", "霓虹科技", "数码电器", "douyin", "深色舞台与霓虹光环，突出科技感与未来感。",
              Backdrop::Neon, "#0B1026", "#1B1446", "#3DE0FF"),
        scene("scene-pastel-candy", "马卡龙甜系", "母婴玩具", "xiaohongshu",
              "柔和糖果色与漂浮圆点，轻松可爱。", Backdrop::Pastel, "#FFE3EC", "#E3E8FF", "#FF8FB1"),
        scene("scene-wood-morning", "原木晨光", "家居生活", "taobao", "温暖木纹与窗边晨光，营造松弛生活感。",
              Backdrop::Wood, "#FBEBD3", "#B98556", "#7A4B25"),
        scene("scene-water-clear", "水感清透", "美妆个护", "xiaohongshu",
              "水波纹与倒影地面，表现补水与清爽。", Backdrop::Water, "#D8F3FA", "#7CC6DE", "#1E88B4"),
        scene("scene-festive-red", "节日大促", "节日礼盒", "pinduoduo",
              "中国红与金色彩带，适合节庆与大促氛围。", Backdrop::Festive, "#C8161D", "#7E0B10", "#F5C542"),
        scene("scene-podium-stage", "几何展台", "服饰鞋包", "dewu", "几何展台与渐变舞台光，打造潮流陈列。",
              Backdrop::Podium, "#E8E4F7", "#9D95C9", "#5B4FB5"),
        scene("scene-fabric-soft", "丝绒柔布", "珠宝配饰", "tmall", "柔软褶皱布面，衬托精致细节与光泽。",
              Backdrop::Fabric, "#EADCD3", "#B89383", "#8A5A4A"),
        scene("scene-night-city", "城市夜景", "运动户外", "douyin", "城市灯火散景，适合潮流与夜间使用场景。",
              Backdrop::Night, "#141A33", "#2E2448", "#FFB347"),
    };
}

// Builds the layout object that a poster template carries. The product area is given in fractions,
// not pixels: x 0.12 plus width 0.76 ends at 0.88, so the area is centred with equal side margins.
// Top and height vary by poster; 0.36 plus 0.40 ends at 0.76, which leaves the lower part free.
QJsonObject posterLayout(const char* type, const char* from, const char* to, const char* accent,
                         const char* ink, const char* align, double productTop, double productHeight) {
    // The size is repeated in buildPosters for the template itself, so a change has to be made in
    // both places. The slots are the same for every poster.
    return QJsonObject{
        {u"poster_type"_s, QString::fromLatin1(type)},
        {u"width"_s, 1080},
        {u"height"_s, 1440},
        {u"background"_s,
         QJsonObject{{u"from"_s, QString::fromLatin1(from)}, {u"to"_s, QString::fromLatin1(to)}}},
        {u"accent_color"_s, QString::fromLatin1(accent)},
        {u"text_color"_s, QString::fromLatin1(ink)},
        {u"text_align"_s, QString::fromLatin1(align)},
        {u"product_area"_s,
         QJsonObject{{u"x"_s, 0.12}, {u"y"_s, productTop}, {u"width"_s, 0.76}, {u"height"_s, productHeight}}},
        {u"slots"_s, QJsonArray{u"title"_s, u"subtitle"_s, u"selling_point"_s, u"price"_s, u"cta"_s}},
    };
}

QList<PosterTemplate> buildPosters() {
    auto poster = [](const char* id, const char* name, const char* platform, QJsonObject layout) {
        return PosterTemplate{
            QString::fromLatin1(id), QString::fromUtf8(name), QString::fromLatin1(platform), 1080, 1440,
            std::move(layout)};
    };
    // Two designs for each of the types promotion, campaign and new_product. The type strings must
    // match the ones writePosterCopy compares against, where anything but the first two gets the
    // new-product wording.
    return {
        poster("poster-promotion-flash", "限时促销海报", "taobao",
               posterLayout("promotion", "#D71D22", "#FFA13A", "#FFE15A", "#FFFFFF", "center", 0.36, 0.40)),
        poster("poster-promotion-bigsale", "大促狂欢海报", "pinduoduo",
               posterLayout("promotion", "#B3121B", "#FF6A3D", "#FFF2B3", "#FFFFFF", "left", 0.34, 0.42)),
        poster("poster-campaign-story", "品牌活动海报", "douyin",
               posterLayout("campaign", "#173F70", "#1E8C89", "#7CF2D6", "#FFFFFF", "center", 0.35, 0.40)),
        poster("poster-campaign-season", "季节主题活动海报", "xiaohongshu",
               posterLayout("campaign", "#1F2F5C", "#3A9E8F", "#FFD27A", "#FFFFFF", "left", 0.33, 0.42)),
        poster("poster-new-launch", "新品发布海报", "tmall",
               posterLayout("new_product", "#111827", "#2373A9", "#8FD3FF", "#FFFFFF", "center", 0.34, 0.44)),
        poster("poster-new-minimal", "极简新品海报", "jd",
               posterLayout("new_product", "#0F172A", "#334155", "#E2C275", "#F8FAFC", "left", 0.32, 0.46)),
    };
}

} // namespace

// A function-local static is initialised once even when several threads arrive together. The list
// is const afterwards, so references and pointers into it stay valid and need no lock.
const QList<SceneTemplate>& sceneTemplates() {
    static const QList<SceneTemplate> scenes = buildScenes();
    return scenes;
}

// Exact, case-sensitive match. The result points into the static list: the caller must check for
// null and must not delete it.
const SceneTemplate* findSceneTemplate(const QString& id) {
    for (const auto& scene : sceneTemplates()) {
        if (scene.id == id)
            return &scene;
    }
    return nullptr;
}

// The backdrop kind is left out; clients get the three colours instead. QColor::name() writes
// lower case, so "#F4F1EC" is sent as "#f4f1ec".
QJsonObject sceneTemplateJson(const SceneTemplate& scene) {
    return QJsonObject{
        {u"id"_s, scene.id},
        {u"name"_s, scene.name},
        {u"category"_s, scene.category},
        {u"platform"_s, scene.platform},
        {u"description"_s, scene.description},
        {u"featured"_s, scene.featured},
        {u"preview_colors"_s, QJsonArray{scene.top.name(), scene.bottom.name(), scene.accent.name()}},
    };
}

const QList<PosterTemplate>& posterTemplates() {
    static const QList<PosterTemplate> posters = buildPosters();
    return posters;
}

// Same contract as findSceneTemplate: null for an unknown id, otherwise a pointer into the static
// list.
const PosterTemplate* findPosterTemplate(const QString& id) {
    for (const auto& poster : posterTemplates()) {
        if (poster.id == id)
            return &poster;
    }
    return nullptr;
}

// The layout goes out whole, so the width and height appear both at the top level and inside it.
QJsonObject posterTemplateJson(const PosterTemplate& poster) {
    return QJsonObject{
        {u"id"_s, poster.id},       {u"name"_s, poster.name},     {u"platform"_s, poster.platform},
        {u"width"_s, poster.width}, {u"height"_s, poster.height}, {u"layout"_s, poster.layout},
    };
}

// The key must match exactly, so "Taobao" falls through to the general label. The templates' own
// "general" key has no entry and relies on that same fallback.
QString platformLabel(const QString& platform) {
    static const QList<std::pair<QLatin1StringView, const char*>> labels = {
        {QLatin1StringView("xiaohongshu"), "小红书"},
        {QLatin1StringView("douyin"), "抖音"},
        {QLatin1StringView("taobao"), "淘宝"},
        {QLatin1StringView("tmall"), "天猫"},
        {QLatin1StringView("jd"), "京东"},
        {QLatin1StringView("pinduoduo"), "拼多多"},
        {QLatin1StringView("dewu"), "得物"},
        {QLatin1StringView("amazon"), "亚马逊"},
        {QLatin1StringView("tiktok"), "TikTok"},
        {QLatin1StringView("facebook"), "Facebook"},
        {QLatin1StringView("kuaishou"), "快手"},
        {QLatin1StringView("video_account"), "视频号"},
    };
    for (const auto& [key, label] : labels) {
        if (platform == key)
            return QString::fromUtf8(label);
    }
    return QStringLiteral("通用");
}

} // namespace render
