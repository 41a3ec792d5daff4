#include "core/network/JsonBody.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// QJsonDocument only writes whole documents; a one-element list is the smallest one that holds any value,
// so its text minus the brackets is the value written exactly as Qt writes it everywhere else.
QByteArray valueText(const QJsonValue& value) {
    const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return list.mid(1, list.size() - 2);
}

} // namespace

JsonBody& JsonBody::put(const QString& key, QByteArray text, QJsonValue value) {
    for (Entry& entry : m_entries) {
        if (entry.key == key) {
            entry.text = std::move(text);
            entry.value = std::move(value);
            return *this;
        }
    }
    m_entries.append(Entry{key, std::move(text), std::move(value)});
    return *this;
}

JsonBody& JsonBody::insert(const QString& key, const QJsonValue& value) {
    // Undefined has no text form; QJsonObject would drop the key, and so does this.
    if (value.isUndefined())
        return *this;
    return put(key, valueText(value), value);
}

JsonBody& JsonBody::insert(const QString& key, const JsonBody& object) {
    return put(key, object.toJson(), object.toObject());
}

JsonBody& JsonBody::insert(const QString& key, const QList<JsonBody>& objects) {
    QByteArray text = "[";
    QJsonArray values;
    for (const JsonBody& object : objects) {
        if (text.size() > 1)
            text.append(',');
        text.append(object.toJson());
        values.append(object.toObject());
    }
    text.append(']');
    return put(key, std::move(text), values);
}

bool JsonBody::contains(const QString& key) const {
    for (const Entry& entry : m_entries) {
        if (entry.key == key)
            return true;
    }
    return false;
}

QList<QString> JsonBody::keys() const {
    QList<QString> out;
    out.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        out.append(entry.key);
    return out;
}

QByteArray JsonBody::toJson() const {
    QByteArray out = "{";
    for (const Entry& entry : m_entries) {
        if (out.size() > 1)
            out.append(',');
        out.append(valueText(entry.key));
        out.append(':');
        out.append(entry.text);
    }
    out.append('}');
    return out;
}

QJsonObject JsonBody::toObject() const {
    QJsonObject out;
    for (const Entry& entry : m_entries)
        out.insert(entry.key, entry.value);
    return out;
}
