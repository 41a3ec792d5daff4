/*
 * Builds the batch page and keeps its widgets in line with a BatchGenerationPageState. Control
 * travels in a circle: a widget's signal calls a setter or action on the state, the state emits
 * changed, and render() writes the whole state back into the widgets and the two list models. The
 * poller calls refresh() on the same state, so polled data takes the same way to the screen. The
 * widgets must exist before the first render() or applyWidth(), which use them without null
 * checks. createBatchGenerationPage() wires the page to the session and to the service's
 * reachability.
 */
#include "features/batch_generation/presentation/pages/BatchGenerationPage.h"

#include "core/di/Container.h"
#include "core/logging/GuardedZone.h"
#include "core/network/ServiceReachability.h"
#include "core/session/SessionView.h"
#include "features/batch_generation/application/BatchGenerationPageState.h"
#include "features/batch_generation/domain/BatchRules.h"
#include "features/batch_generation/presentation/models/BatchRunListModel.h"
#include "features/batch_generation/presentation/models/ProductPoolModel.h"
#include "features/batch_generation/presentation/widgets/BatchRunListView.h"
#include "features/batch_generation/presentation/widgets/ProductPoolView.h"
#include "features/studio/data/StudioProviders.h"
#include "shared/kit/FlowLayout.h"
#include "shared/kit/Poller.h"
#include "shared/kit/ScrollingPage.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/navigation/PageRegistry.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/AccessibleRoles.h"
#include "shared/widgets/MessageBar.h"
#include "shared/widgets/PageHero.h"
#include "shared/widgets/StatusBadge.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace {

// Room kept around the pool when its height is capped, so that a long catalogue scrolls inside its card.
constexpr int kPoolChrome = 300;

QLabel* noteLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    AppTheme::applyRole(label, AppTheme::Role::Note);
    return label;
}

// Placeholder for an empty list, shown in place of the view by render(). The minimum height keeps
// the card from collapsing to one line of text.
QLabel* emptyLabel(const QString& text, const QString& name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(120);
    AppTheme::applyTextStyle(label, AppTheme::TextStyle::BodyMedium);
    return label;
}

// The label is what the user reads, the value goes into the item's data. Handlers read it back
// with itemData() and render() looks it up with findData(), so labels can be reworded without
// touching the state.
void fillSelect(QComboBox* box, const QList<BatchRules::Choice>& choices) {
    for (const auto& choice : choices)
        box->addItem(choice.label, choice.value);
}

} // namespace

// Uses the default Options, which means a poll interval of 3000 ms.
BatchGenerationPage::BatchGenerationPage(BatchGenerationCalls calls, CreditAccess credit, QWidget* parent)
    : BatchGenerationPage(std::move(calls), std::move(credit), Options{}, parent) {}

// The order of the body matters: the state comes first because the builders connect to it, then
// the widgets, then the state's signals, and only then the first render, load and poll.
BatchGenerationPage::BatchGenerationPage(BatchGenerationCalls calls, CreditAccess credit, Options options,
                                         QWidget* parent)
    : QWidget(parent)
    , m_state(new BatchGenerationPageState(std::move(calls), std::move(credit), this)) {
    setObjectName(u"batchGenerationPage"_s);
    m_state->setObjectName(u"batchGenerationPageState"_s);
    // The state pointer is captured by value, so the poll does not go through the page. What
    // refresh() returns is handed on to the poller.
    m_poller = new Poller(options.pollInterval, this, [state = m_state] { return state->refresh(); });

    const ScrollingPage scrolling = ScrollingPage::fill(this);
    m_scroll = scrolling.scroll;
    QWidget* content = scrolling.content;
    QVBoxLayout* column = scrolling.column;
    column->addWidget(buildHero());
    m_panels = new StatePanelStack(content);
    m_panels->setObjectName(u"batchPanels"_s);
    m_panels->setErrorText({u"cloud-off"_s, u"批量任务加载失败"_s, {}, u"重新加载"_s});
    // The work area becomes the content of the panel stack, while the hero stays outside it and
    // remains visible whatever panel is shown.
    m_panels->setContent(buildWorkArea());
    connect(m_panels, &StatePanelStack::retryRequested, m_state, &BatchGenerationPageState::load);
    column->addWidget(m_panels);
    column->addStretch(1);

    // Connected before load() below, so that a change it reports straight away already reaches
    // render().
    connect(m_state, &BatchGenerationPageState::changed, this, &BatchGenerationPage::render);
    connect(m_state, &BatchGenerationPageState::notice, this,
            [this](const QString& text) { MessageBar::showMessage(this, text); });

    // Needs m_workRow and m_panels, so it has to come after buildWorkArea(). It picks a direction
    // before the first resize event arrives.
    applyWidth(width());
    // Fills the widgets from the state as it stands before a board has been asked for; without it
    // the badge, the start button and the note would have no text until the first change.
    render();
    m_state->load();
    // Polled for as long as the page is shown, runs or not: a run started elsewhere appears, and a first
    // load that failed recovers by itself. A poll that brings the same board redraws nothing.
    m_poller->start();
}

