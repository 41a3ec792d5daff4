#pragma once

#include <QJsonValue>
#include <QString>

#include <exception>

namespace vornalux::service {

// Thrown by handlers and domain code for every expected failure; the router turns it into the error
// answer (envelope, or {"detail"} for the sign-in endpoints). Messages are shown to users as they are.
class ApiError : public std::exception {
public:
    ApiError(int status, QString code, QString message, QJsonValue details = QJsonValue::Null)
        : m_status(status)
        , m_code(std::move(code))
        , m_message(std::move(message))
        , m_details(std::move(details)) {}

    int status() const { return m_status; }
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    const QJsonValue& details() const { return m_details; }
    const char* what() const noexcept override { return "ApiError"; }

private:
    int m_status;
    QString m_code;
    QString m_message;
    QJsonValue m_details;
};

namespace errors {
inline ApiError badRequest(const QString& message, const QString& code = QStringLiteral("VALIDATION_ERROR")) {
    return ApiError(400, code, message);
}
inline ApiError notFound(const QString& message, const QString& code = QStringLiteral("NOT_FOUND")) {
    return ApiError(404, code, message);
}
inline ApiError unauthorized(const QString& code = QStringLiteral("UNAUTHORIZED"),
                             const QString& message = QStringLiteral("登录状态已失效，请重新登录。")) {
    return ApiError(401, code, message);
}
// The client recognises a credit shortfall by this opening.
inline ApiError insufficientCredits(qint64 needed, qint64 remaining) {
    return ApiError(
        402, QStringLiteral("INSUFFICIENT_CREDITS"),
        QStringLiteral("服务额度不足：本次需要 %1 点，当前剩余 %2 点。").arg(needed).arg(remaining));
}
// The file store could not keep a file whole (a full disk): nothing was stored.
inline ApiError storageFull() {
    return ApiError(507, QStringLiteral("STORAGE_FULL"),
                    QStringLiteral("存储空间不足，文件未能保存，请稍后重试。"));
}
} // namespace errors

} // namespace vornalux::service
