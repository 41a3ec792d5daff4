#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// A JSON object whose keys go out in the order they were inserted. QJsonObject sorts its keys, but some
// endpoints document their request bodies key by key and the wire text should read the same way. Values
// are written exactly as QJsonDocument writes them; nested JsonBody values keep their own order.
class JsonBody {
public:
    JsonBody() = default;

    // A key inserted again keeps its first position and takes the new value.
    JsonBody& insert(const QString& key, const QJsonValue& value);
    JsonBody& insert(const QString& key, const JsonBody& object);
    JsonBody& insert(const QString& key, const QList<JsonBody>& objects);

    bool contains(const QString& key) const;
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    // The keys in sending order.
    QList<QString> keys() const;

    // Compact UTF-8 text, keys in insertion order.
    QByteArray toJson() const;
    // The same content as an ordinary (key-sorted) object.
    QJsonObject toObject() const;

    friend bool operator==(const JsonBody& a, const JsonBody& b) { return a.toJson() == b.toJson(); }

private:
    struct Entry {
        QString key;
        QByteArray text; // the value as it is written
        QJsonValue value;
    };
    JsonBody& put(const QString& key, QByteArray text, QJsonValue value);

    QList<Entry> m_entries;
};
