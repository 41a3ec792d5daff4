#pragma once

#include "core/storage/KeyStore.h"

#include <QCoroTask>
#include <QMap>

// The keychain as a plain map, for tests that need stored sessions without a desktop keyring.
class MemoryKeyStore : public KeyStore {
public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override {
        if (!m_values.contains(key))
            co_return std::nullopt;
        co_return m_values.value(key);
    }
    QCoro::Task<void> write(const QString& key, const QString& value) override {
        m_values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(const QString& key) override {
        m_values.remove(key);
        co_return;
    }

private:
    QMap<QString, QString> m_values;
};
