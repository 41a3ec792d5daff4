#pragma once

#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

// The user's plain preferences: a few texts, numbers and flags. Never holds a credential.
class AppPreferences {
public:
    static constexpr auto kServerBaseUrl = "vornalux_server_base_url";
    static constexpr auto kLastRoute = "vornalux_last_route";
    static constexpr auto kWindowWidth = "vornalux_window_width";
    static constexpr auto kWindowHeight = "vornalux_window_height";
    static constexpr auto kPrivacyAccepted = "quenvo_privacy_accepted";
    static constexpr auto kLegacyDeviceSession = "vornalux_license_session_fallback";
    static constexpr auto kLegacyAccountSession = "quenvo_account_session_fallback";
    static constexpr auto kDeviceIdFallback = "vornalux_device_id_fallback";

    // The user's store: organisation "Quenvo", application "VornaluxStudio".
    AppPreferences();
    // A store in one file (tests, tools).
    explicit AppPreferences(const QString& iniFilePath);
    explicit AppPreferences(std::unique_ptr<QSettings> settings);
    ~AppPreferences();

    std::optional<QString> getServerBaseUrl() const;
    std::optional<QString> getLastRoute() const;
    void setLastRoute(const QString& route);
    std::optional<QSizeF> getWindowSize() const;
    void setWindowSize(double width, double height);
    bool isPrivacyPolicyAccepted() const;
    void setPrivacyPolicyAccepted(bool accepted);
    std::optional<QString> getStoredDeviceId() const;
    void setStoredDeviceId(const QString& id);
    std::optional<QString> getStoredDeviceSession() const;
    void clearStoredDeviceSession();
    std::optional<QString> getStoredAccountSession() const;
    void clearStoredAccountSession();

    // Generic access for the feature settings that live here too (workbench per-product settings).
    std::optional<QString> getText(const QString& key) const;
    void setText(const QString& key, const QString& value);
    void remove(const QString& key);

    QString fileName() const;
    // True after a write that did not reach the file; such a failure is reported to the guarded zone, never
    // thrown, and the value still reads back for the rest of the run.
    bool isWriteFailing() const;

private:
    void sync();
    std::unique_ptr<QSettings> m_settings;
    bool m_writeFailing = false;
};
