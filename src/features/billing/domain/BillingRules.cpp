/*
 * Turns billing data into display text and decides which payment addresses may be opened. The
 * functions keep no state between calls, apart from a constant label table. For a payment,
 * paymentAddress() parses the text first and isOpenablePaymentAddress() then judges the result,
 * since parsing alone refuses nothing.
 */
#include "features/billing/domain/BillingRules.h"

#include "features/auth/domain/AccountModels.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace BillingRules {

QString actionLabel(const QString& action) {
    static const QHash<QString, QString> labels{
        {u"product_image_generate"_s, u"算法生成商品图"_s},
        {u"poster_image_generate"_s, u"算法生成海报"_s},
        {u"product_copy_generate"_s, u"商品文案生成"_s},
        {u"copy_text_generation"_s, u"商品文案生成"_s},
        {u"poster_copy_generate"_s, u"海报文案生成"_s},
        {u"poster_copy_generation"_s, u"海报文案生成"_s},
        {u"selling_point_suggestion"_s, u"卖点文字生成"_s},
        {u"draft_selling_point_suggestion"_s, u"卖点文字生成"_s},
        {u"background_removal"_s, u"商品抠图"_s},
        {u"hd_export"_s, u"高清导出"_s},
        {u"redeem_q_coin"_s, u"兑换服务额度"_s},
        {u"redeem_service_credit"_s, u"兑换服务额度"_s},
        {u"alipay_q_coin_purchase"_s, u"支付宝购买服务包"_s},
        {u"alipay_service_credit_purchase"_s, u"支付宝购买服务包"_s},
    };
    // The second argument is the fallback, so an unlisted action comes back unchanged.
    return labels.value(action, action);
}

QString priceText(double price) {
    return u"¥"_s + QString::number(price, 'f', 2);
}

UsageRow usageRow(const UsageLog& log) {
    UsageRow row;
    row.title = actionLabel(log.action);
    row.balanceLine =
        u"余额 "_s + QString::number(log.beforeRemaining) + u" → "_s + QString::number(log.afterRemaining);
    // False for a free movement as well as for a credit, so amountText is what tells those two
    // apart.
    row.charge = log.amount > 0;
    if (log.amount > 0)
        row.amountText = u"-"_s + QString::number(log.amount) + u" 点"_s;
    else if (log.amount == 0)
        row.amountText = u"免费"_s;
    else
        row.amountText = u"+"_s + QString::number(-log.amount) + u" 点"_s;
    return row;
}

bool isOpenablePaymentAddress(const QUrl& address, const QUrl& serviceBase) {
    // These checks come before the scheme is looked at, so even an https address is refused when
    // it has no host or carries a user name or password.
    if (!address.isValid() || address.isRelative() || address.host().isEmpty() ||
        !address.userInfo().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    if (scheme == u"https"_s)
        return true;
    if (scheme != u"http"_s || !serviceBase.isValid())
        return false;
    return serviceBase.scheme().toLower() == u"http"_s &&
           address.host().compare(serviceBase.host(), Qt::CaseInsensitive) == 0 &&
           address.port(80) == serviceBase.port(80);
}

QUrl paymentAddress(const QString& text) {
    return QUrl(text.trimmed(), QUrl::TolerantMode);
}

} // namespace BillingRules
