/*
 * Builds the product copy page, with its settings and generate button on top and the saved plans
 * with their detail below, and connects it to a ProductCopyPageState that it owns. Controls pass
 * user input to the state; the state's changed() runs render(), which writes the state back into
 * the widgets, so no handler updates another widget directly. Notices go to the message bar.
 * applyWidth() arranges the fields and plans for the current width, and createProductCopyPage()
 * supplies the real service calls and the retry after an outage.
 */
#include "features/product_copy/presentation/pages/ProductCopyPage.h"

#include "core/di/Container.h"
#include "core/logging/GuardedZone.h"
#include "core/network/ServiceReachability.h"
#include "core/session/SessionView.h"
#include "features/product_copy/application/ProductCopyPageState.h"
#include "features/product_copy/domain/CopyPlanRules.h"
#include "features/product_copy/presentation/models/CopyPlanListModel.h"
#include "features/product_copy/presentation/widgets/CopyPlanDetail.h"
#include "features/product_copy/presentation/widgets/CopyPlanListView.h"
#include "features/studio/data/StudioProviders.h"
#include "shared/kit/FlowLayout.h"
#include "shared/kit/ScrollingPage.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/navigation/PageRegistry.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/AccessibleRoles.h"
#include "shared/widgets/MessageBar.h"
#include "shared/widgets/PageHero.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QComboBox>
#include <QCoroTask>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace {

// Room kept around the plan list when its height is capped, so that a long list scrolls inside its card.
constexpr int kListChrome = 220;

QString copyEmptyText() {
    return u"当前商品还没有文案方案。设置平台、风格和关键词后即可生成。"_s;
}

// Writes only a differing text. setText() moves the cursor to the end, so rewriting the same text
// on each redraw would disturb someone editing in the middle of the field.
void syncText(QLineEdit* edit, const QString& text) {
    if (edit->text() != text)
        edit->setText(text);
}

// Falls back from an empty name to productName, and to the id when that is absent.
QString productLabel(const StudioProject& product) {
    return product.name.isEmpty() ? product.productName.value_or(product.id) : product.name;
}

} // namespace

// The order matters: both build methods must have run before applyWidth() and render(), which use
// their widgets without null checks. The load comes last, when changed() and notice() are already
// connected.
ProductCopyPage::ProductCopyPage(ProductCopyCalls calls, CreditAccess credit,
                                 std::optional<QString> productId, QWidget* parent)
    : QWidget(parent)
    , m_state(new ProductCopyPageState(std::move(calls), std::move(credit), std::move(productId), this)) {
    setObjectName(u"productCopyPage"_s);
    // Object names are also used for lookup: createProductCopyPage() finds the panel stack by the
    // name "copyPanels" set below, so the two must stay the same.
    m_state->setObjectName(u"productCopyPageState"_s);
    const ScrollingPage scrolling = ScrollingPage::fill(this);
    m_scroll = scrolling.scroll;
    QWidget* content = scrolling.content;
    QVBoxLayout* column = scrolling.column;
    column->addWidget(buildHero());
    m_panels = new StatePanelStack(content);
    m_panels->setObjectName(u"copyPanels"_s);
    m_panels->setErrorText({u"cloud-off"_s, u"文案方案加载失败"_s, {}, u"重新加载"_s});
    m_panels->setContent(buildPlans());
    connect(m_panels, &StatePanelStack::retryRequested, m_state, &ProductCopyPageState::load);
    column->addWidget(m_panels);
    column->addStretch(1);

    connect(m_state, &ProductCopyPageState::changed, this, &ProductCopyPage::render);
    connect(m_state, &ProductCopyPageState::notice, this,
            [this](const QString& text) { MessageBar::showMessage(this, text); });

    applyWidth(width());
    render();
    m_state->load();
}

ProductCopyPage::~ProductCopyPage() = default;

