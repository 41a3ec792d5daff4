#include "domain/Accounts.h"

#include "ServiceConfig.h"
#include "domain/Clock.h"
#include "domain/Credits.h"
#include "domain/DomainError.h"
#include "domain/Secrets.h"
#include "store/Database.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>

namespace vornalux::service {

namespace {

DomainError signInError(DomainError::Kind kind, const char* code, const QString& message) {
    return DomainError(kind, QString::fromLatin1(code), message);
}

QString codeHash(const QString& phone, const QString& code) {
    // Bound to the phone so one code's hash says nothing about another phone's.
    return secrets::sha256Hex(phone + QLatin1Char(':') + code);
}

DomainError sessionInvalid() {
    return DomainError(DomainError::Kind::Unauthenticated, QStringLiteral("SESSION_INVALID"),
                       QStringLiteral("本机会话已失效，请重新登录。"));
}

} // namespace

QJsonObject AccountTokens::toJson() const {
    return {{QStringLiteral("access_token"), accessToken},
            {QStringLiteral("refresh_token"), refreshToken},
            {QStringLiteral("token_type"), QStringLiteral("Bearer")},
            {QStringLiteral("access_expires_at"), isoUtc(accessExpiresAtMs)},
            {QStringLiteral("refresh_expires_at"), isoUtc(refreshExpiresAtMs)},
            {QStringLiteral("account"), QJsonObject{{QStringLiteral("id"), accountId},
                                                    {QStringLiteral("phone_masked"), phoneMasked},
                                                    {QStringLiteral("status"), status}}}};
}

Accounts::Accounts(Database& database, const Clock& clock, const ServiceConfig& config, Credits& credits)
    : m_database(database)
    , m_clock(clock)
    , m_config(config)
    , m_credits(credits)
    , m_smsSink([](const QString& phone, const QString& code) {
        // The stand-in's SMS delivery: the developer reads the code from the console.
        std::printf("SMS code for %s: %s (valid %d minutes)\n", maskPhone(phone).toUtf8().constData(),
                    code.toUtf8().constData(), kCodeLifetimeSeconds / 60);
        std::fflush(stdout);
    }) {}

void Accounts::setSmsSink(SmsSink sink) {
    std::lock_guard lock(m_sinkMutex);
    m_smsSink = std::move(sink);
}

bool Accounts::isValidPhone(const QString& phone) {
    static const QRegularExpression pattern(QStringLiteral("^1\\d{10}$"));
    return pattern.match(phone).hasMatch();
}

QString Accounts::maskPhone(const QString& phone) {
    if (phone.size() < 7)
        return QStringLiteral("****");
    return phone.left(3) + QStringLiteral("****") + phone.right(4);
}

void Accounts::startPhoneSignIn(const QString& rawPhone) {
    const QString phone = rawPhone.trimmed();
    if (!isValidPhone(phone))
        throw signInError(DomainError::Kind::Invalid, "INVALID_PHONE",
                          QStringLiteral("请输入正确的 11 位手机号。"));

    const qint64 now = m_clock.nowMs();
    const QString code = m_config.fixedSmsCode.isEmpty() ? secrets::randomDigits(6) : m_config.fixedSmsCode;
    auto db = m_database.acquire();
    db->transaction([&] {
        auto last = db->prepare("SELECT sent_at FROM sms_codes WHERE phone = ?");
        last.bindAll(phone);
        if (last.step()) {
            const qint64 waitMs = last.integer(0) + kResendIntervalSeconds * 1000LL - now;
            if (waitMs > 0)
                throw signInError(
                    DomainError::Kind::TooManyRequests, "SMS_RATE_LIMITED",
                    QStringLiteral("验证码发送过于频繁，请 %1 秒后再试。").arg((waitMs + 999) / 1000));
        }
        auto upsert = db->prepare("INSERT INTO sms_codes (phone, code_hash, sent_at, expires_at, attempts) "
                                  "VALUES (?, ?, ?, ?, 0) ON CONFLICT(phone) DO UPDATE SET "
                                  "code_hash = excluded.code_hash, sent_at = excluded.sent_at, "
                                  "expires_at = excluded.expires_at, attempts = 0");
        upsert.bindAll(phone, codeHash(phone, code), now, now + kCodeLifetimeSeconds * 1000LL);
        upsert.exec();
    });
    if (m_config.fixedSmsCode.isEmpty()) {
        std::lock_guard lock(m_sinkMutex);
        if (m_smsSink)
            m_smsSink(phone, code);
    }
}

AccountTokens Accounts::verifyPhoneCode(const QString& rawPhone, const QString& rawCode,
                                        const QString& deviceId) {
    const QString phone = rawPhone.trimmed();
    const QString code = rawCode.trimmed();
    if (!isValidPhone(phone))
        throw signInError(DomainError::Kind::Invalid, "INVALID_PHONE",
                          QStringLiteral("请输入正确的 11 位手机号。"));
    if (code.isEmpty() || code.size() > 16)
        throw signInError(DomainError::Kind::Invalid, "INVALID_CODE", QStringLiteral("请输入短信验证码。"));
    if (deviceId.trimmed().size() > 128)
        throw signInError(DomainError::Kind::Invalid, "INVALID_DEVICE", QStringLiteral("设备标识过长。"));

    const qint64 now = m_clock.nowMs();
    auto db = m_database.acquire();
    QString accountId;
    // The check and the attempt count happen in one write transaction, so parallel guesses count too.
    // A failed attempt must be recorded, so failures are returned from the transaction and thrown after it.
    std::optional<DomainError> failure = db->transaction([&]() -> std::optional<DomainError> {
        if (!m_config.fixedSmsCode.isEmpty()) {
            if (code != m_config.fixedSmsCode)
                return signInError(DomainError::Kind::Invalid, "INVALID_CODE",
                                   QStringLiteral("验证码错误，请重新输入。"));
        } else {
            auto row = db->prepare("SELECT code_hash, expires_at, attempts FROM sms_codes WHERE phone = ?");
            row.bindAll(phone);
            if (!row.step())
                return signInError(DomainError::Kind::Invalid, "CODE_NOT_REQUESTED",
                                   QStringLiteral("请先获取短信验证码。"));
            const QString hash = row.text(0);
            const qint64 expiresAt = row.integer(1);
            const qint64 attempts = row.integer(2);
            if (attempts >= kMaxCodeAttempts)
                return signInError(DomainError::Kind::TooManyRequests, "CODE_ATTEMPTS_EXCEEDED",
                                   QStringLiteral("验证码错误次数过多，请重新获取验证码。"));
            if (expiresAt <= now)
                return signInError(DomainError::Kind::Invalid, "CODE_EXPIRED",
                                   QStringLiteral("验证码已过期，请重新获取。"));
            if (hash != codeHash(phone, code)) {
                auto count = db->prepare("UPDATE sms_codes SET attempts = attempts + 1 WHERE phone = ?");
                count.bindAll(phone);
                count.exec();
                return signInError(DomainError::Kind::Invalid, "INVALID_CODE",
                                   QStringLiteral("验证码错误，请重新输入。"));
            }
            // A code signs in once. The row stays (with its send time) so the resend interval still holds.
            auto used = db->prepare("UPDATE sms_codes SET code_hash = '', expires_at = 0 WHERE phone = ?");
            used.bindAll(phone);
            used.exec();
        }

        auto find = db->prepare("SELECT id, status FROM accounts WHERE phone = ?");
        find.bindAll(phone);
        if (find.step()) {
            accountId = find.text(0);
            if (find.text(1) != QLatin1String("active"))
                return signInError(DomainError::Kind::Forbidden, "ACCOUNT_DISABLED",
                                   QStringLiteral("该账户已停用，请联系客服。"));
        } else {
            accountId = secrets::newId("acc_");
            auto insert = db->prepare(
                "INSERT INTO accounts (id, phone, status, created_at) VALUES (?, ?, 'active', ?)");
            insert.bindAll(accountId, phone, now);
            insert.exec();
            m_credits.openAccountWithin(*db, accountId, m_config.initialCredits);
        }
        return std::nullopt;
    });
    if (failure)
        throw *failure;
    return issueAccountTokens(accountId, deviceId.trimmed());
}

AccountTokens Accounts::issueAccountTokens(const QString& accountId, const QString& deviceId) {
    const qint64 now = m_clock.nowMs();
    AccountTokens tokens;
    tokens.accountId = accountId;
    tokens.status = QStringLiteral("active");
    tokens.accessToken = secrets::newToken("vxa_");
    tokens.refreshToken = secrets::newToken("vxr_");
    tokens.accessExpiresAtMs = now + qint64(m_config.accessTtl.count()) * 1000;
    tokens.refreshExpiresAtMs = now + qint64(m_config.refreshTtl.count()) * 1000;

    auto db = m_database.acquire();
    auto insert =
        db->prepare("INSERT INTO account_tokens (id, account_id, device_id, access_hash, refresh_hash, "
                    "access_expires_at, refresh_expires_at, revoked, created_at) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?)");
    insert.bindAll(secrets::newId("tok_"), accountId, deviceId, secrets::sha256Hex(tokens.accessToken),
                   secrets::sha256Hex(tokens.refreshToken), tokens.accessExpiresAtMs,
                   tokens.refreshExpiresAtMs, now);
    insert.exec();
    auto phone = db->prepare("SELECT phone FROM accounts WHERE id = ?");
    phone.bindAll(accountId);
    if (phone.step())
        tokens.phoneMasked = maskPhone(phone.text(0));
    return tokens;
}

AccountTokens Accounts::refreshAccount(const QString& refreshToken, const QString& deviceId) {
    const DomainError expired = signInError(DomainError::Kind::Unauthenticated, "REFRESH_TOKEN_INVALID",
                                            QStringLiteral("登录已过期，请重新登录。"));
    if (refreshToken.trimmed().isEmpty())
        throw expired;
    const qint64 now = m_clock.nowMs();
    AccountTokens tokens;
    auto db = m_database.acquire();
    const bool ok = db->transaction([&] {
        auto row =
            db->prepare("SELECT t.id, t.account_id, t.device_id, t.refresh_expires_at, t.revoked, a.phone, "
                        "a.status FROM account_tokens t JOIN accounts a ON a.id = t.account_id "
                        "WHERE t.refresh_hash = ?");
        row.bindAll(secrets::sha256Hex(refreshToken.trimmed()));
        if (!row.step())
            return false;
        const QString tokenId = row.text(0);
        const QString boundDevice = row.text(2);
        if (row.integer(4) != 0 || row.integer(3) <= now || row.text(6) != QLatin1String("active"))
            return false;
        if (!deviceId.trimmed().isEmpty() && !boundDevice.isEmpty() && deviceId.trimmed() != boundDevice)
            return false;
        tokens.accountId = row.text(1);
        tokens.phoneMasked = maskPhone(row.text(5));
        tokens.status = QStringLiteral("active");
        // Both tokens rotate: the refresh token just used stops working.
        tokens.accessToken = secrets::newToken("vxa_");
        tokens.refreshToken = secrets::newToken("vxr_");
        tokens.accessExpiresAtMs = now + qint64(m_config.accessTtl.count()) * 1000;
        tokens.refreshExpiresAtMs = now + qint64(m_config.refreshTtl.count()) * 1000;
        auto update = db->prepare("UPDATE account_tokens SET access_hash = ?, refresh_hash = ?, "
                                  "access_expires_at = ?, refresh_expires_at = ? WHERE id = ?");
        update.bindAll(secrets::sha256Hex(tokens.accessToken), secrets::sha256Hex(tokens.refreshToken),
                       tokens.accessExpiresAtMs, tokens.refreshExpiresAtMs, tokenId);
        update.exec();
        return true;
    });
    if (!ok)
        throw expired;
    return tokens;
}

void Accounts::logout(const Caller& caller, const QString& refreshToken) {
    auto db = m_database.acquire();
    db->transaction([&] {
        m_deviceTokens.writing(*db, std::nullopt);
        auto revoke = db->prepare("UPDATE account_tokens SET revoked = 1 WHERE account_id = ? AND "
                                  "(id = ? OR refresh_hash = ?)");
        revoke.bindAll(caller.accountId, caller.accountTokenId, secrets::sha256Hex(refreshToken.trimmed()));
        revoke.exec();
        // Signing out ends every device session this sign-in opened, whatever device id it was opened
        // under, and the session on the device the sign-in belonged to.
        auto end = db->prepare("DELETE FROM device_sessions WHERE account_id = ? AND (account_token_id = ? "
                               "OR (? != '' AND device_id = ?))");
        end.bindAll(caller.accountId, caller.accountTokenId, caller.deviceId, caller.deviceId);
        end.exec();
    });
}

QJsonObject Accounts::createDeviceSession(const Caller& caller, const DeviceInfo& device) {
    DeviceInfo info = device;
    info.deviceId = info.deviceId.trimmed();
    if (info.deviceId.isEmpty())
        info.deviceId = caller.deviceId;
    if (info.deviceId.isEmpty())
        throw errors::badRequest(QStringLiteral("缺少设备标识。"));
    if (info.deviceId.size() > 128 || info.deviceName.size() > 256 || info.os.size() > 64 ||
        info.osVersion.size() > 256 || info.appVersion.size() > 64)
        throw errors::badRequest(QStringLiteral("设备信息过长。"));

    const qint64 now = m_clock.nowMs();
    const QString token = secrets::newToken("vxl_");
    const qint64 expiresAt = now + qint64(m_config.licenseTtl.count()) * 1000;
    auto db = m_database.acquire();
    db->transaction([&] {
        m_deviceTokens.writing(*db, std::nullopt);
        auto upsert = db->prepare(
            "INSERT INTO device_sessions (id, account_id, device_id, device_name, os, os_version, "
            "app_version, "
            "status, token_hash, expires_at, created_at, account_token_id) VALUES (?, ?, ?, ?, ?, ?, ?, "
            "'ACTIVE', ?, ?, ?, ?) "
            "ON CONFLICT(account_id, device_id) DO UPDATE SET device_name = excluded.device_name, os = "
            "excluded.os, "
            "os_version = excluded.os_version, app_version = excluded.app_version, status = 'ACTIVE', "
            "token_hash = excluded.token_hash, expires_at = excluded.expires_at, account_token_id = "
            "excluded.account_token_id");
        upsert.bindAll(secrets::newId("dev_"), caller.accountId, info.deviceId, info.deviceName, info.os,
                       info.osVersion, info.appVersion, secrets::sha256Hex(token), expiresAt, now,
                       caller.accountTokenId);
        upsert.exec();
    });
    return deviceSessionJson(token, expiresAt, caller.accountId, info, QStringLiteral("ACTIVE"));
}

QJsonObject Accounts::refreshDeviceSession(const QString& licenseToken, const QString& deviceId) {
    if (licenseToken.trimmed().isEmpty())
        throw sessionInvalid();
    const qint64 now = m_clock.nowMs();
    const QString token = secrets::newToken("vxl_");
    const qint64 expiresAt = now + qint64(m_config.licenseTtl.count()) * 1000;
    DeviceInfo info;
    QString accountId;
    QString status;
    auto db = m_database.acquire();
    const bool ok = db->transaction([&] {
        auto row = db->prepare("SELECT s.id, s.account_id, s.device_id, s.device_name, s.os, s.os_version, "
                               "s.app_version, s.status, s.expires_at FROM device_sessions s "
                               "JOIN accounts a ON a.id = s.account_id "
                               "WHERE s.token_hash = ? AND a.status = 'active'");
        row.bindAll(secrets::sha256Hex(licenseToken.trimmed()));
        if (!row.step())
            return false;
        const QString sessionId = row.text(0);
        accountId = row.text(1);
        info = {row.text(2), row.text(3), row.text(4), row.text(5), row.text(6)};
        status = row.text(7);
        if (row.integer(8) + kDeviceRefreshGraceSeconds * 1000 <= now)
            return false;
        if (!deviceId.trimmed().isEmpty() && deviceId.trimmed() != info.deviceId)
            return false;
        m_deviceTokens.writing(*db, std::nullopt);
        auto update = db->prepare("UPDATE device_sessions SET token_hash = ?, expires_at = ? WHERE id = ?");
        update.bindAll(secrets::sha256Hex(token), expiresAt, sessionId);
        update.exec();
        return true;
    });
    if (!ok)
        throw sessionInvalid();
    return deviceSessionJson(token, expiresAt, accountId, info, status);
}

Caller Accounts::authenticateDevice(const QString& token) {
    const QString hash = secrets::sha256Hex(token);
    std::optional<DeviceToken> known = m_deviceTokens.find(hash);
    if (!known) {
        const auto ticket = m_deviceTokens.ticket();
        auto db = m_database.acquire();
        auto row = db->prepare(
            "SELECT s.id, s.account_id, s.device_id, s.expires_at FROM device_sessions s "
            "JOIN accounts a ON a.id = s.account_id WHERE s.token_hash = ? AND a.status = 'active'");
        row.bindAll(hash);
        if (!row.step())
            throw errors::unauthorized();
        DeviceToken found;
        found.caller.deviceSessionId = row.text(0);
        found.caller.accountId = row.text(1);
        found.caller.deviceId = row.text(2);
        found.expiresAtMs = row.integer(3);
        m_deviceTokens.offer(hash, found, ticket);
        known = std::move(found);
    }
    if (known->expiresAtMs <= m_clock.nowMs())
        throw errors::unauthorized(QStringLiteral("TOKEN_EXPIRED"),
                                   QStringLiteral("本机会话已过期，请刷新后重试。"));
    return known->caller;
}

Caller Accounts::authenticateAccount(const QString& token) {
    auto db = m_database.acquire();
    auto row = db->prepare("SELECT t.id, t.account_id, t.device_id, t.access_expires_at, t.revoked "
                           "FROM account_tokens t JOIN accounts a ON a.id = t.account_id "
                           "WHERE t.access_hash = ? AND a.status = 'active'");
    row.bindAll(secrets::sha256Hex(token));
    if (!row.step() || row.integer(4) != 0)
        throw errors::unauthorized();
    if (row.integer(3) <= m_clock.nowMs())
        throw errors::unauthorized(QStringLiteral("TOKEN_EXPIRED"),
                                   QStringLiteral("登录已过期，请重新登录。"));
    Caller caller;
    caller.accountTokenId = row.text(0);
    caller.accountId = row.text(1);
    caller.deviceId = row.text(2);
    return caller;
}

QJsonObject Accounts::deviceSessionJson(const QString& token, qint64 expiresAtMs, const QString& accountId,
                                        const DeviceInfo& device, const QString& status) {
    return {{QStringLiteral("license_token"), token},
            {QStringLiteral("token_type"), QStringLiteral("Bearer")},
            {QStringLiteral("expires_at"), isoUtc(expiresAtMs)},
            {QStringLiteral("quota_balances"), m_credits.balancesJson(accountId)},
            {QStringLiteral("public_engine_info"),
             QJsonObject{{QStringLiteral("image_engine_name"), QStringLiteral("Vornalux Vision Engine")},
                         {QStringLiteral("copy_engine_name"), QStringLiteral("Vornalux Copy Engine")},
                         {QStringLiteral("poster_engine_name"), QStringLiteral("Vornalux Poster Engine")},
                         {QStringLiteral("workflow_engine_name"), QStringLiteral("Vornalux 自研算法引擎")},
                         {QStringLiteral("engine_status"), QStringLiteral("正常")}}},
            {QStringLiteral("device"), QJsonObject{{QStringLiteral("device_id"), device.deviceId},
                                                   {QStringLiteral("device_name"), device.deviceName},
                                                   {QStringLiteral("os"), device.os},
                                                   {QStringLiteral("os_version"), device.osVersion},
                                                   {QStringLiteral("app_version"), device.appVersion},
                                                   {QStringLiteral("status"), status}}}};
}

} // namespace vornalux::service
