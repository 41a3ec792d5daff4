/*
 * Draws the sign-in screen: a brand panel next to a card that shows a loading panel, a service
 * error or the phone-code form. User actions call the session controller, whose changed() signal
 * runs render(), which picks the panel and copies the controller's state into the widgets. A
 * one-second timer runs render() as well, for the resend countdown. The error panel and the form
 * are built when render() first needs them, so their widgets must not be used before that. The
 * background is started on a worker thread, then finished and cached by paintEvent().
 */
#include "features/auth/presentation/pages/LaunchPage.h"

#include "core/logging/GuardedZone.h"
#include "features/auth/application/AppSessionController.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/Banner.h"
#include "shared/widgets/GlyphIcon.h"
#include "shared/widgets/GradientButton.h"
#include "shared/widgets/PanelCard.h"
#include "shared/widgets/Pill.h"
#include "shared/widgets/ProgressStripe.h"
#include "shared/widgets/TickBox.h"

#include <QBoxLayout>
#include <QCoroTask>
#include <QDesktopServices>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QThreadPool>

using namespace Qt::StringLiterals;

namespace launch_page_detail {

// The backdrop runs from the page background through navy to a deep blue.
const QColor kBackdropNavy(0x0B, 0x12, 0x2A);
const QColor kBackdropBlue(0x0A, 0x1E, 0x4A);

QLabel* makeLabel(const QString& text, AppTheme::Role role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    AppTheme::applyRole(label, role);
    return label;
}

class IconLabel : public QWidget {
public:
    IconLabel(QString glyph, QColor colour, int size, QWidget* parent)
        : QWidget(parent)
        , m_glyph(std::move(glyph))
        , m_colour(colour) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        GlyphIcon::paint(p, m_glyph, QRectF(rect()), m_colour);
    }

private:
    QString m_glyph;
    QColor m_colour;
};

