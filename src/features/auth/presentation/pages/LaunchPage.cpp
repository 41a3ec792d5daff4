#include "features/auth/presentation/pages/LaunchPage.h"

#include "shared/theme/AppTheme.h"
#include "core/logging/GuardedZone.h"
#include "features/auth/application/AppSessionController.h"
#include "shared/widgets/GlyphIcon.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCoroTask>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace launch_page_detail {

const QColor kMint(0x5E, 0xE6, 0xB0);
const QColor kGreen(0x34, 0xD3, 0x99);

QLabel* makeLabel(const QString& text, int pixelSize, int weight, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(u"color: %1; font-size: %2px; font-weight: %3; background: transparent;"_s
                             .arg(colour.name(QColor::HexArgb))
                             .arg(pixelSize)
                             .arg(weight));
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

// The brand mark in a rounded violet-to-cyan frame with a glow.
class LogoMark : public QWidget {
public:
    explicit LogoMark(QWidget* parent)
        : QWidget(parent)
        , m_logo(u":/assets/icons/vornalux-logo.png"_s) {
        setFixedSize(74, 74);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF frame((width() - 54) / 2.0, (height() - 54) / 2.0, 54, 54);
        AppTheme::paintGlow(p, frame.center(), 38, QColor(124, 72, 255, 120));
        QPainterPath outer;
        outer.addRoundedRect(frame, 16, 16);
        p.fillPath(outer, AppTheme::brandGradient(frame));
        const QRectF inner = frame.adjusted(2, 2, -2, -2);
        QPainterPath clip;
        clip.addRoundedRect(inner, 14, 14);
        p.setClipPath(clip);
        if (!m_logo.isNull())
            p.drawPixmap(inner, m_logo, QRectF(m_logo.rect()));
    }

private:
    QPixmap m_logo;
};

class FeatureChip : public QWidget {
public:
    FeatureChip(const QString& glyph, const QString& text, QWidget* parent)
        : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 9, 16, 9);
        row->setSpacing(8);
        row->addWidget(new IconLabel(glyph, AppTheme::brandCyan, 16, this));
        row->addWidget(makeLabel(text, 13, 500, QColor(0xDD, 0xE4, 0xF5), this));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(QColor(255, 255, 255, 30), 1));
        p.setBrush(QColor(255, 255, 255, 10));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
};

class BrandPanel : public QWidget {
public:
    explicit BrandPanel(QWidget* parent)
        : QWidget(parent) {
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
        names->addWidget(makeLabel(u"Vornalux Studio"_s, 22, 800, AppTheme::heading, header));
        names->addWidget(makeLabel(u"Quenvo 商品内容工作台"_s, 13, 400, AppTheme::bodyText, header));
        names->addStretch();
        headerRow->addLayout(names, 1);
        m_layout->addWidget(header);

        m_details = new QWidget(this);
        m_details->setObjectName(u"brandDetails"_s);
        auto* details = new QVBoxLayout(m_details);
        details->setContentsMargins(0, 0, 0, 0);
        details->setSpacing(0);
        details->addStretch(2);
        auto* headline = makeLabel(u"让商品表达\n更清晰，更高效"_s, 43, 800, AppTheme::heading, m_details);
        headline->setStyleSheet(headline->styleSheet() + u" line-height: 120%;"_s);
        details->addWidget(headline);
        details->addSpacing(22);
        auto* text =
            makeLabel(u"面向商品视觉与内容创作的一体化桌面工作台，\n以自研算法连接创意、排版与高清导出。"_s,
                      15, 400, AppTheme::bodyText, m_details);
        text->setTextFormat(Qt::RichText);
        text->setText(AppTheme::withBodyLineHeight(
            u"面向商品视觉与内容创作的一体化桌面工作台，<br>以自研算法连接创意、排版与高清导出。"_s));
        details->addWidget(text);
        details->addSpacing(28);
        auto* chips = new QHBoxLayout;
        chips->setSpacing(10);
        chips->addWidget(new FeatureChip(u"devices"_s, u"跨设备恢复"_s, m_details));
        chips->addWidget(new FeatureChip(u"wallet"_s, u"额度随账户保存"_s, m_details));
        chips->addWidget(new FeatureChip(u"shield"_s, u"安全验证"_s, m_details));
        chips->addStretch();
        details->addLayout(chips);
        details->addStretch(3);
        auto* signature = new QHBoxLayout;
        signature->setSpacing(8);
        signature->addWidget(new IconLabel(u"sparkle"_s, AppTheme::brandCyan, 16, m_details));
        auto* caps = makeLabel(u"QUENVO CREATIVE SYSTEM"_s, 11, 600, QColor(0x8C, 0x9A, 0xB8), m_details);
        QFont spaced = caps->font();
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, 2.4);
        caps->setFont(spaced);
        signature->addWidget(caps);
        signature->addStretch();
        details->addLayout(signature);
        m_layout->addWidget(m_details, 1);
        setCompact(false);
    }

    void setCompact(bool compact) {
        const int space = compact ? 24 : 42;
        m_layout->setContentsMargins(space, space, space, space);
        m_details->setVisible(!compact);
    }
    QWidget* details() const { return m_details; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(QColor(255, 255, 255, 26), 1));
        p.setBrush(QColor(255, 255, 255, 10));
        p.drawRoundedRect(r, 30, 30);
    }