// The raw member pointers own nothing: widgets, models and state are given the page or one of its
// children as parent and go with it.
BatchGenerationPage::~BatchGenerationPage() = default;

// Builds the controls and wires them to the state, but leaves the checked chip, the current
// choices, the summary, the start text and the note blank or at their defaults; render() sets
// those.
QFrame* BatchGenerationPage::buildHero() {
    auto* hero =
        new PageHero(u"batchHero"_s, u"批量生成工作区"_s,
                     u"把同一类生产动作放入批次，系统逐商品执行并保留每一项任务、扣费和失败原因。"_s, this);
    QVBoxLayout* column = hero->texts();

    auto* chips = new QWidget(hero);
    auto* chipRow = new FlowLayout(chips, 8);
    for (const QString& operation : {BatchRules::imageOperation(), BatchRules::copyOperation()}) {
        const QString label = BatchRules::operationLabel(operation);
        auto* chip = new QPushButton(label, chips);
        chip->setObjectName(u"batchOperation_"_s + operation);
        chip->setAccessibleName(label);
        chip->setCheckable(true);
        AccessibleRoles::markAsChoice(chip);
        chip->setCursor(Qt::PointingHandCursor);
        // render() reads this property back to decide which chip is checked, so its name must
        // match the one used there.
        chip->setProperty("operation", operation);
        AppTheme::makeChip(chip);
        AppTheme::applyRole(chip, AppTheme::Role::ChoicePill);
        // The operation is captured by copy because the loop variable is gone by the time the chip
        // is clicked. The handler only tells the state; the checked look is settled in render().
        connect(chip, &QPushButton::clicked, this, [this, operation] { m_state->setOperation(operation); });
        chipRow->addWidget(chip);
        m_operationChips.append(chip);
    }
    column->addWidget(chips);

    auto* controls = new QWidget(hero);
    controls->setObjectName(u"batchControls"_s);
    auto* flow = new FlowLayout(controls, 12);
    flow->setRowAlignment(Qt::AlignVCenter);
    m_platform = new QComboBox(controls);
    m_platform->setObjectName(u"batchPlatform"_s);
    m_platform->setAccessibleName(u"平台"_s);
    m_platform->setFixedWidth(150);
    fillSelect(m_platform, BatchRules::platforms());
    // activated answers a choice made by the user, not setCurrentIndex(), so render() can move the
    // box without the change coming back as an edit. An index without data is passed on as no
    // platform at all.
    connect(m_platform, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_platform->itemData(index);
        m_state->setPlatform(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
    });
    flow->addWidget(m_platform);
    m_style = new QComboBox(controls);
    m_style->setObjectName(u"batchCopyStyle"_s);
    m_style->setAccessibleName(u"文案风格"_s);
    m_style->setFixedWidth(160);
    // A copy style has no separate wire value: the text shown is also the value stored in the
    // state.
    for (const QString& style : BatchRules::copyStyles())
        m_style->addItem(style, style);
    connect(m_style, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_style->itemData(index);
        m_state->setCopyStyle(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
    });
    flow->addWidget(m_style);
    m_keywords = new QLineEdit(controls);
    m_keywords->setObjectName(u"batchKeywords"_s);
    m_keywords->setAccessibleName(u"批量关键词（可选）"_s);
    m_keywords->setPlaceholderText(u"批量关键词（可选）"_s);
    m_keywords->setFixedWidth(240);
    // Every change: text set through the accessibility interface arrives as setText, not as typing.
    connect(m_keywords, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_state->setKeywords(text); });
    flow->addWidget(m_keywords);
    m_summary = new StatusBadge(controls);
    m_summary->setObjectName(u"batchSummary"_s);
    m_summary->setTone(AppTheme::brandCyan);
    flow->addWidget(m_summary);
    m_start = new QPushButton(controls);
    m_start->setObjectName(u"startBatch"_s);
    m_start->setCursor(Qt::PointingHandCursor);
    AppTheme::applyButtonStyle(m_start, AppTheme::ButtonStyle::HeroFilled);
    // The click handler cannot wait for the task that startRun() returns, so it is handed to the
    // guarded zone to run on its own. Progress comes back through the state's submitting flag and
    // its signals.
    connect(m_start, &QPushButton::clicked, this, [this] { GuardedZone::runDetached(m_state->startRun()); });
    flow->addWidget(m_start);
    column->addWidget(controls);

    m_note = noteLabel({}, hero);
    m_note->setObjectName(u"batchOperationNote"_s);
    column->addWidget(m_note);
    return hero;
}