QFrame* ProductCopyPage::buildHero() {
    auto* hero = new PageHero(
        u"copyHero"_s, u"算法生成商品文案"_s,
        u"每次生成都会成为商品下的一套独立内容方案，包含标题、Hook、海报内容、脚本和各平台文案。"_s, this);
    QVBoxLayout* column = hero->texts();
    m_strategy = new QLabel(hero);
    m_strategy->setObjectName(u"copyStrategy"_s);
    m_strategy->setWordWrap(true);
    AppTheme::applyRole(m_strategy, AppTheme::Role::AccentCaption);
    column->addWidget(m_strategy);

    auto* controls = new QWidget(hero);
    controls->setObjectName(u"copyControls"_s);
    auto* flow = new FlowLayout(controls, 12);
    flow->setRowAlignment(Qt::AlignBottom);

    m_product = new QComboBox(controls);
    m_product->setObjectName(u"copyProduct"_s);
    m_product->setAccessibleName(u"选择商品"_s);
    m_product->setPlaceholderText(u"选择商品"_s);
    // activated fires for a choice by the user, not for setCurrentIndex(), so a redraw does not
    // come back as a choice. An entry without data yields an absent id, which changeProduct()
    // ignores.
    connect(m_product, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_product->itemData(index);
        m_state->changeProduct(id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt);
    });
    flow->addWidget(m_product);

    m_platform = new QComboBox(controls);
    m_platform->setObjectName(u"copyPlatform"_s);
    m_platform->setAccessibleName(u"平台"_s);
    m_platform->setPlaceholderText(u"平台"_s);
    // The table's platforms fill the first entries once and stay there. renderSelects() relies on
    // this when it treats whatever follows them as the extra entry.
    for (const auto& choice : CopyPlanRules::platforms())
        m_platform->addItem(choice.label, choice.value);
    connect(m_platform, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_platform->itemData(index);
        m_state->setPlatform(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
    });
    flow->addWidget(m_platform);

    m_keywords = new QLineEdit(controls);
    m_keywords->setObjectName(u"copyKeywords"_s);
    m_keywords->setAccessibleName(u"关键词"_s);
    m_keywords->setPlaceholderText(u"关键词，如：办公室咖啡"_s);
    // Every change: text set through the accessibility interface arrives as setText, not as typing.
    connect(m_keywords, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_state->setKeywords(text); });
    flow->addWidget(m_keywords);

    m_direction = new QLineEdit(controls);
    m_direction->setObjectName(u"copyDirection"_s);
    m_direction->setAccessibleName(u"补充方向（可选）"_s);
    m_direction->setPlaceholderText(u"补充方向（可选）"_s);
    connect(m_direction, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_state->setDirection(text); });
    flow->addWidget(m_direction);

    m_generate = new QPushButton(controls);
    m_generate->setObjectName(u"generateCopy"_s);
    m_generate->setCursor(Qt::PointingHandCursor);
    AppTheme::applyButtonStyle(m_generate, AppTheme::ButtonStyle::HeroFilled);
    // generate() is a coroutine, so the click handler starts it detached and returns at once; the
    // button's busy text and state arrive through render().
    connect(m_generate, &QPushButton::clicked, this,
            [this] { GuardedZone::runDetached(m_state->generate()); });
    flow->addWidget(m_generate);
    column->addWidget(controls);

    auto* styleLabel = new QLabel(u"下一次生成方向"_s, hero);
    AppTheme::applyRole(styleLabel, AppTheme::Role::FieldLabel);
    column->addWidget(styleLabel);
    auto* chips = new QWidget(hero);
    chips->setObjectName(u"copyStyles"_s);
    auto* chipFlow = new FlowLayout(chips, 8);
    // The chip's text is the style value itself, not a separate label: render() compares it with
    // state.style() to decide which chip is checked. Translating or shortening the text alone
    // would break that match.
    for (const QString& style : CopyPlanRules::styles()) {
        auto* chip = new QPushButton(style, chips);
        chip->setObjectName(u"copyStyle_"_s + style);
        chip->setAccessibleName(style);
        chip->setCheckable(true);
        AccessibleRoles::markAsChoice(chip);
        chip->setCursor(Qt::PointingHandCursor);
        AppTheme::makeChip(chip);
        AppTheme::applyRole(chip, AppTheme::Role::ChoicePill);
        connect(chip, &QPushButton::clicked, this, [this, style] { m_state->setStyle(style); });
        chipFlow->addWidget(chip);
        m_styleChips.append(chip);
    }
    column->addWidget(chips);
    auto* note =
        new QLabel(u"仅影响下一次生成；左侧已保存的文案方案不会被替换，点击即可随时切换查看。"_s, hero);
    note->setWordWrap(true);
    AppTheme::applyRole(note, AppTheme::Role::Note);
    column->addWidget(note);
    return hero;
}

