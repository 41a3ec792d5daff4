/*
 * Stores and reads products, each owned by one account, and drafts selling-point lines. create
 * checks a request body field by field before writing a row; list and find turn rows back into
 * Product values using the same column list. touch and setCoverAsset rewrite the update time,
 * which decides the order of list. Queries on stored products filter by account, so an id owned by
 * someone else matches nothing. suggestSellingPoints stands apart: it uses no database and works
 * on the draft alone.
 */
#include "domain/Products.h"

#include "domain/Clock.h"
#include "domain/DomainError.h"
#include "domain/Json.h"
#include "domain/Secrets.h"
#include "store/Database.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace vornalux::service {

namespace {

constexpr int kMaxNameLength = 120;
constexpr int kMaxTextLength = 2000;
// Tighter than the 256 KiB that json::optionalObject lets through, so this is the limit that
// decides for raw_data.
constexpr int kMaxRawDataBytes = 64 * 1024;

// Two limits apply in turn: json::text checks the untrimmed value against the field table, then
// the trimmed value is held to maxLength here. The label is the field's name as users know it, for
// the message. A missing field comes back as an empty string.
QString limited(const QJsonObject& body, const QString& key, int maxLength, const QString& label) {
    const QString value = json::text(body, key).trimmed();
    if (value.size() > maxLength)
        throw errors::badRequest(QStringLiteral("%1过长，最多 %2 个字。").arg(label).arg(maxLength));
    return value;
}

// The order here is a contract: readProduct reads these columns by position and create binds its
// placeholders in the same order. A new column must be added in all three places.
const char* kColumns =
    "id, account_id, name, category, platform, status, selling_points, brand, target_audience, "
    "usage_scenario, promotion, price, raw_data, cover_asset_id, created_at, updated_at";

// Read positions start at 0 while bind positions in create start at 1, so price is column 11 here
// and parameter 12 there.
Product readProduct(const Statement& row) {
    Product p;
    p.id = row.text(0);
    p.accountId = row.text(1);
    p.name = row.text(2);
    p.category = row.text(3);
    p.platform = row.text(4);
    p.status = row.text(5);
    p.sellingPoints = row.text(6);
    p.brand = row.text(7);
    p.targetAudience = row.text(8);
    p.usageScenario = row.text(9);
    p.promotion = row.text(10);
    // A NULL price leaves the optional unset, which keeps "no price given" apart from a price of
    // 0.
    if (!row.isNull(11))
        p.price = row.real(11);
    // Text that does not parse as a JSON object gives an empty object rather than an error.
    p.rawData = QJsonDocument::fromJson(row.text(12).toUtf8()).object();
    p.coverAssetId = row.text(13);
    p.createdAtMs = row.integer(14);
    p.updatedAtMs = row.integer(15);
    return p;
}

} // namespace

// The name goes out under both "name" and "product_name", the two keys that create accepts. The
// account id is not included.
QJsonObject Product::toJson() const {
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("product_name"), name},
                       {QStringLiteral("platform"), platform},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("selling_points"), sellingPoints},
                       {QStringLiteral("raw_data"), rawData},
                       {QStringLiteral("created_at"), isoUtc(createdAtMs)},
                       {QStringLiteral("updated_at"), isoUtc(updatedAtMs)}};
    // Optional texts are left out rather than sent empty, so the client shows them as not given.
    const std::pair<const char*, const QString*> optionalTexts[] = {{"category", &category},
                                                                    {"brand", &brand},
                                                                    {"target_audience", &targetAudience},
                                                                    {"usage_scenario", &usageScenario},
                                                                    {"promotion", &promotion},
                                                                    {"cover_asset_id", &coverAssetId}};
    for (const auto& [key, value] : optionalTexts) {
        if (!value->isEmpty())
            object.insert(QLatin1String(key), *value);
    }
    // Tests whether a price was given, not its value, so a price of 0 is still sent.
    if (price)
        object.insert(QStringLiteral("price"), *price);
    return object;
}

Products::Products(Database& database, const Clock& clock)
    : m_database(database)
    , m_clock(clock) {}

