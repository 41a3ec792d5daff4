/*
 * Builds the products page, a list card and a creation form that stand side by side or stacked by
 * width, and keeps its widgets in line with a ProjectsPageState. User input goes into the state;
 * the state answers with changed(), and render() then writes the state back into the widgets.
 * Signals are blocked or values compared on the way back, so a redraw does not set off another
 * round. The page itself holds only view matters, such as whether the optional section is open and
 * which catalogue generation the list shows. createProjectsPage() supplies the services from the
 * container.
 */
#include "features/projects/presentation/pages/ProjectsPage.h"

#include "core/di/Container.h"
#include "core/logging/GuardedZone.h"
#include "core/network/ServiceReachability.h"
#include "core/session/SessionView.h"
#include "features/projects/application/ProjectsPageState.h"
#include "features/projects/domain/ProductCatalogueRules.h"
#include "features/projects/presentation/models/ProductListModel.h"
#include "features/projects/presentation/widgets/ProductEditors.h"
#include "features/projects/presentation/widgets/ProductListView.h"
#include "features/studio/data/StudioProviders.h"
#include "shared/kit/ScrollingPage.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/navigation/Navigator.h"
#include "shared/navigation/PageRegistry.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/GlyphIcon.h"
#include "shared/widgets/MessageBar.h"
#include "shared/widgets/PageHero.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Room the page keeps above and below the list (header, card title, margins) when it caps the list's
// height, so that a long catalogue scrolls inside its card and the card still fits the window.
constexpr int kListChrome = 280;

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    AppTheme::applyRole(label, AppTheme::Role::FieldLabel);
    return label;
}

QLabel* helperLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    AppTheme::applyRole(label, AppTheme::Role::SmallText);
    return label;
}

// A label above its input, the way every field of the form reads.
QWidget* labelled(const QString& label, QWidget* field, QWidget* parent, const QString& helper = {}) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(fieldLabel(label, box));
    // Moves the input into the box beside its label. bringForward() relies on this: it scrolls to
    // the input's parent so that the label is seen too.
    field->setParent(box);
    column->addWidget(field);
    if (!helper.isEmpty())
        column->addWidget(helperLabel(helper, box));
    return box;
}