// Starts stacked; applyWidth() turns the row sideways when the page is wide enough. render() fills
// the widgets, so nothing here depends on the state's data.
QWidget* ProductCopyPage::buildPlans() {
    auto* area = new QWidget(this);
    m_plansRow = new QBoxLayout(QBoxLayout::TopToBottom, area);
    m_plansRow->setContentsMargins(0, 0, 0, 0);
    m_plansRow->setSpacing(20);

    m_listCard = new QFrame(area);
    m_listCard->setObjectName(u"copyPlanListCard"_s);
    AppTheme::makeCard(m_listCard);
    auto* column = new QVBoxLayout(m_listCard);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    m_listHeading = new QLabel(m_listCard);
    m_listHeading->setObjectName(u"copyPlanCount"_s);
    AppTheme::applyTextStyle(m_listHeading, AppTheme::TextStyle::TitleMedium);
    column->addWidget(m_listHeading);
    auto* note = new QLabel(u"切换方向不会影响这里的历史方案；点击任意方案查看完整内容。"_s, m_listCard);
    note->setWordWrap(true);
    AppTheme::applyRole(note, AppTheme::Role::Note);
    column->addWidget(note);
    // Shares its place in the card with the list below: render() shows one and hides the other,
    // depending on whether there are plans.
    m_listEmpty = new QLabel(copyEmptyText(), m_listCard);
    m_listEmpty->setObjectName(u"copyPlanListEmpty"_s);
    m_listEmpty->setWordWrap(true);
    m_listEmpty->setAlignment(Qt::AlignCenter);
    m_listEmpty->setMinimumHeight(120);
    AppTheme::applyTextStyle(m_listEmpty, AppTheme::TextStyle::BodyMedium);
    column->addWidget(m_listEmpty);
    m_model = new CopyPlanListModel(this);
    m_list = new CopyPlanListView(m_listCard);
    m_list->setObjectName(u"copyPlanList"_s);
    m_list->setAccessibleName(u"已保存文案方案"_s);
    m_list->setModel(m_model);
    connect(m_list, &CopyPlanListView::planChosen, m_state, &ProductCopyPageState::selectContent);
    column->addWidget(m_list);
    // The detail has the stretch and the list card has none, so spare width goes to the detail.
    // Aligning both to the top lets the shorter one keep its own height.
    m_plansRow->addWidget(m_listCard, 0, Qt::AlignTop);

    m_detail = new CopyPlanDetail(area);
    connect(m_detail, &CopyPlanDetail::copyRequested, this, &ProductCopyPage::copyToClipboard);
    m_plansRow->addWidget(m_detail, 1, Qt::AlignTop);
    return area;
}

// Redraws everything from the state and may run at any time after construction, including before
// the first answer, when there are no products, no plans and no chosen plan.
void ProductCopyPage::render() {
    const auto& state = *m_state;
    m_panels->follow(state.shelf(), [](const CopyShelf&) { return false; });
    renderSelects();

    const StudioProject* product = state.selectedProject();
    const QString category = product ? product->category.value_or(QString()).trimmed() : QString();
    // The strategy line needs a category: it is hidden when no product is selected or the category
    // is absent or blank. A platform outside the table appears in it as "通用".
    m_strategy->setVisible(!category.isEmpty());
    m_strategy->setText(u"当前策略："_s + CopyPlanRules::platformLabel(state.platform()) + u" · "_s +
                        category);

    syncText(m_keywords, state.keywords());
    syncText(m_direction, state.direction());
    // The same text serves as the accessible name, so a screen reader hears the busy state too.
    // The 5 is written out, here and in the notice from generate(), so a new kPlanCost has to be
    // carried into both texts.
    const QString generateText = state.generating() ? u"正在生成方案..."_s : u"生成文案方案（5 点）"_s;
    m_generate->setText(generateText);
    m_generate->setAccessibleName(generateText);
    // The balance plays no part here: with too few points the button stays enabled, and a click
    // gets the notice from generate().
    m_generate->setEnabled(state.canGenerate());
    for (auto* chip : m_styleChips)
        chip->setChecked(chip->text() == state.style());

    // The rows go in before the chosen id is set below, so that the id refers to a plan already in
    // the model.
    m_model->setContents(state.contents());
    m_listHeading->setText(u"已保存文案方案 ("_s + QString::number(state.contents().size()) + u")"_s);
    const bool empty = state.contents().isEmpty();
    m_listEmpty->setVisible(empty);
    m_list->setVisible(!empty);
    // Points into the state's own list, or is null when there are no plans; the next change of
    // that list may invalidate it.
    const StudioContent* chosen = state.selectedContent();
    m_list->setChosenId(chosen ? chosen->id : QString());
    m_detail->showPlan(chosen);
}

