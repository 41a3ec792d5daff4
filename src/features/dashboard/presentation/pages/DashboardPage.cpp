/*
 * Builds the home page once as a tree of kept widgets and afterwards rewrites only their contents
 * and arrangement. createDashboardPage hands the page a state made of a summary fetch and a
 * session reader, and connects the session and reachability signals that lead to a redraw, a
 * refresh or a retry. Data runs from the state through render to renderView, which fills pills,
 * tiles and side lists by position, so build order and fill order have to match. Width takes its
 * own path: viewport resizes reach applyWidth, which rearranges the grids without touching data.
 */
#include "features/dashboard/presentation/pages/DashboardPage.h"

#include "core/network/ServiceReachability.h"
#include "core/session/SessionView.h"
#include "features/dashboard/application/DashboardPageState.h"
#include "features/dashboard/data/DashboardRepository.h"
#include "features/dashboard/presentation/widgets/DashboardLists.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/navigation/Locations.h"
#include "shared/navigation/Navigator.h"
#include "shared/navigation/PageRegistry.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/GlyphIcon.h"
#include "shared/widgets/StatusBadge.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Spacing of both grids. applyWidth subtracts the same value when it works out column widths, so
// grid and arithmetic have to share it.
constexpr int kGap = 16;

// The role is optional because some callers style their label with applyTextStyle instead. Labels
// created with an empty text here get it later from renderView.
QLabel* textLabel(const QString& text, QWidget* parent, std::optional<AppTheme::Role> role = {}) {
    auto* label = new QLabel(text, parent);
    if (role)
        AppTheme::applyRole(label, *role);
    return label;
}

QFrame* card(QWidget* parent) {
    auto* frame = new QFrame(parent);
    AppTheme::makeCard(frame);
    return frame;
}

// renderView runs for every change of state or session, even if a single figure moved; the
// comparison leaves the other labels alone.
void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
}

// The used share of the balance in the brand gradient.
class QuotaBar : public QWidget {
public:
    explicit QuotaBar(QWidget* parent)
        : QWidget(parent) {
        setFixedHeight(8);
        // Mirrors m_share as a dynamic property, readable through QObject without knowing this
        // class, which is local to the file. It starts equal to m_share.
        setProperty("share", 0.0);
    }
    // Expects a share within 0…1, as usedShare returns it; 0.7 is described as 70%. Exact
    // comparison is enough, since it only filters out a repeated value. A first share of 0 equals
    // the initial one and therefore changes nothing.
    void setShare(double share) {
        if (share != m_share) {
            m_share = share;
            setProperty("share", share);
            setAccessibleDescription(u"已用 %1%"_s.arg(qRound(share * 100)));
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::line);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        if (m_share <= 0)
            return;
        const QRectF filled(0, 0, width() * m_share, height());
        // The gradient spans the whole bar, not the filled part, so a colour keeps its place as
        // the share grows: a bar 200 wide at 0.25 shows the first 50 pixels of it.
        p.setBrush(AppTheme::brandGradient(QRectF(rect())));
        p.drawRoundedRect(filled, 4, 4);
    }

private:
    double m_share = 0;
};

} // namespace

