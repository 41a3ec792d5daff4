#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace vornalux::service::json {

std::string toBytes(const QJsonObject& object);
std::string toBytes(const QJsonArray& array);

// Parses a request body that must be a JSON object. An empty body reads as {}; anything else that is not
// an object fails with a 400 answer.
QJsonObject parseObject(const std::string& body);

// Refuses (400 "TEXT_TOO_LONG") a text longer than what the field `key` may hold. The readers below apply
// it to every text they read; query parameters and form fields go through it too.
void checkLength(const QString& key, const QString& value);

// Field readers for request bodies. Missing or null → absent/default; a value of another type → 400
// naming the field, so a client bug shows up as a clear answer rather than a silent default.
std::optional<QString> optionalText(const QJsonObject& body, const QString& key);
QString text(const QJsonObject& body, const QString& key, const QString& fallback = {});
QString requiredText(const QJsonObject& body, const QString& key, const QString& missingMessage);
std::optional<qint64> optionalInteger(const QJsonObject& body, const QString& key);
std::optional<bool> optionalBool(const QJsonObject& body, const QString& key);
std::optional<QJsonObject> optionalObject(const QJsonObject& body, const QString& key);
std::optional<QStringList> optionalTextList(const QJsonObject& body, const QString& key);

} // namespace vornalux::service::json
