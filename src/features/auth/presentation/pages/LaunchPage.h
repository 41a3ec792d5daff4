#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

class AppSessionController;
class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QStackedWidget;

class Banner;
class GradientButton;
class PanelCard;

namespace launch_page_detail {
class BrandPanel;
} // namespace launch_page_detail

// The sign-in screen at "/launch": start-up progress, the service error, or the phone and SMS code form.
// Everything it shows comes from the session controller; it keeps only its two fields and a one-second
// ticker for the resend countdown, and never navigates by itself.
class LaunchPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideBreakpoint = 880;

    LaunchPage(std::shared_ptr<AppSessionController> controller, QUrl privacyPolicyUrl,
               QWidget* parent = nullptr);
    ~LaunchPage() override;

    // Brings every widget in line with the controller; runs on each change of the controller and on each
    // tick of the one-second resend countdown.
    void render();

    // Tests open no browser.
    void setUrlOpener(std::function<void(const QUrl&)> opener) { m_openUrl = std::move(opener); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildLoadingPanel();
    QWidget* buildErrorPanel();
    QWidget* buildForm();
    void applyLayout(bool wide);
    void submit();
    void sendCode();
    void togglePrivacy();
    void startBackdrop(QSize size, qreal ratio);
    static void paintBackdropBase(QPainter& p, QSize size);
    static void paintCardShadow(QPainter& p, const QRect& card);

    std::shared_ptr<AppSessionController> m_controller;
    QUrl m_privacyUrl;
    std::function<void(const QUrl&)> m_openUrl;
    QTimer* m_ticker = nullptr;
    bool m_wide = true;
    QPixmap m_backdrop;
    QRect m_backdropCard;
    std::future<QImage> m_pendingBackdrop;
    std::shared_ptr<std::atomic<bool>> m_backdropClaim;

    QWidget* m_content = nullptr;
    QBoxLayout* m_panels = nullptr;
    launch_page_detail::BrandPanel* m_brand = nullptr;
    PanelCard* m_formCard = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_error = nullptr;
    QWidget* m_form = nullptr;
    QLabel* m_loadingTitle = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_reconnect = nullptr;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_code = nullptr;
    QPushButton* m_send = nullptr;
    Banner* m_banner = nullptr;
    QWidget* m_privacyRow = nullptr;
    QCheckBox* m_privacy = nullptr;
    GradientButton* m_submit = nullptr;
    bool m_focusCodeWhenSent = false; // a send was asked for here: the code field takes the focus after it
};