// A PNG of the resources, read by Qt's own decoder: no image format plugin is loaded to guess the format.
QPixmap readPng(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// The brand mark in a rounded violet-to-cyan frame with a glow.
class LogoMark : public QWidget {
public:
    explicit LogoMark(QWidget* parent)
        : QWidget(parent)
        , m_logo(readPng(u":/assets/icons/vornalux-logo.png"_s)) {
        setFixedSize(74, 74);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The 54 px frame sits centred in the 74 px widget, which leaves (74 - 54) / 2 = 10 px on
        // each side for the glow.
        const QRectF frame((width() - 54) / 2.0, (height() - 54) / 2.0, 54, 54);
        AppTheme::paintGlow(p, frame.center(), 38, QColor(124, 72, 255, 120));
        QPainterPath outer;
        outer.addRoundedRect(frame, 16, 16);
        p.fillPath(outer, AppTheme::brandGradient(frame));
        // The 2 px inset leaves a rim of the gradient visible around the mark. The corner radius
        // shrinks by the same 2 px, from 16 to 14, so that the rim keeps its width around the
        // corners.
        const QRectF inner = frame.adjusted(2, 2, -2, -2);
        QPainterPath clip;
        clip.addRoundedRect(inner, 14, 14);
        p.setClipPath(clip);
        // A resource that cannot be read gives a null pixmap; the frame is then drawn without the
        // mark.
        if (!m_logo.isNull())
            p.drawPixmap(inner, m_logo, QRectF(m_logo.rect()));
    }

private:
    QPixmap m_logo;
};

class BrandPanel : public PanelCard {
public:
    explicit BrandPanel(QWidget* parent)
        : PanelCard(Look::glass, parent) {
        setObjectName(u"brandPanel"_s);
        m_layout = new QVBoxLayout(this);
        m_layout->setSpacing(0);

        auto* header = new QWidget(this);
        auto* headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(0, 0, 0, 0);
        headerRow->setSpacing(10);
        headerRow->addWidget(new LogoMark(header));
        auto* names = new QVBoxLayout;
        names->setSpacing(3);
        names->addStretch();
        names->addWidget(makeLabel(u"Vornalux Studio"_s, AppTheme::Role::SignInBrand, header));
        names->addWidget(makeLabel(u"Quenvo 商品内容工作台"_s, AppTheme::Role::SignInSmall, header));
        names->addStretch();
        headerRow->addLayout(names, 1);
        m_layout->addWidget(header);
    }

    // The constructor sets no margins, so this has to run once before the panel is shown;
    // LaunchPage does it through applyLayout().
    void setCompact(bool compact) {
        const int space = compact ? 24 : 42;
        m_layout->setContentsMargins(space, space, space, space);
        // Only the wide layout shows the details; a window that opens narrow never builds them.
        if (!compact && !m_details)
            buildDetails();
        // Once built, the details are only hidden and shown, so crossing the breakpoint again
        // rebuilds nothing.
        if (m_details)
            m_details->setVisible(!compact);
    }

private:
    void buildDetails() {
        m_details = new QWidget(this);
        m_details->setObjectName(u"brandDetails"_s);
        auto* details = new QVBoxLayout(m_details);
        details->setContentsMargins(0, 0, 0, 0);
        details->setSpacing(0);
        // Spare height is split 2 to 3 between this stretch and the one after the chips, which
        // puts the text a little above the middle: 100 px to spare gives 40 above and 60 below.
        // The signature stays at the bottom.
        details->addStretch(2);
        auto* headline =
            makeLabel(u"让商品表达\n更清晰，更高效"_s, AppTheme::Role::SignInHeadline, m_details);
        details->addWidget(headline);
        details->addSpacing(22);
        // The format goes first: set after a text, it would lay that text out once more for nothing.
        auto* text = makeLabel(QString(), AppTheme::Role::SignInLead, m_details);
        text->setTextFormat(Qt::RichText);
        text->setText(AppTheme::withBodyLineHeight(
            u"面向商品视觉与内容创作的一体化桌面工作台，<br>以自研算法连接创意、排版与高清导出。"_s));
        details->addWidget(text);
        details->addSpacing(28);
        auto* chips = new QHBoxLayout;
        chips->setSpacing(10);
        chips->addWidget(Pill::feature(u"devices"_s, u"跨设备恢复"_s, m_details));
        chips->addWidget(Pill::feature(u"wallet"_s, u"额度随账户保存"_s, m_details));
        chips->addWidget(Pill::feature(u"shield"_s, u"安全验证"_s, m_details));
        chips->addStretch();
        details->addLayout(chips);
        details->addStretch(3);
        auto* signature = new QHBoxLayout;
        signature->setSpacing(8);
        signature->addWidget(new IconLabel(u"sparkle"_s, AppTheme::brandCyan, 16, m_details));
        // The spacing goes on the font before the role: the sheet cannot express it, and a font set after
        // the role is polished in is lost on the next polish.
        auto* caps = new QLabel(u"QUENVO CREATIVE SYSTEM"_s, m_details);
        QFont spaced = caps->font();
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, 2.4);
        caps->setFont(spaced);
        AppTheme::applyRole(caps, AppTheme::Role::SignInCaps);
        signature->addWidget(caps);
        signature->addStretch();
        details->addLayout(signature);
        m_layout->addWidget(m_details, 1);
    }

    QVBoxLayout* m_layout = nullptr;
    QWidget* m_details = nullptr;
};

// Ticking the box or tapping anywhere else on the row toggles the acceptance.
class PrivacyRow : public QWidget {
public:
    PrivacyRow(std::function<void()> toggle, QWidget* parent)
        : QWidget(parent)
        , m_toggle(std::move(toggle)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Accepting the press makes the row receive the release, also when it lands on the label text.
    void mousePressEvent(QMouseEvent* event) override {
        event->setAccepted(event->button() == Qt::LeftButton);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The row still gets the release when the pointer has left it, because the press grabbed
        // the mouse. Letting go outside the row therefore cancels the click, as on a button.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled())
            m_toggle();
    }

private:
    std::function<void()> m_toggle;
};

QLineEdit* makeDigitsField(const QString& name, const QString& hint, const QString& glyph, int maxLength,
                           QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(hint);
    field->setMaxLength(maxLength);
    // For a maximum of 11 the pattern becomes \d{0,11}. The lower bound of 0 makes an empty or
    // short entry acceptable, which matters beyond clearing the field: QLineEdit emits
    // returnPressed only while its validator accepts the text.
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(u"\\d{0,%1}"_s.arg(maxLength)), field));
    AppTheme::applyRole(field, AppTheme::Role::SignInField);
    // The icon inside the field is a button to assistive technology: it carries the field's name.
    QAction* icon =
        field->addAction(GlyphIcon::icon(glyph, AppTheme::mutedText, 18), QLineEdit::LeadingPosition);
    icon->setText(name);
    field->setAccessibleName(name);
    return field;
}

} // namespace launch_page_detail