// Builds the two cards, the product pool and the run list, each with a view and an empty label of
// which render() shows one. The cards start stacked; applyWidth() puts them side by side when
// there is room.
QWidget* BatchGenerationPage::buildWorkArea() {
    auto* area = new QWidget(this);
    m_workRow = new QBoxLayout(QBoxLayout::TopToBottom, area);
    m_workRow->setContentsMargins(0, 0, 0, 0);
    m_workRow->setSpacing(20);

    auto* poolCard = new QFrame(area);
    poolCard->setObjectName(u"batchPoolCard"_s);
    AppTheme::makeCard(poolCard);
    auto* pool = new QVBoxLayout(poolCard);
    pool->setContentsMargins(20, 20, 20, 20);
    pool->setSpacing(10);
    auto* poolTitle = new QLabel(u"选择商品"_s, poolCard);
    AppTheme::applyTextStyle(poolTitle, AppTheme::TextStyle::TitleMedium);
    pool->addWidget(poolTitle);
    pool->addWidget(noteLabel(u"商品图批次要求商品已上传至少一张原图。"_s, poolCard));
    auto* tools = new QHBoxLayout;
    tools->setSpacing(8);
    m_poolCount = new QLabel(poolCard);
    m_poolCount->setObjectName(u"batchSelectedCount"_s);
    AppTheme::applyRole(m_poolCount, AppTheme::Role::CountLabel);
    tools->addWidget(m_poolCount, 1);
    m_selectAll = new QPushButton(u"全选"_s, poolCard);
    m_selectAll->setObjectName(u"batchSelectAll"_s);
    m_selectAll->setAccessibleName(u"全选商品"_s);
    AppTheme::applyButtonStyle(m_selectAll, AppTheme::ButtonStyle::Text);
    connect(m_selectAll, &QPushButton::clicked, m_state, &BatchGenerationPageState::selectAll);
    tools->addWidget(m_selectAll);
    m_selectNone = new QPushButton(u"全不选"_s, poolCard);
    m_selectNone->setObjectName(u"batchSelectNone"_s);
    m_selectNone->setAccessibleName(u"取消全部勾选"_s);
    AppTheme::applyButtonStyle(m_selectNone, AppTheme::ButtonStyle::Text);
    connect(m_selectNone, &QPushButton::clicked, m_state, &BatchGenerationPageState::selectNone);
    tools->addWidget(m_selectNone);
    pool->addLayout(tools);
    m_poolEmpty = emptyLabel(u"还没有商品，请先在商品中心创建。"_s, u"batchPoolEmpty"_s, poolCard);
    pool->addWidget(m_poolEmpty);
    // A view does not take ownership of its model, so both models are parented to the page.
    m_poolModel = new ProductPoolModel(this);
    m_pool = new ProductPoolView(poolCard);
    m_pool->setObjectName(u"batchProductPool"_s);
    m_pool->setModel(m_poolModel);
    connect(m_pool, &ProductPoolView::toggled, m_state, &BatchGenerationPageState::toggle);
    pool->addWidget(m_pool);
    // The stretch factors 5 and 7 share the width when the cards sit side by side: a row of 1220
    // pixels less the gap of 20 gives 500 and 700, unless a card's minimum asks for more. AlignTop
    // keeps the shorter card from being stretched to the height of the taller one.
    m_workRow->addWidget(poolCard, 5, Qt::AlignTop);

    auto* runCard = new QFrame(area);
    runCard->setObjectName(u"batchRunCard"_s);
    AppTheme::makeCard(runCard);
    auto* runs = new QVBoxLayout(runCard);
    runs->setContentsMargins(20, 20, 20, 20);
    runs->setSpacing(12);
    auto* runTitle = new QLabel(u"批量任务"_s, runCard);
    AppTheme::applyTextStyle(runTitle, AppTheme::TextStyle::TitleMedium);
    runs->addWidget(runTitle);
    m_runsEmpty = emptyLabel(u"尚未创建批量任务。"_s, u"batchRunsEmpty"_s, runCard);
    runs->addWidget(m_runsEmpty);
    m_runModel = new BatchRunListModel(this);
    m_runModel->setObjectName(u"batchRunModel"_s);
    m_runs = new BatchRunListView(runCard);
    m_runs->setObjectName(u"batchRunList"_s);
    m_runs->setModel(m_runModel);
    // The view only names the run; whether it may be cancelled was settled there through
    // CancellableRole. As with the start button, the task runs detached.
    connect(m_runs, &BatchRunListView::cancelRequested, this,
            [this](const QString& runId) { GuardedZone::runDetached(m_state->cancelRun(runId)); });
    runs->addWidget(m_runs);
    m_workRow->addWidget(runCard, 7, Qt::AlignTop);
    return area;
}

