/*
 * Turns the service's command-line arguments into a ServiceConfig, or into a text to print and an
 * exit code. parseCommandLine walks the arguments once from left to right, splits each into an
 * option name and a value, checks the value and stores it in a local config that starts with the
 * defaults from the header. The first bad option ends the walk, so a caller gets either a complete
 * config or none at all. Rules that span two options are checked after the walk, when the order
 * they were given in no longer matters. The data folder is kept as typed and worked out only when
 * resolvedDataDir is called.
 */
#include "ServiceConfig.h"

#include "http/FaultInjector.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace vornalux::service {

namespace {

// Both bounds are inclusive. Text that is not a whole decimal number, or that does not fit in 64
// bits, gives the same empty result as a number out of range, so callers have one failure to
// report. For a port, with bounds 0 and 65535, "0" gives 0 while "65536" and "80a" give nothing.
std::optional<qint64> toInteger(const QString& text, qint64 min, qint64 max) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

} // namespace

// A relative folder is resolved against the working directory at the time of the call, so a change
// of directory between two calls would change the answer. Nothing is created here, and the folder
// need not exist.
QString ServiceConfig::resolvedDataDir() const {
    if (!dataDir.isEmpty())
        return QDir(dataDir).absolutePath();
    // The same folder scripts/run uses, so the script and a bare start share their data.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/VornaluxStudio/service");
}

// Shown for --help and appended to every parse error. The defaults are written out by hand and
// must be kept equal to the initializers in ServiceConfig: 7200 here is the two hours of
// licenseTtl, 86400 the 24 hours of accessTtl.
QString usageText() {
    return QStringLiteral(
        "Usage: vornalux-service [options]\n"
        "  --host HOST              address to listen on (default 127.0.0.1)\n"
        "  --port PORT              port to listen on (default 8787, 0 picks a free one)\n"
        "  --data-dir DIR           database and files (default: the user's data folder)\n"
        "  --sms-code CODE          fixed sign-in code for every phone (development and tests)\n"
        "  --initial-credits N      points a new account receives (default 300)\n"
        "  --redeem-codes FILE      redeem codes, one per line as CODE,POINTS\n"
        "  --license-ttl SECONDS    lifetime of device session tokens (default 7200)\n"
        "  --access-ttl SECONDS     lifetime of account access tokens (default 86400)\n"
        "  --tls-cert FILE          serve HTTPS with this certificate (needs --tls-key)\n"
        "  --tls-key FILE           private key of the certificate\n"
        "  --public-base-url URL    absolute address of this service as clients reach it\n"
        "  --updates-dir DIR        serve DIR's update manifests and archives under\n"
        "                           /downloads/vornalux/updates/ (e.g. linux-x86_64.json and its\n"
        "                           signature linux-x86_64.json.sig; see sign-update)\n"
        "  --updates-rate KB        send update archives at KB kilobytes per second (default: unpaced)\n"
        "  --render-delay-ms MS     pause before each rendered image (default 1500)\n"
        "  --threads N              worker threads (default 96, at least 64)\n"
        "  --fault-rate R           inject faults into R (0…1) of the matching requests (default 0: off)\n"
        "  --fault-kinds LIST       comma-separated: 500,401,hang,drop,malformed,wrongtype,slow (default "
        "all)\n"
        "  --fault-paths GLOBS      comma-separated routes below /api/ to fault, \"*\" spans \"/\"\n"
        "                           (default: every API route but health; files only when named, "
        "\"/files/*\")\n"
        "  --fault-seed N           seed of the fault decisions, so a run repeats (default 0)\n"
        "  --help                   this text\n");
}

