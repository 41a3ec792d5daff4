#pragma once

#include <optional>
#include <string>
#include <vector>

struct MHD_Connection;

namespace vornalux::service {

// A request as the server has it once its head arrived: what the routes read of it. Header and query
// values are looked up in the connection's own (bounded) buffer; nothing is copied until asked for.
class HttpRequest {
public:
    HttpRequest(MHD_Connection* connection, std::string method, std::string path)
        : m_connection(connection)
        , m_method(std::move(method))
        , m_path(std::move(path)) {}

    const std::string& method() const { return m_method; }
    // Percent-decoded, without the query.
    const std::string& path() const { return m_path; }
    // Empty when the header is absent. Names are matched without regard to case.
    std::string header(const char* name) const;
    // The decoded value of a query parameter; an empty text for a name given without a value.
    std::optional<std::string> query(const char* name) const;
    // The connected socket (for noticing a client that gave up); -1 when unknown.
    int socket() const;

    // The route's capture groups, whole path first.
    std::vector<std::string> matches;

private:
    MHD_Connection* m_connection;
    std::string m_method;
    std::string m_path;
};

} // namespace vornalux::service
