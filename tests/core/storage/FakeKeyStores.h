/*
 * Keychain doubles that need no desktop keyring. One keeps its entries in a hash that tests fill
 * and inspect directly; the other counts each call and then throws.
 */
#pragma once

#include "core/storage/KeyStore.h"

#include <QCoroTask>
#include <QHash>

// A keychain that works, held in memory.
class MemoryKeyStore final : public KeyStore {
public:
    QHash<QString, QString> entries;

    QCoro::Task<std::optional<QString>> read(const QString& key) override {
        // An entry holding an empty string still counts as present; value() alone could not tell
        // it from a missing key.
        if (!entries.contains(key))
            co_return std::nullopt;
        co_return entries.value(key);
    }
    QCoro::Task<void> write(const QString& key, const QString& value) override {
        entries.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(const QString& key) override {
        entries.remove(key);
        co_return;
    }
};

// A keychain that refuses every call, like a locked or missing Secret Service.
class RefusingKeyStore final : public KeyStore {
public:
    int calls = 0;

    QCoro::Task<std::optional<QString>> read(const QString&) override {
        ++calls;
        throw KeyStoreError("refused");
        // Never reached, but it makes the function a coroutine, so the exception travels in the
        // task and surfaces when that is awaited.
        co_return std::nullopt;
    }
    QCoro::Task<void> write(const QString&, const QString&) override {
        ++calls;
        throw KeyStoreError("refused");
        co_return;
    }
    QCoro::Task<void> remove(const QString&) override {
        ++calls;
        throw KeyStoreError("refused");
        co_return;
    }
};
