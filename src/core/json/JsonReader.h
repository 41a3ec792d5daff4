#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>
#include <stdexcept>

// A value of the wrong JSON type where a model expected another. Distinct from ApiException: it means the
// answer had the wrong shape, not that the service refused.
class JsonReadError : public std::runtime_error {
public:
    JsonReadError(const QString& key, const QString& expected);
    const QString& key() const { return m_key; }

private:
    QString m_key;
};

// Reads one JSON object by the model conventions: a missing key or null takes the default, a key present
// with the wrong type fails the whole reading, naming the key. Integers must be whole numbers.
class JsonReader {
public:
    explicit JsonReader(const QJsonObject& object)
        : m_object(object) {}

    const QJsonObject& object() const { return m_object; }

    // Present and not null.
    bool has(QLatin1StringView key) const;
    // The first of the keys that is present and not null; the last key when none is (a ?? b).
    QLatin1StringView firstPresent(std::initializer_list<QLatin1StringView> keys) const;

    QString text(QLatin1StringView key, const QString& fallback = {}) const;
    std::optional<QString> optionalText(QLatin1StringView key) const;
    qint64 integer(QLatin1StringView key, qint64 fallback = 0) const;
    std::optional<qint64> optionalInteger(QLatin1StringView key) const;
    double number(QLatin1StringView key, double fallback = 0) const;
    std::optional<double> optionalNumber(QLatin1StringView key) const;
    bool boolean(QLatin1StringView key, bool fallback = false) const;
    std::optional<bool> optionalBoolean(QLatin1StringView key) const;
    QJsonObject object(QLatin1StringView key) const;
    std::optional<QJsonObject> optionalObject(QLatin1StringView key) const;
    QJsonArray array(QLatin1StringView key) const;
    std::optional<QJsonArray> optionalArray(QLatin1StringView key) const;
    // A list of texts; every element must be text.
    QList<QString> textList(QLatin1StringView key) const;

    // Every element must be an object, read in order.
    template <class T, class Read>
    QList<T> list(QLatin1StringView key, Read&& read) const {
        QList<T> out;
        const QJsonArray items = array(key);
        out.reserve(items.size());
        for (const auto& item : items) {
            if (!item.isObject())
                throw JsonReadError(QString(key), QStringLiteral("a list of objects"));
            out.append(read(item.toObject()));
        }
        return out;
    }

    // Dates of the session and account records: missing or unreadable means now.
    QDateTime dateOrNow(QLatin1StringView key) const;
    // Type check for keys that are read but not kept.
    void expectText(QLatin1StringView key) const { expectTextOf(value(key), key); }
    void expectNumber(QLatin1StringView key) const { (void)optionalNumber(key); }
    void expectObject(QLatin1StringView key) const { (void)optionalObject(key); }
    void expectInteger(QLatin1StringView key) const { (void)optionalInteger(key); }
    void expectBoolean(QLatin1StringView key) const { (void)optionalBoolean(key); }

    // Nested records that are optional extras of an answer: taken only when the key holds an object, any
    // other value (a text, a list, a number) means "not given" rather than a reading error.
    std::optional<QJsonObject> objectIfObject(QLatin1StringView key) const;

    // The same rules for a value already taken out of its object (readers that walk an object's keys once
    // instead of searching for each key): `key` only names the value in a reading error.
    static bool isPresent(const QJsonValue& value) { return !value.isUndefined() && !value.isNull(); }
    static std::optional<QString> textOf(const QJsonValue& value, QLatin1StringView key);
    // The type check of textOf without making the text.
    static void expectTextOf(const QJsonValue& value, QLatin1StringView key);
    static std::optional<qint64> integerOf(const QJsonValue& value, QLatin1StringView key);
    static std::optional<double> numberOf(const QJsonValue& value, QLatin1StringView key);
    static std::optional<QJsonObject> objectOf(const QJsonValue& value, QLatin1StringView key);

    // ISO-8601 text; without a zone designator the time is UTC. Returned in local time.
    static std::optional<QDateTime> parseDateTime(const QString& text);
    // ISO-8601 as written (offset kept, none means local).
    static std::optional<QDateTime> parseDateTimeAsWritten(const QString& text);
    static QString formatDateTime(const QDateTime& dateTime);

private:
    QJsonValue value(QLatin1StringView key) const;
    QJsonObject m_object;
};