using namespace launch_page_detail;

// Builds the page around the loading panel and ends with a render() of its own, because the
// controller may have changed state before the page connected to it. The order counts:
// applyLayout() uses the panels, the brand panel and the content widget, and render() uses the
// stack and the loading title, so these have to exist first.
LaunchPage::LaunchPage(std::shared_ptr<AppSessionController> controller, QUrl privacyPolicyUrl,
                       QWidget* parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
    , m_privacyUrl(std::move(privacyPolicyUrl))
    , m_openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    setObjectName(u"launchPage"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a Tab stop of its own: an invisible stop between the form's controls loses the seller's place.
    scroller->setFocusPolicy(Qt::NoFocus);
    // A filled viewport would cover the backdrop, which paintEvent() draws on the page behind it.
    scroller->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroller);

    // Made without a parent; setWidget() below hands it to the scroll area, which then owns it.
    auto* canvas = new QWidget;
    canvas->setAutoFillBackground(false);
    canvas->setAttribute(Qt::WA_TranslucentBackground);
    auto* centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(40, 28, 40, 28);
    m_content = new QWidget(canvas);
    m_content->setMaximumWidth(1120);
    centring->addWidget(m_content);
    scroller->setWidget(canvas);

    // A page without a parent is its own window and has no outer size to go by. Nothing is started
    // then, and paintEvent() paints the backdrop itself.
    if (QWidget* window = this->window(); window != this)
        startBackdrop(window->size(), window->devicePixelRatioF());

    m_panels = new QBoxLayout(QBoxLayout::LeftToRight, m_content);
    m_panels->setContentsMargins(0, 0, 0, 0);
    m_brand = new BrandPanel(m_content);
    // The deep shadow under the form card is painted with the backdrop.
    m_formCard = new PanelCard(PanelCard::Look::raised, m_content);
    m_formCard->setObjectName(u"formCard"_s);
    auto* cardLayout = new QVBoxLayout(m_formCard);
    cardLayout->setContentsMargins(36, 36, 36, 32);
    m_stack = new QStackedWidget(m_formCard);
    m_stack->setObjectName(u"panelStack"_s);
    cardLayout->addWidget(m_stack);
    // Only the loading panel is needed for the first frame; the other two are built when first shown.
    m_loading = buildLoadingPanel();
    m_stack->addWidget(m_loading);
    m_panels->addWidget(m_brand);
    m_panels->addWidget(m_formCard);
    // The layout the window's width will ask for, so that the first resize changes nothing.
    const QWidget* window = this->window();
    applyLayout((window != this ? window->width() : width()) >= kWideBreakpoint);

    connect(m_controller.get(), &AppSessionController::changed, this, &LaunchPage::render);
    m_ticker = new QTimer(this);
    m_ticker->setObjectName(u"resendTicker"_s);
    m_ticker->setInterval(1000);
    connect(m_ticker, &QTimer::timeout, this, &LaunchPage::render);
    m_ticker->start();
    render();
}

LaunchPage::~LaunchPage() {
    m_ticker->stop();
}

