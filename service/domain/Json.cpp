/*
 * Turns request bodies into checked values and JSON values into bytes for sending or storing. A
 * handler first calls parseObject on the raw body, then reads single fields with the typed
 * readers, which share one pattern: missing or null gives nothing, a wrong type throws, and a size
 * limit is applied before the value is handed back. Text limits come from one table keyed by field
 * name, so a field has the same cap wherever it is read. Every refusal is a DomainError of kind
 * Invalid.
 */
#include "domain/Json.h"

#include "domain/DomainError.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace vornalux::service::json {

namespace {

// Returns the error rather than throwing it, so that the throw stays visible at each caller.
DomainError wrongType(const QString& key) {
    return errors::badRequest(QStringLiteral("参数 %1 的格式不正确。").arg(key));
}

// Texts are stored and echoed back, so none may grow without bound. Most fields are short names, codes or
// ids; free texts get the larger default.
constexpr int kDefaultMaxText = 4000;
// Counts entries; the length of each entry is checked separately in optionalTextList.
constexpr int kMaxListItems = 100;
constexpr qsizetype kMaxObjectBytes = 256 * 1024;

// The table is built on the first call and then shared by all threads. For a field that holds a
// list, such as product_ids, the number caps each entry and not the list. A field that is not
// named here falls back to 4000, so a new short field needs its own row.
int maxLengthOf(const QString& key) {
    static const QHash<QString, int> limits = {
        {QStringLiteral("aspect_ratio"), 16},
        {QStringLiteral("platform"), 32},
        {QStringLiteral("generation_mode"), 32},
        {QStringLiteral("text_mode"), 16},
        {QStringLiteral("selling_point_mode"), 16},
        {QStringLiteral("creative_package"), 32},
        {QStringLiteral("operation"), 16},
        {QStringLiteral("poster_type"), 32},
        {QStringLiteral("visual_direction"), 32},
        {QStringLiteral("asset_type"), 32},
        {QStringLiteral("style"), 50},
        {QStringLiteral("copy_style"), 50},
        {QStringLiteral("keywords"), 200},
        {QStringLiteral("custom_direction"), 500},
        {QStringLiteral("idempotency_key"), 200},
        {QStringLiteral("product_id"), 64},
        {QStringLiteral("product_ids"), 64},
        {QStringLiteral("asset_id"), 64},
        {QStringLiteral("source_asset_id"), 64},
        {QStringLiteral("brand_logo_asset_id"), 64},
        {QStringLiteral("composition_asset_ids"), 64},
        {QStringLiteral("source_content_id"), 64},
        {QStringLiteral("scene_template_id"), 64},
        {QStringLiteral("template_id"), 64},
        {QStringLiteral("pack_id"), 64},
        {QStringLiteral("redeem_code"), 64},
        {QStringLiteral("phone_number"), 32},
        {QStringLiteral("code"), 16},
        {QStringLiteral("device_id"), 128},
        {QStringLiteral("refresh_token"), 256},
        {QStringLiteral("license_token"), 256},
        {QStringLiteral("text_contents"), 200},
        {QStringLiteral("count"), 8},
    };
    return limits.value(key, kDefaultMaxText);
}

} // namespace

// Compact form, in UTF-8, with no line breaks or padding.
std::string toBytes(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string toBytes(const QJsonArray& array) {
    return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

QJsonObject parseObject(const std::string& body) {
    // A body of blanks and line breaks alone counts as empty too; the JSON parser would reject it.
    if (body.find_first_not_of(" \t\r\n") == std::string::npos)
        return {};
    QJsonParseError error;
    // fromRawData wraps the body without copying it, so the string must stay alive and unchanged
    // during the parse. A valid array such as [1] parses without error, hence the separate
    // isObject test.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(body.data(), qsizetype(body.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw errors::badRequest(QStringLiteral("请求内容不是有效的 JSON 对象。"),
                                 QStringLiteral("INVALID_JSON"));
    return document.object();
}

// Length is counted in UTF-16 units, so most emoji count as two. A text exactly at the limit
// passes. The key is cut to 40 characters to keep the message short.
void checkLength(const QString& key, const QString& value) {
    const int max = maxLengthOf(key);
    if (value.size() > max)
        throw errors::badRequest(QStringLiteral("参数 %1 过长，最多 %2 个字符。").arg(key.left(40)).arg(max),
                                 QStringLiteral("TEXT_TOO_LONG"));
}

// An empty string is a given value and comes back as such; only a missing or null field gives
// nullopt. The length is checked before any trimming, so surrounding blanks count.
std::optional<QString> optionalText(const QJsonObject& body, const QString& key) {
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw wrongType(key);
    QString text = value.toString();
    checkLength(key, text);
    return text;
}

// The fallback replaces a missing or null field, not an empty string, and is itself not checked
// for length.
QString text(const QJsonObject& body, const QString& key, const QString& fallback) {
    return optionalText(body, key).value_or(fallback);
}

// A missing, null, empty or blank field gives the caller's message, while a number or object in
// its place gives the wrong-type one. The result is trimmed.
QString requiredText(const QJsonObject& body, const QString& key, const QString& missingMessage) {
    const QString value = text(body, key).trimmed();
    if (value.isEmpty())
        throw errors::badRequest(missingMessage);
    return value;
}

std::optional<qint64> optionalInteger(const QJsonObject& body, const QString& key) {
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble())
        throw wrongType(key);
    const double number = value.toDouble();
    // JSON numbers arrive as doubles, so 3.0 is accepted and 3.5 is refused. The bound lies just
    // below 2^53 (about 9.007e15), under which a double holds every whole number exactly; it also
    // keeps the cast to qint64 in range.
    if (std::trunc(number) != number || std::abs(number) > 9e15)
        throw wrongType(key);
    return qint64(number);
}

std::optional<bool> optionalBool(const QJsonObject& body, const QString& key) {
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isBool())
        throw wrongType(key);
    return value.toBool();
}

std::optional<QJsonObject> optionalObject(const QJsonObject& body, const QString& key) {
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isObject())
        throw wrongType(key);
    const QJsonObject object = value.toObject();
    // Measured on the compact form, so spacing in the request does not count. Texts inside the
    // object are not checked one by one; this total is their only limit here.
    if (QJsonDocument(object).toJson(QJsonDocument::Compact).size() > kMaxObjectBytes)
        throw errors::badRequest(QStringLiteral("参数 %1 过大。").arg(key.left(40)),
                                 QStringLiteral("TEXT_TOO_LONG"));
    return object;
}

std::optional<QStringList> optionalTextList(const QJsonObject& body, const QString& key) {
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isArray())
        throw wrongType(key);
    const QJsonArray items = value.toArray();
    if (items.size() > kMaxListItems)
        throw errors::badRequest(QStringLiteral("参数 %1 的条目过多。").arg(key.left(40)),
                                 QStringLiteral("TEXT_TOO_LONG"));
    // An empty array gives an empty list, not nullopt, so callers can tell it from a missing
    // field. One bad entry refuses the whole list.
    QStringList list;
    for (const QJsonValue& item : items) {
        if (!item.isString())
            throw wrongType(key);
        checkLength(key, item.toString());
        list.append(item.toString());
    }
    return list;
}

} // namespace vornalux::service::json
