#pragma once

#include <QJsonValue>
#include <QString>

#include <exception>

namespace vornalux::service {

// Every expected failure of the service's own rules: what kind of failure it is, a stable code and a
// message shown to users as it is. The HTTP layer decides how each kind is answered.
class DomainError : public std::exception {
public:
    enum class Kind {
        Invalid,             // the request breaks a rule of its fields
        Unauthenticated,     // no valid token or session
        InsufficientCredits, // the balance cannot cover the operation
        Forbidden,           // known caller, refused (a disabled account)
        NotFound,            // absent, or someone else's
        Conflict,            // refused by the state of things (a once-only pack already bought)
        TooLarge,            // a body or file over its limit
        UnsupportedMedia,    // a file that is not an accepted image
        TooManyRequests,     // asked again too soon or too often
        Failed,              // the work itself failed; nothing was charged
        Unavailable,         // a part the service needs is down
        StorageFull,         // nothing could be stored
    };

    DomainError(Kind kind, QString code, QString message, QJsonValue details = QJsonValue::Null)
        : m_kind(kind)
        , m_code(std::move(code))
        , m_message(std::move(message))
        , m_details(std::move(details)) {}

    Kind kind() const { return m_kind; }
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    const QJsonValue& details() const { return m_details; }
    const char* what() const noexcept override { return "DomainError"; }

private:
    Kind m_kind;
    QString m_code;
    QString m_message;
    QJsonValue m_details;
};

namespace errors {
inline DomainError badRequest(const QString& message,
                              const QString& code = QStringLiteral("VALIDATION_ERROR")) {
    return DomainError(DomainError::Kind::Invalid, code, message);
}
inline DomainError notFound(const QString& message, const QString& code = QStringLiteral("NOT_FOUND")) {
    return DomainError(DomainError::Kind::NotFound, code, message);
}
inline DomainError unauthorized(const QString& code = QStringLiteral("UNAUTHORIZED"),
                                const QString& message = QStringLiteral("登录状态已失效，请重新登录。")) {
    return DomainError(DomainError::Kind::Unauthenticated, code, message);
}
// The client recognises a credit shortfall by this opening.
inline DomainError insufficientCredits(qint64 needed, qint64 remaining) {
    return DomainError(
        DomainError::Kind::InsufficientCredits, QStringLiteral("INSUFFICIENT_CREDITS"),
        QStringLiteral("服务额度不足：本次需要 %1 点，当前剩余 %2 点。").arg(needed).arg(remaining));
}
// The file store could not keep a file whole (a full disk): nothing was stored.
inline DomainError storageFull() {
    return DomainError(DomainError::Kind::StorageFull, QStringLiteral("STORAGE_FULL"),
                       QStringLiteral("存储空间不足，文件未能保存，请稍后重试。"));
}
} // namespace errors

} // namespace vornalux::service
