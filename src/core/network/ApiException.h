#pragma once

#include <QString>

#include <exception>
#include <optional>

// The one error of the service layer. The message is user-facing, already scrubbed and never empty; the
// text form is the message alone. The kind says what went wrong, for callers that act on it (a missing
// workspace is not an outage): they branch on the kind, never on the message or the code's spelling.
class ApiException : public std::exception {
public:
    enum class Kind {
        network,      // no connection, a dropped one, or a transport failure without an answer
        timeout,      // a phase of the request ran past its limit
        unauthorised, // 401/403, or a device session that could not be repaired
        notFound,     // 404
        tooLarge,     // an answer or download beyond its size limit
        service,      // the service refused the call and said why (see code())
        reading,      // an answer that is not the shape the client reads
        other,        // anything else, including the client's own refusals
    };

    // Without a kind: a failure the service stated with a code is a service failure; one without is the
    // client's own. Code that knows better (the transport) passes the kind.
    explicit ApiException(QString message, std::optional<QString> code = std::nullopt)
        : ApiException(std::move(message), code, code ? Kind::service : Kind::other) {}
    ApiException(QString message, std::optional<QString> code, Kind kind)
        : m_message(std::move(message))
        , m_code(std::move(code))
        , m_kind(kind)
        , m_what(m_message.toUtf8()) {}

    const QString& message() const { return m_message; }
    const std::optional<QString>& code() const { return m_code; }
    Kind kind() const { return m_kind; }
    QString toString() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

    // The same failure, told apart by what the transport saw (the HTTP status of the answer).
    ApiException withKind(Kind kind) const { return ApiException(m_message, m_code, kind); }

    // The kind of any failure: an ApiException's own, a reading error for answers of the wrong shape, other
    // for the rest. Lets callers that hold an exception_ptr branch without a catch ladder of their own.
    static Kind kindOf(std::exception_ptr error);

private:
    QString m_message;
    std::optional<QString> m_code;
    Kind m_kind;
    QByteArray m_what;
};
