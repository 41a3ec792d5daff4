#pragma once

#include "core/storage/KeyStore.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QHash>
#include <QObject>

// A keychain whose calls wait until the test lets them answer, like a keyring prompt the user is still
// typing into. While `refusing`, the calls that answer fail. With `late` off, calls answer at once.
class LateKeyStore final : public QObject, public KeyStore {
    Q_OBJECT
public:
    QHash<QString, QString> entries;
    bool late = true;
    bool refusing = false;
    int waiting = 0; // calls that have not answered yet
    int reads = 0;

    // Lets every call that waits answer; later calls wait again.
    void answer() { Q_EMIT answered(); }
    // The keychain answers again after having left a call unanswered.
    void answeringAgain() { notifyAnswering(); }

    QCoro::Task<std::optional<QString>> read(const QString& key) override {
        ++reads;
        co_await turn();
        if (!entries.contains(key))
            co_return std::nullopt;
        co_return entries.value(key);
    }
    QCoro::Task<void> write(const QString& key, const QString& value) override {
        co_await turn();
        entries.insert(key, value);
    }
    QCoro::Task<void> remove(const QString& key) override {
        co_await turn();
        entries.remove(key);
    }

Q_SIGNALS:
    void answered();

private:
    QCoro::Task<void> turn() {
        if (late) {
            ++waiting;
            co_await qCoro(this, &LateKeyStore::answered);
            --waiting;
        }
        if (refusing)
            throw KeyStoreError("refused");
    }
};
