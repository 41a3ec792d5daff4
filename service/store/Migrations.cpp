/*
 * Brings a SQLite database up to the schema the service expects by running whichever numbered SQL
 * steps it has not seen yet. Progress is kept per track in schema_migrations as a plain count of
 * applied steps, so a step's position in its list is its identity. The core entry point hands the
 * core list to the general track runner, which reads the stored count, runs the rest in order and
 * writes the new count, all inside one transaction. Either the whole upgrade lands or none of it
 * does.
 */
#include "store/Migrations.h"

#include "store/Database.h"

namespace vornalux::service {

namespace {

// The list is built once, on first use, and handed out by reference. The entry at index i takes a
// database from version i to i + 1, so new steps belong at the end: reordering or inserting would
// shift the numbers, and an edit to an existing step would not reach databases already past it. A
// column added to an existing table as NOT NULL needs a non-null default, as SQLite refuses it
// otherwise.
const std::vector<std::string>& coreSteps() {
    static const std::vector<std::string> steps = {
        // 1: accounts, sign-in, device sessions, credits, wallet, products
        R"SQL(
CREATE TABLE accounts (
    id TEXT PRIMARY KEY,
    phone TEXT NOT NULL UNIQUE,
    status TEXT NOT NULL DEFAULT 'active',
    created_at INTEGER NOT NULL
);
CREATE TABLE sms_codes (
    phone TEXT PRIMARY KEY,
    code_hash TEXT NOT NULL,
    sent_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE account_tokens (
    id TEXT PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id),
    device_id TEXT NOT NULL,
    access_hash TEXT NOT NULL UNIQUE,
    refresh_hash TEXT NOT NULL UNIQUE,
    access_expires_at INTEGER NOT NULL,
    refresh_expires_at INTEGER NOT NULL,
    revoked INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE INDEX account_tokens_account ON account_tokens(account_id);
CREATE TABLE device_sessions (
    id TEXT PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id),
    device_id TEXT NOT NULL,
    device_name TEXT NOT NULL DEFAULT '',
    os TEXT NOT NULL DEFAULT '',
    os_version TEXT NOT NULL DEFAULT '',
    app_version TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL DEFAULT 'ACTIVE',
    token_hash TEXT NOT NULL UNIQUE,
    expires_at INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    UNIQUE (account_id, device_id)
);
CREATE TABLE balances (
    account_id TEXT PRIMARY KEY REFERENCES accounts(id),
    total INTEGER NOT NULL,
    remaining INTEGER NOT NULL
);
CREATE TABLE usage_logs (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    account_id TEXT NOT NULL REFERENCES accounts(id),
    quota_type TEXT NOT NULL,
    amount INTEGER NOT NULL,
    action TEXT NOT NULL,
    resource_type TEXT NOT NULL DEFAULT '',
    resource_id TEXT NOT NULL DEFAULT '',
    units INTEGER NOT NULL DEFAULT 0,
    before_remaining INTEGER NOT NULL,
    after_remaining INTEGER NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX usage_logs_account ON usage_logs(account_id, seq);
CREATE TABLE charges (
    account_id TEXT NOT NULL REFERENCES accounts(id),
    idempotency_key TEXT NOT NULL,
    points INTEGER NOT NULL,
    result TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (account_id, idempotency_key)
);
CREATE TABLE redeem_codes (
    code TEXT PRIMARY KEY,
    points INTEGER NOT NULL
);
CREATE TABLE redemptions (
    account_id TEXT NOT NULL REFERENCES accounts(id),
    code TEXT NOT NULL,
    credited INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (account_id, code)
);
CREATE TABLE orders (
    order_no TEXT PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id),
    pack_id TEXT NOT NULL,
    amount REAL NOT NULL,
    credits INTEGER NOT NULL,
    status TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    paid_at INTEGER
);
CREATE INDEX orders_account ON orders(account_id, pack_id, status);
CREATE TABLE products (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    account_id TEXT NOT NULL REFERENCES accounts(id),
    name TEXT NOT NULL,
    category TEXT NOT NULL DEFAULT '',
    platform TEXT NOT NULL DEFAULT 'douyin',
    status TEXT NOT NULL DEFAULT 'ACTIVE',
    selling_points TEXT NOT NULL DEFAULT '',
    brand TEXT NOT NULL DEFAULT '',
    target_audience TEXT NOT NULL DEFAULT '',
    usage_scenario TEXT NOT NULL DEFAULT '',
    promotion TEXT NOT NULL DEFAULT '',
    price REAL,
    raw_data TEXT NOT NULL DEFAULT '{}',
    cover_asset_id TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX products_account ON products(account_id, updated_at);
)SQL",
        // 2: points set aside for work in progress; device sessions remember the sign-in that opened them
        R"SQL(
ALTER TABLE balances ADD COLUMN held INTEGER NOT NULL DEFAULT 0;
CREATE TABLE holds (
    id TEXT PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id),
    points INTEGER NOT NULL,
    resource_id TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL
);
ALTER TABLE device_sessions ADD COLUMN account_token_id TEXT NOT NULL DEFAULT '';
)SQL",
    };
    return steps;
}

} // namespace

// Takes the connection directly because the steps and the version row must share one transaction.
// The steps run through execScript inside that transaction, so a step must not contain its own
// BEGIN or COMMIT.
void migrateTrack(Connection& connection, const std::string& track, const std::vector<std::string>& steps) {
    // This has to come before the version lookup, which would fail to prepare on a fresh database
    // without the table. IF NOT EXISTS makes it harmless on later runs.
    connection.execScript("CREATE TABLE IF NOT EXISTS schema_migrations (track TEXT PRIMARY KEY, "
                          "version INTEGER NOT NULL)");
    // BEGIN IMMEDIATE takes the write lock before the version is read, so two processes starting
    // together cannot both see the old count and run the same step twice.
    connection.transaction([&] {
        // A track with no row yet counts as version 0, which makes the loop below start from its
        // first step.
        qint64 version = 0;
        {
            // The inner scope closes the SELECT before any step changes the schema.
            auto stmt = connection.prepare("SELECT version FROM schema_migrations WHERE track = ?");
            stmt.bindAll(QString::fromStdString(track));
            if (stmt.step())
                version = stmt.integer(0);
        }
        // A stored count above the list's length means steps this build does not know, so it stops
        // before touching any table.
        if (version > qint64(steps.size()))
            throw DatabaseError("the database was written by a newer version of the service (" + track + ")");
        // With two steps and a stored version of 1, only steps[1] runs; at version 0 both run, and
        // at version 2 the loop is skipped.
        for (auto i = std::size_t(version); i < steps.size(); ++i)
            connection.execScript(steps[i]);
        // Nothing is written when the track is already current. The upsert covers both a track's
        // first run, which inserts the row, and a later upgrade, which overwrites the count.
        if (version != qint64(steps.size())) {
            auto stmt = connection.prepare("INSERT INTO schema_migrations (track, version) VALUES (?, ?) "
                                           "ON CONFLICT(track) DO UPDATE SET version = excluded.version");
            stmt.bindAll(QString::fromStdString(track), qint64(steps.size()));
            stmt.exec();
        }
    });
}

void migrate(Connection& connection) {
    migrateTrack(connection, "core", coreSteps());
}

} // namespace vornalux::service
