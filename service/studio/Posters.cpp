#include "studio/Posters.h"

#include "ServiceContext.h"
#include "domain/Clock.h"
#include "domain/Credits.h"
#include "domain/Json.h"
#include "domain/Secrets.h"
#include "files/FileStore.h"
#include "render/BackgroundRemoval.h"
#include "render/Catalogue.h"
#include "render/PaintKit.h"
#include "render/PosterRenderer.h"
#include "store/Database.h"
#include "studio/Copywriting.h"
#include "studio/StudioAssets.h"
#include "studio/StudioJobs.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace vornalux::service {

namespace {

// Reads columns by position, so the indexes here must follow the order of kDraftColumns: 0 is the
// id, 5 the canvas text, 8 and 9 the two timestamps. Width and height start at 1080 by 1440 and
// are replaced when the draft's template is known, so a draft without a template still reports a
// size.
QJsonObject draftJson(const Statement& row) {
    QJsonObject object{
        {u"id"_s, row.text(0)},
        {u"product_id"_s, row.text(1)},
        {u"template_id"_s, row.text(2)},
        {u"name"_s, row.text(4)},
        {u"canvas_schema"_s, parseObject(row.text(5))},
        {u"width"_s, 1080},
        {u"height"_s, 1440},
        {u"created_at"_s, isoUtc(row.integer(8))},
        {u"updated_at"_s, isoUtc(row.integer(9))},
    };
    if (const auto* poster = render::findPosterTemplate(row.text(2))) {
        object.insert(u"width"_s, poster->width);
        object.insert(u"height"_s, poster->height);
    }
    // These three columns are nullable, and a null leaves the key out of the answer instead of
    // sending an empty value. A draft that has never been rendered therefore has neither a preview
    // nor an export id.
    if (!row.isNull(3))
        object.insert(u"source_content_id"_s, row.text(3));
    if (!row.isNull(6))
        object.insert(u"preview_asset_id"_s, row.text(6));
    if (!row.isNull(7))
        object.insert(u"export_asset_id"_s, row.text(7));
    return object;
}

// Shared by the draft queries in this unit. Adding or moving a column here means renumbering the
// indexes in draftJson.
constexpr auto kDraftColumns =
    "id, product_id, template_id, source_content_id, name, canvas_schema, preview_asset_id, "
    "export_asset_id, created_at, updated_at";

} // namespace

// Drafts with the same update time fall back to seq, so the later inserted one comes first and the
// order stays stable.
QJsonArray Posters::posterDrafts(const QString& account, const QString& productId) {
    auto db = m_context.database().acquire();
    auto row =
        db->prepare(std::string("SELECT ") + kDraftColumns +
                    " FROM studio_poster_drafts WHERE account_id = ? AND product_id = ? ORDER BY updated_at "
                    "DESC, seq DESC");
    row.bindAll(account, productId);
    QJsonArray out;
    while (row.step())
        out.append(draftJson(row));
    return out;
}

// Inserts the draft and answers with the stored row, so the caller sees the same shape as in the
// list. The product must belong to the account, while an empty template id is accepted and means a
// draft without a template.
QJsonObject Posters::createPosterDraft(const QString& account, const QJsonObject& body) {
    const Product product = requireProduct(m_context, account, json::text(body, u"product_id"_s));
    const QString templateId = json::text(body, u"template_id"_s);
    if (!templateId.isEmpty() && !render::findPosterTemplate(templateId))
        throw errors::notFound(u"海报模板不存在"_s, u"POSTER_TEMPLATE_NOT_FOUND"_s);
    const QJsonObject canvas = json::optionalObject(body, u"canvas_schema"_s).value_or(QJsonObject());
    const auto sourceContent = json::optionalText(body, u"source_content_id"_s);
    const QString id = secrets::newId("pst_");
    const qint64 now = m_context.clock().nowMs();
    auto db = m_context.database().acquire();
    auto insert = db->prepare(
        "INSERT INTO studio_poster_drafts (id, account_id, product_id, template_id, "
        "source_content_id, name, canvas_schema, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, "
        "?, ?, ?)");
    // Fills parameters 1 to 4 only. The rest are bound by number because parameter 5 may be null
    // and parameter 6 has a fallback.
    insert.bindAll(id, account, product.id, templateId);
    if (sourceContent)
        insert.bind(5, *sourceContent);
    else
        insert.bindNull(5);
    // Without a name the product's own is used with a suffix, so a product called Mug gives "Mug
    // 海报". A name over 100 characters makes draftName throw here, before the insert has run.
    const auto name = json::optionalText(body, u"name"_s);
    insert.bind(6, name ? draftName(name) : product.name + u" 海报"_s)
        .bind(7, toText(canvas))
        .bind(8, now)
        .bind(9, now);
    insert.exec();
    auto row =
        db->prepare(std::string("SELECT ") + kDraftColumns + " FROM studio_poster_drafts WHERE id = ?");
    row.bindAll(id);
    row.step();
    return draftJson(row);
}