// The comparison protects the user's typing: setText() moves the cursor to the end and drops the
// undo history, even when the text is the same.
void syncText(QLineEdit* edit, const QString& text) {
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

// The state is created first because the form's editors take a pointer to it. As a child of the
// page it is destroyed with it, and hands its draft back at that moment.
ProjectsPage::ProjectsPage(ProductCatalogueCalls calls, CreditAccess credit, Navigate navigate,
                           std::shared_ptr<ProductDraftStore> drafts, QWidget* parent)
    : QWidget(parent)
    , m_state(new ProjectsPageState(std::move(calls), std::move(credit), std::move(drafts), this))
    , m_navigate(std::move(navigate)) {
    m_state->setObjectName(u"projectsPageState"_s);
    const ScrollingPage scrolling = ScrollingPage::fill(this);
    m_scroll = scrolling.scroll;
    QVBoxLayout* column = scrolling.column;
    // Built inside the scrolled content from the start: moved there later, every widget of the cards would
    // have its style worked out a second time.
    column->addWidget(buildHeader(scrolling.content));
    m_columns = new QBoxLayout(QBoxLayout::TopToBottom);
    m_columns->setSpacing(20);
    column->addLayout(m_columns);
    // Side by side, the stretch factors share the width 6 to 5: of 1120 pixels, less the spacing
    // of 20, the list gets about 600 and the form 500. Aligning to the top keeps the shorter card
    // from being pulled to the height of the taller one.
    m_columns->addWidget(buildListCard(scrolling.content), 6, Qt::AlignTop);
    m_columns->addWidget(buildCreateCard(scrolling.content), 5, Qt::AlignTop);
    column->addStretch(1);

    // Connected before reload() below, so that the first load already reaches render().
    connect(m_state, &ProjectsPageState::changed, this, &ProjectsPage::render);
    connect(m_state, &ProjectsPageState::notice, this,
            [this](const QString& text) { MessageBar::showMessage(this, text); });
    connect(m_state, &ProjectsPageState::attentionNeeded, this, [this](ProjectsPageState::Required input) {
        using Required = ProjectsPageState::Required;
        // The cast gives the branches a common type; a line edit and a combo box pointer do not
        // convert to each other.
        bringForward(input == Required::Name              ? static_cast<QWidget*>(m_name)
                     : input == Required::PrimaryCategory ? m_primary
                                                          : m_secondary);
    });

    // Has to run before the first render(), which opens or closes the optional section by
    // m_extraExpanded. Text of spaces alone does not open it.
    if (m_state->restoredDraft()) {
        // Restored optional details are shown, not left in a closed section where they would go unseen.
        using Field = ProjectsPageState::Field;
        const ProductDraft draft = m_state->draft();
        for (const Field field : {Field::Brand, Field::Material, Field::TargetAudience, Field::UsageScenario,
                                  Field::ProductStory})
            m_extraExpanded = m_extraExpanded || !m_state->text(field).trimmed().isEmpty();
        for (const auto& kind : productExtraFields())
            m_extraExpanded = m_extraExpanded || !draft.extraInfo.value(kind.key).isEmpty() ||
                              !draft.extraInputs.value(kind.key).trimmed().isEmpty();
        // Once the page stands in its window, where the message bar lives.
        QTimer::singleShot(0, this, [this] { MessageBar::showMessage(this, u"已恢复未保存的商品草稿。"_s); });
    }

    // Picks a layout for the current width without waiting for a resize event. The page is then
    // drawn once from the state as it stands, before the catalogue is requested.
    applyWidth(width());
    render();
    m_state->reload();
}

ProjectsPage::~ProjectsPage() = default;

QWidget* ProjectsPage::buildHeader(QWidget* parent) {
    auto* header = new PageHero(
        u"projectsHeader"_s, u"商品中心"_s,
        u"每个商品拥有独立的原图、算法生成商品图、文案、海报和素材，按商品完成内容生产闭环。"_s, parent);
    m_headerRow = header->row();
    m_headerRow->setSpacing(18);
    // Beside the count, the texts stand in the middle of the band.
    header->texts()->setSpacing(8);
    header->texts()->insertStretch(0, 1);
    header->texts()->addStretch(1);

    auto* metric = new QFrame(header);
    metric->setObjectName(u"projectsMetric"_s);
    AppTheme::applyRole(metric, AppTheme::Role::MetricBox);
    metric->setMinimumWidth(180);
    auto* metricColumn = new QVBoxLayout(metric);
    metricColumn->setContentsMargins(20, 14, 20, 14);
    metricColumn->setSpacing(2);
    auto* metricLabel = new QLabel(u"商品数"_s, metric);
    AppTheme::applyRole(metricLabel, AppTheme::Role::SmallText);
    m_metricValue = new QLabel(u"0"_s, metric);
    m_metricValue->setObjectName(u"productCount"_s);
    AppTheme::applyRole(m_metricValue, AppTheme::Role::MetricValue);
    metricColumn->addWidget(metricLabel);
    metricColumn->addWidget(m_metricValue);
    header->setAside(metric, Qt::AlignVCenter);
    // Kept for applyWidth(), which changes the alignment of this box when the header row turns.
    m_metricBox = metric;
    return header;
}

QFrame* ProjectsPage::buildListCard(QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(u"productListCard"_s);
    AppTheme::makeCard(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 22, 24, 24);
    column->setSpacing(16);
    auto* title = new QLabel(u"我的商品"_s, card);
    AppTheme::applyTextStyle(title, AppTheme::TextStyle::TitleLarge);
    column->addWidget(title);

    m_listPanels = new StatePanelStack(card);
    // createProjectsPage() finds the panels by this name to connect the automatic retry, so the
    // two strings must stay equal.
    m_listPanels->setObjectName(u"productListPanels"_s);
    m_listPanels->setErrorText({u"cloud-off"_s, u"商品加载失败"_s, {}, u"重新加载"_s});
    m_listPanels->setEmptyText({u"box"_s, {}, u"还没有商品，先在右侧创建一个商品。"_s, {}});
    connect(m_listPanels, &StatePanelStack::retryRequested, this, [this] { m_state->reload(); });

    // Owned by the page, since a Qt view does not take ownership of its model.
    m_model = new ProductListModel(this);
    m_list = new ProductListView(m_listPanels);
    m_list->setObjectName(u"productList"_s);
    m_list->setModel(m_model);
    connect(m_list, &ProductListView::jumpRequested, this, [this](const QString& location) {
        // A page built without a navigation callback simply ignores jumps.
        if (m_navigate)
            m_navigate(location);
    });
    m_listPanels->setContent(m_list);
    column->addWidget(m_listPanels);
    return card;
}

QFrame* ProjectsPage::buildCreateCard(QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(u"createProductCard"_s);
    AppTheme::makeCard(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 22, 24, 24);
    column->setSpacing(16);
    auto* title = new QLabel(u"新建商品"_s, card);
    AppTheme::applyTextStyle(title, AppTheme::TextStyle::TitleLarge);
    column->addWidget(title);

    using Field = ProjectsPageState::Field;
    // The inner lambda copies the field value, because it stays connected long after this helper
    // has gone out of scope.
    const auto bind = [this](QLineEdit* edit, Field field, const QString& name, const QString& label) {
        edit->setObjectName(name);
        edit->setAccessibleName(label);
        // Every change, not only typing: text set through the accessibility interface (a screen reader, voice
        // control) arrives as setText, and a state that missed it would put the old text back at the next
        // redraw. The redraw's own writes hand the state what it already holds.
        connect(edit, &QLineEdit::textChanged, this,
                [this, field](const QString& text) { m_state->setText(field, text); });
    };

    m_name = new QLineEdit(card);
    bind(m_name, Field::Name, u"productName"_s, u"商品名称"_s);
    column->addWidget(labelled(u"商品名称"_s, m_name, card));

    m_primary = new QComboBox(card);
    m_primary->setObjectName(u"primaryCategory"_s);
    m_primary->setAccessibleName(u"一级类目"_s);
    m_primary->setPlaceholderText(u"请选择一级类目"_s);
    for (const auto& category : productCategories())
        m_primary->addItem(category.name);
    // Nothing is chosen at the start; index -1 makes the box show its placeholder.
    m_primary->setCurrentIndex(-1);
    // activated is sent for a user's pick and not for setCurrentIndex(), so render() can set the
    // index without resetting the sub-category through setPrimaryCategory().
    connect(m_primary, &QComboBox::activated, this, [this](int index) {
        m_state->setPrimaryCategory(index < 0 ? std::nullopt
                                              : std::optional<QString>(m_primary->itemText(index)));
    });
    column->addWidget(
        labelled(u"一级类目"_s, m_primary, card, u"类目会影响自研算法对商品结构、场景和道具的判断。"_s));

    // Left empty here: its items depend on the first level, so render() fills it.
    m_secondary = new QComboBox(card);
    m_secondary->setObjectName(u"secondaryCategory"_s);
    m_secondary->setAccessibleName(u"商品细分类目"_s);
    m_secondary->setPlaceholderText(u"请先选择一级类目"_s);
    connect(m_secondary, &QComboBox::activated, this, [this](int index) {
        m_state->setSecondaryCategory(index < 0 ? std::nullopt
                                                : std::optional<QString>(m_secondary->itemText(index)));
    });
    column->addWidget(labelled(u"商品细分类目"_s, m_secondary, card));

    // The optional section: collapsed until the user asks for it.
    auto* extra = new QFrame(card);
    extra->setObjectName(u"extraSection"_s);
    AppTheme::applyRole(extra, AppTheme::Role::OutlinedSection);
    auto* extraColumn = new QVBoxLayout(extra);
    extraColumn->setContentsMargins(16, 12, 16, 16);
    extraColumn->setSpacing(12);
    m_extraToggle = new QToolButton(extra);
    m_extraToggle->setObjectName(u"extraInfoToggle"_s);
    m_extraToggle->setCheckable(true);
    m_extraToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_extraToggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_extraToggle->setCursor(Qt::PointingHandCursor);
    AppTheme::applyRole(m_extraToggle, AppTheme::Role::SectionToggle);
    m_extraToggle->setText(u"补充商品信息（可选）"_s);
    m_extraToggle->setAccessibleName(u"补充商品信息（可选）"_s);
    // Whether the section is open is the page's own matter, so nothing in the state changes and
    // render() has to be called directly.
    connect(m_extraToggle, &QToolButton::toggled, this, [this](bool on) {
        m_extraExpanded = on;
        render();
    });
    extraColumn->addWidget(m_extraToggle);
    extraColumn->addWidget(helperLabel(u"用于自研算法理解商品，不会自动生成参数、认证或价格。"_s, extra));
    m_extraBody = new QWidget(extra);
    auto* body = new QVBoxLayout(m_extraBody);
    body->setContentsMargins(0, 4, 0, 0);
    body->setSpacing(14);
    m_brand = new QLineEdit(m_extraBody);
    bind(m_brand, Field::Brand, u"brandName"_s, u"品牌名称"_s);
    body->addWidget(labelled(u"品牌名称"_s, m_brand, m_extraBody));
    m_material = new QLineEdit(m_extraBody);
    bind(m_material, Field::Material, u"materialOrIngredient"_s, u"材质或核心成分"_s);
    body->addWidget(labelled(u"材质或核心成分"_s, m_material, m_extraBody));
    m_audience = new QLineEdit(m_extraBody);
    bind(m_audience, Field::TargetAudience, u"targetAudience"_s, u"目标人群"_s);
    body->addWidget(labelled(u"目标人群"_s, m_audience, m_extraBody));
    m_scenario = new QLineEdit(m_extraBody);
    bind(m_scenario, Field::UsageScenario, u"usageScenario"_s, u"典型使用场景"_s);
    body->addWidget(labelled(u"典型使用场景"_s, m_scenario, m_extraBody));
    m_story = new QPlainTextEdit(m_extraBody);
    m_story->setObjectName(u"productStory"_s);
    m_story->setAccessibleName(u"商品故事或补充说明"_s);
    m_story->setPlaceholderText(u"例如：原料来源、设计理念、希望呈现的商品气质"_s);
    // Tab moves on to the next input instead of typing a tab character, so keyboard users can
    // leave the field.
    m_story->setTabChangesFocus(true);
    {
        // Keeps the field between two and three lines of text. With a line spacing of 20 the
        // bounds are 44 and 64 pixels, each plus twice the field padding.
        const int line = m_story->fontMetrics().lineSpacing();
        m_story->setMinimumHeight(2 * line + 2 * AppTheme::fieldPadding + 4);
        m_story->setMaximumHeight(3 * line + 2 * AppTheme::fieldPadding + 4);
    }
    // This signal carries no text, unlike that of a line edit, so the text is read back from the
    // widget.
    connect(m_story, &QPlainTextEdit::textChanged, this,
            [this] { m_state->setText(Field::ProductStory, m_story->toPlainText()); });
    body->addWidget(labelled(u"商品故事或补充说明"_s, m_story, m_extraBody));
    m_extraInfo = new BrandExtraInfoEditor(m_state, m_extraBody);
    body->addWidget(m_extraInfo);
    extraColumn->addWidget(m_extraBody);
    column->addWidget(extra);

    m_sellingPoints = new SellingPointEditor(m_state, card);
    column->addWidget(m_sellingPoints);

    // Shared by both requests of the form: a refused or failed suggestion shows its message here
    // just as a create does.
    m_errorBox = new QFrame(card);
    m_errorBox->setObjectName(u"formError"_s);
    AppTheme::applyRole(m_errorBox, AppTheme::Role::ErrorBox);
    auto* errorRow = new QHBoxLayout(m_errorBox);
    errorRow->setContentsMargins(14, 10, 14, 10);
    m_errorLabel = new QLabel(m_errorBox);
    m_errorLabel->setObjectName(u"formErrorText"_s);
    m_errorLabel->setWordWrap(true);
    AppTheme::applyRole(m_errorLabel, AppTheme::Role::ErrorText);
    errorRow->addWidget(m_errorLabel);
    column->addWidget(m_errorBox);

    m_create = new QPushButton(card);
    m_create->setObjectName(u"createProduct"_s);
    m_create->setCursor(Qt::PointingHandCursor);
    // A click handler cannot await the task, so it is started detached. create() turns its
    // failures into state, which the next redraw shows.
    connect(m_create, &QPushButton::clicked, this, [this] { GuardedZone::runDetached(m_state->create()); });
    column->addWidget(m_create);
    return card;
}

// Brings the whole page in line with the state. It runs after every changed() and every toggle of
// the optional section, so each step must be harmless to repeat when nothing is different.
void ProjectsPage::render() {
    const auto& state = *m_state;
    renderList();

    using Field = ProjectsPageState::Field;
    syncText(m_name, state.text(Field::Name));
    syncText(m_brand, state.text(Field::Brand));
    syncText(m_material, state.text(Field::Material));
    syncText(m_audience, state.text(Field::TargetAudience));
    syncText(m_scenario, state.text(Field::UsageScenario));
    // Written only on a real difference, because setPlainText() resets the cursor and the undo
    // history. The blocker keeps the write from coming back as an edit.
    if (m_story->toPlainText() != state.text(Field::ProductStory)) {
        const QSignalBlocker block(m_story);
        m_story->setPlainText(state.text(Field::ProductStory));
    }

    {
        const QSignalBlocker blockPrimary(m_primary);
        const QSignalBlocker blockSecondary(m_secondary);
        // Without a chosen category the index goes back to -1, which is how the box returns to its
        // placeholder after a product was created.
        m_primary->setCurrentIndex(state.primaryCategory() ? m_primary->findText(*state.primaryCategory())
                                                           : -1);
        // The sub-category list belongs to one first-level category; rebuilt only when that changes.
        if (m_shownPrimary != state.primaryCategory() || m_secondary->count() == 0) {
            // Refilling loses the current index, so the chosen sub-category is selected only after
            // this block. The empty-count test covers the first redraw, when the remembered and
            // the actual first level may both be unset.
            m_secondary->clear();
            m_secondary->addItems(subCategoriesOf(state.primaryCategory()));
            m_shownPrimary = state.primaryCategory();
        }
        m_secondary->setCurrentIndex(
            state.secondaryCategory() ? m_secondary->findText(*state.secondaryCategory()) : -1);
        m_secondary->setEnabled(state.primaryCategory().has_value());
    }

    {
        // Unblocked, a changed check mark would emit toggled, whose handler calls render() again
        // from within this one.
        const QSignalBlocker block(m_extraToggle);
        m_extraToggle->setChecked(m_extraExpanded);
    }
    m_extraToggle->setIcon(
        GlyphIcon::icon(m_extraExpanded ? u"chevron-down"_s : u"arrow-right"_s, AppTheme::bodyText, 16));
    m_extraBody->setVisible(m_extraExpanded);
    // The two editors draw their own parts of the form, so they need a call of their own on each
    // redraw.
    m_extraInfo->render();
    m_sellingPoints->render();

    m_errorBox->setVisible(state.errorMessage().has_value());
    m_errorLabel->setText(state.errorMessage().value_or(QString()));
    const QString createText = state.creating() ? u"创建中..."_s : u"创建商品"_s;
    m_create->setText(createText);
    // Follows the visible text, so a screen reader also learns that the create is running.
    m_create->setAccessibleName(createText);
    // The disabled button shows that a create is running; create() itself also ignores a second
    // call.
    m_create->setEnabled(!state.creating());
}

void ProjectsPage::bringForward(QWidget* field) {
    // The button that was pressed sits at the foot of a long form: the user may have scrolled far past the
    // input that stopped the request. Its label comes into view with it.
    QWidget* box = field->parentWidget() ? field->parentWidget() : field;
    // Scrolls vertically only as far as needed and leaves 24 pixels of room around the box.
    m_scroll->ensureWidgetVisible(box, 0, 24);
    field->setFocus(Qt::OtherFocusReason);
}

// Runs on every redraw, including those that have nothing to do with the catalogue. Rows are
// handed to the model only when the generation or the ready flag differs from what was shown last,
// so picking a category, for example, leaves the list alone.
void ProjectsPage::renderList() {
    const auto& catalogue = m_state->catalogue();
    const auto& products = catalogue.value();
    // Shows 0 as long as the catalogue has no value.
    m_metricValue->setText(QString::number(products ? products->size() : 0));
    const bool ready = catalogue.isReady();
    if (products && (catalogue.generation() != m_shownGeneration || ready != m_shownReady))
        m_model->setProducts(*products);
    // Updated only after the comparison above; earlier, a new catalogue would look as if it were
    // already shown.
    m_shownGeneration = catalogue.generation();
    m_shownReady = ready;
    // The panels cannot tell an empty catalogue from a filled one by themselves, so they are given
    // the test.
    m_listPanels->follow(catalogue, [](const QList<StudioProject>& list) { return list.isEmpty(); });
}

void ProjectsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidth(event->size().width());
    // The list may take the page height less the space around it, so a page 900 pixels high leaves
    // it 620. On a low page the floor applies instead: three rows, without the gap that would
    // follow the third.
    m_list->setMaximumVisibleHeight(qMax(3 * ProductRowDelegate::kPitch - ProductRowDelegate::kRowGap,
                                         event->size().height() - kListChrome));
}