// Returns a panel without a parent, as buildErrorPanel() and buildForm() do; the caller adds it to
// m_stack, which takes ownership. The title stays empty until render() sets the controller's
// status text.
QWidget* LaunchPage::buildLoadingPanel() {
    auto* panel = new QWidget;
    panel->setObjectName(u"loadingPanel"_s);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addStretch();
    m_loadingTitle = makeLabel(QString(), AppTheme::Role::SignInLoadingTitle, panel);
    m_loadingTitle->setObjectName(u"loadingTitle"_s);
    m_loadingTitle->setWordWrap(true);
    column->addWidget(m_loadingTitle);
    column->addWidget(makeLabel(u"正在同步账户和服务额度，请稍候。"_s, AppTheme::Role::SignInBody, panel));
    column->addSpacing(10);
    column->addWidget(new ProgressStripe(panel));
    column->addStretch();
    return panel;
}

QWidget* LaunchPage::buildErrorPanel() {
    auto* panel = new QWidget;
    panel->setObjectName(u"serviceErrorPanel"_s);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addStretch();
    column->addWidget(new IconLabel(u"cloud-off"_s, AppTheme::error, 44, panel));
    column->addWidget(makeLabel(u"服务连接失败"_s, AppTheme::Role::SignInErrorTitle, panel));
    m_errorText = makeLabel(QString(), AppTheme::Role::SignInBody, panel);
    m_errorText->setObjectName(u"serviceErrorText"_s);
    m_errorText->setWordWrap(true);
    // The text comes from the controller at run time. Left to its default, QLabel would render
    // anything that looks like markup as rich text.
    m_errorText->setTextFormat(Qt::PlainText);
    column->addWidget(m_errorText);
    column->addSpacing(10);
    m_reconnect = new QPushButton(u"重新连接"_s, panel);
    m_reconnect->setObjectName(u"reconnectButton"_s);
    m_reconnect->setCursor(Qt::PointingHandCursor);
    AppTheme::applyButtonStyle(m_reconnect, AppTheme::ButtonStyle::HeroFilled);
    // The click returns at once and nothing waits for the result here; the outcome shows when
    // changed() runs render().
    connect(m_reconnect, &QPushButton::clicked, this,
            [this] { GuardedZone::runDetached(m_controller->retryInitialization()); });
    column->addWidget(m_reconnect);
    column->addStretch();
    return panel;
}