private:
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_details = nullptr;
};

// Dark navy at 90 % with a faint white border; the deep shadow is painted by the page behind it.
class FormCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor navy = AppTheme::shellNavy;
        navy.setAlphaF(0.9f);
        p.setPen(QPen(QColor(255, 255, 255, 24), 1));
        p.setBrush(navy);
        p.drawRoundedRect(r, 30, 30);
    }
};

class ConnectionPill : public QWidget {
public:
    explicit ConnectionPill(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(sizeHint());
    }
    QSize sizeHint() const override {
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        return {QFontMetrics(f).horizontalAdvance(u"服务已连接"_s) + 12 + 8 + 8 + 12, 30};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = kGreen;
        fill.setAlphaF(0.12f);
        QColor border = kGreen;
        border.setAlphaF(0.35f);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawEllipse(QPointF(16, height() / 2.0), 4, 4);
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(kGreen.lighter(120));
        p.drawText(QRectF(26, 0, width() - 30, height()), Qt::AlignVCenter, u"服务已连接"_s);
    }
};

class Banner : public QWidget {
public:
    explicit Banner(QWidget* parent)
        : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(10);
        m_icon = new QWidget(this);
        m_icon->setFixedSize(18, 18);
        m_icon->installEventFilter(this);
        m_text = new QLabel(this);
        m_text->setWordWrap(true);
        m_text->setTextFormat(Qt::PlainText);
        row->addWidget(m_icon, 0, Qt::AlignTop);
        row->addWidget(m_text, 1);
    }
    void present(const QString& glyph, const QColor& colour, const QString& text, bool error) {
        m_glyph = glyph;
        m_colour = colour;
        m_error = error;
        m_text->setText(text);
        m_text->setStyleSheet(
            u"color: %1; font-size: 13px; background: transparent;"_s.arg(colour.lighter(115).name()));
        update();
    }
    QString text() const { return m_text->text(); }
    bool isError() const { return m_error; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_icon && event->type() == QEvent::Paint) {
            QPainter p(m_icon);
            GlyphIcon::paint(p, m_glyph, QRectF(m_icon->rect()), m_colour);
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_colour;
        fill.setAlphaF(0.10f);
        QColor border = m_colour;
        border.setAlphaF(0.35f);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }

private:
    QWidget* m_icon = nullptr;
    QLabel* m_text = nullptr;
    QString m_glyph;
    QColor m_colour;
    bool m_error = false;
};

