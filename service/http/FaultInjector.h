#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace vornalux::service {

// Failures on demand, for the client's reliability tests. Off unless a rate is given. Each request to a
// chosen route is decided from the seed, the route's path and how many requests that path has had, so a
// client that repeats its requests meets the same faults again. A fault replaces the handler entirely:
// faulted requests never reach the domain, so nothing is charged or stored for them ("slow" only delays
// the real answer).
class FaultInjector {
public:
    enum class Kind { ServerError, Unauthorized, Hang, Drop, Malformed, WrongType, Slow };

    struct Settings {
        double rate = 0;   // 0…1 of the matching requests
        QStringList kinds; // "500", "401", "hang", "drop", "malformed", "wrongtype", "slow"; empty: all
        QStringList paths; // globs; empty: every API route but "health"
        std::uint64_t seed = 0;
    };

    struct Decision {
        Kind kind;
        int delayMs = 0; // "slow"
    };

    explicit FaultInjector(Settings settings);

    bool enabled() const { return m_settings.rate > 0; }
    // `path` is the request path; API routes are matched without their "/api/" prefix, other routes (files,
    // checkout pages) by their full path, so only a glob that names them reaches them.
    // `deviceToken` is the device session token when the route takes one ("401" applies only there).
    std::optional<Decision> decide(const std::string& method, const std::string& path,
                                   const QString& deviceToken);

    // Waits `ms`; false when the service stopped meanwhile.
    bool pause(int ms);
    // Holds the request until the peer on `socket` closes its connection, the service stops, or `limitMs`
    // have passed.
    void hang(int socket, int limitMs);
    void stop();

    static QString nameOf(Kind kind);
    static std::optional<Kind> kindNamed(const QString& name);
    static QStringList kindNames();
    // Checks a comma-separated list of kinds; empty text when it is valid, else the problem.
    static QString validateKinds(const QStringList& kinds);

private:
    bool matches(const QString& path) const;

    Settings m_settings;
    std::set<Kind> m_kinds;
    std::mutex m_mutex;
    std::map<std::string, std::uint64_t> m_counts; // requests seen per method and path
    std::set<QString> m_refused;                   // device tokens refused once already
    // The token refused last, until a request with another token (its refreshed successor) went through.
    std::optional<QString> m_awaitingSuccessorOf;
    std::mutex m_stopMutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
};

// "500"'s message: names a vendor model and carries an api_key assignment, the kind of internal detail a
// client must scrub before showing or logging a text.
QString faultServerErrorMessage();

} // namespace vornalux::service