// Builds the widgets and their connections only. What they show and whether they are enabled is
// left to render(), which goes on to set both right after the first build.
QWidget* LaunchPage::buildForm() {
    auto* form = new QWidget;
    form->setObjectName(u"formPanel"_s);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* headingRow = new QHBoxLayout;
    auto* headings = new QVBoxLayout;
    headings->setSpacing(6);
    headings->addWidget(makeLabel(u"欢迎回来"_s, AppTheme::Role::SignInWelcome, form));
    headings->addWidget(makeLabel(u"使用手机号进入工作台"_s, AppTheme::Role::SignInBody, form));
    headingRow->addLayout(headings, 1);
    headingRow->addWidget(Pill::status(AppTheme::online, u"服务已连接"_s, form), 0, Qt::AlignTop);
    column->addLayout(headingRow);
    column->addSpacing(28);

    column->addWidget(makeLabel(u"手机号"_s, AppTheme::Role::SignInFieldLabel, form));
    column->addSpacing(8);
    m_phone = makeDigitsField(u"手机号"_s, u"请输入 11 位手机号"_s, u"phone"_s, 11, form);
    m_phone->setObjectName(u"phoneField"_s);
    m_phone->setFixedHeight(54);
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly | Qt::ImhDigitsOnly);
    m_phone->setAccessibleName(u"手机号"_s);
    // m_code is created further down; the lambda reads the member only when Return is pressed, by
    // which time it is set.
    connect(m_phone, &QLineEdit::returnPressed, this, [this] { m_code->setFocus(); });
    column->addWidget(m_phone);
    column->addSpacing(18);

    column->addWidget(makeLabel(u"短信验证码"_s, AppTheme::Role::SignInFieldLabel, form));
    column->addSpacing(8);
    auto* codeRow = new QHBoxLayout;
    codeRow->setSpacing(12);
    m_code = makeDigitsField(u"短信验证码"_s, u"请输入验证码"_s, u"shield"_s, 8, form);
    m_code->setObjectName(u"codeField"_s);
    m_code->setFixedHeight(58);
    m_code->setInputMethodHints(Qt::ImhDigitsOnly);
    m_code->setAccessibleName(u"短信验证码"_s);
    connect(m_code, &QLineEdit::returnPressed, this, &LaunchPage::submit);
    codeRow->addWidget(m_code, 1);
    m_send = new QPushButton(u"获取验证码"_s, form);
    m_send->setObjectName(u"sendCodeButton"_s);
    m_send->setFixedSize(124, 58);
    m_send->setCursor(Qt::PointingHandCursor);
    AppTheme::applyRole(m_send, AppTheme::Role::SignInSendCode);
    connect(m_send, &QPushButton::clicked, this, &LaunchPage::sendCode);
    codeRow->addWidget(m_send);
    column->addLayout(codeRow);
    column->addSpacing(16);

    m_banner = new Banner(form);
    m_banner->setObjectName(u"banner"_s);
    column->addWidget(m_banner);
    column->addSpacing(14);

    m_privacyRow = new PrivacyRow([this] { togglePrivacy(); }, form);
    m_privacyRow->setObjectName(u"privacyRow"_s);
    auto* privacy = new QHBoxLayout(m_privacyRow);
    privacy->setContentsMargins(0, 4, 0, 4);
    privacy->setSpacing(6);
    m_privacy = new TickBox(m_privacyRow);
    m_privacy->setObjectName(u"privacyBox"_s);
    m_privacy->setAccessibleName(u"我已阅读并同意隐私政策"_s);
    m_privacy->setCursor(Qt::PointingHandCursor);
    // The controller owns the acceptance. The box reports to it here and the row does so through
    // togglePrivacy(); render() then copies the value back into the box.
    connect(m_privacy, &QCheckBox::toggled, this,
            [this](bool checked) { m_controller->setPrivacyPolicyAccepted(checked); });
    privacy->addWidget(m_privacy);
    privacy->addWidget(makeLabel(u"我已阅读并同意"_s, AppTheme::Role::SignInSmall, m_privacyRow));
    // A child of the form and not of the row, so that opening the policy does not toggle the
    // acceptance and the link stays usable while render() disables the row.
    auto* link = new QPushButton(u"隐私政策"_s, form);
    link->setObjectName(u"privacyLink"_s);
    link->setCursor(Qt::PointingHandCursor);
    link->setFlat(true);
    AppTheme::applyRole(link, AppTheme::Role::SignInLink);
    connect(link, &QPushButton::clicked, this, [this] { m_openUrl(m_privacyUrl); });
    auto* privacyLine = new QHBoxLayout;
    privacyLine->setSpacing(0);
    privacyLine->addWidget(m_privacyRow);
    privacyLine->addWidget(link);
    // Takes up the spare width, so the clickable row ends with its label and the empty space
    // beside the link toggles nothing.
    privacyLine->addStretch();
    column->addLayout(privacyLine);
    column->addSpacing(14);

    m_submit = new GradientButton(u"登录并进入工作台"_s, form);
    // The widget is taller than the visible face by one glow margin above and one below.
    m_submit->setFixedHeight(GradientButton::faceHeight + 2 * GradientButton::glowMargin);
    m_submit->setObjectName(u"submitButton"_s);
    connect(m_submit, &QAbstractButton::clicked, this, &LaunchPage::submit);
    column->addWidget(m_submit);
    column->addSpacing(14);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    footer->addStretch();
    footer->addWidget(new IconLabel(u"lock"_s, AppTheme::mutedText, 14, form));
    footer->addWidget(
        makeLabel(u"仅用于身份验证，不以第三方支付账户作为登录身份"_s, AppTheme::Role::SignInFootnote, form));
    footer->addStretch();
    column->addLayout(footer);
    column->addStretch();

    // Tab walks the form top to bottom, whatever order the widgets were made in.
    QWidget::setTabOrder(m_phone, m_code);
    // Each call puts its second widget right after its first, so the pairs have to be set in this
    // order for the chain to hold.
    QWidget::setTabOrder(m_code, m_send);
    QWidget::setTabOrder(m_send, m_privacy);
    QWidget::setTabOrder(m_privacy, link);
    QWidget::setTabOrder(link, m_submit);
    return form;
}