// Latest update first; seq settles the order of rows updated in the same millisecond, so the list
// does not shuffle between calls.
QList<Product> Products::list(const QString& accountId) {
    auto db = m_database.acquire();
    auto rows = db->prepare(std::string("SELECT ") + kColumns +
                            " FROM products WHERE account_id = ? ORDER BY updated_at DESC, seq DESC");
    rows.bindAll(accountId);
    QList<Product> products;
    while (rows.step())
        products.append(readProduct(rows));
    return products;
}

// All checks come before the id is made and the database is acquired, so a refused body writes
// nothing. The returned product holds the trimmed and defaulted values, not the raw input.
Product Products::create(const QString& accountId, const QJsonObject& body) {
    Product p;
    p.accountId = accountId;
    p.name = limited(body, QStringLiteral("name"), kMaxNameLength, QStringLiteral("商品名称"));
    // "name" wins when both keys are given; "product_name" is read only if the first is missing or
    // blank.
    if (p.name.isEmpty())
        p.name = limited(body, QStringLiteral("product_name"), kMaxNameLength, QStringLiteral("商品名称"));
    if (p.name.isEmpty())
        throw errors::badRequest(QStringLiteral("请输入商品名称。"));
    p.category = limited(body, QStringLiteral("category"), kMaxNameLength, QStringLiteral("商品类目"));
    p.platform = limited(body, QStringLiteral("platform"), 32, QStringLiteral("平台"));
    if (p.platform.isEmpty())
        p.platform = QStringLiteral("douyin");
    p.status = QStringLiteral("ACTIVE");
    p.sellingPoints = limited(body, QStringLiteral("selling_points"), kMaxTextLength, QStringLiteral("卖点"));
    p.brand = limited(body, QStringLiteral("brand"), kMaxNameLength, QStringLiteral("品牌"));
    p.targetAudience =
        limited(body, QStringLiteral("target_audience"), kMaxTextLength, QStringLiteral("目标人群"));
    p.usageScenario =
        limited(body, QStringLiteral("usage_scenario"), kMaxTextLength, QStringLiteral("使用场景"));
    p.promotion = limited(body, QStringLiteral("promotion"), kMaxTextLength, QStringLiteral("促销信息"));
    const QJsonValue price = body.value(QStringLiteral("price"));
    // A missing or null price is allowed and stays unset. A price sent as text, such as "9.9", is
    // refused, as is a negative one.
    if (!price.isUndefined() && !price.isNull()) {
        if (!price.isDouble() || price.toDouble() < 0)
            throw errors::badRequest(QStringLiteral("参数 price 的格式不正确。"));
        p.price = price.toDouble();
    }
    p.rawData = json::optionalObject(body, QStringLiteral("raw_data")).value_or(QJsonObject());
    // The same bytes are measured and then stored, so the limit applies to exactly what goes into
    // the row.
    const QByteArray rawData = QJsonDocument(p.rawData).toJson(QJsonDocument::Compact);
    if (rawData.size() > kMaxRawDataBytes)
        throw errors::badRequest(QStringLiteral("补充信息过多。"));

    p.id = secrets::newId("prd_");
    // Both times come from a single clock reading and must be equal: the dashboard takes a later
    // update time as a sign that work has begun.
    p.createdAtMs = p.updatedAtMs = m_clock.nowMs();
    auto db = m_database.acquire();
    auto insert = db->prepare(std::string("INSERT INTO products (") + kColumns +
                              ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Fills parameters 1 to 11. The rest are bound by number because price may be NULL and the
    // cover always starts as NULL.
    insert.bindAll(p.id, p.accountId, p.name, p.category, p.platform, p.status, p.sellingPoints, p.brand,
                   p.targetAudience, p.usageScenario, p.promotion);
    if (p.price)
        insert.bind(12, *p.price);
    else
        insert.bindNull(12);
    insert.bind(13, QString::fromUtf8(rawData));
    insert.bindNull(14);
    insert.bind(15, p.createdAtMs);
    insert.bind(16, p.updatedAtMs);
    insert.exec();
    return p;
}

// Both ids sit in the condition, so a caller cannot tell a missing product from one that belongs
// to another account.
std::optional<Product> Products::find(const QString& accountId, const QString& productId) {
    auto db = m_database.acquire();
    auto row =
        db->prepare(std::string("SELECT ") + kColumns + " FROM products WHERE id = ? AND account_id = ?");
    row.bindAll(productId, accountId);
    if (!row.step())
        return std::nullopt;
    return readProduct(row);
}

// If no row matches, nothing is changed and no error is raised.
void Products::touch(const QString& accountId, const QString& productId) {
    auto db = m_database.acquire();
    auto update = db->prepare("UPDATE products SET updated_at = ? WHERE id = ? AND account_id = ?");
    update.bindAll(m_clock.nowMs(), productId, accountId);
    update.exec();
}

// Also renews the update time, so a new cover moves the product to the top of the list. The asset
// id is stored as given, without a check here that it exists.
void Products::setCoverAsset(const QString& accountId, const QString& productId, const QString& assetId) {
    auto db = m_database.acquire();
    auto update =
        db->prepare("UPDATE products SET cover_asset_id = ?, updated_at = ? WHERE id = ? AND account_id = ?");
    update.bindAll(assetId, m_clock.nowMs(), productId, accountId);
    update.exec();
}

qint64 Products::count(const QString& accountId) {
    auto db = m_database.acquire();
    auto row = db->prepare("SELECT COUNT(*) FROM products WHERE account_id = ?");
    row.bindAll(accountId);
    // COUNT without grouping yields one row even when the account has no products, so there is a
    // result to read.
    row.step();
    return row.integer(0);
}

// Builds candidates in order of preference, from the draft's own details down to three general
// lines, then cuts the list to the wanted number. Input lengths are clipped so that each finished
// line stays short.
QStringList Products::suggestSellingPoints(const ProductDraft& draft, int count) {
    auto clip = [](const QString& text, int max) {
        const QString trimmed = text.trimmed();
        return trimmed.size() > max ? trimmed.left(max) : trimmed;
    };
    QStringList points;
    // Skips lines whose source field is empty and lines already in the list, for instance when the
    // story's first sentence equals one of the general lines.
    auto add = [&](bool when, const QString& text) {
        if (when && !points.contains(text))
            points.append(text);
    };
    const QString material = clip(draft.materialOrIngredient, 16);
    const QString audience = clip(draft.targetAudience, 16);
    const QString scenario = clip(draft.usageScenario, 16);
    const QString brand = clip(draft.brand, 16);
    const QString category = clip(draft.category, 12);
    const QString name = clip(draft.name, 16);
    // The first sentence of the story, as the customer-facing hook.
    static const QRegularExpression sentenceEnd(QStringLiteral("[。！？!?；;\\n]"));
    // Takes the text before the first sentence mark or line break: "Picked by hand. Dried slowly!"
    // has no ASCII full stop in the set, so it runs up to the "!" and is then cut to 24
    // characters.
    const QString story = clip(draft.productStory.section(sentenceEnd, 0, 0), 24);

    add(!material.isEmpty(), QStringLiteral("精选%1，用料看得见").arg(material));
    add(!audience.isEmpty(), QStringLiteral("为%1打造，贴合日常所需").arg(audience));
    add(!scenario.isEmpty(), QStringLiteral("%1随手可用，省心又方便").arg(scenario));
    add(!brand.isEmpty(), QStringLiteral("%1品牌出品，品质有保障").arg(brand));
    add(!story.isEmpty(), story);
    add(!category.isEmpty(), QStringLiteral("%1好物，细节用心打磨").arg(category));
    add(!name.isEmpty(), QStringLiteral("%1做工精细，耐用省心").arg(name));
    add(true, QStringLiteral("高性价比，日常入手无负担"));
    add(true, QStringLiteral("颜值在线，自用送礼都合适"));
    add(true, QStringLiteral("售后无忧，放心下单"));
    // The general lines are in the list whatever the draft holds, so the upper bound is at least 3
    // and qBound gets a valid range. A count of 0 gives 1 line, and a count of 50 gives all there
    // are.
    return points.mid(0, qBound(1, count, int(points.size())));
}

} // namespace vornalux::service
