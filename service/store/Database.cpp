/*
 * Wraps SQLite in pooled connections whose compiled statements are reused. A caller takes a lease
 * from the database, prepares SQL on its connection, binds values and steps through rows; the
 * destructors then free the statement for reuse and hand the connection back. A statement must
 * therefore end before its lease, and a lease before its database. SQLite failures while opening,
 * preparing, binding or stepping surface as exceptions, with a full disk kept apart from other
 * errors.
 */
#include "store/Database.h"

#include "domain/DomainError.h"
#include "store/Migrations.h"

#include <sqlite3.h>

namespace vornalux::service {

Statement::Statement(Connection& connection, sqlite3_stmt* stmt, bool* inUse)
    : m_connection(&connection)
    , m_stmt(stmt)
    , m_inUse(inUse) {
    if (m_inUse)
        *m_inUse = true;
}

Statement::Statement(Statement&& other) noexcept
    : m_connection(other.m_connection)
    , m_stmt(other.m_stmt)
    , m_inUse(other.m_inUse) {
    // Emptying the source makes its destructor return early, so the handle is reset or finalized
    // once, by the new owner.
    other.m_stmt = nullptr;
    other.m_inUse = nullptr;
}

Statement::~Statement() {
    if (!m_stmt)
        return;
    if (!m_inUse) {
        sqlite3_finalize(m_stmt); // a one-off handle, made while the cached one was busy
        return;
    }
    // Reset ends the execution, which could otherwise hold a read open. It keeps the bound values,
    // so they are cleared separately before the next user gets the handle.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    *m_inUse = false;
}

Statement& Statement::bind(int index, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is gone when this returns.
    // Parameter indexes start at 1, while result columns start at 0.
    if (sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        m_connection->raise("bind");
    return *this;
}

Statement& Statement::bind(int index, const char* value) {
    return bind(index, QString::fromUtf8(value));
}

Statement& Statement::bind(int index, qint64 value) {
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        m_connection->raise("bind");
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (sqlite3_bind_double(m_stmt, index, value) != SQLITE_OK)
        m_connection->raise("bind");
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        m_connection->raise("bind");
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_connection->raise("step");
}

void Statement::exec() {
    while (step()) {
    }
}

// SQLite counts this per connection, for the latest completed INSERT, UPDATE or DELETE, so read it
// before another statement writes.
int Statement::changes() const {
    return sqlite3_changes(m_connection->handle());
}

QString Statement::text(int column) const {
    // Fetch the text before its byte count: this call may convert the value to UTF-8, and the
    // count must describe the converted form. SQL NULL gives a null QString.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!data)
        return {};
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

qint64 Statement::integer(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(m_stmt, column);
}

// Ask before reading the column as another type; SQLite leaves the type undefined after a
// conversion.
bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

bool Connection::inTransaction() const {
    return !sqlite3_get_autocommit(m_db);
}

void Connection::transactionEnded() {
    // Moved out first, so a callback that registers another one does not alter the list being
    // walked.
    auto done = std::move(m_afterTransaction);
    m_afterTransaction.clear();
    for (auto& callback : done)
        callback();
}

Connection::Connection(const QString& path) {
    // Before SQLite starts: its memory statistics take one global mutex on every allocation, which every
    // request thread would queue on; the service never reads them.
    static std::once_flag configured;
    std::call_once(configured, [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_initialize();
    });
    const QByteArray file = path.toUtf8();
    // NOMUTEX drops SQLite's own locking, so a connection may serve only one thread at a time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        // A failed open can still leave a handle, which owns the message; copy the text before
        // closing.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DatabaseError("cannot open database: " + message);
    }
    sqlite3_busy_timeout(m_db, 10000);
    execScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

Connection::~Connection() {
    // Statements go first, because sqlite3_close refuses to close while any remain.
    for (auto& [sql, cached] : m_cache)
        sqlite3_finalize(cached.stmt);
    sqlite3_close(m_db);
}

Statement Connection::prepare(const std::string& sql) {
    auto compile = [&](unsigned flags) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(m_db, sql.c_str(), int(sql.size()), flags, &stmt, nullptr) != SQLITE_OK)
            raise("prepare");
        return stmt;
    };
    auto it = m_cache.find(sql);
    if (it == m_cache.end())
        it = m_cache.emplace(sql, Cached{compile(SQLITE_PREPARE_PERSISTENT), false}).first;
    // The same SQL can be prepared again while its first statement is still being stepped; the
    // second gets its own handle, finalized after use.
    if (it->second.inUse)
        return Statement(*this, compile(0), nullptr);
    return Statement(*this, it->second.stmt, &it->second.inUse);
}

void Connection::execScript(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        if ((sqlite3_errcode(m_db) & 0xff) == SQLITE_FULL)
            throw errors::storageFull();
        throw DatabaseError("sqlite: " + message);
    }
}

// Throws on both paths; step() relies on this, having no return after the call.
void Connection::raise(const std::string& what) const {
    // A full disk is an answer the caller can act on (507, nothing kept), not an internal error; the
    // transaction it interrupted rolls back as for any other failure.
    if ((sqlite3_errcode(m_db) & 0xff) == SQLITE_FULL)
        throw errors::storageFull();
    throw DatabaseError("sqlite " + what + ": " + sqlite3_errmsg(m_db));
}

Database::Lease::Lease(Database& owner, std::unique_ptr<Connection> connection)
    : m_owner(&owner)
    , m_connection(std::move(connection)) {}

Database::Lease::~Lease() {
    if (!m_connection)
        return;
    // A connection left inside a transaction by an escaping error must not poison the next borrower.
    if (!sqlite3_get_autocommit(m_connection->handle())) {
        try {
            m_connection->execScript("ROLLBACK");
        } catch (...) {
            // The rollback failed, so the connection is closed rather than pooled, but waiting
            // callbacks still run; CoherentCache needs them to lower its writer count.
            m_connection->transactionEnded();
            return; // drop it
        }
    }
    m_connection->transactionEnded();
    std::lock_guard lock(m_owner->m_mutex);
    m_owner->m_idle.push_back(std::move(m_connection));
}

Database::Database(const QString& path)
    : m_path(path) {
    auto lease = acquire();
    migrate(*lease);
}

Database::~Database() = default;

Database::Lease Database::acquire() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            auto connection = std::move(m_idle.back());
            m_idle.pop_back();
            return Lease(*this, std::move(connection));
        }
    }
    // Opened outside the lock, so a slow open does not hold up other borrowers. Three leases held
    // at once mean three connections, which then stay idle for reuse.
    return Lease(*this, std::make_unique<Connection>(m_path));
}

} // namespace vornalux::service
