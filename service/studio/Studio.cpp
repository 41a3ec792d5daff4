/*
 * Builds the studio out of its parts, prepares its database tables and lists the template
 * catalogue. Construction wires the parts by reference, runs the schema steps and then recovers
 * work that an earlier run left unfinished, in that order. Destruction interrupts running work
 * before the members go away. The template methods only read the render catalogue and touch
 * neither the database nor an account.
 */
#include "studio/Studio.h"

#include "ServiceContext.h"
#include "render/Catalogue.h"
#include "store/Database.h"
#include "store/Migrations.h"

#include <algorithm>
#include <thread>

using namespace Qt::StringLiterals;

namespace vornalux::service {

namespace {

// The schema steps for the track named "studio", built once on first use. Rows carry an ascending
// seq for ordering beside the text id that callers see; studio_workspaces instead has account and
// product as its key, which allows one workspace per pair. No foreign keys are declared, so code
// that deletes a row must also clear the ids pointing to it, as StudioAssets::removeAsset does for
// workspaces.
const std::vector<std::string>& studioSteps() {
    static const std::vector<std::string> steps = {
        R"SQL(
CREATE TABLE studio_assets (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    account_id TEXT NOT NULL,
    product_id TEXT NOT NULL DEFAULT '',
    asset_type TEXT NOT NULL,
    file_name TEXT NOT NULL,
    url TEXT NOT NULL,
    meta TEXT NOT NULL DEFAULT '{}',
    job_id TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL
);
CREATE INDEX studio_assets_product ON studio_assets(account_id, product_id, asset_type);
CREATE INDEX studio_assets_job ON studio_assets(job_id);
CREATE TABLE studio_workspaces (
    account_id TEXT NOT NULL,
    product_id TEXT NOT NULL,
    id TEXT NOT NULL UNIQUE,
    platform TEXT NOT NULL DEFAULT 'taobao',
    aspect_ratio TEXT NOT NULL DEFAULT '3:4',
    generation_mode TEXT NOT NULL DEFAULT 'BACKGROUND_FIRST',
    scene_template_id TEXT,
    output_count INTEGER NOT NULL DEFAULT 4,
    original_asset_id TEXT,
    cutout_asset_id TEXT,
    latest_job_id TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (account_id, product_id)
);
CREATE TABLE studio_jobs (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    account_id TEXT NOT NULL,
    product_id TEXT NOT NULL DEFAULT '',
    product_name TEXT NOT NULL DEFAULT '',
    kind TEXT NOT NULL,
    status TEXT NOT NULL,
    progress INTEGER NOT NULL DEFAULT 0,
    current_stage TEXT NOT NULL DEFAULT '',
    output_count INTEGER NOT NULL DEFAULT 0,
    success_count INTEGER NOT NULL DEFAULT 0,
    failed_count INTEGER NOT NULL DEFAULT 0,
    summary TEXT NOT NULL DEFAULT '',
    idempotency_key TEXT NOT NULL DEFAULT '',
    started_at INTEGER,
    finished_at INTEGER,
    created_at INTEGER NOT NULL
);
CREATE INDEX studio_jobs_account ON studio_jobs(account_id, seq);
CREATE TABLE studio_contents (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    account_id TEXT NOT NULL,
    product_id TEXT NOT NULL,
    data TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX studio_contents_product ON studio_contents(account_id, product_id);
CREATE TABLE studio_poster_drafts (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    account_id TEXT NOT NULL,
    product_id TEXT NOT NULL,
    template_id TEXT NOT NULL DEFAULT '',
    source_content_id TEXT,
    name TEXT NOT NULL DEFAULT '',
    canvas_schema TEXT NOT NULL DEFAULT '{}',
    preview_asset_id TEXT,
    export_asset_id TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE studio_batch_runs (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    account_id TEXT NOT NULL,
    job_id TEXT NOT NULL,
    operation TEXT NOT NULL,
    status TEXT NOT NULL,
    progress INTEGER NOT NULL DEFAULT 0,
    total_count INTEGER NOT NULL DEFAULT 0,
    success_count INTEGER NOT NULL DEFAULT 0,
    failed_count INTEGER NOT NULL DEFAULT 0,
    current_stage TEXT NOT NULL DEFAULT '',
    request TEXT NOT NULL DEFAULT '{}',
    items TEXT NOT NULL DEFAULT '[]',
    idempotency_key TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX studio_batch_account ON studio_batch_runs(account_id, seq);
)SQL",
    };
    return steps;
}

} // namespace

// Members are built in the order the class declares them, so m_pool comes last. The generation and
// batch parts receive a reference to it before it exists and may only keep that reference while
// they are being constructed. The pool has at least four threads: hardware_concurrency may return
// 0 when the count is unknown, which gives 4, as does a count of 2, while 8 gives 8.
Studio::Studio(ServiceContext& context)
    : m_context(context)
    , m_assets(context)
    , m_jobs(context, m_assets)
    , m_workspaces(context, m_assets, m_jobs)
    , m_copy(context, m_jobs)
    , m_generation(context, m_assets, m_jobs, m_workspaces, m_pool)
    , m_posters(context, m_assets, m_jobs, m_copy)
    , m_batches(context, m_assets, m_jobs, m_workspaces, m_generation, m_copy, m_pool)
    , m_pool(std::max(4, int(std::thread::hardware_concurrency()))) {
    auto db = m_context.database().acquire();
    // Must come before the recovery below, which relies on the studio tables being there.
    migrateTrack(*db, "studio", studioSteps());
    m_jobs.recoverInterruptedWork();
}

// This body runs before any member is destroyed, so work is told to stop while everything it uses
// still exists. The pool is the first member destroyed after it, and the wait for its threads is
// shorter once their work has been interrupted.
Studio::~Studio() {
    interruptAll();
}

// With featuredOnly unset the condition holds for each scene, so the whole catalogue is returned
// in its own order.
QJsonArray Studio::sceneTemplates(bool featuredOnly) const {
    QJsonArray out;
    for (const auto& scene : render::sceneTemplates()) {
        if (!featuredOnly || scene.featured)
            out.append(render::sceneTemplateJson(scene));
    }
    return out;
}

QJsonArray Studio::posterTemplates() const {
    QJsonArray out;
    for (const auto& poster : render::posterTemplates())
        out.append(render::posterTemplateJson(poster));
    return out;
}

// Takes scenes from the front of the catalogue without ranking them, and tags each with the type
// "scene".
QJsonArray Studio::recommendedTemplates(int limit) const {
    QJsonArray out;
    for (const auto& scene : render::sceneTemplates()) {
        // Tested before appending, so a limit of 0 or less gives an empty list, and a limit above
        // the catalogue size gives the whole catalogue.
        if (out.size() >= limit)
            break;
        out.append(QJsonObject{{u"id"_s, scene.id},
                               {u"name"_s, scene.name},
                               {u"platform"_s, scene.platform},
                               {u"type"_s, u"scene"_s}});
    }
    return out;
}

} // namespace vornalux::service