// Brings the whole page in line with the controller. It runs on each changed() and once a second,
// so it has to be cheap to repeat and must not disturb what the user is typing. The checks go from
// strongest to weakest: a failed service shows the error panel whatever the session state, then
// states outside the sign-in steps show the loading panel, and what remains shows the form.
void LaunchPage::render() {
    const auto& c = *m_controller;
    const SessionState state = c.state();
    const bool busy = state == SessionState::sendingCode || state == SessionState::verifyingCode;
    const bool formShown = busy || state == SessionState::accountRequired;

    if (c.serviceStatus() == ServiceStatus::failed) {
        if (!m_error) {
            m_error = buildErrorPanel();
            m_stack->addWidget(m_error);
        }
        m_errorText->setText(c.serviceError().value_or(u"请稍后重试。"_s));
        m_stack->setCurrentWidget(m_error);
        return;
    }
    // Reached for unknown, refreshing, signedIn and signedOut. The form belongs to accountRequired
    // and, with its controls disabled, to sendingCode and verifyingCode.
    if (!formShown) {
        m_loadingTitle->setText(c.statusText());
        m_stack->setCurrentWidget(m_loading);
        return;
    }
    if (!m_form) {
        m_form = buildForm();
        m_stack->addWidget(m_form);
    }
    m_stack->setCurrentWidget(m_form);

    // Only an empty field is filled, so a number being typed is not overwritten by the next tick.
    if (!c.pendingPhone().isEmpty() && m_phone->text().isEmpty()) {
        m_phone->setText(c.pendingPhone());
        m_phone->setCursorPosition(m_phone->text().size());
    }
    m_phone->setEnabled(!busy);
    m_code->setEnabled(!busy);

    // With 42 seconds left the button reads "42s 后重试" and is disabled. At 0 it is enabled unless a
    // request is running, and its label depends on whether a code has been sent before.
    const int seconds = c.phoneCodeResendSeconds();
    if (seconds >= 1)
        m_send->setText(QString::number(seconds) + u"s 后重试"_s);
    else
        m_send->setText(c.codeSent() ? u"重新发送"_s : u"获取验证码"_s);
    m_send->setEnabled(!busy && seconds == 0);

    // A message outranks the notice that a code was sent. When sign-in fails after a code went
    // out, both can apply, and the error is the one to show.
    if (c.message()) {
        m_banner->setMessage(Banner::Tone::error, *c.message());
        m_banner->show();
    } else if (c.codeSent()) {
        m_banner->setMessage(Banner::Tone::notice,
                             u"验证码已发送，请查看短信。验证码在有效期内可直接登录。"_s);
        m_banner->show();
    } else {
        m_banner->hide();
    }

    {
        // Without the blocker, setChecked() would emit toggled and write the value back into the
        // controller, possibly in the middle of the changed() signal that brought us here.
        const QSignalBlocker blocker(m_privacy);
        m_privacy->setChecked(c.privacyPolicyAccepted());
    }
    m_privacyRow->setEnabled(!busy);
    m_privacy->setEnabled(!busy);

    m_submit->setBusy(busy);
    m_submit->setEnabled(!busy && c.privacyPolicyAccepted());

    // The send button was disabled under the keyboard focus; once the code is on its way the focus goes to
    // the field it is typed into.
    if (m_focusCodeWhenSent && !busy) {
        // Dropped at the first render that is not busy, whether or not sending worked, so that a
        // later render cannot pull the focus away. After a failure there is a message, and the
        // focus stays where it is.
        m_focusCodeWhenSent = false;
        if (c.codeSent() && !c.message())
            m_code->setFocus(Qt::OtherFocusReason);
    }
}