// Template and canvas are replaced as a whole on each update: the given canvas is not merged with
// the stored one, and a request without a canvas stores an empty object. Name and source content
// behave differently, since COALESCE keeps the stored value when null is bound. Callers should
// therefore send the complete canvas each time.
QJsonObject Posters::updatePosterDraft(const QString& account, const QString& draftId,
                                       const QJsonObject& body) {
    const QString templateId = json::text(body, u"template_id"_s);
    if (!templateId.isEmpty() && !render::findPosterTemplate(templateId))
        throw errors::notFound(u"海报模板不存在"_s, u"POSTER_TEMPLATE_NOT_FOUND"_s);
    const QJsonObject canvas = json::optionalObject(body, u"canvas_schema"_s).value_or(QJsonObject());
    const auto sourceContent = json::optionalText(body, u"source_content_id"_s);
    auto db = m_context.database().acquire();
    auto update =
        db->prepare("UPDATE studio_poster_drafts SET template_id = ?, name = COALESCE(?, name), "
                    "canvas_schema = ?, source_content_id = COALESCE(?, source_content_id), updated_at = ? "
                    "WHERE account_id = ? AND id = ?");
    update.bind(1, templateId);
    if (const auto name = json::optionalText(body, u"name"_s))
        update.bind(2, draftName(name));
    else
        update.bindNull(2);
    update.bind(3, toText(canvas));
    if (sourceContent)
        update.bind(4, *sourceContent);
    else
        update.bindNull(4);
    update.bind(5, m_context.clock().nowMs()).bind(6, account).bind(7, draftId);
    update.exec();
    // The account is part of the WHERE clause, so a draft of another account changes no row and is
    // reported just like one that does not exist. This check also lets the read below select by id
    // alone.
    if (update.changes() == 0)
        throw errors::notFound(u"海报草稿不存在"_s, u"POSTER_DRAFT_NOT_FOUND"_s);
    auto row =
        db->prepare(std::string("SELECT ") + kDraftColumns + " FROM studio_poster_drafts WHERE id = ?");
    row.bindAll(draftId);
    row.step();
    return draftJson(row);
}

// Writes the copy in the first callback and saves it in the second, where the content and its
// finished job entry share one connection. The job is recorded only once the text exists, so
// unlike a poster image it never shows as in progress.
QJsonObject Posters::posterCopy(const QString& account, const QJsonObject& body) {
    const Product product = requireProduct(m_context, account, json::text(body, u"product_id"_s));
    const QString type = json::text(body, u"poster_type"_s, u"new_product"_s);
    const QString direction = json::text(body, u"visual_direction"_s, u"random"_s);
    // The key becomes poster_copy/<product id>/<client key>, so the same client key on another
    // product names a different run. An empty client key stays empty.
    const QString key = scopedKey("poster_copy", product.id, json::text(body, u"idempotency_key"_s));
    const ChargeOutcome outcome = m_context.credits().runPaid(
        Charge{account, prices::kTextSet, key, u"poster_copy_generate"_s, u"product"_s, product.id, 1},
        [&] { return QJsonValue(render::writePosterCopy(factsOf(product), type, direction)); },
        [&](Connection& db, const QJsonValue& written) {
            // Works on a mutable copy because the written value arrives const. What is returned is
            // this object as it stands after storeContentWithin has had it.
            QJsonObject content = written.toObject();
            m_copy.storeContentWithin(db, account, product.id, content);
            m_jobs.recordFinishedJobWithin(db, account, product.id, product.name, u"POSTER_COPY"_s,
                                           u"生成海报文案"_s, u"已完成"_s, key);
            return QJsonValue(content);
        });
    return outcome.result.toObject();
}