// Writes the whole state into the widgets on each change instead of tracking what moved, so it
// must bear being called at any time and repeatedly. Steps that could echo back into the state or
// disturb the user are guarded one by one.
void BatchGenerationPage::render() {
    const auto& state = *m_state;
    // The callback answers false for every board: empty products and empty runs are treated
    // separately below, each with its own label, so that one may be empty while the other is
    // shown.
    m_panels->follow(state.board(), [](const BatchBoard&) { return false; });

    const bool copy = state.operation() == BatchRules::copyOperation();
    for (auto* chip : m_operationChips)
        chip->setChecked(chip->property("operation").toString() == state.operation());
    {
        // Silences the boxes while they are moved to the state's values. findData() gives -1 for a
        // value the box does not hold, which leaves the box without a current choice.
        const QSignalBlocker blockPlatform(m_platform);
        const QSignalBlocker blockStyle(m_style);
        m_platform->setCurrentIndex(m_platform->findData(state.platform()));
        m_style->setCurrentIndex(m_style->findData(state.copyStyle()));
    }
    // Style and keywords matter to a copy run only. They are hidden, not cleared, so what was
    // entered is still in the state when the user switches back.
    m_style->setVisible(copy);
    m_keywords->setVisible(copy);
    // setText() moves the cursor to the end and emits textChanged, which calls setKeywords()
    // again. While the user types, the field and the state already agree and the text is left
    // alone, so the cursor stays put and the round trip ends here.
    if (m_keywords->text() != state.keywords())
        m_keywords->setText(state.keywords());
    const QString summary = u"已选 %1 个 · 预计 %2 点 · 余额 %3"_s.arg(state.selectedIds().size())
                                .arg(state.estimatedCoins())
                                .arg(state.balance());
    m_summary->setLabel(summary);
    m_summary->setAccessibleName(summary);
    const QString startText = state.submitting() ? u"正在提交..."_s : u"开始批量生成"_s;
    m_start->setText(startText);
    m_start->setAccessibleName(startText);
    // Disabled while a submission is under way, so a second click cannot start the same batch
    // again.
    m_start->setEnabled(!state.submitting());
    // These sentences spell out numbers held in BatchRules, 5 points per plan and 1 + 1 + 2 images
    // per product, and have to be changed together with estimatedCoins() and imageMix().
    m_note->setText(
        copy
            ? u"每个商品生成一套独立文案方案，成功项各消耗 5 点服务额度。"_s
            : u"每个商品生成 1 张白底、1 张场景和 2 张卖点图；没有原图的商品会作为失败项保留，未成功图片不扣费。"_s);

    const auto& products = state.products();
    m_poolModel->setProducts(products, state.selectedIds());
    m_poolCount->setText(u"已选 %1 / %2 个商品"_s.arg(state.selectedIds().size()).arg(products.size()));
    m_poolEmpty->setVisible(products.isEmpty());
    m_pool->setVisible(!products.isEmpty());
    // With 2 of 5 products ticked both buttons work; with 5 of 5 only the clearing one does, and
    // with none ticked only this one. An empty pool disables it.
    m_selectAll->setEnabled(!products.isEmpty() && state.selectedIds().size() < products.size());
    m_selectNone->setEnabled(!state.selectedIds().isEmpty());

    // The cancel flags live in the state, not in the runs, so they are gathered here and passed
    // beside them. The model needs them to notice a row whose only change is a cancel on its way.
    QSet<QString> cancelling;
    for (const auto& run : state.runs()) {
        if (state.cancelling(run.id))
            cancelling.insert(run.id);
    }
    m_runModel->setRuns(state.runs(), cancelling);
    m_runsEmpty->setVisible(state.runs().isEmpty());
    m_runs->setVisible(!state.runs().isEmpty());
}

void BatchGenerationPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidth(event->size().width());
    // The pool may grow to the page height less kPoolChrome, but not below four rows, counted
    // without the gap after the last one. A page 900 high allows 600 pixels if four rows take less
    // than that; on a low page the four rows win and the page itself scrolls.
    m_pool->setMaximumVisibleHeight(qMax(4 * ProductPoolDelegate::kPitch - ProductPoolDelegate::kGap,
                                         event->size().height() - kPoolChrome));
}

// At 1079 the cards are stacked, from 1080 on they sit side by side. The early return spares the
// layout work on resizes that do not cross that width.
void BatchGenerationPage::applyWidth(int width) {
    const auto direction = width >= kSideBySideWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_workRow->direction() == direction)
        return;
    m_workRow->setDirection(direction);
    // The work area may sit hidden behind the spinner: a hidden widget does not tell its parents that its
    // minimum changed, and the stale side-by-side minimum would widen the page.
    m_panels->content()->updateGeometry();
    m_panels->updateGeometry();
}

// The page takes its repository and credit from the container, then gets two connections from
// outside. Both have an object inside the page as receiver, so Qt drops them when the page is
// destroyed.
QWidget* createBatchGenerationPage(const PageContext& context, QWidget* parent) {
    std::shared_ptr<SessionView> session = context.container.read(sessionViewProvider);
    auto* page =
        new BatchGenerationPage(BatchGenerationCalls::of(context.container.read(studioRepositoryProvider)),
                                session->credit(), parent);
    // A balance that changes elsewhere in the session reaches the summary through the state,
    // without waiting for the next poll.
    QObject::connect(session.get(), &SessionView::changed, &page->state(),
                     &BatchGenerationPageState::balanceChanged);
    // A board that failed for want of the service loads again by itself once the service answers.
    QObject::connect(context.container.read(serviceReachabilityProvider).get(),
                     &ServiceReachability::restored, page->findChild<StatePanelStack*>(u"batchPanels"_s),
                     &StatePanelStack::retryIfShowingError);
    return page;
}
