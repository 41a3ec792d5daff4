/*
 * Builds the materials page and keeps its widgets in line with MaterialsPageState. User actions go
 * to the state, whose changed() leads back to render(), while its notices go to the message bar.
 * The width takes a separate path: each resize sets the header's direction and the grid's column
 * count. createMaterialsPage() connects the page to the studio repository and installs the file
 * dialog as the state's picker.
 */
#include "features/materials/presentation/pages/MaterialsPage.h"

#include "core/di/Container.h"
#include "core/logging/GuardedZone.h"
#include "features/materials/application/MaterialsPageState.h"
#include "features/materials/domain/MaterialRules.h"
#include "features/materials/presentation/models/MaterialGrid.h"
#include "features/studio/data/StudioProviders.h"
#include "features/studio/data/StudioRepository.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/navigation/PageRegistry.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/MessageBar.h"

#include <QBoxLayout>
#include <QCoroTask>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

QLabel* wrapped(const QString& text, AppTheme::TextStyle style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Keeps the label from guessing at rich text, so markup characters in a text would be shown as
    // they are.
    label->setTextFormat(Qt::PlainText);
    AppTheme::applyTextStyle(label, style);
    return label;
}

} // namespace

MaterialsPage::MaterialsPage(MaterialCalls calls, Resolve resolve, QWidget* parent)
    : QWidget(parent)
    , m_state(new MaterialsPageState(std::move(calls), this)) {
    m_state->setObjectName(u"materialsPageState"_s);
    auto* scroll = new QScrollArea(this);
    // The content takes the width of the scroll area, so with the horizontal bar off the page
    // grows only downwards.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(buildHeader());

    m_panels = new StatePanelStack(content);
    m_panels->setObjectName(u"materialPanels"_s);
    m_panels->setErrorText({u"cloud-off"_s, u"素材加载失败"_s, {}, u"重新加载"_s});
    m_panels->setEmptyText({u"media"_s, {}, u"还没有素材，先上传商品图、白底图或参考图。"_s, {}});
    connect(m_panels, &StatePanelStack::retryRequested, this, [this] { m_state->reload(); });
    m_model = new MaterialGridModel(std::move(resolve), this);
    m_grid = new MaterialGridView(m_panels);
    m_grid->setObjectName(u"materialGrid"_s);
    m_grid->setModel(m_model);
    m_panels->setContent(m_grid);
    column->addWidget(m_panels);
    // Takes up the spare height, so a short page keeps its header and panels at the top.
    column->addStretch(1);
    scroll->setWidget(content);

    // Connected before the first reload(), so the changes that it signals already reach render().
    connect(m_state, &MaterialsPageState::changed, this, &MaterialsPage::render);
    connect(m_state, &MaterialsPageState::notice, this,
            [this](const QString& text) { MessageBar::showMessage(this, text); });
    // Runs only now because applyWidth() uses the header row, the summary and the grid, and
    // render() the count, the button, the panels and the model. Both dereference these without a
    // check.
    applyWidth(width());
    render();
    m_state->reload();
}

MaterialsPage::~MaterialsPage() = default;

