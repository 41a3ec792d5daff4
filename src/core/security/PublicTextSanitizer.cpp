/*
 * Rewrites text meant for users so that credentials, engine details and vendor names are replaced
 * by neutral wording. A call runs the text through three passes in a fixed order: assignments,
 * then bare credentials, then vendor terms, each working on the result of the one before. The
 * compiled patterns are the state shared between calls, and they are only read after they are
 * built.
 */
#include "core/security/PublicTextSanitizer.h"

#include <QRegularExpression>

#include <array>

namespace PublicTextSanitizer {

namespace {

const QString kPublicEngineName = QStringLiteral("Vornalux 自研算法引擎");

// Matches of the first group get a labelled placeholder, those of the second a plain one.
struct Patterns {
    std::array<QRegularExpression, 5> assignments;
    std::array<QRegularExpression, 3> credentials;
};

// Compiled on the first call and kept; C++ runs the initializer of a local static once, even when
// threads race to it.
const Patterns& patterns() {
    static const Patterns compiled = [] {
        const auto options = QRegularExpression::CaseInsensitiveOption;
        Patterns p{
            {QRegularExpression(QStringLiteral(R"(\bprovider\b\s*[:=]\s*["']?[^,"';\s]+["']?)"), options),
             QRegularExpression(QStringLiteral(R"(\bmodel\b\s*[:=]\s*["']?[^,"';\s]+["']?)"), options),
             QRegularExpression(QStringLiteral(R"(\bapi[_ -]?key\b\s*[:=]\s*["']?[^,"';\s]+["']?)"), options),
             QRegularExpression(
                 QStringLiteral(R"(\bauthorization\b\s*[:=]\s*["']?bearer\s+[A-Za-z0-9._\-]+["']?)"),
                 options),
             // Upstream failures also name their model in prose ("model gpt-4o-2024-08-06 returned 500"):
             // a word after "model" that looks like an identifier (it holds a digit or a hyphen) goes too.
             QRegularExpression(
                 QStringLiteral(
                     R"(\bmodel\b\s+["']?[A-Za-z][A-Za-z0-9._:/\-]*[0-9\-][A-Za-z0-9._:/\-]*["']?)"),
                 options)},
            {QRegularExpression(QStringLiteral(R"(\bapi[_ -]?key\b)"), options),
             QRegularExpression(QStringLiteral(R"(\bsk-[A-Za-z0-9]{8,}\b)"), options),
             // A bearer token whose "Authorization" an earlier assignment already took ("api-key:
             // Authorization: Bearer …"): the token itself still goes. Prose ("invalid bearer token") stays.
             QRegularExpression(
                 QStringLiteral(R"(\bbearer\s+(?=[A-Za-z0-9._\-]*[0-9._\-])[A-Za-z0-9._\-]{8,})"), options)}};
        for (auto& re : p.assignments)
            re.optimize();
        for (auto& re : p.credentials)
            re.optimize();
        return p;
    }();
    return compiled;
}

// Order matters: the second term is the beginning of the first, so running it earlier would leave
// the tail of the longer name behind.
const std::array<QString, 9> kVendorTerms{
    QStringLiteral("火山引擎"),   QStringLiteral("火山"),     QStringLiteral("方舟"),
    QStringLiteral("豆包"),       QStringLiteral("seedream"), QStringLiteral("doubao"),
    QStringLiteral("volcengine"), QStringLiteral("openai"),   QStringLiteral("deepseek")};

// Copies the text between matches unchanged and puts a label in place of each match, so "model:
// abc, done" becomes "engine=[INTERNAL], done".
QString replaceAssignments(const QString& text, const QRegularExpression& re) {
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    if (!it.hasNext())
        return text;
    while (it.hasNext()) {
        const auto match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        // The label follows from the matched text, lowered because the patterns ignore case.
        const QString lowered = match.captured().toLower();
        if (lowered.contains(u"provider") || lowered.contains(u"model"))
            out += QStringLiteral("engine=[INTERNAL]");
        else
            out += QStringLiteral("credential=[REDACTED]");
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

QString sanitize(const QString& text) {
    if (text.isEmpty())
        return text;
    const auto& p = patterns();
    QString result = text;
    // Assignments must go first: "api_key=abc" becomes "credential=[REDACTED]" here, whereas the
    // bare key-name pattern would consume the name and leave "=abc" standing.
    for (const auto& re : p.assignments)
        result = replaceAssignments(result, re);
    for (const auto& re : p.credentials)
        result.replace(re, QStringLiteral("[REDACTED]"));
    for (const auto& term : kVendorTerms)
        result.replace(term, kPublicEngineName, Qt::CaseInsensitive);
    return result;
}

QString sanitizeObject(const QString& text) {
    return sanitize(text);
}

// The bytes of what() are read as UTF-8, which is how ApiException stores its message.
QString sanitizeObject(const std::exception& error) {
    return sanitize(QString::fromUtf8(error.what()));
}

} // namespace PublicTextSanitizer