// Full-width submit: brand gradient with a violet glow when enabled, a faint white fill with dimmed text
// when disabled, a small white spinner while busy.
class GradientButton : public QAbstractButton {
public:
    explicit GradientButton(const QString& text, QWidget* parent)
        : QAbstractButton(parent) {
        setText(text);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(56 + 2 * kGlowMargin);
        m_spin.setStartValue(0.0);
        m_spin.setEndValue(360.0);
        m_spin.setDuration(900);
        m_spin.setLoopCount(-1);
        connect(&m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    void setBusy(bool busy) {
        if (busy == m_busy)
            return;
        m_busy = busy;
        if (busy)
            m_spin.start();
        else
            m_spin.stop();
        update();
    }
    bool isBusy() const { return m_busy; }

    static constexpr int kGlowMargin = 8;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(kGlowMargin, kGlowMargin, -kGlowMargin, -kGlowMargin);
        QColor textColour = Qt::white;
        if (isEnabled() || m_busy) {
            // A violet glow under the button.
            for (int i = kGlowMargin; i > 0; --i) {
                QColor glow = AppTheme::brandViolet;
                glow.setAlpha(10);
                p.setPen(Qt::NoPen);
                p.setBrush(glow);
                p.drawRoundedRect(r.adjusted(-i, -i + 3, i, i + 3), 18 + i, 18 + i);
            }
            p.setBrush(AppTheme::brandGradient(r));
            p.drawRoundedRect(r, 18, 18);
            if (!isEnabled()) {
                p.setBrush(QColor(7, 10, 18, 70));
                p.drawRoundedRect(r, 18, 18);
            } else if (isDown()) {
                p.setBrush(QColor(0, 0, 0, 40));
                p.drawRoundedRect(r, 18, 18);
            } else if (underMouse()) {
                p.setBrush(QColor(255, 255, 255, 20));
                p.drawRoundedRect(r, 18, 18);
            }
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::heroFilledDisabledBackground);
            p.drawRoundedRect(r, 18, 18);
            textColour = AppTheme::heroFilledDisabledText;
        }
        if (hasFocus()) {
            p.setPen(QPen(QColor(255, 255, 255, 150), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 17, 17);
        }
        if (m_busy) {
            const QRectF spinner(r.center().x() - 10, r.center().y() - 10, 20, 20);
            p.setPen(QPen(QColor(255, 255, 255, 60), 2.4));
            p.drawEllipse(spinner);
            p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(spinner, -qRound(m_spin.currentValue().toDouble() * 16), 100 * 16);
            return;
        }
        QFont f = font();
        f.setPixelSize(15);
        f.setWeight(QFont::Bold);
        p.setFont(f);
        const int textWidth = QFontMetrics(f).horizontalAdvance(text());
        const qreal left = r.center().x() - (textWidth + 8 + 18) / 2.0;
        p.setPen(textColour);
        p.drawText(QRectF(left, r.top(), textWidth + 2, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
        GlyphIcon::paint(p, u"arrow-right"_s, QRectF(left + textWidth + 8, r.center().y() - 9, 18, 18),
                         textColour);
    }

private:
    bool m_busy = false;
    QVariantAnimation m_spin;
};

// The indeterminate bar of the loading panel: 6 px, fully rounded, cyan on a dark track.
class ProgressStripe : public QWidget {
public:
    explicit ProgressStripe(QWidget* parent)
        : QWidget(parent) {
        setFixedHeight(6);
        m_anim.setStartValue(0.0);
        m_anim.setEndValue(1.0);
        m_anim.setDuration(1400);
        m_anim.setLoopCount(-1);
        connect(&m_anim, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    void showEvent(QShowEvent*) override { m_anim.start(); }
    void hideEvent(QHideEvent*) override { m_anim.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 18));
        p.drawRoundedRect(QRectF(rect()), 3, 3);
        const qreal t = m_anim.currentValue().toDouble();
        const qreal barWidth = width() * 0.35;
        const qreal x = -barWidth + t * (width() + barWidth);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), 3, 3);
        p.setClipPath(track);
        p.setBrush(AppTheme::brandCyan);
        p.drawRoundedRect(QRectF(x, 0, barWidth, height()), 3, 3);
    }

private:
    QVariantAnimation m_anim;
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
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled())
            m_toggle();
    }

