/*
 * Supplies the fixed, ordered sidebar entries. The list is built on the first call and then shared
 * by reference. Routes repeat the Locations path constants as literals, so both must change
 * together.
 */
#include "shared/models/NavigationItem.h"

using namespace Qt::StringLiterals;

const QList<NavigationItem>& navigationItems() {
    static const QList<NavigationItem> items{
        {u"工作台"_s, u"/dashboard"_s, u"tiles"_s},
        {u"商品中心"_s, u"/products"_s, u"box"_s},
        {u"算法生成商品图"_s, u"/product-images"_s, u"mosaic"_s},
        {u"算法生成商品文案"_s, u"/product-copy"_s, u"note"_s},
        {u"批量生成"_s, u"/batch-generation"_s, u"layers"_s},
        {u"海报工作台"_s, u"/poster-editor"_s, u"palette"_s},
        {u"素材库"_s, u"/materials"_s, u"media"_s},
        {u"生成任务"_s, u"/jobs"_s, u"clock"_s},
        {u"服务额度"_s, u"/billing"_s, u"token"_s},
        {u"设置"_s, u"/settings"_s, u"gear"_s},
    };
    return items;
}
