#include "core/storage/SecureTokenStorage.h"

#include "core/logging/GuardedZone.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/KeyStore.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QJsonDocument>
#include <QObject>

#include <array>

namespace {

// One keychain entry and what it should hold that the keychain has not confirmed yet.
struct KeychainEntry {
    QString key;
    // A text to write, or nothing to delete; absent once the keychain has it.
    std::optional<std::optional<QString>> unsynced;
    // Counts the changes, so a write that ends after a newer change does not mark that one as stored.
    quint64 version = 0;
    bool writing = false;
};

template <class T>
struct SessionSlot {
    KeychainEntry entry;
    std::optional<QString> (AppPreferences::*readLegacy)() const = nullptr;
    void (AppPreferences::*clearLegacy)() = nullptr;
    // Once true, `value` is the record's current state and the keychain is not read again this run. Set by
    // every write and by a read the keychain answered; a read the keychain failed is tried again next time.
    bool known = false;
    std::optional<T> value;
};

// Tells whoever waits in flush() that a background write has ended.
class WriteSignals : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void settled();
};

template <class T>
std::optional<T> parseRecord(const std::optional<QString>& text) {
    if (!text || text->isEmpty())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return T::fromJson(document.object());
}

// QCoro 0.8 moves from a non-const lvalue given to co_return, so the copy kept in memory is handed out as
// a copy made here rather than named directly.
template <class T>
T copyOf(const T& value) {
    return value;
}

template <class T>
QString storedForm(const T& record) {
    return QString::fromUtf8(QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact));
}

} // namespace

struct SecureTokenStorage::Shared {
    std::shared_ptr<KeyStore> keyStore;
    std::shared_ptr<AppPreferences> preferences;
    SessionSlot<DeviceSession> device;
    SessionSlot<UnifiedAccountSession> account;
    KeychainEntry deviceIdEntry;
    bool deviceIdKnown = false;
    std::optional<QString> deviceId;
    WriteSignals writes;

    std::array<KeychainEntry*, 3> entries() { return {&device.entry, &account.entry, &deviceIdEntry}; }

    bool anyWriting() {
        for (KeychainEntry* entry : entries())
            if (entry->writing)
                return true;
        return false;
    }

    bool anyUnsynced() {
        for (KeychainEntry* entry : entries())
            if (entry->unsynced)
                return true;
        return false;
    }

    // Writes the latest state of one entry until the keychain has it or fails. One loop per entry, so two
    // saves in a row reach the keychain in order and the last one wins.
    static QCoro::Task<void> writeThrough(std::shared_ptr<Shared> self, KeychainEntry* entry) {
        entry->writing = true;
        while (entry->unsynced) {
            const std::optional<QString> target = *entry->unsynced;
            const quint64 version = entry->version;
            try {
                if (target)
                    co_await self->keyStore->write(entry->key, *target);
                else
                    co_await self->keyStore->remove(entry->key);
            } catch (...) {
                // Refused or unanswered: kept in memory and tried again on the next write and when the
                // keychain answers again. The error itself says nothing the user could act on.
                break;
            }
            if (entry->version == version)
                entry->unsynced.reset();
        }
        entry->writing = false;
        Q_EMIT self->writes.settled();
    }

    // Starts a background write for every entry the keychain has not taken yet.
    static void writePending(const std::shared_ptr<Shared>& self) {
        for (KeychainEntry* entry : self->entries()) {
            if (entry->unsynced && !entry->writing)
                GuardedZone::runDetached(writeThrough(self, entry));
        }
    }

    static void change(const std::shared_ptr<Shared>& self, KeychainEntry& entry,
                       std::optional<QString> target) {
        entry.unsynced = std::move(target);
        ++entry.version;
        writePending(self);
    }

    template <class T>
    static void save(const std::shared_ptr<Shared>& self, SessionSlot<T>& slot, const T& record) {
        slot.value = record;
        slot.known = true;
        change(self, slot.entry, storedForm(record));
    }

    template <class T>
    static void clear(const std::shared_ptr<Shared>& self, SessionSlot<T>& slot) {
        slot.value.reset();
        slot.known = true;
        (self->preferences.get()->*slot.clearLegacy)();
        change(self, slot.entry, std::nullopt);
    }

