/*
 * Picks, request by request, whether to answer with a simulated failure and which kind, and
 * carries out the waits that some kinds need. The choice comes from hashing the seed, the method
 * and path, and a counter per route, so it doesn't depend on the clock or a random generator.
 * Refused tokens are remembered on top of that, so a 401 can be followed by a successful retry.
 * Counters and token state share one mutex; the stop flag has its own, so a request that is
 * waiting never holds up decisions for others. Once stop() has run, waits end at once.
 */
#include "http/FaultInjector.h"

#include <QCryptographicHash>

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#ifndef POLLRDHUP // Linux only; elsewhere a closed peer shows as readable with nothing to read
#define POLLRDHUP 0
#endif

namespace vornalux::service {

namespace {

// splitmix64: a small, well-mixed hash, so neighbouring counters give unrelated decisions.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

std::uint64_t hashText(const std::string& text) {
    std::uint64_t h = 1469598103934665603ULL; // FNV-1a
    for (const unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

// "*" is any run of characters, "/" included; "?" any one character.
bool globMatch(const QString& pattern, const QString& text) {
    qsizetype p = 0, t = 0, star = -1, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            mark = t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

const std::map<QString, FaultInjector::Kind>& kindsByName() {
    static const std::map<QString, FaultInjector::Kind> kinds = {
        {QStringLiteral("500"), FaultInjector::Kind::ServerError},
        {QStringLiteral("401"), FaultInjector::Kind::Unauthorized},
        {QStringLiteral("hang"), FaultInjector::Kind::Hang},
        {QStringLiteral("drop"), FaultInjector::Kind::Drop},
        {QStringLiteral("malformed"), FaultInjector::Kind::Malformed},
        {QStringLiteral("wrongtype"), FaultInjector::Kind::WrongType},
        {QStringLiteral("slow"), FaultInjector::Kind::Slow},
    };
    return kinds;
}

} // namespace

// An empty list enables every kind. Unknown names are skipped silently here; validateKinds() is
// what reports them.
FaultInjector::FaultInjector(Settings settings)
    : m_settings(std::move(settings)) {
    for (const QString& name : m_settings.kinds.isEmpty() ? kindNames() : m_settings.kinds) {
        if (const auto kind = kindNamed(name.trimmed()))
            m_kinds.insert(*kind);
    }
}

QString FaultInjector::nameOf(Kind kind) {
    for (const auto& [name, value] : kindsByName()) {
        if (value == kind)
            return name;
    }
    return {};
}

std::optional<FaultInjector::Kind> FaultInjector::kindNamed(const QString& name) {
    const auto it = kindsByName().find(name.toLower());
    if (it == kindsByName().end())
        return std::nullopt;
    return it->second;
}

QStringList FaultInjector::kindNames() {
    return {QStringLiteral("500"),  QStringLiteral("401"),       QStringLiteral("hang"),
            QStringLiteral("drop"), QStringLiteral("malformed"), QStringLiteral("wrongtype"),
            QStringLiteral("slow")};
}

// Returns an empty string when every name is known, otherwise a message about the first unknown
// one.
QString FaultInjector::validateKinds(const QStringList& kinds) {
    for (const QString& name : kinds) {
        if (!kindNamed(name.trimmed()))
            return QStringLiteral("unknown fault kind \"%1\" (known: %2)")
                .arg(name.trimmed(), kindNames().join(QStringLiteral(", ")));
    }
    return {};
}

// Expects the path with "/api/" already removed. Without patterns, a leading slash therefore marks
// a route outside the API, which is spared along with "health"; configured patterns replace both
// exemptions.
bool FaultInjector::matches(const QString& path) const {
    if (m_settings.paths.isEmpty())
        return !path.startsWith(u'/') && path != QLatin1String("health");
    for (const QString& pattern : m_settings.paths) {
        if (globMatch(pattern.trimmed(), path))
            return true;
    }
    return false;
}

std::optional<FaultInjector::Decision>
FaultInjector::decide(const std::string& method, const std::string& path, const QString& deviceToken) {
    if (!enabled())
        return std::nullopt;
    const std::string apiPrefix = "/api/";
    const QString routePath =
        QString::fromStdString(path.rfind(apiPrefix, 0) == 0 ? path.substr(apiPrefix.size()) : path);
    if (!matches(routePath))
        return std::nullopt;

    // A token is refused once: the client refreshes it, and the refreshed token's first use goes through.
    const QString tokenKey =
        deviceToken.isEmpty()
            ? QString()
            : QString::fromLatin1(
                  QCryptographicHash::hash(deviceToken.toUtf8(), QCryptographicHash::Sha256).toHex());

    std::lock_guard lock(m_mutex);
    const std::string counted = method + ' ' + path;
    // Counted before any later exit, so a request that is let through still advances its route's
    // sequence.
    const std::uint64_t n = m_counts[counted]++;
    if (m_awaitingSuccessorOf && !tokenKey.isEmpty() && tokenKey != *m_awaitingSuccessorOf) {
        m_awaitingSuccessorOf.reset();
        return std::nullopt;
    }
    const std::uint64_t h = mix(m_settings.seed ^ mix(hashText(counted) + n));
    // The top 53 bits scaled by 2^-53 give a value from 0 up to but excluding 1, so a rate of 0
    // never faults and a rate of 1 always passes this test.
    const double roll = double(h >> 11) * (1.0 / 9007199254740992.0);
    if (roll >= m_settings.rate)
        return std::nullopt;
    std::vector<Kind> applicable;
    for (const Kind kind : m_kinds) {
        // Without a token, or with one already refused, a 401 is left out and the draw is among
        // the remaining kinds.
        if (kind == Kind::Unauthorized && (tokenKey.isEmpty() || m_refused.count(tokenKey)))
            continue;
        applicable.push_back(kind);
    }
    if (applicable.empty())
        return std::nullopt;
    // Mixed again so the kind isn't read from the same bits as the roll.
    const std::uint64_t pick = mix(h);
    Decision decision{applicable[pick % applicable.size()], 0};
    if (decision.kind == Kind::Unauthorized) {
        // Bounds the memory used; after clearing, an old token can be refused again.
        if (m_refused.size() > 10000)
            m_refused.clear();
        m_refused.insert(tokenKey);
        m_awaitingSuccessorOf = tokenKey;
    }
    if (decision.kind == Kind::Slow)
        decision.delayMs = 2000 + int(mix(pick) % 3001);
    return decision;
}

// True when the full time passed, false when stop() cut it short or had already run.
bool FaultInjector::pause(int ms) {
    std::unique_lock lock(m_stopMutex);
    return !m_stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

void FaultInjector::hang(int fd, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fd >= 0) {
            // Polls without blocking, since the waiting belongs in pause(), where stop() can
            // interrupt it. Peeking leaves any pending request bytes unread, and a result of 0
            // means the peer closed its side.
            pollfd watch{fd, POLLIN | POLLRDHUP, 0};
            if (poll(&watch, 1, 0) > 0) {
                char byte = 0;
                if ((watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) ||
                    recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
                    return; // the client gave up
            }
        }
        if (!pause(100))
            return;
    }
}

void FaultInjector::stop() {
    {
        // Set under the mutex so a thread between testing the flag and going to sleep can't miss
        // the notification.
        std::lock_guard lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
}

QString faultServerErrorMessage() {
    return QStringLiteral("Upstream model gpt-4o-2024-08-06 (openai) returned 500 for /v1/images: "
                          "api_key=sk-proj-vx7Q2mN9cR4tL8wZ1bY6 request_id=req_fault_injected");
}

} // namespace vornalux::service
