/*
 * Draws the navigation column and highlights the item whose route matches the location it was last
 * told. A click leaves the highlight alone and emits a navigation request; the highlight moves
 * when setCurrentLocation() is called with the new location. The buttons are built once, in item
 * order, and each carries a copy of its item, which the lookups and the highlighting compare by
 * route.
 */
#include "shared/widgets/VornaluxSidebar.h"

#include "shared/navigation/Navigator.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/AccessibleRoles.h"
#include "shared/widgets/GlyphIcon.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The same grey-blue as the subtitle's style sheet in the sidebar's constructor; change both to
// keep them alike.
const QColor kGreyBlue(0x8C, 0x9A, 0xB8);
const QColor kLightLabel(0xD6, 0xDE, 0xF0);

class NavButton : public QAbstractButton {
public:
    NavButton(NavigationItem item, QWidget* parent)
        : QAbstractButton(parent)
        , m_item(std::move(item)) {
        // Reads the member, since the parameter has already been moved from.
        setText(m_item.label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(m_item.label);
        // A page tab to assistive technology: its action navigates, as a click does.
        AccessibleRoles::markAsPageTab(this);
        setFixedHeight(44);
        // Has Qt repaint the button when the pointer enters or leaves, which the hover fill in
        // paintEvent() depends on.
        setAttribute(Qt::WA_Hover);
    }
    const NavigationItem& item() const { return m_item; }

protected:
    // Enter goes to the page as Space does: a sidebar item reached with Tab is a link, not a check box.
    void keyPressEvent(QKeyEvent* event) override {
        // Auto-repeat is left out so that holding Enter down asks for the page once rather than on
        // every repeat.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The checked fill comes first, so the current item looks the same with or without the
        // pointer over it.
        if (isChecked()) {
            QColor fill = AppTheme::brandViolet;
            fill.setAlphaF(0.18f);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(r, 14, 14);
        } else if (underMouse() || hasFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 10));
            p.drawRoundedRect(r, 14, 14);
        }
        if (hasFocus() && !isChecked()) {
            p.setPen(QPen(QColor(124, 72, 255, 140), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r, 14, 14);
        }
        const QColor iconColour = isChecked() ? QColor(Qt::white) : kGreyBlue;
        GlyphIcon::paint(p, m_item.icon, QRectF(16, (height() - 20) / 2.0, 20, 20), iconColour);
        QFont f = font();
        f.setPixelSize(14);
        f.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        p.setPen(isChecked() ? QColor(Qt::white) : kLightLabel);
        // The text starts at 48: 16 of margin, the 20 px icon and a gap of 12. Another 8 stay free
        // on the right, so a button 236 wide (268 less two margins of 16) leaves 180 for the
        // label.
        p.drawText(QRectF(48, 0, width() - 56, height()), Qt::AlignVCenter | Qt::AlignLeft, m_item.label);
    }

private:
    NavigationItem m_item;
};

class BrandLogo : public QWidget {
public:
    explicit BrandLogo(QWidget* parent)
        : QWidget(parent)
        , m_logo(u":/assets/icons/vornalux-logo.png"_s) {
        setFixedSize(64, 64);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box((width() - 44) / 2.0, (height() - 44) / 2.0, 44, 44);
        // Painted before the clip is set, because the glow has to show around the rounded tile and
        // not just inside it.
        AppTheme::paintGlow(p, box.center(), 34, QColor(124, 72, 255, 110));
        QPainterPath clip;
        clip.addRoundedRect(box, 12, 12);
        p.setClipPath(clip);
        // An image that failed to load leaves a null pixmap; the tile is then filled with the
        // brand gradient.
        if (!m_logo.isNull())
            p.drawPixmap(box, m_logo, QRectF(m_logo.rect()));
        else
            p.fillPath(clip, AppTheme::brandGradient(box));
    }

private:
    QPixmap m_logo;
};

} // namespace

VornaluxSidebar::VornaluxSidebar(QList<NavigationItem> items, QWidget* parent)
    : QWidget(parent)
    , m_items(std::move(items)) {
    setFixedWidth(kWidth);
    setObjectName(u"vornaluxSidebar"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 18, 16, 18);
    layout->setSpacing(6);

    auto* brand = new QWidget(this);
    auto* brandRow = new QHBoxLayout(brand);
    brandRow->setContentsMargins(0, 0, 0, 0);
    brandRow->setSpacing(6);
    brandRow->addWidget(new BrandLogo(brand));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(u"Vornalux Studio"_s, brand);
    title->setStyleSheet(u"color: #FFFFFF; font-size: 17px; font-weight: 700; background: transparent;"_s);
    auto* subtitle = new QLabel(u"Quenvo 电商内容工作台"_s, brand);
    subtitle->setStyleSheet(u"color: #8C9AB8; font-size: 12px; background: transparent;"_s);
    titles->addStretch();
    titles->addWidget(title);
    titles->addWidget(subtitle);
    titles->addStretch();
    brandRow->addLayout(titles, 1);
    layout->addWidget(brand);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(u"background-color: rgba(255, 255, 255, 20); border: none;"_s);
    layout->addSpacing(8);
    layout->addWidget(divider);
    layout->addSpacing(10);

    for (const auto& item : m_items) {
        auto* button = new NavButton(item, this);
        // A checkable button has already toggled itself when clicked() arrives, so the handler
        // puts it back to match m_highlightedRoute. With "/dashboard" current, a click on
        // "/products" is unchecked again here and checked once setCurrentLocation() receives that
        // path; a click on "/dashboard" itself is checked again at once.
        connect(button, &QAbstractButton::clicked, this, [this, route = item.route, button] {
            button->setChecked(route == m_highlightedRoute); // the router decides what is current
            Q_EMIT navigateRequested(route);
        });
        // The sidebar owns the buttons as their parent; the list just refers to them. Its entries
        // must all be NavButtons, because setCurrentLocation() and buttonFor() cast them without
        // checking.
        m_buttons.append(button);
        layout->addWidget(button);
    }
    layout->addStretch();
}

// Differs from setCurrentLocation() on an unknown path: this falls back to the first item, while
// that highlights nothing. With no items at all it returns a default-constructed one.
NavigationItem VornaluxSidebar::forRoute(const QString& location) const {
    const QString path = Navigator::pathOf(location);
    for (const auto& item : m_items) {
        if (item.route == path)
            return item;
    }
    return m_items.isEmpty() ? NavigationItem{} : m_items.first();
}

// Clearing the route first leaves it empty when no item matches. setChecked() does not emit
// clicked(), so updating the highlight never sends a navigation request back.
void VornaluxSidebar::setCurrentLocation(const QString& location) {
    const QString path = Navigator::pathOf(location);
    m_highlightedRoute.clear();
    for (auto* button : m_buttons) {
        const bool current = static_cast<NavButton*>(button)->item().route == path;
        button->setChecked(current);
        if (current)
            m_highlightedRoute = path;
    }
}

// Compares the route as given, without pathOf(), so a location that still has its query finds no
// button and gives null.
QAbstractButton* VornaluxSidebar::buttonFor(const QString& route) const {
    for (auto* button : m_buttons) {
        if (static_cast<NavButton*>(button)->item().route == route)
            return button;
    }
    return nullptr;
}

void VornaluxSidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), AppTheme::sidebarGradient(QRectF(rect())));
    p.setPen(QColor(255, 255, 255, 14));
    p.drawLine(width() - 1, 0, width() - 1, height());
}
