/*
 * Reads typed values from a JSON object and tells an absent value from one of the wrong kind. A
 * missing key and an explicit null count as absent and give an empty optional or the caller's
 * fallback; another kind throws JsonReadError, except in objectIfObject. Dates arrive as text and
 * go through one of two parsers: one built on Qt's, which keeps the zone as written, and a strict
 * field reader, which ends in local time.
 */
#include "core/json/JsonReader.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

// Passing both texts to one arg() call fills them in a single pass, so a key that itself contains
// "%2" stays intact.
JsonReadError::JsonReadError(const QString& key, const QString& expected)
    : std::runtime_error(QStringLiteral("JSON key \"%1\" is not %2").arg(key, expected).toStdString())
    , m_key(key) {}

QJsonValue JsonReader::value(QLatin1StringView key) const {
    return m_object.value(key);
}

bool JsonReader::has(QLatin1StringView key) const {
    const auto v = value(key);
    return !v.isUndefined() && !v.isNull();
}

// Chooses among alternative names for one value. When none is present the last is returned, so a
// read with the result simply finds it absent; an empty list gives a null view.
QLatin1StringView JsonReader::firstPresent(std::initializer_list<QLatin1StringView> keys) const {
    QLatin1StringView last;
    for (const auto key : keys) {
        if (has(key))
            return key;
        last = key;
    }
    return last;
}

void JsonReader::expectTextOf(const QJsonValue& v, QLatin1StringView key) {
    if (isPresent(v) && !v.isString())
        throw JsonReadError(QString(key), QStringLiteral("text"));
}

std::optional<QString> JsonReader::textOf(const QJsonValue& v, QLatin1StringView key) {
    expectTextOf(v, key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<QString> JsonReader::optionalText(QLatin1StringView key) const {
    return textOf(value(key), key);
}

QString JsonReader::text(QLatin1StringView key, const QString& fallback) const {
    // The fallback replaces only an absent value; a stored empty text is returned as it is.
    return optionalText(key).value_or(fallback);
}

std::optional<qint64> JsonReader::optionalInteger(QLatin1StringView key) const {
    return integerOf(value(key), key);
}

std::optional<qint64> JsonReader::integerOf(const QJsonValue& v, QLatin1StringView key) {
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isDouble())
        throw JsonReadError(QString(key), QStringLiteral("an integer"));
    const double d = v.toDouble();
    // Above 2^53, which is the limit here, doubles can no longer hold every whole number. 3.0
    // reads as 3, while 3.5 throws.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9007199254740992.0)
        throw JsonReadError(QString(key), QStringLiteral("an integer"));
    return static_cast<qint64>(d);
}

qint64 JsonReader::integer(QLatin1StringView key, qint64 fallback) const {
    return optionalInteger(key).value_or(fallback);
}

std::optional<double> JsonReader::optionalNumber(QLatin1StringView key) const {
    return numberOf(value(key), key);
}

std::optional<double> JsonReader::numberOf(const QJsonValue& v, QLatin1StringView key) {
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isDouble())
        throw JsonReadError(QString(key), QStringLiteral("a number"));
    return v.toDouble();
}

double JsonReader::number(QLatin1StringView key, double fallback) const {
    return optionalNumber(key).value_or(fallback);
}

std::optional<bool> JsonReader::optionalBoolean(QLatin1StringView key) const {
    const auto v = value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isBool())
        throw JsonReadError(QString(key), QStringLiteral("a boolean"));
    return v.toBool();
}

bool JsonReader::boolean(QLatin1StringView key, bool fallback) const {
    return optionalBoolean(key).value_or(fallback);
}

std::optional<QJsonObject> JsonReader::optionalObject(QLatin1StringView key) const {
    return objectOf(value(key), key);
}

std::optional<QJsonObject> JsonReader::objectOf(const QJsonValue& v, QLatin1StringView key) {
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isObject())
        throw JsonReadError(QString(key), QStringLiteral("an object"));
    return v.toObject();
}

