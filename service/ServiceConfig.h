#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>

namespace vornalux::service {

// Everything the command line can set. Defaults are what a developer running the client locally expects.
struct ServiceConfig {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8787;
    QString dataDir;      // empty: the user's data folder
    QString fixedSmsCode; // empty: random codes, printed to the console
    qint64 initialCredits = 300;
    QString redeemCodesFile;
    std::chrono::seconds licenseTtl{std::chrono::hours(2)};
    std::chrono::seconds accessTtl{std::chrono::hours(24)};
    std::chrono::seconds refreshTtl{std::chrono::hours(24 * 30)};
    QString tlsCert;
    QString tlsKey;
    QString updatesDir;            // empty: no update downloads are served
    qint64 updatesKbPerSecond = 0; // paces update archives as a distant host would; 0: as fast as possible
    QString publicBaseUrl;         // empty: derived from each request's Host header
    int renderDelayMs = 1500;      // paces each rendered image so a person sees progress; 0 in tests
    std::size_t maxBodyBytes = 40u * 1024u * 1024u;
    // Fault injection for the client's reliability tests; off while the rate is 0.
    double faultRate = 0;
    QStringList faultKinds; // empty: every kind
    QStringList faultPaths; // empty: every API route but "health"
    std::uint64_t faultSeed = 0;

    bool tlsEnabled() const { return !tlsCert.isEmpty(); }
    QString resolvedDataDir() const;
};

struct ParsedCommandLine {
    std::optional<ServiceConfig> config; // absent: print `message` and exit with `exitCode`
    QString message;
    int exitCode = 0;
};

ParsedCommandLine parseCommandLine(const QStringList& arguments);
QString usageText();

} // namespace vornalux::service