QJsonObject Posters::generatePoster(const QString& account, const QString& draftId, const QJsonObject& body) {
    QJsonObject draft;
    {
        auto db = m_context.database().acquire();
        auto row = db->prepare(std::string("SELECT ") + kDraftColumns +
                               " FROM studio_poster_drafts WHERE account_id = ? AND id = ?");
        row.bindAll(account, draftId);
        if (!row.step())
            throw errors::notFound(u"海报草稿不存在"_s, u"POSTER_DRAFT_NOT_FOUND"_s);
        draft = draftJson(row);
    }
    const QString key = scopedKey("poster_image", draftId, json::text(body, u"idempotency_key"_s));
    if (auto previous = m_context.credits().previousResult(account, key)) {
        QJsonObject answer = previous->toObject();
        answer.insert(u"deduplicated"_s, true);
        return answer;
    }
    const Product product = requireProduct(m_context, account, draft.value(u"product_id"_s).toString());
    m_context.credits().requireBalance(account, prices::kImage);
    const QJsonObject canvas = draft.value(u"canvas_schema"_s).toObject();
    QString sourceId = json::text(body, u"source_asset_id"_s);
    if (sourceId.isEmpty())
        sourceId = canvas.value(u"asset_id"_s).toString();
    QImage reference;
    if (!sourceId.isEmpty()) {
        const auto asset = m_assets.findAsset(account, sourceId);
        if (!asset)
            throw assetNotFound();
        reference = loadAssetImage(m_context.files(), asset->url);
        if (!reference.isNull() && !render::paint::hasTransparentBorder(reference))
            reference = render::removeBackground(reference);
    }
    const auto* poster = render::findPosterTemplate(draft.value(u"template_id"_s).toString());
    QJsonObject layout = poster ? poster->layout : QJsonObject();
    // The draft carries the template's layout entries too; the template is the authority on them.
    for (auto it = canvas.begin(); it != canvas.end(); ++it) {
        if (!layout.contains(it.key()) && it.key() == u"poster_type"_s)
            layout.insert(it.key(), it.value());
    }

    QString jobId;
    std::optional<StoredFile> file;
    QJsonObject meta;
    // A design is a job like the others: the job list can cancel it until its poster is published.
    const auto running = std::make_shared<StudioRun>();
    struct Untrack {
        StudioJobs& jobs;
        const QString& id;
        ~Untrack() {
            if (!id.isEmpty())
                jobs.untrack(id);
        }
    } untrack{m_jobs, jobId};
    const auto cancelled = [] {
        return DomainError(DomainError::Kind::Conflict, u"JOB_CANCELLED"_s,
                           u"任务已取消，未扣除服务额度。"_s);
    };
    try {
        const ChargeOutcome outcome = m_context.credits().runPaid(
            Charge{account, prices::kImage, key, u"poster_image_generate"_s, u"poster_draft"_s, draftId, 1},
            [&] {
                // The job shows in the list while the poster is designed; the poster itself appears only
                // with its charge.
                jobId = m_jobs.createJob(account, product.id, product.name, u"POSTER_DESIGN"_s,
                                         u"PROCESSING"_s, 1, u"设计海报"_s, key);
                m_jobs.track(jobId, running);
                if (!m_jobs.updateJob(jobId, u"PROCESSING"_s, 30, u"正在设计海报"_s) ||
                    !m_jobs.pace(*running))
                    throw cancelled();
                const QImage image = render::renderPoster(layout, canvas, reference);
                file = m_context.files().store(encodePng(image, true), u"png"_s);
                meta = QJsonObject{
                    {u"width"_s, image.width()}, {u"height"_s, image.height()}, {u"draft_id"_s, draftId}};
                return QJsonValue();
            },
            [&](Connection& db, const QJsonValue&) {
                // The poster is published only if the job was not cancelled first; the cancel's own
                // transaction checks the other way round.
                if (!m_jobs.updateJobWithin(db, jobId, u"SUCCESS"_s, 100, u"海报已生成"_s, 1, 0, true))
                    throw cancelled();
                const QString title = canvas.value(u"title"_s).toString().trimmed();
                const StudioAsset asset = m_assets.insertAssetWithin(
                    db, account, product.id, u"poster"_s, file->relativeUrl,
                    safeFilePart(title.isEmpty() ? product.name : title) + u"-海报.png"_s, meta, jobId);
                db.prepare("UPDATE studio_poster_drafts SET preview_asset_id = ?, export_asset_id = ?, "
                           "updated_at = ? WHERE account_id = ? AND id = ?")
                    .bindAll(asset.id, asset.id, m_context.clock().nowMs(), account, draftId)
                    .exec();
                auto row = db.prepare(std::string("SELECT ") + kDraftColumns +
                                      " FROM studio_poster_drafts WHERE id = ?");
                row.bindAll(draftId);
                row.step();
                const QJsonObject updated = draftJson(row);
                return QJsonValue(QJsonObject{{u"poster"_s, updated},
                                              {u"asset"_s, m_assets.assetJson(asset)},
                                              {u"quota_consumed"_s, prices::kImage},
                                              {u"deduplicated"_s, false}});
            });
        QJsonObject answer = outcome.result.toObject();
        if (outcome.deduplicated) {
            answer.insert(u"deduplicated"_s, true);
            // Joined a run of the same key: if this call rendered anything, it is not the one delivered.
            if (file)
                QFile::remove(file->path);
            if (!jobId.isEmpty())
                m_jobs.updateJob(jobId, u"FAILED"_s, 100, u"重复的请求，已返回首次结果"_s, 0, 0, true);
        }
        return answer;
    } catch (...) {
        if (file)
            QFile::remove(file->path);
        if (!jobId.isEmpty()) {
            try {
                m_jobs.updateJob(jobId, u"FAILED"_s, 100, u"海报生成失败"_s, 0, 1, true);
            } catch (...) {
            }
        }
        throw;
    }
}

} // namespace vornalux::service