// The lenient counterpart of optionalObject: a text, number or list under the key counts as absent
// and does not throw.
std::optional<QJsonObject> JsonReader::objectIfObject(QLatin1StringView key) const {
    const auto v = value(key);
    if (!v.isObject())
        return std::nullopt;
    return v.toObject();
}

QJsonObject JsonReader::object(QLatin1StringView key) const {
    return optionalObject(key).value_or(QJsonObject{});
}

std::optional<QJsonArray> JsonReader::optionalArray(QLatin1StringView key) const {
    const auto v = value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isArray())
        throw JsonReadError(QString(key), QStringLiteral("a list"));
    return v.toArray();
}

QJsonArray JsonReader::array(QLatin1StringView key) const {
    return optionalArray(key).value_or(QJsonArray{});
}

QList<QString> JsonReader::textList(QLatin1StringView key) const {
    QList<QString> out;
    for (const auto& item : array(key)) {
        // One item of another kind, null included, fails the whole list; an absent key gives an
        // empty list.
        if (!item.isString())
            throw JsonReadError(QString(key), QStringLiteral("a list of texts"));
        out.append(item.toString());
    }
    return out;
}

// Absent or unreadable text gives the current time, but a value that is not text still throws.
QDateTime JsonReader::dateOrNow(QLatin1StringView key) const {
    const auto text = optionalText(key);
    if (text) {
        if (auto parsed = parseDateTimeAsWritten(*text))
            return *parsed;
    }
    return QDateTime::currentDateTime();
}

// Tries Qt's ISO forms first, then looser ones. Text without a zone is taken as local time here,
// whereas parseDateTime takes it as UTC, so the two are not interchangeable.
std::optional<QDateTime> JsonReader::parseDateTimeAsWritten(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!parsed.isValid()) {
        // Date only, or a space instead of the "T".
        QString normalised = trimmed;
        // Index 10 follows "yyyy-MM-dd": "2024-05-01 10:30" becomes "2024-05-01T10:30".
        if (normalised.size() > 10 && normalised.at(10) == u' ')
            normalised[10] = u'T';
        parsed = QDateTime::fromString(normalised, Qt::ISODateWithMs);
        if (!parsed.isValid()) {
            // startOfDay gives the day's first local moment, which is later than 00:00 where a
            // clock change skips midnight.
            const QDate date = QDate::fromString(trimmed, Qt::ISODate);
            if (date.isValid())
                parsed = date.startOfDay();
        }
    }
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