// An option given twice keeps its last value, since each one simply overwrites its field. On
// success the message stays empty and the exit code 0; for --help the code is 0 too, so only the
// presence of a config tells the caller to start the service.
ParsedCommandLine parseCommandLine(const QStringList& arguments) {
    ServiceConfig config;
    ParsedCommandLine result;
    // Returns a copy of the shared result, so each check can report and leave in a single
    // statement. Exit code 2 sets a bad command line apart from --help, which ends with 0.
    auto fail = [&](const QString& message) {
        result.config.reset();
        result.message = message + QStringLiteral("\n") + usageText();
        result.exitCode = 2;
        return result;
    };

    // Starts at 1 because the first argument is the program's own name.
    for (int i = 1; i < arguments.size(); ++i) {
        QString name = arguments.at(i);
        QString value;
        bool hasInlineValue = false;
        // Splits at the first "=" only, so a value may contain further ones: "--data-dir=/tmp/a=b"
        // gives the name "--data-dir" and the value "/tmp/a=b".
        if (const int eq = name.indexOf(QLatin1Char('=')); name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            // Remembered separately because an inline value may be empty. "--data-dir=" means an
            // empty value; judging by the value alone would wrongly swallow the next argument.
            hasInlineValue = true;
        }
        // Help wins over whatever follows it, as the walk stops here, but an error in an earlier
        // option has already been returned. It comes before the value handling because it takes
        // none.
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            result.message = usageText();
            result.exitCode = 0;
            return result;
        }
        // A new option needs an entry here as well as a branch below: without the entry it is
        // refused as unknown, and without the branch its value is read and silently dropped.
        static const QStringList known = {QStringLiteral("--host"),
                                          QStringLiteral("--port"),
                                          QStringLiteral("--data-dir"),
                                          QStringLiteral("--sms-code"),
                                          QStringLiteral("--initial-credits"),
                                          QStringLiteral("--redeem-codes"),
                                          QStringLiteral("--license-ttl"),
                                          QStringLiteral("--access-ttl"),
                                          QStringLiteral("--tls-cert"),
                                          QStringLiteral("--tls-key"),
                                          QStringLiteral("--public-base-url"),
                                          QStringLiteral("--updates-dir"),
                                          QStringLiteral("--updates-rate"),
                                          QStringLiteral("--render-delay-ms"),
                                          QStringLiteral("--threads"),
                                          QStringLiteral("--fault-rate"),
                                          QStringLiteral("--fault-kinds"),
                                          QStringLiteral("--fault-paths"),
                                          QStringLiteral("--fault-seed")};
        // Checked before the value is fetched, so a mistyped last option is reported as unknown
        // and not as lacking a value.
        if (!known.contains(name))
            return fail(QStringLiteral("Unknown option: %1").arg(name));
        if (!hasInlineValue) {
            if (i + 1 >= arguments.size())
                return fail(QStringLiteral("Option %1 needs a value").arg(name));
            // Moves the loop index past the value, so it is not read as an option in the next
            // round. The argument is taken as it stands, even if it begins with "--".
            value = arguments.at(++i);
        }

        if (name == QLatin1String("--host")) {
            config.host = value;
        } else if (name == QLatin1String("--port")) {
            // 0 is allowed and asks for a free port. The upper bound also guarantees that the cast
            // to int below loses nothing.
            const auto port = toInteger(value, 0, 65535);
            if (!port)
                return fail(QStringLiteral("--port must be between 0 and 65535"));
            config.port = int(*port);
        } else if (name == QLatin1String("--data-dir")) {
            config.dataDir = value;
        } else if (name == QLatin1String("--sms-code")) {
            // The anchors are needed because hasMatch() is content with a match anywhere in the
            // text; without them a twelve-digit code would pass. The code is stored as text, so
            // leading zeros survive: "0042" stays four digits.
            static const QRegularExpression digits(QStringLiteral("^\\d{4,8}$"));
            if (!digits.match(value).hasMatch())
                return fail(QStringLiteral("--sms-code must be 4 to 8 digits"));
            config.fixedSmsCode = value;
        } else if (name == QLatin1String("--initial-credits")) {
            const auto credits = toInteger(value, 0, 1'000'000'000);
            if (!credits)
                return fail(QStringLiteral("--initial-credits must be a whole number of at least 0"));
            config.initialCredits = *credits;
        } else if (name == QLatin1String("--redeem-codes")) {
            config.redeemCodesFile = value;
        } else if (name == QLatin1String("--license-ttl") || name == QLatin1String("--access-ttl")) {
            // Both lifetimes share their limits and differ only in the field they set, which is
            // chosen by name below. The longest is ten years of 365 days, 315,360,000 seconds.
            const auto seconds = toInteger(value, 1, 10LL * 365 * 24 * 3600);
            if (!seconds)
                return fail(QStringLiteral("%1 must be a positive number of seconds").arg(name));
            (name == QLatin1String("--license-ttl") ? config.licenseTtl : config.accessTtl) =
                std::chrono::seconds(*seconds);
        } else if (name == QLatin1String("--tls-cert")) {
            config.tlsCert = value;
        } else if (name == QLatin1String("--tls-key")) {
            config.tlsKey = value;
        } else if (name == QLatin1String("--updates-dir")) {
            // Unlike the data folder, this one must already exist when the service starts. It is
            // stored as an absolute path, so a later change of working directory does not move it.
            if (!QFileInfo(value).isDir())
                return fail(QStringLiteral("--updates-dir must name a folder"));
            config.updatesDir = QDir(value).absolutePath();
        } else if (name == QLatin1String("--updates-rate")) {
            // Starts at 1 because 0 in the config stands for unpaced sending, which is chosen by
            // leaving the option out.
            const auto rate = toInteger(value, 1, 10'000'000);
            if (!rate)
                return fail(QStringLiteral("--updates-rate must be a whole number of kilobytes per second"));
            config.updatesKbPerSecond = *rate;
        } else if (name == QLatin1String("--public-base-url")) {
            while (value.endsWith(QLatin1Char('/')))
                value.chop(1);
            if (!value.startsWith(QLatin1String("http://")) && !value.startsWith(QLatin1String("https://")))
                return fail(QStringLiteral("--public-base-url must start with http:// or https://"));
            config.publicBaseUrl = value;
        } else if (name == QLatin1String("--render-delay-ms")) {
            const auto delay = toInteger(value, 0, 600'000);
            if (!delay)
                return fail(QStringLiteral("--render-delay-ms must be between 0 and 600000"));
            config.renderDelayMs = int(*delay);
        } else if (name == QLatin1String("--threads")) {
            // The lower bound is the minimum the usage text promises; the default of 96 lies above
            // it.
            const auto threads = toInteger(value, 64, 1024);
            if (!threads)
                return fail(QStringLiteral("--threads must be between 64 and 1024"));
            config.workerThreads = int(*threads);
        } else if (name == QLatin1String("--fault-rate")) {
            bool ok = false;
            const double rate = value.toDouble(&ok);
            if (!ok || rate < 0 || rate > 1)
                return fail(QStringLiteral("--fault-rate must be between 0 and 1"));
            config.faultRate = rate;
        } else if (name == QLatin1String("--fault-kinds")) {
            // Empty parts are dropped, so "500,,hang" gives two kinds. An empty list is valid and
            // means every kind.
            config.faultKinds = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
            // Spaces go before the names are checked, so "500, hang" works as well as "500,hang".
            for (QString& kind : config.faultKinds)
                kind = kind.trimmed();
            // The injector itself judges the names and answers with a description of the problem,
            // empty when there is none.
            if (const QString problem = FaultInjector::validateKinds(config.faultKinds); !problem.isEmpty())
                return fail(QStringLiteral("--fault-kinds: ") + problem);
        } else if (name == QLatin1String("--fault-paths")) {
            config.faultPaths = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else if (name == QLatin1String("--fault-seed")) {
            bool ok = false;
            // Parsed on its own and not through toInteger, whose signed result would cut off the
            // upper half of the 64-bit seed range.
            const qulonglong seed = value.toULongLong(&ok);
            if (!ok)
                return fail(QStringLiteral("--fault-seed must be a whole number of at least 0"));
            config.faultSeed = seed;
        }
    }
    // Each side says whether one of the two is missing, so the comparison fails exactly when one
    // is given without the other. It has to wait until the loop is done, as either may come first.
    if (config.tlsCert.isEmpty() != config.tlsKey.isEmpty())
        return fail(QStringLiteral("--tls-cert and --tls-key go together"));
    result.config = config;
    return result;
}

} // namespace vornalux::service