private:
    std::function<void()> m_toggle;
};

// A rounded box with a drawn tick; a style-sheet indicator would lose the tick.
class TickBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;
    QSize sizeHint() const override { return {22, 22}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(2, 2, 18, 18);
        const qreal dim = isEnabled() ? 1.0 : 0.45;
        p.setOpacity(dim);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::brandViolet);
            p.drawRoundedRect(box, 5, 5);
            p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF{QPointF(6.5, 11), QPointF(9.8, 14.2), QPointF(15.5, 7.8)});
        } else {
            p.setPen(QPen(QColor(0x3A, 0x4A, 0x6B), 1));
            p.setBrush(QColor(255, 255, 255, 8));
            p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        }
        if (hasFocus()) {
            p.setOpacity(1.0);
            p.setPen(QPen(QColor(124, 72, 255, 160), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
        }
    }
};

QString fieldStyle() {
    return u"QLineEdit { background: rgba(16, 24, 45, 230); color: #F4F7FF; border: 1px solid #26334F;"
           u" border-radius: 16px; padding: 0 14px; font-size: 15px; selection-background-color: #7C48FF; }"
           u"QLineEdit:focus { border: 1.2px solid #7C48FF; }"
           u"QLineEdit:disabled { color: rgba(244, 247, 255, 110); background: rgba(16, 24, 45, 140); }"_s;
}

QLineEdit* makeDigitsField(const QString& hint, const QString& glyph, int maxLength, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(hint);
    field->setMaxLength(maxLength);
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(u"\\d{0,%1}"_s.arg(maxLength)), field));
    field->setStyleSheet(fieldStyle());
    field->addAction(GlyphIcon::icon(glyph, QColor(0x8C, 0x9A, 0xB8), 18), QLineEdit::LeadingPosition);
    return field;
}

} // namespace launch_page_detail

using namespace launch_page_detail;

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
    scroller->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    scroller->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroller);

    auto* canvas = new QWidget;
    canvas->setAutoFillBackground(false);
    canvas->setAttribute(Qt::WA_TranslucentBackground);
    auto* centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(40, 28, 40, 28);
    m_content = new QWidget(canvas);
    m_content->setMaximumWidth(1120);
    centring->addWidget(m_content);
    scroller->setWidget(canvas);

    m_panels = new QBoxLayout(QBoxLayout::LeftToRight, m_content);
    m_panels->setContentsMargins(0, 0, 0, 0);
    m_brand = new BrandPanel(m_content);
    m_formCard = new FormCard(m_content);
    auto* cardLayout = new QVBoxLayout(m_formCard);
    cardLayout->setContentsMargins(36, 36, 36, 32);
    m_stack = new QStackedWidget(m_formCard);
    cardLayout->addWidget(m_stack);
    // Only the loading panel is needed for the first frame; the other two are built when first shown.
    m_loading = buildLoadingPanel();
    m_stack->addWidget(m_loading);
    m_panels->addWidget(m_brand);
    m_panels->addWidget(m_formCard);
    applyLayout(true);

    connect(m_controller.get(), &AppSessionController::changed, this, &LaunchPage::rebuild);
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, &LaunchPage::rebuild);
    m_ticker.start();
    rebuild();
}

LaunchPage::~LaunchPage() {
    m_ticker.stop();
}

QWidget* LaunchPage::buildLoadingPanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addStretch();
    m_loadingTitle = makeLabel(QString(), 28, 800, AppTheme::heading, panel);
    m_loadingTitle->setWordWrap(true);
    column->addWidget(m_loadingTitle);
    column->addWidget(makeLabel(u"正在同步账户和服务额度，请稍候。"_s, 14, 400, AppTheme::bodyText, panel));
    column->addSpacing(10);
    column->addWidget(new ProgressStripe(panel));
    column->addStretch();
    return panel;
}