void LaunchPage::sendCode() {
    // Set before the call, because a QCoro task starts running as soon as it is created: changed()
    // can reach render() before this method returns.
    m_focusCodeWhenSent = true;
    // The lambda captures nothing and takes the controller and the text as parameters. Parameters
    // are copied into the coroutine's frame, while captures would die with the temporary lambda at
    // its first suspension. The shared pointer also keeps the controller alive if the page is
    // destroyed while the request runs.
    GuardedZone::runDetached([](std::shared_ptr<AppSessionController> c, QString phone) -> QCoro::Task<void> {
        co_await c->sendPhoneCode(phone);
    }(m_controller, m_phone->text()));
}

// Reached from the button and from Return in the code field. Return does not ask whether the
// button is enabled, so acceptance and a running request are checked again here.
void LaunchPage::submit() {
    if (!m_controller->privacyPolicyAccepted())
        return;
    const SessionState state = m_controller->state();
    if (state == SessionState::sendingCode || state == SessionState::verifyingCode)
        return;
    // Parameters instead of captures, for the same lifetime reason as in sendCode().
    GuardedZone::runDetached(
        [](std::shared_ptr<AppSessionController> c, QString phone, QString code) -> QCoro::Task<void> {
            co_await c->verifyPhoneCode(phone, code);
        }(m_controller, m_phone->text(), m_code->text()));
}

// Changes only the controller's value; the box follows at the next render().
void LaunchPage::togglePrivacy() {
    m_controller->setPrivacyPolicyAccepted(!m_controller->privacyPolicyAccepted());
}

void LaunchPage::applyLayout(bool wide) {
    m_wide = wide;
    // Side by side, the panels share the width 11 to 9. With the content at its maximum of 1120
    // px, 1120 - 24 = 1096 px are split into about 603 and 493, as far as the panels' minimum
    // widths allow. Stacked, the stretch of 0 leaves each panel the height it asks for.
    m_panels->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_panels->setSpacing(wide ? 24 : 18);
    m_panels->setStretch(0, wide ? 11 : 0);
    m_panels->setStretch(1, wide ? 9 : 0);
    m_brand->setCompact(!wide);
    const int side = wide ? 40 : 22;
    // The parent of m_content is the canvas, whose layout holds the page margins. These values
    // replace the ones set in the constructor.
    m_content->parentWidget()->layout()->setContentsMargins(side, 28, side, 28);
}

void LaunchPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A width equal to the breakpoint counts as wide, the same test as in the constructor. The
    // panels are rearranged only when the width crosses it.
    const bool wide = width() >= kWideBreakpoint;
    if (wide != m_wide)
        applyLayout(wide);
}