    // The keychain first; when it fails or has no entry, the legacy preference text. Only an answer of the
    // keychain is kept: a keychain that failed once (locked, still prompting) is asked again next time.
    template <class T>
    static QCoro::Task<std::optional<T>> read(std::shared_ptr<Shared> self, SessionSlot<T>* slot) {
        if (slot->known)
            co_return copyOf(slot->value);
        std::optional<QString> text;
        bool answered = false;
        try {
            text = co_await self->keyStore->read(slot->entry.key);
            answered = true;
        } catch (...) {
            text.reset();
        }
        if (slot->known) // written or cleared while the keychain was answering: that is newer
            co_return copyOf(slot->value);
        if (!answered || !text)
            text = (self->preferences.get()->*slot->readLegacy)();
        std::optional<T> value = parseRecord<T>(text);
        if (answered) {
            slot->value = value;
            slot->known = true;
        }
        co_return value;
    }
};

SecureTokenStorage::SecureTokenStorage(std::shared_ptr<KeyStore> keyStore,
                                       std::shared_ptr<AppPreferences> preferences)
    : d(std::make_shared<Shared>()) {
    d->keyStore = std::move(keyStore);
    d->preferences = std::move(preferences);
    d->device.entry.key = QLatin1String(kDeviceSessionKey);
    d->device.readLegacy = &AppPreferences::getStoredDeviceSession;
    d->device.clearLegacy = &AppPreferences::clearStoredDeviceSession;
    d->account.entry.key = QLatin1String(kAccountSessionKey);
    d->account.readLegacy = &AppPreferences::getStoredAccountSession;
    d->account.clearLegacy = &AppPreferences::clearStoredAccountSession;
    d->deviceIdEntry.key = QLatin1String(kDeviceIdKey);
    d->keyStore->addAnsweringListener([weak = std::weak_ptr<Shared>(d)] {
        if (const auto self = weak.lock())
            Shared::writePending(self);
    });
}

// Writes still running keep the shared part alive until they end.
SecureTokenStorage::~SecureTokenStorage() = default;

QCoro::Task<void> SecureTokenStorage::saveSession(const DeviceSession& session) {
    Shared::save(d, d->device, session);
    co_return;
}

QCoro::Task<std::optional<DeviceSession>> SecureTokenStorage::readSession() {
    const auto self = d;
    co_return co_await Shared::read(self, &self->device);
}

QCoro::Task<std::optional<QString>> SecureTokenStorage::readSessionToken() {
    const auto self = d;
    if (self->device.known) {
        // Read before every request: no copy of the whole session.
        std::optional<QString> token;
        if (self->device.value)
            token = self->device.value->licenseToken;
        co_return token;
    }
    const auto session = co_await Shared::read(self, &self->device);
    if (!session)
        co_return std::nullopt;
    co_return session->licenseToken;
}

QCoro::Task<void> SecureTokenStorage::clearSession() {
    Shared::clear(d, d->device);
    co_return;
}

QCoro::Task<void> SecureTokenStorage::saveAccountSession(const UnifiedAccountSession& session) {
    Shared::save(d, d->account, session);
    co_return;
}

QCoro::Task<std::optional<UnifiedAccountSession>> SecureTokenStorage::readAccountSession() {
    const auto self = d;
    co_return co_await Shared::read(self, &self->account);
}

QCoro::Task<void> SecureTokenStorage::clearAccountSession() {
    Shared::clear(d, d->account);
    co_return;
}

QCoro::Task<void> SecureTokenStorage::saveDeviceId(const QString& id) {
    d->deviceId = id;
    d->deviceIdKnown = true;
    // The id is no credential; its twin in the preferences survives a refusing keychain.
    d->preferences->setStoredDeviceId(id);
    Shared::change(d, d->deviceIdEntry, id);
    co_return;
}

QCoro::Task<std::optional<QString>> SecureTokenStorage::readStoredDeviceId() {
    const auto self = d;
    if (self->deviceIdKnown)
        co_return copyOf(self->deviceId);
    std::optional<QString> id;
    bool answered = false;
    try {
        id = co_await self->keyStore->read(self->deviceIdEntry.key);
        answered = true;
    } catch (...) {
        id.reset();
    }
    if (self->deviceIdKnown)
        co_return copyOf(self->deviceId);
    if (!id || id->isEmpty())
        id = self->preferences->getStoredDeviceId();
    if (answered) {
        self->deviceId = id;
        self->deviceIdKnown = true;
    }
    co_return id;
}

QCoro::Task<bool> SecureTokenStorage::flush() {
    const auto self = d;
    Shared::writePending(self);
    while (self->anyWriting())
        co_await qCoro(&self->writes, &WriteSignals::settled);
    co_return !self->anyUnsynced();
}

#include "SecureTokenStorage.moc"