DashboardPage::DashboardPage(DashboardPageState* state, Navigate navigate, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_navigate(std::move(navigate)) {
    // The page owns the state from here on and deletes it with its other children.
    m_state->setParent(this);
    // The summary is asked for first: its answer travels while the view below is being built.
    m_state->reload();
    m_panels = new StatePanelStack(this);
    m_panels->setObjectName(u"dashboardPanels"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_panels);
    m_panels->setErrorText({u"cloud-off"_s, u"Dashboard 加载失败"_s, {}, u"重新加载"_s});
    m_panels->setEmptyText({u"box"_s, u"当前还没有可展示的数据"_s,
                            u"请先创建一个商品，商品图、文案和海报会显示在对应商品下。"_s, u"重新获取"_s});
    // Built where it is shown: moved there afterwards, every widget of the view would have its style
    // worked out a second time.
    m_panels->setContent(buildView(m_panels));
    connect(m_panels, &StatePanelStack::retryRequested, m_state, &DashboardPageState::reload);
    connect(m_panels, &StatePanelStack::emptyActionRequested, m_state, &DashboardPageState::reload);
    // Connected only after buildView, because render writes into widgets that exist from then on.
    // A change emitted while the view was being built is not lost: the render call that ends the
    // constructor reads the state's current summary.
    connect(m_state, &DashboardPageState::changed, this, &DashboardPage::render);
    // The breakpoints follow the width the content really has, scroll bar or not.
    m_scroll->viewport()->installEventFilter(this);
    // The tiles sit in no grid cell until applyWidth places them, so the first pass is made here
    // and not left to a resize event. Later resizes correct the width.
    applyWidth(m_scroll->viewport()->width());
    render();
}

DashboardPage::~DashboardPage() = default;

// Builds the top panel: fixed texts, the navigation buttons and the pills, which stay without a
// label until renderView has a summary to show.
QFrame* DashboardPage::buildHero(QWidget* parent) {
    auto* hero = new QFrame(parent);
    hero->setObjectName(u"dashboardHero"_s);
    AppTheme::applyRole(hero, AppTheme::Role::HeroPanel);
    auto* column = new QVBoxLayout(hero);
    column->setContentsMargins(32, 30, 32, 30);
    column->setSpacing(12);
    column->addWidget(textLabel(u"商品内容生产工作台"_s, hero, AppTheme::Role::Eyebrow));
    auto* title = textLabel(u"Vornalux 自研算法引擎已就绪"_s, hero);
    AppTheme::applyTextStyle(title, AppTheme::TextStyle::HeadlineLarge);
    title->setWordWrap(true);
    column->addWidget(title);
    auto* body = textLabel(
        u"无需登录或开通会员。创建商品后，商品图、文案、海报和素材都会自动归档到该商品下。"_s, hero);
    body->setWordWrap(true);
    AppTheme::applyTextStyle(body, AppTheme::TextStyle::BodyLarge);
    column->addWidget(body);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    const struct {
        QString label;
        QString route;
        AppTheme::ButtonStyle style;
    } actions[] = {
        {u"生成商品图"_s, Locations::productImages.toString(), AppTheme::ButtonStyle::HeroFilled},
        {u"兑换或购买服务额度"_s, Locations::billing.toString(), AppTheme::ButtonStyle::HeroOutlined},
        {u"打开素材库"_s, Locations::materials.toString(), AppTheme::ButtonStyle::HeroOutlined},
    };
    for (const auto& action : actions) {
        auto* button = new QPushButton(action.label, hero);
        AppTheme::applyButtonStyle(button, action.style);
        button->setCursor(Qt::PointingHandCursor);
        // The lambda outlives the local array of actions, so it keeps its own copy of the route.
        // An empty m_navigate is allowed and makes the click do nothing; calling it unchecked
        // would throw.
        const QString route = action.route;
        connect(button, &QPushButton::clicked, this, [this, route] {
            if (m_navigate)
                m_navigate(route);
        });
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    column->addSpacing(6);
    column->addLayout(buttons);

    auto* pills = new QHBoxLayout;
    pills->setSpacing(10);
    // One pill is made per tone, and renderView indexes exactly three of them. A tone added or
    // removed here needs the same change there.
    const QColor tones[] = {AppTheme::brandViolet, QColor(0x34, 0xD3, 0x99), AppTheme::brandCyan};
    for (const auto& tone : tones) {
        auto* pill = new StatusBadge(hero);
        pill->setObjectName(u"heroPill"_s);
        pill->setTone(tone);
        pills->addWidget(pill);
        m_pills.append(pill);
    }
    pills->addStretch(1);
    column->addLayout(pills);
    return hero;
}

// Creates the scrolling content and stores the widgets that renderView and applyWidth work on. It
// is meant to run once: a second call would append to the pill, tile and model lists and leave
// their indexes pointing at the old widgets.
QWidget* DashboardPage::buildView(QWidget* parent) {
    m_scroll = new QScrollArea(parent);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content is resized with the viewport and its grids drop columns as it narrows, so the
    // page scrolls vertically only.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(m_scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(buildHero(content));

    // The order is a contract with renderView, whose array of values is matched to these tiles by
    // index. Moving an entry here alone would put a figure under the wrong label.
    const struct {
        QString label;
        QString caption;
        QString icon;
    } metrics[] = {
        {u"本月商品图生成"_s, u"场景图与商品图"_s, u"mosaic"_s},
        {u"本月文案生成"_s, u"标题、卖点与口播"_s, u"note"_s},
        {u"本月海报导出"_s, u"已导出成品海报"_s, u"palette"_s},
        {u"商品数量"_s, u"商品内容工作区"_s, u"box"_s},
        {u"节省工时"_s, u"按月估算运营时间"_s, u"clock"_s},
        {u"服务额度"_s, u"按实际成功任务扣减"_s, u"token"_s},
    };
    m_metricGrid = new QGridLayout;
    m_metricGrid->setSpacing(kGap);
    for (const auto& metric : metrics) {
        auto* tile = card(content);
        tile->setObjectName(u"metricTile"_s);
        auto* tileColumn = new QVBoxLayout(tile);
        tileColumn->setContentsMargins(22, 18, 22, 18);
        tileColumn->setSpacing(4);
        auto* top = new QHBoxLayout;
        top->addWidget(textLabel(metric.label, tile, AppTheme::Role::MetricLabel));
        top->addStretch(1);
        auto* icon = new QLabel(tile);
        icon->setFixedSize(36, 36);
        icon->setAlignment(Qt::AlignCenter);
        AppTheme::applyRole(icon, AppTheme::Role::IconBadge);
        icon->setPixmap(GlyphIcon::icon(metric.icon, AppTheme::brandCyan, 18).pixmap(18, 18));
        top->addWidget(icon);
        tileColumn->addLayout(top);
        // applyWidth gives the tile a fixed height; this stretch takes up the spare part and keeps
        // figure and caption at the bottom.
        tileColumn->addStretch(1);
        auto* value = textLabel({}, tile, AppTheme::Role::CardFigure);
        value->setObjectName(u"metricValue"_s);
        // The figure is a bare number, so its metric's name is attached for assistive technology.
        value->setAccessibleDescription(metric.label);
        tileColumn->addWidget(value);
        tileColumn->addWidget(textLabel(metric.caption, tile, AppTheme::Role::FaintText));
        m_metricTiles.append(tile);
        m_metricValues.append(value);
    }
    column->addLayout(m_metricGrid);

    m_quotaGrid = new QGridLayout;
    m_quotaGrid->setSpacing(kGap);
    m_quotaCard = card(content);
    {
        auto* quotaColumn = new QVBoxLayout(m_quotaCard);
        quotaColumn->setContentsMargins(22, 18, 22, 18);
        quotaColumn->setSpacing(8);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        auto* dot = new QLabel(m_quotaCard);
        dot->setFixedSize(10, 10);
        AppTheme::applyRole(dot, AppTheme::Role::StatusDot);
        titleRow->addWidget(dot);
        titleRow->addWidget(textLabel(u"服务额度"_s, m_quotaCard, AppTheme::Role::CardTitle));
        titleRow->addStretch(1);
        quotaColumn->addLayout(titleRow);
        m_quotaRemaining = textLabel({}, m_quotaCard, AppTheme::Role::CardFigure);
        quotaColumn->addWidget(m_quotaRemaining);
        m_quotaTotals = textLabel({}, m_quotaCard, AppTheme::Role::SmallText);
        quotaColumn->addWidget(m_quotaTotals);
        // Kept in a plain QWidget pointer because the class is local to this file. renderView
        // casts it back, which holds as long as nothing else is assigned to m_quotaBar.
        m_quotaBar = new QuotaBar(m_quotaCard);
        m_quotaBar->setObjectName(u"quotaBar"_s);
        m_quotaBar->setAccessibleName(u"服务额度使用情况"_s);
        quotaColumn->addWidget(m_quotaBar);
        quotaColumn->addStretch(1);
        quotaColumn->addWidget(
            textLabel(u"按生成类型扣点，高清导出免费"_s, m_quotaCard, AppTheme::Role::FaintText));
    }
    column->addLayout(m_quotaGrid);

    // Starts stacked, in step with the initial false of m_sideBySide; applyWidth turns it when the
    // page is wide enough.
    m_bottom = new QBoxLayout(QBoxLayout::TopToBottom);
    m_bottom->setSpacing(20);
    auto* projects = card(content);
    auto* projectsColumn = new QVBoxLayout(projects);
    projectsColumn->setContentsMargins(24, 22, 24, 24);
    projectsColumn->setSpacing(12);
    auto* projectsTitle = textLabel(u"最近商品"_s, projects);
    AppTheme::applyTextStyle(projectsTitle, AppTheme::TextStyle::TitleLarge);
    projectsColumn->addWidget(projectsTitle);
    m_projectModel = new RecentProductModel(this);
    auto* projectList = new DashboardListView(DashboardListView::Kind::recentProducts, projects);
    projectList->setObjectName(u"dashboardProjectList"_s);
    projectList->setAccessibleName(u"最近商品"_s);
    projectList->setModel(m_projectModel);
    // A row without an id has no product page to open, so its request is dropped here.
    connect(projectList, &DashboardListView::openRequested, this, [this](const QString& productId) {
        if (m_navigate && !productId.isEmpty())
            m_navigate(Locations::productImagesFor(productId));
    });
    projectsColumn->addWidget(projectList);
    projectsColumn->addStretch(1);
    // Stretch 7 against 5 for the side column: next to each other at a content width of 1200, the
    // 1180 left after the spacing split into about 688 and 492, if minimum sizes allow.
    m_bottom->addWidget(projects, 7);

    auto* side = new QWidget(content);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(16);
    // The position of a heading decides its data: renderView fills m_sideModels 0 with jobs, 1
    // with templates and 2 with services.
    for (const auto& heading : {u"最近任务"_s, u"推荐模板"_s, u"增值能力"_s}) {
        auto* sideCard = card(side);
        auto* sideCardColumn = new QVBoxLayout(sideCard);
        sideCardColumn->setContentsMargins(22, 18, 22, 18);
        sideCardColumn->setSpacing(4);
        auto* title = textLabel(heading, sideCard);
        AppTheme::applyTextStyle(title, AppTheme::TextStyle::TitleMedium);
        sideCardColumn->addWidget(title);
        auto* model = new SideLineModel(this);
        auto* lines = new DashboardListView(DashboardListView::Kind::sideLines, sideCard);
        lines->setObjectName(u"dashboardSideList"_s);
        lines->setAccessibleName(heading);
        lines->setModel(model);
        sideCardColumn->addWidget(lines);
        m_sideModels.append(model);
        sideColumn->addWidget(sideCard);
    }
    sideColumn->addStretch(1);
    m_bottom->addWidget(side, 5);
    column->addLayout(m_bottom);
    column->addStretch(1);
    // The scroll area takes the content last, since QScrollArea expects the widget's layout to be
    // in place before setWidget.
    m_scroll->setWidget(content);
    return m_scroll;
}

// Fills the widgets before the panel stack follows the summary, so the view already holds current
// data when it comes up. Without a value, or with an empty one, the widgets keep their former
// contents and only the stack reacts.
void DashboardPage::render() {
    const auto& summary = m_state->summary();
    if (summary.value() && !summary.value()->isEmpty())
        renderView();
    m_panels->follow(summary, [](const DashboardSummary& value) { return value.isEmpty(); });
}

// Requires a summary value, which render checks before calling; the dereference below has no guard
// of its own. The session part is read anew on each call, so a changed balance shows up without
// another fetch.
void DashboardPage::renderView() {
    const DashboardSummary& summary = *m_state->summary().value();
    const DashboardSessionInfo session = m_state->session();

    // Until the session knows an engine, fixed texts stand in for its name and status. The order
    // matches the pills made in buildHero.
    const QString pills[] = {
        session.engine ? session.engine->workflowEngineName : u"Vornalux 自研算法引擎"_s,
        session.engine ? session.engine->engineStatus : u"引擎状态正常"_s,
        QString::number(session.remaining) + u" 点可用"_s,
    };
    for (int i = 0; i < 3; ++i) {
        if (m_pills[i]->label() != pills[i])
            m_pills[i]->setLabel(pills[i]);
    }

    // Same order as the metrics in buildView. The last figure is the session's balance, which also
    // appears in a pill and on the quota card; all three come from the one session copy taken
    // above.
    const QString values[] = {
        QString::number(summary.monthlyImageCount),        QString::number(summary.monthlyCopyCount),
        QString::number(summary.monthlyPosterExportCount), QString::number(summary.completedProjectCount),
        QString::number(summary.savedHours) + u"h"_s,      QString::number(session.remaining),
    };
    for (int i = 0; i < 6; ++i)
        setTextIfChanged(m_metricValues[i], values[i]);

    setTextIfChanged(m_quotaRemaining, QString::number(session.remaining));
    setTextIfChanged(m_quotaTotals, u"剩余 / 总计 "_s + QString::number(session.total));
    static_cast<QuotaBar*>(m_quotaBar)->setShare(usedShare(session.remaining, session.total));

    m_projectModel->setRows(summary);
    QList<SideLineRow> jobs;
    // A job named A with status B, progress 40 and timestamp C becomes the title "A" over "B · 40%
    // · C".
    for (const auto& job : summary.recentJobs)
        jobs.append(
            {job.name, job.status + u" · "_s + QString::number(job.progress) + u"% · "_s + job.timestamp});
    m_sideModels[0]->setLines(std::move(jobs));
    QList<SideLineRow> templates;
    for (const auto& item : summary.recommendedTemplates)
        templates.append({item.name, item.platform + u" · "_s + item.type});
    m_sideModels[1]->setLines(std::move(templates));
    QList<SideLineRow> services;
    for (const auto& entry : summary.valueAddedServices)
        services.append({entry.title, entry.description});
    m_sideModels[2]->setLines(std::move(services));
}

// The bounds are inclusive: 1280 gives three columns, 1279 two, 859 one. applyWidth relies on the
// result being 1 to 3, as it divides by it and sets the stretch of three columns.
int DashboardPage::metricColumns(int width) {
    return width >= 1280 ? 3 : width >= 860 ? 2 : 1;
}
// Width divided by height, so a larger ratio means a flatter tile. A single column is wide, and
// 3.2 keeps its tiles from growing too tall.
double DashboardPage::metricRatio(int columns) {
    return columns == 1 ? 3.2 : 1.95;
}
int DashboardPage::quotaColumns(int width) {
    return width >= 1180 ? 3 : width >= 820 ? 2 : 1;
}
double DashboardPage::quotaRatio(int columns) {
    return columns == 1 ? 2.2 : 1.45;
}

// With 30 left of 100 the share is 0.7. A total of 0 or less yields 0 and avoids the division; a
// balance above the total would come out negative and is clamped to 0, a negative balance is
// clamped to 1.
double DashboardPage::usedShare(qint64 remaining, qint64 total) {
    if (total <= 0)
        return 0;
    return std::clamp(double(total - remaining) / double(total), 0.0, 1.0);
}

// Only observes the viewport's resizes and takes the width from the event. The base result is
// returned, so the event still reaches the scroll area.
bool DashboardPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        applyWidth(static_cast<QResizeEvent*>(event)->size().width());
    return QWidget::eventFilter(watched, event);
}

// Turns the available width into column counts, tile sizes and the direction of the lower part.
// Cells are reassigned only when a count changes, sizes on every call. The width is raised to at
// least 1, so the arithmetic starts from a positive number.
void DashboardPage::applyWidth(int width) {
    const int available = qMax(1, width);
    const int metricCols = metricColumns(available);
    // m_metricColumns starts at 0, which no width produces, so the first call always places the
    // tiles. Adding a tile again moves it to its new cell; with two columns, tile 5 goes to row 2,
    // column 1.
    if (metricCols != m_metricColumns) {
        m_metricColumns = metricCols;
        for (int i = 0; i < m_metricTiles.size(); ++i)
            m_metricGrid->addWidget(m_metricTiles[i], i / metricCols, i % metricCols);
        // Columns no longer in use must fall back to stretch 0, or after narrowing they would
        // still claim a share of the width.
        for (int c = 0; c < 3; ++c)
            m_metricGrid->setColumnStretch(c, c < metricCols ? 1 : 0);
    }
    // At 1300 there are three columns: (1300 − 32) / 3 gives 422, and 422 / 1.95 a height of 216.
    const int tileWidth = (available - (metricCols - 1) * kGap) / metricCols;
    const int tileHeight = int(tileWidth / metricRatio(metricCols));
    for (auto* tile : std::as_const(m_metricTiles))
        tile->setFixedHeight(tileHeight);

    const int quotaCols = quotaColumns(available);
    if (quotaCols != m_quotaColumns) {
        m_quotaColumns = quotaCols;
        // The card stays in the first cell whatever the count; the columns only decide how wide it
        // may be.
        m_quotaGrid->addWidget(m_quotaCard, 0, 0);
        for (int c = 0; c < 3; ++c)
            m_quotaGrid->setColumnStretch(c, c < quotaCols ? 1 : 0);
    }
    const int quotaWidth = (available - (quotaCols - 1) * kGap) / quotaCols;
    // The height has a floor of 170 so the card's lines still have room: a width of 360 in one
    // column would give only 163.
    m_quotaCard->setFixedSize(quotaWidth, qMax(int(quotaWidth / quotaRatio(quotaCols)), 170));

    const bool sideBySide = available >= kSideBySideWidth;
    if (sideBySide != m_sideBySide ||
        m_bottom->direction() != (sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom)) {
        m_sideBySide = sideBySide;
        m_bottom->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    }
}

// Wires the page to the services of the container. The callbacks hold the repository strongly, but
// the navigator and the session only weakly, so a page that outlives either of them does nothing
// or shows default values instead of using a dead object.
QWidget* createDashboardPage(const PageContext& context, QWidget* parent) {
    auto repository = context.container.read(dashboardRepositoryProvider);
    auto session = context.container.read(sessionViewProvider);
    QPointer<Navigator> navigator(&context.navigator);
    std::weak_ptr<SessionView> weakSession = session;
    auto* state = new DashboardPageState([repository] { return repository->fetchSummary(); },
                                         [weakSession]() {
                                             DashboardSessionInfo info;
                                             if (auto view = weakSession.lock()) {
                                                 const AccountSummary summary = view->summary();
                                                 info.remaining = summary.remaining;
                                                 info.total = summary.total;
                                                 info.engine = summary.engines;
                                             }
                                             return info;
                                         });
    auto* page = new DashboardPage(
        state,
        [navigator](const QString& location) {
            if (navigator)
                navigator->go(location);
        },
        parent);
    // A change of the session only redraws, as the balance is read during render. Reloaded credit
    // goes to the state instead, to refresh the summary. Page and state are the receivers, so both
    // connections end with them.
    QObject::connect(session.get(), &SessionView::changed, page, &DashboardPage::render);
    QObject::connect(session.get(), &SessionView::creditReloaded, state, &DashboardPageState::refreshSummary);
    // The panel stack is found by the object name given in the page's constructor. Renaming it
    // there alone would leave this connection without a receiver, and a restored service would no
    // longer retry a failed load.
    QObject::connect(context.container.read(serviceReachabilityProvider).get(),
                     &ServiceReachability::restored, page->findChild<StatePanelStack*>(u"dashboardPanels"_s),
                     &StatePanelStack::retryIfShowingError);
    return page;
}
