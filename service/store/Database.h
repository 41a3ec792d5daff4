#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vornalux::service {

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Connection;

// A prepared statement borrowed from its connection's cache; reset when it goes out of scope.
// Values only ever reach SQL through bind(): no text is pasted into a statement.
// Preparing the same SQL again while an earlier statement of it is still open gives a fresh handle.
class Statement {
public:
    Statement(Connection& connection, sqlite3_stmt* stmt, bool* inUse);
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, const QString& value);
    Statement& bind(int index, const char* value);
    Statement& bind(int index, qint64 value);
    Statement& bind(int index, int value) { return bind(index, qint64(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, bool value) { return bind(index, qint64(value ? 1 : 0)); }
    Statement& bindNull(int index);

    // Binds each argument to the next parameter, from 1.
    template <typename... Args>
    Statement& bindAll(const Args&... args) {
        int index = 1;
        (bind(index++, args), ...);
        return *this;
    }

    bool step(); // true while a row is available
    void exec(); // runs to completion
    int changes() const;

    QString text(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    bool isNull(int column) const;

private:
    Connection* m_connection;
    sqlite3_stmt* m_stmt;
    bool* m_inUse; // the cache's flag; null for a one-off statement, finalized when done
};

class Connection {
public:
    explicit Connection(const QString& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Statement prepare(const std::string& sql);
    void execScript(const std::string& sql);
    sqlite3* handle() const { return m_db; }
    [[noreturn]] void raise(const std::string& what) const;

    // Runs `work` inside BEGIN IMMEDIATE … COMMIT; rolls back when it throws.
    template <typename Fn>
    auto transaction(Fn&& work) -> decltype(work()) {
        execScript("BEGIN IMMEDIATE");
        struct Ended {
            Connection& connection;
            ~Ended() { connection.transactionEnded(); }
        } ended{*this};
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                execScript("COMMIT");
            } else {
                auto result = work();
                execScript("COMMIT");
                return result;
            }
        } catch (...) {
            try {
                execScript("ROLLBACK");
            } catch (...) {
            }
            throw;
        }
    }
    bool inTransaction() const;
    // Runs `done` once the open transaction has committed or rolled back.
    void afterTransaction(std::function<void()> done) { m_afterTransaction.push_back(std::move(done)); }
    void transactionEnded();

private:
    sqlite3* m_db = nullptr;
    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
    };
    std::unordered_map<std::string, Cached> m_cache;
    std::vector<std::function<void()>> m_afterTransaction;
};

// A small pool of connections to one database file in WAL mode: each request thread borrows one for the
// length of its work, so readers never wait for each other and writers queue on SQLite's busy timeout.
class Database {
public:
    explicit Database(const QString& path);
    ~Database();

    class Lease {
    public:
        Lease(Database& owner, std::unique_ptr<Connection> connection);
        Lease(Lease&&) noexcept = default;
        ~Lease();
        Connection* operator->() const { return m_connection.get(); }
        Connection& operator*() const { return *m_connection; }

    private:
        Database* m_owner;
        std::unique_ptr<Connection> m_connection;
    };

    Lease acquire();
    const QString& path() const { return m_path; }

private:
    QString m_path;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Connection>> m_idle;
};

} // namespace vornalux::service