QWidget* MaterialsPage::buildHeader() {
    auto* header = new QFrame(this);
    header->setObjectName(u"materialsHeader"_s);
    header->setStyleSheet(
        u"#materialsHeader { border-radius: 24px; border: 1px solid rgba(124, 72, 255, 70);"
        " background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #16204A, stop:0.55 #101A3A,"
        " stop:1 #0B2A3F); }"_s);
    m_headerRow = new QBoxLayout(QBoxLayout::TopToBottom, header);
    m_headerRow->setContentsMargins(28, 26, 28, 26);
    m_headerRow->setSpacing(20);

    auto* hero = new QWidget(header);
    auto* heroColumn = new QVBoxLayout(hero);
    heroColumn->setContentsMargins(0, 0, 0, 0);
    heroColumn->setSpacing(10);
    heroColumn->addWidget(wrapped(u"素材库"_s, AppTheme::TextStyle::HeadlineMedium, hero));
    heroColumn->addWidget(
        wrapped(u"统一沉淀商品图、白底图和参考图。后续商品图、海报和批量流程都会直接复用这里的素材资产。"_s,
                AppTheme::TextStyle::BodyMedium, hero));
    m_upload = new QPushButton(hero);
    m_upload->setObjectName(u"uploadMaterial"_s);
    m_upload->setCursor(Qt::PointingHandCursor);
    AppTheme::applyButtonStyle(m_upload, AppTheme::ButtonStyle::HeroFilled);
    // The click does not wait for the upload. It can be detached because upload() turns its own
    // failures into notices.
    connect(m_upload, &QPushButton::clicked, this, [this] { GuardedZone::runDetached(m_state->upload()); });
    heroColumn->addWidget(m_upload, 0, Qt::AlignLeft);
    m_headerRow->addWidget(hero, 1);

    auto* summary = new QFrame(header);
    summary->setObjectName(u"materialsSummary"_s);
    summary->setStyleSheet(u"#materialsSummary { background-color: rgba(7, 10, 18, 120); border: 1px solid "
                           u"rgba(34, 211, 238, 70);"
                           " border-radius: 18px; }"_s);
    summary->setFixedWidth(300);
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(20, 16, 20, 16);
    summaryColumn->setSpacing(6);
    summaryColumn->addWidget(wrapped(u"当前素材状态"_s, AppTheme::TextStyle::TitleMedium, summary));
    m_count = new QLabel(summary);
    m_count->setObjectName(u"materialCount"_s);
    m_count->setStyleSheet(
        u"font-size: 22px; font-weight: 800; color: %1;"_s.arg(AppTheme::cssColor(AppTheme::brandCyan)));
    summaryColumn->addWidget(m_count);
    auto* note = wrapped(u"素材库对外仅展示业务资产，不暴露内部引擎或供应商信息。"_s,
                         AppTheme::TextStyle::BodyMedium, summary);
    // Appended to the style already set by wrapped(), because setStyleSheet() on its own would
    // replace it.
    note->setStyleSheet(note->styleSheet() + u"font-size: 12px;"_s);
    // The card has a fixed width but sits aligned in the header, where it is sized by its plain size hint:
    // the wrapped note asks for the height it needs at that width.
    note->ensurePolished();
    // The 40 are the summary's left and right margins of 20 each, so the height is asked for at a
    // text width of 300 - 40 = 260.
    note->setMinimumHeight(note->heightForWidth(summary->width() - 40));
    summaryColumn->addWidget(note);
    m_headerRow->addWidget(summary);
    m_summary = summary;
    return header;
}

// Sets each widget from the state as it is now, whatever has changed, so it may be called at any
// time after construction and repeated without harm to the page.
void MaterialsPage::render() {
    const auto& materials = m_state->materials();
    // 0 while the list is (re)loading, as the header counts what is loaded.
    const qsizetype count = materials.isReady() && materials.value() ? materials.value()->size() : 0;
    m_count->setText(QString::number(count) + u" 个可复用素材"_s);
    // The model compares with what it shows and changes the view only for a different list.
    if (materials.value())
        m_model->setMaterials(*materials.value());
    // Tested before follow(), so a reload shows the loading panel even while an earlier list is at
    // hand.
    if (materials.isLoading())
        m_panels->showPanel(StatePanelStack::Panel::loading);
    else
        m_panels->follow(materials, [](const QList<StudioAsset>& list) { return list.isEmpty(); });
    m_grid->updateGeometry();

    const QString uploadText = m_state->uploading() ? u"上传中..."_s : u"上传素材"_s;
    m_upload->setText(uploadText);
    m_upload->setAccessibleName(uploadText);
    // Disabled during an upload so that a click cannot seem ignored; upload() itself also returns
    // when one is running.
    m_upload->setEnabled(!m_state->uploading());
}

void MaterialsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidth(event->size().width());
}

// The two thresholds are independent. At 1100 the header is stacked while the grid already has 4
// columns; at 1120 the header turns to one row and the grid stays at 4.
void MaterialsPage::applyWidth(int width) {
    const bool sideBySide = width >= kHeaderSideBySideWidth;
    m_headerRow->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // The alignment applies across different axes: centred in height beside the hero block, or at
    // the left edge when stacked below it.
    m_headerRow->setAlignment(m_summary, sideBySide ? Qt::AlignVCenter : Qt::AlignLeft);
    m_grid->setColumns(MaterialRules::columnsFor(width));
}

QWidget* createMaterialsPage(const PageContext& context, QWidget* parent) {
    // Shared by the calls and the address resolver below, which keeps the repository alive for as
    // long as the page holds either of them.
    std::shared_ptr<StudioRepository> studio = context.container.read(studioRepositoryProvider);
    auto* page = new MaterialsPage(
        MaterialCalls::of(studio),
        [studio](const std::optional<QString>& address) { return studio->resolveAssetUrl(address); }, parent);
    // The picker is stored in the page's own state, so it holds the page through a guarded
    // pointer, which reads as null once the page is destroyed.
    page->state()->setFilePicker([page = QPointer<QWidget>(page)]() -> QCoro::Task<std::optional<QString>> {
        const QString path = QFileDialog::getOpenFileName(
            page, u"上传素材"_s, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
            u"图片 (*.png *.jpg *.jpeg *.webp)"_s);
        // A cancelled dialog returns an empty path; it becomes nullopt, for which upload() shows
        // its notice that nothing was picked.
        if (path.isEmpty())
            co_return std::nullopt;
        co_return path;
    });
    return page;
}