// Brings both selects in line with the state, rebuilding entries only when they differ from those
// shown last. The remembered values must be updated together with the entries, or the next redraw
// would compare against the wrong ones.
void ProductCopyPage::renderSelects() {
    const auto& state = *m_state;
    // Clearing, filling and setting the index would otherwise emit index changes that are not the
    // user's.
    const QSignalBlocker blockProduct(m_product);
    const QSignalBlocker blockPlatform(m_platform);

    // One string per product holds its id and label: id "p1" with the name "Mug" gives "p1", a
    // line break, then "Mug". A renamed, added, removed or moved product changes the list and
    // causes a rebuild; a mere change of selection does not.
    QStringList shown;
    for (const auto& product : state.products())
        shown.append(product.id + u'\n' + productLabel(product));
    if (shown != m_shownProducts) {
        m_product->clear();
        for (const auto& product : state.products())
            m_product->addItem(productLabel(product), product.id);
        m_shownProducts = shown;
    }
    // An absent selection, or an id the list does not hold, gives index -1, which shows the
    // placeholder.
    m_product->setCurrentIndex(state.selectedProductId() ? m_product->findData(*state.selectedProductId())
                                                         : -1);
    m_product->setEnabled(!state.products().isEmpty());

    // A product's own platform outside the table is shown as it is, in an entry of its own at the end, so the
    // select never claims a platform that will not be sent.
    const QString extra = CopyPlanRules::isKnownPlatform(state.platform()) ? QString() : state.platform();
    // With thirteen known platforms at indexes 0 to 12, the extra one sits at 13. Going from one
    // unknown platform to another replaces entry 13; going to a known one just removes it.
    if (extra != m_shownExtraPlatform) {
        const int known = int(CopyPlanRules::platforms().size());
        while (m_platform->count() > known)
            m_platform->removeItem(known);
        if (!extra.isEmpty())
            m_platform->addItem(extra, extra);
        m_shownExtraPlatform = extra;
    }
    // Must follow the update above, since an extra platform can be found only once its entry
    // exists.
    m_platform->setCurrentIndex(m_platform->findData(state.platform()));
}

// An empty `what` stands for the whole plan; otherwise it names the part copied, so "标题" gives
// "已复制“标题”。". Empty text leaves the clipboard untouched and shows no message.
void ProductCopyPage::copyToClipboard(const QString& text, const QString& what) {
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
    MessageBar::showMessage(this, what.isEmpty() ? u"已复制整套文案方案。"_s : u"已复制“%1”。"_s.arg(what));
}

void ProductCopyPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidth(event->size().width());
    // The list may grow to the page height less 220, so a page 900 high allows 680. On a low page
    // the floor takes over: two tiles and the gap between them, the second pitch's trailing gap
    // being left off.
    m_list->setMaximumVisibleHeight(
        qMax(2 * CopyPlanDelegate::kPitch - CopyPlanDelegate::kGap, event->size().height() - kListChrome));
}

void ProductCopyPage::applyWidth(int width) {
    // The scroll bar takes its share only when it shows; the room inside the hero is what the fields share.
    const int available =
        m_scroll->viewport()->width() > 0 ? qMin(width, m_scroll->viewport()->width()) : width;
    // Both widths are compared because they drive different things: the available width sizes the
    // fields, the page width decides whether the plans sit side by side. If the scroll bar appears
    // at an unchanged page width, the fields still need fitting.
    if (available == m_shownWidth && width == m_shownPageWidth)
        return;
    m_shownWidth = available;
    m_shownPageWidth = width;
    // What remains inside the hero's margins on both sides, but at least 200. The platform and
    // keyword fields therefore keep 154 and 190 even on the narrowest page, while the product and
    // direction fields take the full row once it is too short for the wide layout.
    const int row = qMax(200, available - 2 * PageHero::kMarginH);
    const bool wide = row >= kWideControlsWidth;
    m_product->setFixedWidth(wide ? 260 : row);
    m_platform->setFixedWidth(qMin(154, row));
    m_keywords->setFixedWidth(qMin(190, row));
    m_direction->setFixedWidth(wide ? 250 : row);

    // The plans area breaks where the page does, as the catalogue's columns do.
    const bool sideBySide = width >= kSideBySideWidth;
    m_plansRow->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Equal minimum and maximum fix the card's width beside the detail. Stacked, both limits have
    // to be released, or the card would keep its column width instead of filling the page.
    m_listCard->setMinimumWidth(sideBySide ? kListWidth : 0);
    m_listCard->setMaximumWidth(sideBySide ? kListWidth : QWIDGETSIZE_MAX);
    // The plans may sit hidden behind the spinner: a hidden widget does not tell its parents that its minimum
    // changed, and a stale side-by-side minimum would widen the page.
    m_panels->content()->updateGeometry();
    // Told after the content inside it, so the new minimum passes outward from the inner widget.
    m_panels->updateGeometry();
}

// Building the page already starts its first load. The panel stack is the receiver of the
// connection below, so the connection ends when the page and its stack are destroyed.
QWidget* createProductCopyPage(const PageContext& context, QWidget* parent) {
    auto* page = new ProductCopyPage(ProductCopyCalls::of(context.container.read(studioRepositoryProvider)),
                                     sessionCreditAccess(context.container), context.productId, parent);
    // A load that failed for want of the service runs again by itself once the service answers.
    QObject::connect(context.container.read(serviceReachabilityProvider).get(),
                     &ServiceReachability::restored, page->findChild<StatePanelStack*>(u"copyPanels"_s),
                     &StatePanelStack::retryIfShowingError);
    return page;
}
