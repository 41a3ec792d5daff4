#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class ClientUpdateController;
class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class SessionView;
class SettingsInfoLine;
struct PageContext;
enum class UpdateState;

// This device, the client version, the account, the update status, the balance, the engines, the price list
// and the connection, with the four actions that go with them. The page keeps nothing of its own: every
// change of the session or the update controller redraws the kept widgets from them.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(std::shared_ptr<SessionView> session, std::shared_ptr<ClientUpdateController> updates,
                 QString appVersion, QWidget* parent = nullptr);
    ~SettingsPage() override;

    void render();

    static constexpr int kSideBySideWidth = 1120;
    // "等待检查", "正在检查", … for the update controller's state.
    static QString updateStatusLabel(UpdateState state, bool isRequired);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildClientCard(QWidget* parent);
    QWidget* buildColumn(QWidget* parent);
    void applyWidth(int width);

    std::shared_ptr<SessionView> m_session;
    std::shared_ptr<ClientUpdateController> m_updates;
    QString m_appVersion;

    QScrollArea* m_scroll = nullptr;
    QBoxLayout* m_groups = nullptr;
    QWidget* m_clientCard = nullptr;
    QWidget* m_column = nullptr;

    SettingsInfoLine* m_deviceName = nullptr;
    SettingsInfoLine* m_deviceId = nullptr;
    SettingsInfoLine* m_system = nullptr;
    SettingsInfoLine* m_clientVersion = nullptr;
    SettingsInfoLine* m_phone = nullptr;
    SettingsInfoLine* m_updateStatus = nullptr;
    SettingsInfoLine* m_availableVersion = nullptr;
    QLabel* m_releaseNotes = nullptr;
    QLabel* m_updateMessage = nullptr;
    QLabel* m_updateHowTo = nullptr;
    QLabel* m_updateCommand = nullptr;
    QPushButton* m_check = nullptr;
    QPushButton* m_install = nullptr;
    SettingsInfoLine* m_remaining = nullptr;
    SettingsInfoLine* m_total = nullptr;
    QList<SettingsInfoLine*> m_engines;
    SettingsInfoLine* m_health = nullptr;
    SettingsInfoLine* m_serviceError = nullptr;
};

// The page as the router builds it, over the session controller, the update controller and the
// configuration.
QWidget* createSettingsPage(const PageContext& context, QWidget* parent);