QWidget* LaunchPage::buildErrorPanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addStretch();
    column->addWidget(new IconLabel(u"cloud-off"_s, AppTheme::error, 44, panel));
    column->addWidget(makeLabel(u"服务连接失败"_s, 26, 800, AppTheme::heading, panel));
    m_errorText = makeLabel(QString(), 14, 400, AppTheme::bodyText, panel);
    m_errorText->setWordWrap(true);
    m_errorText->setTextFormat(Qt::PlainText);
    column->addWidget(m_errorText);
    column->addSpacing(10);
    m_reconnect = new QPushButton(u"重新连接"_s, panel);
    m_reconnect->setCursor(Qt::PointingHandCursor);
    m_reconnect->setStyleSheet(AppTheme::heroFilledButtonStyle());
    connect(m_reconnect, &QPushButton::clicked, this,
            [this] { GuardedZone::runDetached(m_controller->retryInitialization()); });
    column->addWidget(m_reconnect);
    column->addStretch();
    return panel;
}

QWidget* LaunchPage::buildForm() {
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* headingRow = new QHBoxLayout;
    auto* headings = new QVBoxLayout;
    headings->setSpacing(6);
    headings->addWidget(makeLabel(u"欢迎回来"_s, 29, 800, AppTheme::heading, form));
    headings->addWidget(makeLabel(u"使用手机号进入工作台"_s, 14, 400, AppTheme::bodyText, form));
    headingRow->addLayout(headings, 1);
    headingRow->addWidget(new ConnectionPill(form), 0, Qt::AlignTop);
    column->addLayout(headingRow);
    column->addSpacing(28);

    column->addWidget(makeLabel(u"手机号"_s, 13, 600, QColor(0xDD, 0xE4, 0xF5), form));
    column->addSpacing(8);
    m_phone = makeDigitsField(u"请输入 11 位手机号"_s, u"phone"_s, 11, form);
    m_phone->setObjectName(u"phoneField"_s);
    m_phone->setFixedHeight(54);
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly | Qt::ImhDigitsOnly);
    m_phone->setAccessibleName(u"手机号"_s);
    connect(m_phone, &QLineEdit::returnPressed, this, [this] { m_code->setFocus(); });
    column->addWidget(m_phone);
    column->addSpacing(18);

    column->addWidget(makeLabel(u"短信验证码"_s, 13, 600, QColor(0xDD, 0xE4, 0xF5), form));
    column->addSpacing(8);
    auto* codeRow = new QHBoxLayout;
    codeRow->setSpacing(12);
    m_code = makeDigitsField(u"请输入验证码"_s, u"shield"_s, 8, form);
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
    m_send->setStyleSheet(
        u"QPushButton { color: #22D3EE; background: rgba(255, 255, 255, 8); border: 1px solid rgba(34, 211, "
        u"238, 122);"
        u" border-radius: 20px; padding: 0 8px; font-size: 14px; font-weight: 600; }"
        u"QPushButton:hover { background: rgba(34, 211, 238, 20); }"
        u"QPushButton:focus { border: 1.5px solid #22D3EE; }"
        u"QPushButton:disabled { color: rgba(255, 255, 255, 102); background: rgba(255, 255, 255, 5);"
        u" border: 1px solid rgba(255, 255, 255, 40); }"_s);
    connect(m_send, &QPushButton::clicked, this, &LaunchPage::sendCode);
    codeRow->addWidget(m_send);
    column->addLayout(codeRow);
    column->addSpacing(16);

    m_banner = new Banner(form);
    column->addWidget(m_banner);
    column->addSpacing(14);

    m_privacyRow = new PrivacyRow([this] { togglePrivacy(); }, form);
    auto* privacy = new QHBoxLayout(m_privacyRow);
    privacy->setContentsMargins(0, 4, 0, 4);
    privacy->setSpacing(6);
    m_privacy = new TickBox(m_privacyRow);
    m_privacy->setObjectName(u"privacyBox"_s);
    m_privacy->setAccessibleName(u"我已阅读并同意隐私政策"_s);
    m_privacy->setCursor(Qt::PointingHandCursor);
    connect(m_privacy, &QCheckBox::toggled, this,
            [this](bool checked) { m_controller->setPrivacyPolicyAccepted(checked); });
    privacy->addWidget(m_privacy);
    privacy->addWidget(makeLabel(u"我已阅读并同意"_s, 13, 400, AppTheme::bodyText, m_privacyRow));
    auto* link = new QPushButton(u"隐私政策"_s, form);
    link->setObjectName(u"privacyLink"_s);
    link->setCursor(Qt::PointingHandCursor);
    link->setFlat(true);
    link->setStyleSheet(u"QPushButton { color: #22D3EE; background: transparent; border: none; padding: 0;"
                        u" font-size: 13px; font-weight: 600; }"
                        u"QPushButton:hover, QPushButton:focus { text-decoration: underline; }"_s);
    connect(link, &QPushButton::clicked, this, [this] { m_openUrl(m_privacyUrl); });
    m_privacyLink = link;
    auto* privacyLine = new QHBoxLayout;
    privacyLine->setSpacing(0);
    privacyLine->addWidget(m_privacyRow);
    privacyLine->addWidget(link);
    privacyLine->addStretch();
    column->addLayout(privacyLine);
    column->addSpacing(14);

    m_submit = new GradientButton(u"登录并进入工作台"_s, form);
    m_submit->setObjectName(u"submitButton"_s);
    connect(m_submit, &QAbstractButton::clicked, this, &LaunchPage::submit);
    column->addWidget(m_submit);
    column->addSpacing(14);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    footer->addStretch();
    footer->addWidget(new IconLabel(u"lock"_s, QColor(0x8C, 0x9A, 0xB8), 14, form));
    footer->addWidget(makeLabel(u"仅用于身份验证，不以第三方支付账户作为登录身份"_s, 12, 400,
                                QColor(0x8C, 0x9A, 0xB8), form));
    footer->addStretch();
    column->addLayout(footer);
    column->addStretch();
    return form;
}

