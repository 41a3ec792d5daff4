/*
 * Builds the frame around each workspace page: the sidebar, a header with title, search, badges
 * and account button, and a holder for one page at a time. setPage() swaps the page and then calls
 * rebuild(), which copies the navigator's location and the session controller's state into the
 * widgets and ends its display work with layoutTools(), which fits the header to its width. The
 * controller's change signal leads to rebuild() as well, and resize events lead to layoutTools()
 * alone. Clicks in the sidebar, search and menu go to the navigator and do not change the page
 * here.
 */
#include "app/shell/AppShell.h"

#include "app/router/RouteTable.h"
#include "app/shell/HeaderSearchBox.h"
#include "shared/navigation/Locations.h"

#include "core/logging/GuardedZone.h"
#include "features/auth/application/AppSessionController.h"
#include "shared/navigation/Navigator.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/AccessibleRoles.h"
#include "shared/widgets/GlyphIcon.h"
#include "shared/widgets/StatusBadge.h"
#include "shared/widgets/VornaluxSidebar.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidgetAction>

using namespace Qt::StringLiterals;

namespace {

const QColor kGreen(0x34, 0xD3, 0x99);
const QColor kAmber(0xF5, 0xB0, 0x3A);
// The search box's width, and the least it narrows to where the header is short of room.
constexpr int kSearchWidth = 280;
constexpr int kSearchMinimumWidth = 200;
// The least of the engine name left before its badge goes: "Vornalux…" reads as the engine still.
constexpr int kEngineMinimumText = 72;

// Falls back to a generic account label when there is no account session or its masked number is
// empty, so the button and the menu never show a blank line.
QString phoneText(const AppSessionController& c) {
    if (c.accountSession() && !c.accountSession()->account.phoneMasked.isEmpty())
        return c.accountSession()->account.phoneMasked;
    return u"Quenvo 账户"_s;
}

QString deviceText(const AppSessionController& c) {
    if (c.deviceSession() && !c.deviceSession()->device.deviceName.isEmpty())
        return c.deviceSession()->device.deviceName;
    return u"当前设备"_s;
}

// Vertical gradient from the shell navy into the page background behind the header and page.
class MainArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The fade ends at 35 % of the height: in an area 800 px high the navy reaches the page colour
    // at 280 px and stays flat below.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, AppTheme::shellNavy);
        g.setColorAt(0.35, AppTheme::pageBackground);
        g.setColorAt(1, AppTheme::pageBackground);
        p.fillRect(rect(), g);
    }
};

class HeaderBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), AppTheme::shellNavy);
        p.setPen(QColor(255, 255, 255, 16));
        // Rows count from zero, so height() - 1 is the last row inside the widget; a line at
        // height() would be clipped away.
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
};

