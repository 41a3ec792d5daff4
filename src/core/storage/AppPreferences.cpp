/*
 * Keeps small settings in a QSettings store. Reads go straight to that store; setters change it
 * and then call sync(), so a change is pushed to the file before the setter returns. Text settings
 * share getText, setText and remove, while the window size and the privacy flag use the store
 * directly. sync() also keeps the state that isWriteFailing() reports.
 */
#include "core/storage/AppPreferences.h"

#include "core/logging/GuardedZone.h"

#include <QSettings>

#include <stdexcept>

// The two names decide where the store lives, so changing either leaves earlier settings behind.
AppPreferences::AppPreferences()
    : m_settings(std::make_unique<QSettings>(QStringLiteral("Quenvo"), QStringLiteral("VornaluxStudio"))) {}

AppPreferences::AppPreferences(const QString& iniFilePath)
    : m_settings(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat)) {}

// Takes ownership; the pointer must not be null, since the methods use it without a check.
AppPreferences::AppPreferences(std::unique_ptr<QSettings> settings)
    : m_settings(std::move(settings)) {}

// Defined here because the header only declares QSettings, and unique_ptr needs the full type to
// delete it.
AppPreferences::~AppPreferences() = default;

QString AppPreferences::fileName() const {
    return m_settings->fileName();
}

void AppPreferences::sync() {
    m_settings->sync();
    const bool failed = m_settings->status() != QSettings::NoError;
    // Setters run from slots (every shell build, a toggle); an exception there would abort the client, so a
    // failed write goes to the guarded zone instead. The values stay in memory for this run, and QSettings
    // tries the file again on the next write. One line per run of failures is enough to see the cause.
    if (failed && !m_writeFailing) {
        GuardedZone::handle(std::make_exception_ptr(std::runtime_error(
            "The preferences file could not be written; settings last for this run only.")));
    }
    // Updated after the check above, which needs the previous outcome: of fail, fail, success,
    // fail, the first and fourth are reported.
    m_writeFailing = failed;
}

bool AppPreferences::isWriteFailing() const {
    return m_writeFailing;
}

std::optional<QString> AppPreferences::getText(const QString& key) const {
    const QVariant value = m_settings->value(key);
    // An absent key gives nullopt, while a stored empty text comes back as an empty string.
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void AppPreferences::setText(const QString& key, const QString& value) {
    m_settings->setValue(key, value);
    sync();
}

void AppPreferences::remove(const QString& key) {
    // QSettings also drops the keys below this one: removing "a" takes "a/b" with it.
    m_settings->remove(key);
    sync();
}

std::optional<QString> AppPreferences::getServerBaseUrl() const {
    return getText(QLatin1String(kServerBaseUrl));
}

std::optional<QString> AppPreferences::getLastRoute() const {
    return getText(QLatin1String(kLastRoute));
}

void AppPreferences::setLastRoute(const QString& route) {
    setText(QLatin1String(kLastRoute), route);
}

std::optional<QSizeF> AppPreferences::getWindowSize() const {
    const QVariant width = m_settings->value(QLatin1String(kWindowWidth));
    const QVariant height = m_settings->value(QLatin1String(kWindowHeight));
    if (!width.isValid() || !height.isValid())
        return std::nullopt;
    bool okWidth = false;
    bool okHeight = false;
    // An INI store returns numbers as text: "1280" and "800" become 1280 by 800, while "wide" in
    // either place discards the whole size.
    const double w = width.toDouble(&okWidth);
    const double h = height.toDouble(&okHeight);
    if (!okWidth || !okHeight)
        return std::nullopt;
    return QSizeF(w, h);
}

void AppPreferences::setWindowSize(double width, double height) {
    // Both halves are set before the single sync, so they reach the file together.
    m_settings->setValue(QLatin1String(kWindowWidth), width);
    m_settings->setValue(QLatin1String(kWindowHeight), height);
    sync();
}

bool AppPreferences::isPrivacyPolicyAccepted() const {
    // With no stored answer the policy counts as not accepted.
    return m_settings->value(QLatin1String(kPrivacyAccepted), false).toBool();
}

void AppPreferences::setPrivacyPolicyAccepted(bool accepted) {
    m_settings->setValue(QLatin1String(kPrivacyAccepted), accepted);
    sync();
}

std::optional<QString> AppPreferences::getStoredDeviceId() const {
    return getText(QLatin1String(kDeviceIdFallback));
}

void AppPreferences::setStoredDeviceId(const QString& id) {
    setText(QLatin1String(kDeviceIdFallback), id);
}

std::optional<QString> AppPreferences::getStoredDeviceSession() const {
    return getText(QLatin1String(kLegacyDeviceSession));
}

void AppPreferences::clearStoredDeviceSession() {
    remove(QLatin1String(kLegacyDeviceSession));
}

std::optional<QString> AppPreferences::getStoredAccountSession() const {
    return getText(QLatin1String(kLegacyAccountSession));
}

void AppPreferences::clearStoredAccountSession() {
    remove(QLatin1String(kLegacyAccountSession));
}