LaunchPage::Panel LaunchPage::panel() const {
    if (m_error && m_stack->currentWidget() == m_error)
        return Panel::serviceError;
    if (m_form && m_stack->currentWidget() == m_form)
        return Panel::form;
    return Panel::loading;
}

QAbstractButton* LaunchPage::submitButton() const {
    return m_submit;
}
QAbstractButton* LaunchPage::privacyLink() const {
    return m_privacyLink;
}
QString LaunchPage::bannerText() const {
    return !m_banner || m_banner->isHidden() ? QString() : m_banner->text();
}
bool LaunchPage::bannerIsError() const {
    return m_banner && !m_banner->isHidden() && m_banner->isError();
}
bool LaunchPage::submitShowsSpinner() const {
    return m_submit && m_submit->isBusy();
}
QWidget* LaunchPage::brandDetails() const {
    return m_brand->details();
}

void LaunchPage::rebuild() {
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

    if (!c.pendingPhone().isEmpty() && m_phone->text().isEmpty()) {
        m_phone->setText(c.pendingPhone());
        m_phone->setCursorPosition(m_phone->text().size());
    }
    m_phone->setEnabled(!busy);
    m_code->setEnabled(!busy);

    const int seconds = c.phoneCodeResendSeconds();
    if (seconds >= 1)
        m_send->setText(QString::number(seconds) + u"s 后重试"_s);
    else
        m_send->setText(c.codeSent() ? u"重新发送"_s : u"获取验证码"_s);
    m_send->setEnabled(!busy && seconds == 0);

    if (c.message()) {
        m_banner->present(u"error"_s, AppTheme::error, *c.message(), true);
        m_banner->show();
    } else if (c.codeSent()) {
        m_banner->present(u"mail"_s, kMint, u"验证码已发送，请查看短信。验证码在有效期内可直接登录。"_s,
                          false);
        m_banner->show();
    } else {
        m_banner->hide();
    }

    {
        const QSignalBlocker blocker(m_privacy);
        m_privacy->setChecked(c.privacyPolicyAccepted());
    }
    m_privacyRow->setEnabled(!busy);
    m_privacy->setEnabled(!busy);

    m_submit->setBusy(busy);
    m_submit->setEnabled(!busy && c.privacyPolicyAccepted());
}