// Draws itself instead of using the button's text, so sizeHint() and paintEvent() must use the
// same fonts and offsets; changing one without the other cuts off the text or leaves a gap.
class AccountButton : public QAbstractButton {
public:
    explicit AccountButton(QWidget* parent)
        : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(48);
        AccessibleRoles::markAsMenuButton(this);
    }
    void setTexts(const QString& phone, const QString& device) {
        m_phone = phone;
        m_device = device;
        // The button's own text is never set, so without this name a screen reader would have
        // nothing to read out.
        setAccessibleName(phone + u' ' + device);
        // The preferred width depends on both texts, so the layout has to ask for the size hint
        // again.
        updateGeometry();
        update();
    }
    const QString& phone() const { return m_phone; }
    const QString& device() const { return m_device; }

    QSize sizeHint() const override {
        QFont strong = font();
        strong.setPixelSize(14);
        strong.setWeight(QFont::DemiBold);
        QFont small = font();
        small.setPixelSize(12);
        const int textWidth = qMax(QFontMetrics(strong).horizontalAdvance(m_phone),
                                   QFontMetrics(small).horizontalAdvance(m_device));
        // The fixed parts add up to 90 px: 54 up to the text (inset, avatar, gap) and 36 after it.
        // With a widest text of 100 px the button is 190 wide, and paintEvent() gives the text 190
        // - 54 - 30 = 106 px, enough to show it whole.
        return {8 + 36 + 10 + textWidth + 10 + 14 + 12, 48};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the 1 px outline on whole pixels and keeps it inside the
        // widget; otherwise antialiasing would blur it and the edges would be clipped.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The brighter outline is the keyboard focus cue; hovering or pressing brightens the fill
        // instead.
        p.setPen(QPen(QColor(255, 255, 255, hasFocus() ? 70 : 22), 1));
        p.setBrush(QColor(255, 255, 255, underMouse() || isDown() ? 16 : 8));
        p.drawRoundedRect(r, 24, 24);
        const QRectF avatar(8, (height() - 36) / 2.0, 36, 36);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::brandViolet);
        p.drawEllipse(avatar);
        QFont initial = font();
        initial.setPixelSize(16);
        initial.setWeight(QFont::Bold);
        p.setFont(initial);
        p.setPen(Qt::white);
        p.drawText(avatar, Qt::AlignCenter, u"Q"_s);
        QFont strong = font();
        strong.setPixelSize(14);
        strong.setWeight(QFont::DemiBold);
        p.setFont(strong);
        const qreal textLeft = avatar.right() + 10;
        p.drawText(QRectF(textLeft, 5, width() - textLeft - 30, 22), Qt::AlignLeft | Qt::AlignVCenter,
                   m_phone);
        QFont small = font();
        small.setPixelSize(12);
        p.setFont(small);
        p.setPen(QColor(0x8C, 0x9A, 0xB8));
        p.drawText(QRectF(textLeft, 25, width() - textLeft - 30, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   m_device);
        GlyphIcon::paint(p, u"chevron-down"_s, QRectF(width() - 28, (height() - 16) / 2.0, 16, 16),
                         QColor(0xD6, 0xDE, 0xF0));
    }

private:
    QString m_phone;
    QString m_device;
};

} // namespace

