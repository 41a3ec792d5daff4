/*
 * Writes marketing copy for a product as a paid operation and lists the copy stored earlier. A
 * request resolves its product and key, then goes through the credits service, which is given one
 * callback to produce the text and another to store it. The storing callback writes the content
 * and a finished job on the connection it receives. Batch runs enter at the writing step directly,
 * with a product and key of their own.
 */
#include "studio/Copywriting.h"

#include "ServiceContext.h"
#include "domain/Clock.h"
#include "domain/Credits.h"
#include "domain/Json.h"
#include "domain/Secrets.h"
#include "files/FileStore.h"
#include "render/Catalogue.h"
#include "store/Database.h"
#include "studio/StudioJobs.h"

using namespace Qt::StringLiterals;

namespace vornalux::service {

// Changes the caller's content as well as storing it: the id, product id and creation time are
// added before it is serialised, so the saved JSON and the caller's object match. It uses the
// caller's connection, so the insert belongs to whatever transaction is open there.
QString Copywriting::storeContentWithin(Connection& db, const QString& account, const QString& productId,
                                        QJsonObject& content) {
    const QString id = secrets::newId("cnt_");
    const qint64 now = m_context.clock().nowMs();
    content.insert(u"id"_s, id);
    content.insert(u"product_id"_s, productId);
    content.insert(u"created_at"_s, isoUtc(now));
    db.prepare(
          "INSERT INTO studio_contents (id, account_id, product_id, data, created_at) VALUES (?, ?, ?, ?, ?)")
        .bindAll(id, account, productId, toText(content), now)
        .exec();
    return id;
}

QJsonObject Copywriting::generateCopy(const QString& account, const QJsonObject& body) {
    const Product product = requireProduct(m_context, account, json::text(body, u"product_id"_s));
    return writeCopy(account, product, body,
                     scopedKey("product_copy", product.id, json::text(body, u"idempotency_key"_s)));
}

// The key is used for both the charge and the job record, so it must already be scoped by the
// caller.
QJsonObject Copywriting::writeCopy(const QString& account, const Product& product, const QJsonObject& body,
                                   const QString& key) {
    render::CopyRequest request;
    request.product = factsOf(product);
    request.platform = json::text(body, u"platform"_s, product.platform);
    request.style = json::text(body, u"style"_s);
    request.keywords = json::text(body, u"keywords"_s);
    request.customDirection = json::text(body, u"custom_direction"_s);
    const ChargeOutcome outcome = m_context.credits().runPaid(
        Charge{account, prices::kCopyPlan, key, u"product_copy_generate"_s, u"product"_s, product.id, 1},
        [&] { return QJsonValue(render::writeCopyPlan(request)); },
        [&](Connection& db, const QJsonValue& written) {
            QJsonObject content = written.toObject();
            // This must come before the result is built, because it adds the id and timestamp that
            // the returned content carries.
            storeContentWithin(db, account, product.id, content);
            const QString jobId = m_jobs.recordFinishedJobWithin(
                db, account, product.id, product.name, u"PRODUCT_COPY"_s,
                u"生成商品文案（%1）"_s.arg(render::platformLabel(request.platform)), u"文案已生成"_s, key);
            return QJsonValue(QJsonObject{{u"id"_s, jobId},
                                          {u"product_id"_s, product.id},
                                          {u"status"_s, u"SUCCESS"_s},
                                          {u"current_stage"_s, u"文案已生成"_s},
                                          {u"platform"_s, request.platform},
                                          {u"public_engine_name"_s, kEngineName},
                                          {u"content"_s, content}});
        });
    return outcome.result.toObject();
}

// Newest first, for one product or for the whole account when productId is unset. The stored JSON
// already holds the id and creation time, so no other column is read.
QJsonArray Copywriting::contents(const QString& account, const std::optional<QString>& productId) {
    auto db = m_context.database().acquire();
    auto row = db->prepare(
        productId ? "SELECT data FROM studio_contents WHERE account_id = ? AND product_id = ? ORDER "
                    "BY seq DESC"
                  : "SELECT data FROM studio_contents WHERE account_id = ? ORDER BY seq DESC");
    row.bind(1, account);
    // The second parameter exists only in the product query, and SQLite rejects a bind to an index
    // the statement does not have.
    if (productId)
        row.bind(2, *productId);
    QJsonArray out;
    while (row.step())
        out.append(parseObject(row.text(0)));
    return out;
}

} // namespace vornalux::service