namespace {

// The calendar fields of an ISO-8601 text and its zone, read without going through local time.
struct IsoFields {
    QDate date;
    QTime time;
    std::optional<int> offsetSeconds; // absent: no zone designator
};

// Reads `count` digits at `at`; -1 when one of them is not a digit or the text ends.
int digits(QStringView text, qsizetype at, int count) {
    // Checked up front so the loop never indexes past the end; callers can pass a position beyond
    // the text.
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[at + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        // "2024" builds up as 2, 20, 202, 2024.
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The forms the service writes: a date, then optionally "T" or a blank, hh:mm[:ss[.fraction]] and a zone
// ("Z", ±hh:mm, ±hhmm or ±hh). Anything else, trailing text included, is unreadable.
std::optional<IsoFields> readIso(QStringView text) {
    const int year = digits(text, 0, 4);
    // The size test must come before the two separators are indexed, as digits has vouched for
    // four characters only.
    if (year < 0 || text.size() < 10 || text[4] != u'-' || text[7] != u'-')
        return std::nullopt;
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    IsoFields fields;
    fields.date = QDate(year, month, day);
    // Also catches a month or day that digits reported as -1, besides dates such as 30 February.
    if (!fields.date.isValid())
        return std::nullopt;
    if (text.size() == 10) {
        fields.time = QTime(0, 0);
        return fields;
    }
    // Exactly 10 characters returned above, so index 10 exists.
    const QChar separator = text[10];
    if (separator != u'T' && separator != u't' && separator != u' ')
        return std::nullopt;
    qsizetype at = 11;
    const int hour = digits(text, at, 2);
    if (hour < 0 || at + 2 >= text.size() || text[at + 2] != u':')
        return std::nullopt;
    const int minute = digits(text, at + 3, 2);
    if (minute < 0)
        return std::nullopt;
    // Moves past "hh:mm"; from here on, at points to the next unread character.
    at += 5;
    int second = 0;
    int msec = 0;
    if (at < text.size() && text[at] == u':') {
        second = digits(text, at + 1, 2);
        if (second < 0)
            return std::nullopt;
        at += 3;
        if (at < text.size() && (text[at] == u'.' || text[at] == u',')) {
            ++at;
            // Rounded to the millisecond QDateTime keeps, never up into the next second (as Qt does).
            qsizetype end = at;
            double fraction = 0;
            double scale = 0.1;
            while (end < text.size() && text[end] >= u'0' && text[end] <= u'9') {
                fraction += (text[end].unicode() - u'0') * scale;
                scale /= 10;
                ++end;
            }
            // A separator with no digits after it, as in "10:30:05.", is unreadable.
            if (end == at)
                return std::nullopt;
            // ".25" sums to 0.25 and gives 250; ".9996" rounds to 1000 and is capped at 999.
            msec = std::min(static_cast<int>(std::lround(fraction * 1000)), 999);
            at = end;
        }
    }
    // Only an exact 24:00 passes: "2024-02-28T24:00" becomes 2024-02-29 00:00, while 24:00:01
    // reaches QTime, which rejects hour 24.
    if (hour == 24 && minute == 0 && second == 0 && msec == 0) {
        // The end of a day is the start of the next.
        fields.date = fields.date.addDays(1);
        fields.time = QTime(0, 0);
    } else {
        fields.time = QTime(hour, minute, second, msec);
        if (!fields.time.isValid())
            return std::nullopt;
    }
    // Without a zone offsetSeconds stays empty, which parseDateTime reads as UTC.
    if (at == text.size())
        return fields;
    const QChar zone = text[at];
    if ((zone == u'Z' || zone == u'z') && at + 1 == text.size()) {
        fields.offsetSeconds = 0;
        return fields;
    }
    if (zone != u'+' && zone != u'-')
        return std::nullopt;
    const int offsetHours = digits(text, at + 1, 2);
    if (offsetHours < 0)
        return std::nullopt;
    qsizetype next = at + 3;
    int offsetMinutes = 0;
    // "+02" ends here with zero minutes; "+0230" and "+02:30" both go on to two digits that must
    // close the text.
    if (next < text.size()) {
        if (text[next] == u':')
            ++next;
        offsetMinutes = digits(text, next, 2);
        if (offsetMinutes < 0 || next + 2 != text.size())
            return std::nullopt;
    }
    if (offsetHours > 23 || offsetMinutes > 59)
        return std::nullopt;
    const int offset = offsetHours * 3600 + offsetMinutes * 60;
    // "-03:30" gives 3 * 3600 + 30 * 60 = 12600, stored as -12600.
    fields.offsetSeconds = zone == u'-' ? -offset : offset;
    return fields;
}

} // namespace

std::optional<QDateTime> JsonReader::parseDateTime(const QString& text) {
    // Built as UTC (or at its offset) directly: going through local time first would lose a time that falls
    // into a daylight-saving gap of the user's zone, and a time in the repeated hour would be ambiguous.
    const auto fields = readIso(QStringView(text).trimmed());
    if (!fields)
        return std::nullopt;
    // A missing zone, "Z" and "+00:00" all take the UTC branch, so offsetSeconds is dereferenced
    // only when set. "12:00+02:00" is the instant 10:00 UTC, then shown in local time.
    const QDateTime instant =
        fields->offsetSeconds.value_or(0) == 0
            ? QDateTime(fields->date, fields->time, QTimeZone::utc())
            : QDateTime(fields->date, fields->time, Qt::OffsetFromUTC, *fields->offsetSeconds);
    return instant.toLocalTime();
}

QString JsonReader::formatDateTime(const QDateTime& dateTime) {
    // The zone follows the value's own: a UTC value ends in "Z", a local one carries no
    // designator.
    return dateTime.toString(Qt::ISODateWithMs);
}