void LaunchPage::startBackdrop(QSize size, qreal ratio) {
    // The window's size is known before its content is laid out, and the backdrop depends on nothing else
    // but the card's shadow: it is painted on a worker while this thread builds the page.
    auto task = std::make_shared<std::packaged_task<QImage()>>([size, ratio] {
        // The image is sized in device pixels but painted in logical units: 1200 x 800 at a ratio
        // of 1.5 gives 1800 x 1200 pixels. It has to be a QImage, since a QPixmap belongs to the
        // GUI thread; paintEvent() converts it.
        QImage image(size * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        QPainter p(&image);
        paintBackdropBase(p, size);
        return image;
    });
    m_pendingBackdrop = task->get_future();
    // Whoever comes first paints it: a worker still queued behind other work when the page is first
    // painted is not waited for.
    m_backdropClaim = std::make_shared<std::atomic<bool>>(false);
    // exchange() returns the old value, so exactly one side sees false and paints. The worker
    // shares ownership of the task and the flag and touches no member of the page, so it may still
    // be running or queued when the page is destroyed.
    QThreadPool::globalInstance()->start([task, claim = m_backdropClaim] {
        if (!claim->exchange(true))
            (*task)();
    });
}

void LaunchPage::paintEvent(QPaintEvent* event) {
    // The backdrop is costly (full-window gradients and a layered shadow) and the loading bar repaints
    // many times a second, so it is drawn once per size and card position and then only copied.
    const QRect card = m_formCard && m_formCard->isVisible()
                           ? QRect(m_formCard->mapTo(this, QPoint(0, 0)), m_formCard->size())
                           : QRect();
    const qreal ratio = devicePixelRatioF();
    // The cache is keyed on the size in device pixels and on the card's place on the page. A move
    // to a screen with another ratio, a resize or a scrolled card thus each lead to a new image.
    if (m_backdrop.size() != size() * ratio || card != m_backdropCard) {
        QImage image;
        // If the flag was already set, the worker has the task, and get() waits for it to finish.
        // If not, this call has just claimed it: the worker will skip the task, and the image is
        // painted below.
        if (m_backdropClaim && m_backdropClaim->exchange(true)) {
            QImage started = m_pendingBackdrop.get();
            // The window may have been resized or moved to another screen since the worker was
            // started; an image that no longer fits is dropped and painted anew.
            if (started.size() == size() * ratio && qFuzzyCompare(started.devicePixelRatio(), ratio))
                image = std::move(started);
        }
        // The started image serves one paint at most. Later changes of size or card position find
        // no claim and are painted right here.
        m_backdropClaim.reset();
        m_pendingBackdrop = {};
        QPainter p;
        if (image.isNull()) {
            image = QImage(size() * ratio, QImage::Format_RGB32);
            image.setDevicePixelRatio(ratio);
            p.begin(&image);
            paintBackdropBase(p, size());
        } else {
            p.begin(&image);
        }
        // Added last, on top of either image, because the card's position was not known when the
        // worker started.
        paintCardShadow(p, card);
        p.end();
        m_backdrop = QPixmap::fromImage(std::move(image));
        m_backdropCard = card;
    }
    QPainter p(this);
    const QRect area = event->rect();
    // The target is in logical units and the source in the pixmap's own pixels. At a ratio of 2,
    // the area at (10, 20) of 100 x 50 is copied from (20, 40) with 200 x 100.
    p.drawPixmap(area, m_backdrop, QRectF(area.topLeft() * ratio, area.size() * ratio));
}

// Runs on a worker thread or on the GUI thread, so it must work from its arguments and constants
// alone and touch no widget. The size is in logical units; the image's pixel ratio does the
// scaling.
void LaunchPage::paintBackdropBase(QPainter& p, QSize size) {
    const int width = size.width();
    const int height = size.height();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, width, height);
    background.setColorAt(0, AppTheme::pageBackground);
    background.setColorAt(0.55, kBackdropNavy);
    background.setColorAt(1, kBackdropBlue);
    p.fillRect(QRect(QPoint(0, 0), size), background);

    // Positions and extent follow the window. At 1200 x 800 this glow is centred on (1056, 64)
    // with an extent of 1200 * 0.42 = 504, and the next on (120, 760) with 540.
    AppTheme::paintGlow(p, QPointF(width * 0.88, height * 0.08), qMax(width, height) * 0.42,
                        QColor(34, 211, 238, 58));
    AppTheme::paintGlow(p, QPointF(width * 0.10, height * 0.95), qMax(width, height) * 0.45,
                        QColor(124, 72, 255, 66));

    // The faint grid: 1 px lines of white at 2.5 %, every 64 px from the top left corner.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(255, 255, 255, 6), 1));
    // The line at 0 is included: a width of 1200 gives 19 vertical lines, the last at 1152.
    for (int x = 0; x < width; x += 64)
        p.drawLine(x, 0, x, height);
    for (int y = 0; y < height; y += 64)
        p.drawLine(0, y, width, y);
}

// Has to run after paintBackdropBase(), whose fill would cover it. paintEvent() passes an empty
// rectangle while the card is not visible, which leaves the shadow out; once the card appears, its
// rectangle differs from the cached one and the image is painted again.
void LaunchPage::paintCardShadow(QPainter& p, const QRect& card) {
    // The form card's deep shadow, painted behind it.
    if (card.isEmpty())
        return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 9));
    // Fourteen faint layers add up to a soft edge: next to the card they all overlap, to about 40
    // % black, and further out fewer of them reach. Each grows by i and is shifted down by 10, so
    // the last one extends 14 px to the sides, 4 px above the card and 24 px below it.
    for (int i = 1; i <= 14; ++i)
        p.drawRoundedRect(QRectF(card).adjusted(-i, -i + 10, i, i + 10), 30 + i, 30 + i);
}