// The controller is shared, but the navigator is held by reference and must stay valid for as long
// as the shell can handle clicks or rebuild.
AppShell::AppShell(std::shared_ptr<AppSessionController> controller, Navigator& navigator, QWidget* parent,
                   HeaderSearch::Sources searchSources)
    : QWidget(parent)
    , m_controller(std::move(controller))
    , m_navigator(navigator)
    , m_search(new HeaderSearch(std::move(searchSources), this)) {
    setObjectName(u"appShell"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_sidebar = new VornaluxSidebar(sidebarItems(), this);
    // A click only asks for a move. rebuild() marks the current item from the location the
    // navigator settles on, so a redirected request does not leave the wrong item selected.
    connect(m_sidebar, &VornaluxSidebar::navigateRequested, this,
            [this](const QString& route) { m_navigator.go(route); });
    row->addWidget(m_sidebar);

    auto* main = new MainArea(this);
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    row->addWidget(main, 1);

    auto* header = new HeaderBar(main);
    header->setMinimumHeight(92);
    auto* headerRow = new QHBoxLayout(header);
    // layoutTools() subtracts these side margins and the spacing below as 28, 24 and 16; change
    // them in both places.
    headerRow->setContentsMargins(28, 14, 24, 14);
    headerRow->setSpacing(16);

    auto* titleBox = new QWidget(header);
    auto* titleColumn = new QVBoxLayout(titleBox);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(4);
    m_title = new QLabel(titleBox);
    AppTheme::applyRole(m_title, AppTheme::Role::ShellTitle);
    auto* tagline = new QLabel(u"与 Quenvo 官网同源的内容生产工作台"_s, titleBox);
    AppTheme::applyRole(tagline, AppTheme::Role::Note);
    titleColumn->addStretch();
    titleColumn->addWidget(m_title);
    titleColumn->addWidget(tagline);
    titleColumn->addStretch();
    headerRow->addWidget(titleBox, 1);
    m_titleBox = titleBox;

    // The right side scrolls sideways rather than squeezing its badges when the window is narrow.
    auto* scroller = new QScrollArea(header);
    m_toolsScroller = scroller;
    scroller->setFrameShape(QFrame::NoFrame);
    // layoutTools() sizes the row itself. A resizable widget would be fitted to the viewport by
    // the scroll area, against the size worked out there.
    scroller->setWidgetResizable(false);
    scroller->viewport()->installEventFilter(this);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    AppTheme::applyRole(scroller, AppTheme::Role::ShellTools);
    // Created without a parent; setWidget() below hands it to the scroll area, which then owns it.
    auto* tools = new QWidget;
    m_tools = tools;
    tools->setAttribute(Qt::WA_TranslucentBackground);
    auto* toolsRow = new QHBoxLayout(tools);
    toolsRow->setContentsMargins(0, 0, 0, 0);
    toolsRow->setSpacing(12);
    // The leading stretch takes any spare width, which keeps the tools against the right edge.
    toolsRow->addStretch();
    m_searchBox = new HeaderSearchBox(
        m_search, [this](const QString& location) { m_navigator.go(location); }, tools);
    toolsRow->addWidget(m_searchBox);
    m_serviceBadge = new StatusBadge(tools);
    m_balanceBadge = new StatusBadge(tools);
    m_balanceBadge->setTone(AppTheme::brandViolet);
    m_engineBadge = new StatusBadge(tools);
    m_engineBadge->setTone(AppTheme::brandCyan);
    toolsRow->addWidget(m_serviceBadge);
    toolsRow->addWidget(m_balanceBadge);
    toolsRow->addWidget(m_engineBadge);
    auto* account = new AccountButton(tools);
    m_accountButton = account;
    connect(account, &QAbstractButton::clicked, this, &AppShell::openAccountMenu);
    toolsRow->addWidget(account);
    scroller->setWidget(tools);
    // Equals the header's 92 px minimum less its 14 px top and bottom margins.
    scroller->setMinimumHeight(64);
    headerRow->addWidget(scroller, 0);
    // The header's width decides how much room the tools have, so its resizes are watched in
    // addition to the viewport's.
    header->installEventFilter(this);
    column->addWidget(header);

    // Page area: 24 px on every side, at most 1560 px wide, centred, top aligned.
    auto* pageArea = new QWidget(main);
    auto* pageRow = new QHBoxLayout(pageArea);
    pageRow->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    pageRow->setSpacing(0);
    m_pageHolder = new QWidget(pageArea);
    m_pageHolder->setObjectName(u"appShellPageHolder"_s);
    m_pageHolder->setMaximumWidth(kPageMaxWidth);
    auto* holderLayout = new QVBoxLayout(m_pageHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    // The holder has the only non-zero stretch, so it takes the width first; once it reaches its
    // maximum the two spacers share the rest. In an area 1800 px wide, 1752 remain inside the
    // margins, the page takes 1560 and each side gets 96.
    pageRow->addStretch(0);
    pageRow->addWidget(m_pageHolder, 1);
    pageRow->addStretch(0);
    column->addWidget(pageArea, 1);

    // Changes that arrive while the shell is hidden are skipped. Nothing is lost, because
    // RouterView calls setPage() whenever it brings the shell back, and that rebuilds from the
    // current state.
    connect(m_controller.get(), &AppSessionController::changed, this, [this] {
        if (isVisible())
            rebuild();
    });
}

AppShell::~AppShell() = default;

// Takes over the page by parenting it to the holder, and disposes of the previous one. Null leaves
// the holder empty but still refreshes the header and sidebar.
void AppShell::setPage(QWidget* page) {
    // The same page again, or null when there is none, must not go through the removal below,
    // which would delete the page being set.
    if (m_page == page) {
        rebuild();
        return;
    }
    auto* layout = m_pageHolder->layout();
    if (m_page) {
        layout->removeWidget(m_page);
        // Deletion is deferred because the navigation may have started in a signal handler of this
        // very page. Hiding it now keeps it from showing beside its successor until the event loop
        // deletes it.
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = page;
    if (page) {
        // RouterView builds pages inside the holder already; reparenting is left for pages built
        // elsewhere, since it makes Qt work out their styles again.
        if (page->parentWidget() != m_pageHolder)
            page->setParent(m_pageHolder);
        layout->addWidget(page);
        page->show();
    }
    rebuild();
}

// Safe to repeat: it derives everything shown from the navigator and the controller and keeps no
// state of its own between calls.
void AppShell::rebuild() {
    const QString location = m_navigator.location();
    const NavigationItem item = m_sidebar->forRoute(location);
    m_title->setText(item.label);
    m_sidebar->setCurrentLocation(location);

    const auto& c = *m_controller;
    // Honest through an outage: a call that could not reach the service turns the badge until it answers.
    if (c.serviceStatus() == ServiceStatus::connected && c.serviceReachable()) {
        m_serviceBadge->setLabel(u"服务正常"_s);
        m_serviceBadge->setTone(kGreen);
    } else {
        m_serviceBadge->setLabel(u"服务异常"_s);
        m_serviceBadge->setTone(kAmber);
    }
    m_balanceBadge->setLabel(QString::number(c.quotaOverview().remaining) + u" 点"_s);
    m_engineBadge->setLabel(c.deviceSession() ? c.deviceSession()->publicEngineInfo.workflowEngineName
                                              : u"Vornalux 自研算法引擎"_s);
    // The constructor assigns m_accountButton once, to an AccountButton, so the cast holds here
    // and in the two text getters.
    static_cast<AccountButton*>(m_accountButton)->setTexts(phoneText(c), deviceText(c));

    // The new badge and account texts may need a different width although nothing was resized, so
    // no resize event would trigger this.
    layoutTools();

    // The location is empty until the navigator has settled on a first one; recording that would
    // store a route that leads nowhere.
    if (!location.isEmpty())
        m_controller->rememberLastRoute(location);
}

bool AppShell::eventFilter(QObject* watched, QEvent* event) {
    // layoutTools() changes the scroller's width, which can resize the viewport and lead back
    // here. It settles, because the available room comes from the header and the title, not from
    // the previous result.
    if (event->type() == QEvent::Resize)
        layoutTools();
    return QWidget::eventFilter(watched, event);
}

// The right side takes what it needs and the title the rest. Where the window is too narrow for all of it
// (1280 wide and less), the least needed parts give way first, so the account button always shows whole: the
// engine name is cut with an ellipsis (whole in its tooltip), then the search box narrows, then the engine
// badge goes. Only a row that still does not fit scrolls sideways.
void AppShell::layoutTools() {
    if (!m_tools || !m_toolsScroller)
        return;
    QWidget* header = m_toolsScroller->parentWidget();
    const int titleWidth = m_titleBox ? m_titleBox->sizeHint().width() : 0;
    // The room is the header less its margins, the spacing and the title's preferred width: 1040
    // px with a 300 px title leaves 1040 - 68 - 300 = 672. It stops at zero when the title alone
    // needs more.
    const int room = qMax(0, header->width() - 28 - 24 - 16 - titleWidth);

    // Each pass starts from the full-size row. Without this reset an earlier cut would count as
    // the natural size, and the parts would not come back when the window widens.
    m_engineBadge->setMaximumLabelWidth(0);
    m_engineBadge->show();
    m_searchBox->setFixedWidth(kSearchWidth);
    // Applies the changes above to the layout now, so the size hint read next is not the one from
    // the previous pass.
    m_tools->layout()->activate();
    int over = m_tools->sizeHint().width() - room;
    if (over > 0) {
        // The cut is limited so that at least 72 px of text remain. With a natural width of 174
        // the text is 150 and can lose 78: if the row is 100 over, the label is capped at 72 and
        // 22 px are left for the search box to give up.
        const int engineText = m_engineBadge->naturalWidth() - 24;
        const int cut = qMin(over, qMax(0, engineText - kEngineMinimumText));
        if (cut > 0) {
            m_engineBadge->setMaximumLabelWidth(engineText - cut);
            over -= cut;
        }
    }
    if (over > 0) {
        // The search box can give up 80 px at most. The 22 left over in the example make it 258
        // wide and the engine badge stays; an excess of 100 here would leave 20 and hide the
        // badge.
        const int narrower = qMin(over, kSearchWidth - kSearchMinimumWidth);
        m_searchBox->setFixedWidth(kSearchWidth - narrower);
        over -= narrower;
    }
    if (over > 0)
        m_engineBadge->hide();
    // Hiding the badge does not update the running excess, so the row is laid out and measured
    // afresh.
    m_tools->layout()->activate();
    const QSize wanted = m_tools->sizeHint();
    // The scroller never exceeds the room, so the title keeps its preferred width as long as the
    // header can hold it; a wider row scrolls inside.
    m_toolsScroller->setFixedWidth(qMin(wanted.width(), room));
    const QSize viewport = m_toolsScroller->viewport()->size();
    // The row is at least as wide as the viewport, so its leading stretch has space to fill, and
    // wider when the tools need more, which is what makes it scroll.
    m_tools->resize(qMax(wanted.width(), viewport.width()), qMax(wanted.height(), viewport.height() - 2));
}

QString AppShell::title() const {
    return m_title->text();
}

QString AppShell::accountPhoneText() const {
    return static_cast<AccountButton*>(m_accountButton)->phone();
}

QString AppShell::accountDeviceText() const {
    return static_cast<AccountButton*>(m_accountButton)->device();
}

// Builds a new menu from the controller's state at the time of the call; the phone and points do
// not follow later changes, so it should be made anew for each opening. The parent owns it.
QMenu* AppShell::createAccountMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(u"accountMenu"_s);
    AppTheme::applyRole(menu, AppTheme::Role::AccountMenu);

    // Information only: who is signed in and what is left.
    auto* info = new QWidget(menu);
    auto* infoColumn = new QVBoxLayout(info);
    infoColumn->setContentsMargins(22, 8, 22, 8);
    infoColumn->setSpacing(2);
    auto* phone = new QLabel(phoneText(*m_controller), info);
    phone->setObjectName(u"accountMenuPhone"_s);
    AppTheme::applyRole(phone, AppTheme::Role::InfoValue);
    auto* points = new QLabel(QString::number(m_controller->quotaOverview().remaining) + u" 点可用"_s, info);
    points->setObjectName(u"accountMenuPoints"_s);
    AppTheme::applyRole(points, AppTheme::Role::SmallText);
    infoColumn->addWidget(phone);
    infoColumn->addWidget(points);
    // A menu holds actions, not plain widgets, so the block is wrapped in one, which takes
    // ownership of it. Disabling the action keeps it from being chosen like a command.
    auto* infoAction = new QWidgetAction(menu);
    infoAction->setDefaultWidget(info);
    infoAction->setEnabled(false);
    menu->addAction(infoAction);
    menu->addSeparator();
    menu->addAction(u"设置"_s, this, [this] { m_navigator.go(Locations::settings.toString()); });
    menu->addAction(u"服务额度"_s, this, [this] { m_navigator.go(Locations::billing.toString()); });
    menu->addSeparator();
    // Signing out runs detached with its own reference to the controller in the handler, so the
    // menu can close without waiting for it.
    menu->addAction(u"退出登录"_s, this,
                    [controller = m_controller] { GuardedZone::runDetached(controller->logoutAccount()); });
    return menu;
}

void AppShell::openAccountMenu() {
    // A child of the button, so assistive technology finds the open menu under the button that opened it.
    QMenu* menu = createAccountMenu(m_accountButton);
    // Each click builds another menu; without deletion on close they would pile up as children of
    // the button.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup() expects screen coordinates. The menu opens 6 px under the button, 54 px below its
    // top edge at the fixed height of 48.
    const QPoint below = m_accountButton->mapToGlobal(QPoint(0, m_accountButton->height() + 6));
    menu->popup(below);
}