void ProjectsPage::applyWidth(int width) {
    const bool wide = width >= kWideLayoutWidth;
    // Returns early only when both the flag and the actual direction already fit, so resizing
    // within one layout does not touch the layouts again.
    if (wide == m_wide &&
        m_columns->direction() == (wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom))
        return;
    m_wide = wide;
    m_headerRow->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Beside the texts the count is centred on the band; below them it lines up with their left
    // edge.
    m_headerRow->setAlignment(m_metricBox, wide ? Qt::AlignVCenter : Qt::AlignLeft);
    m_columns->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// Builds the page from the container's services. The retry connection has the list's panels as its
// receiver, so Qt drops it when they are destroyed and nothing has to disconnect it.
QWidget* createProjectsPage(const PageContext& context, QWidget* parent) {
    std::shared_ptr<SessionView> session = context.container.read(sessionViewProvider);
    // The callback given to the page holds the navigator weakly, so a jump after the navigator has
    // gone does nothing.
    QPointer<Navigator> navigator(&context.navigator);
    auto drafts = context.container.read(productDraftStoreProvider);
    // Must come before the page is constructed: the page's state reads the kept draft in its
    // constructor, and by then the store has to know which account it serves.
    drafts->belongTo(session->summary().accountId.value_or(QString()));
    auto* page = new ProjectsPage(
        ProductCatalogueCalls::of(context.container.read(studioRepositoryProvider)), session->credit(),
        [navigator](const QString& location) {
            if (navigator)
                navigator->go(location);
        },
        drafts, parent);
    // A catalogue that failed for want of the service loads again by itself once the service answers.
    QObject::connect(
        context.container.read(serviceReachabilityProvider).get(), &ServiceReachability::restored,
        page->findChild<StatePanelStack*>(u"productListPanels"_s), &StatePanelStack::retryIfShowingError);
    return page;
}
