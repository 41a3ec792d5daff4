#pragma once

#include <QString>

#include <exception>
#include <optional>

// The one error of the service layer. The message is user-facing, already scrubbed and never empty; the
// text form is the message alone.
class ApiException : public std::exception {
public:
    explicit ApiException(QString message, std::optional<QString> code = std::nullopt)
        : m_message(std::move(message))
        , m_code(std::move(code))
        , m_what(m_message.toUtf8()) {}

    const QString& message() const { return m_message; }
    const std::optional<QString>& code() const { return m_code; }
    QString toString() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    std::optional<QString> m_code;
    QByteArray m_what;
};
