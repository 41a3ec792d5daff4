#pragma once

#include "store/Database.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace vornalux::service {

// Values read from the database kept in memory for the hot paths (a request's token, an account's
// balance), never staler than the database: every write that changes one announces itself inside its
// transaction, which drops the value and keeps reads from caching until the transaction has ended; a read
// that raced a write is answered but not kept.
template <typename Key, typename Value>
class CoherentCache {
public:
    explicit CoherentCache(std::size_t maxEntries = 100'000)
        : m_maxEntries(maxEntries) {}

    std::optional<Value> find(const Key& key) const {
        std::lock_guard lock(m_mutex);
        const auto it = m_values.find(key);
        if (it == m_values.end())
            return std::nullopt;
        return it->second;
    }

    // Taken before reading the database for a value that was not here.
    std::uint64_t ticket() const {
        std::lock_guard lock(m_mutex);
        return m_epoch;
    }

    // Keeps a value read after `ticket`, unless a write began or ended meanwhile.
    void offer(const Key& key, Value value, std::uint64_t ticket) {
        std::lock_guard lock(m_mutex);
        if (m_writers != 0 || m_epoch != ticket)
            return;
        if (m_values.size() >= m_maxEntries)
            m_values.clear();
        m_values.insert_or_assign(key, std::move(value));
    }

    // Inside the write's open transaction, before the write: drops the key's value (every value without
    // a key) until the transaction has committed or rolled back.
    void writing(Connection& db, const std::optional<Key>& key) {
        if (!db.inTransaction())
            throw std::logic_error("a cached value changed outside a transaction");
        drop(key, +1);
        db.afterTransaction([this, key] { drop(key, -1); });
    }

private:
    void drop(const std::optional<Key>& key, int writers) {
        std::lock_guard lock(m_mutex);
        m_writers += writers;
        ++m_epoch;
        if (key)
            m_values.erase(*key);
        else
            m_values.clear();
    }

    const std::size_t m_maxEntries;
    mutable std::mutex m_mutex;
    std::unordered_map<Key, Value> m_values;
    std::uint64_t m_epoch = 0;
    int m_writers = 0;
};

} // namespace vornalux::service