void LaunchPage::sendCode() {
    GuardedZone::runDetached([](std::shared_ptr<AppSessionController> c, QString phone) -> QCoro::Task<void> {
        co_await c->sendPhoneCode(phone);
    }(m_controller, m_phone->text()));
}

void LaunchPage::submit() {
    if (!m_controller->privacyPolicyAccepted())
        return;
    const SessionState state = m_controller->state();
    if (state == SessionState::sendingCode || state == SessionState::verifyingCode)
        return;
    GuardedZone::runDetached(
        [](std::shared_ptr<AppSessionController> c, QString phone, QString code) -> QCoro::Task<void> {
            co_await c->verifyPhoneCode(phone, code);
        }(m_controller, m_phone->text(), m_code->text()));
}

void LaunchPage::togglePrivacy() {
    m_controller->setPrivacyPolicyAccepted(!m_controller->privacyPolicyAccepted());
}

void LaunchPage::applyLayout(bool wide) {
    m_wide = wide;
    m_panels->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_panels->setSpacing(wide ? 24 : 18);
    m_panels->setStretch(0, wide ? 11 : 0);
    m_panels->setStretch(1, wide ? 9 : 0);
    m_brand->setCompact(!wide);
    const int side = wide ? 40 : 22;
    m_content->parentWidget()->layout()->setContentsMargins(side, 28, side, 28);
}

void LaunchPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool wide = width() >= kWideBreakpoint;
    if (wide != m_wide)
        applyLayout(wide);
}

void LaunchPage::paintEvent(QPaintEvent* event) {
    // The backdrop is costly (full-window gradients and a layered shadow) and the loading bar repaints
    // many times a second, so it is drawn once per size and card position and then only copied.
    const QRect card = m_formCard && m_formCard->isVisible()
                           ? QRect(m_formCard->mapTo(this, QPoint(0, 0)), m_formCard->size())
                           : QRect();
    const qreal ratio = devicePixelRatioF();
    if (m_backdrop.size() != size() * ratio || card != m_backdropCard) {
        m_backdrop = QPixmap(size() * ratio);
        m_backdrop.setDevicePixelRatio(ratio);
        m_backdropCard = card;
        paintBackdrop(m_backdrop, card);
    }
    QPainter p(this);
    const QRect area = event->rect();
    p.drawPixmap(area, m_backdrop, QRectF(area.topLeft() * ratio, area.size() * ratio));
}

void LaunchPage::paintBackdrop(QPixmap& target, const QRect& card) const {
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, width(), height());
    background.setColorAt(0, AppTheme::pageBackground);
    background.setColorAt(0.55, QColor(0x0B, 0x12, 0x2A));
    background.setColorAt(1, QColor(0x0A, 0x1E, 0x4A));
    p.fillRect(rect(), background);

    AppTheme::paintGlow(p, QPointF(width() * 0.88, height() * 0.08), qMax(width(), height()) * 0.42,
                        QColor(34, 211, 238, 58));
    AppTheme::paintGlow(p, QPointF(width() * 0.10, height() * 0.95), qMax(width(), height()) * 0.45,
                        QColor(124, 72, 255, 66));

    // The faint grid: 1 px lines of white at 2.5 %, every 64 px from the top left corner.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(255, 255, 255, 6), 1));
    for (int x = 0; x < width(); x += 64)
        p.drawLine(x, 0, x, height());
    for (int y = 0; y < height(); y += 64)
        p.drawLine(0, y, width(), y);

    // The form card's deep shadow, painted behind it.
    if (!card.isEmpty()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 9));
        for (int i = 1; i <= 14; ++i)
            p.drawRoundedRect(QRectF(card).adjusted(-i, -i + 10, i, i + 10), 30 + i, 30 + i);
    }
}
