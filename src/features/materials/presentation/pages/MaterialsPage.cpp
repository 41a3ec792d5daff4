/*
 * Builds the materials library page and keeps its widgets in step with a MaterialsPageState.
 * Clicks reach the state as upload, cancel or reload requests; the state answers with changed,
 * which runs render(), or with notice, which becomes a message bar. render() reads the state
 * afresh on each run, so it needs no knowledge of what changed. The layout follows the width
 * separately, through applyWidth(). createMaterialsPage() joins the page to the studio repository
 * and supplies the file dialog the state uses to obtain a path.
 */
#include "features/materials/presentation/pages/MaterialsPage.h"

#include "core/di/Container.h"
#include "core/logging/GuardedZone.h"
#include "core/network/UploadProgress.h"
#include "features/materials/application/MaterialsPageState.h"
#include "features/materials/domain/MaterialRules.h"
#include "features/materials/presentation/models/MaterialGrid.h"
#include "features/studio/data/StudioProviders.h"
#include "features/studio/data/StudioRepository.h"
#include "shared/kit/ScrollingPage.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/navigation/PageRegistry.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/FileFolders.h"
#include "shared/widgets/MessageBar.h"
#include "shared/widgets/PageHero.h"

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

// The header and the grid have to exist before the first applyWidth() and render(), because those
// use m_headerRow, m_summary and m_grid without a null check.
MaterialsPage::MaterialsPage(MaterialCalls calls, Resolve resolve, QWidget* parent)
    : QWidget(parent)
    , m_state(new MaterialsPageState(std::move(calls), this)) {
    m_state->setObjectName(u"materialsPageState"_s);
    const ScrollingPage scrolling = ScrollingPage::fill(this);
    QWidget* content = scrolling.content;
    QVBoxLayout* column = scrolling.column;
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
    column->addStretch(1);

    connect(m_state, &MaterialsPageState::changed, this, &MaterialsPage::render);
    connect(m_state, &MaterialsPageState::notice, this,
            [this](const QString& text) { MessageBar::showMessage(this, text); });
    applyWidth(width());
    render();
    // Comes after the connections, so that whatever the load emits already reaches render() and
    // the message bar.
    m_state->reload();
}

MaterialsPage::~MaterialsPage() = default;

QWidget* MaterialsPage::buildHeader() {
    auto* header = new PageHero(
        u"materialsHeader"_s, u"素材库"_s,
        u"统一沉淀商品图、白底图和参考图。后续商品图、海报和批量流程都会直接复用这里的素材资产。"_s, this);
    m_headerRow = header->row();
    header->texts()->setSpacing(10);
    m_upload = new QPushButton(header);
    m_upload->setObjectName(u"uploadMaterial"_s);
    m_upload->setCursor(Qt::PointingHandCursor);
    AppTheme::applyButtonStyle(m_upload, AppTheme::ButtonStyle::HeroFilled);
    // A click handler cannot await, so the upload task is handed to runDetached() and goes on by
    // itself.
    connect(m_upload, &QPushButton::clicked, this, [this] { GuardedZone::runDetached(m_state->upload()); });
    // Shown while a file is on its way, until its last byte has gone out.
    m_cancelUpload = new QPushButton(u"取消上传"_s, header);
    m_cancelUpload->setObjectName(u"cancelMaterialUpload"_s);
    m_cancelUpload->setCursor(Qt::PointingHandCursor);
    AppTheme::applyButtonStyle(m_cancelUpload, AppTheme::ButtonStyle::HeroOutlined);
    m_cancelUpload->hide();
    connect(m_cancelUpload, &QPushButton::clicked, this, [this] {
        // The button goes once the upload has stopped; the focus stays on the upload control.
        if (m_cancelUpload->hasFocus())
            m_upload->setFocus(Qt::OtherFocusReason);
        m_state->cancelUpload();
    });
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    actions->addWidget(m_upload);
    actions->addWidget(m_cancelUpload);
    actions->addStretch(1);
    header->texts()->addLayout(actions);

    auto* summary = new HeroSummary(u"materialsSummary"_s, u"当前素材状态"_s,
                                    u"素材库对外仅展示业务资产，不暴露内部引擎或供应商信息。"_s, header);
    m_count = summary->value();
    m_count->setObjectName(u"materialCount"_s);
    header->setAside(summary);
    m_summary = summary;
    return header;
}

void MaterialsPage::render() {
    const auto& materials = m_state->materials();
    // 0 while the list is (re)loading, as the header counts what is loaded.
    const qsizetype count = materials.isReady() && materials.value() ? materials.value()->size() : 0;
    m_count->setText(QString::number(count) + u" 个可复用素材"_s);
    // The model compares with what it shows and changes the view only for a different list.
    if (materials.value())
        m_model->setMaterials(*materials.value());
    // Checked first, so a reload shows the loading panel even if an earlier list is still held;
    // follow() decides in the remaining cases.
    if (materials.isLoading())
        m_panels->showPanel(StatePanelStack::Panel::loading);
    else
        m_panels->follow(materials, [](const QList<StudioAsset>& list) { return list.isEmpty(); });
    // The number of rows may have changed; this makes the enclosing layout ask for the grid's size
    // again.
    m_grid->updateGeometry();

    const UploadProgress* progress = m_state->uploadProgress();
    QString uploadText = m_state->uploading() ? u"上传中..."_s : u"上传素材"_s;
    // A percentage needs a known total: at 40 percent the label ends in " 40%", while a missing
    // progress object or a total of 0 leaves the number out.
    if (m_state->uploading() && progress && progress->total() > 0)
        uploadText += u" %1%"_s.arg(progress->percent());
    m_upload->setText(uploadText);
    m_upload->setAccessibleName(uploadText);
    m_upload->setEnabled(!m_state->uploading());
    m_cancelUpload->setVisible(m_state->uploading());
    // The button can be visible yet disabled: that is the case when there is no progress object or
    // when it reports that cancelling is no longer possible.
    m_cancelUpload->setEnabled(progress && progress->cancellable());
}

void MaterialsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidth(event->size().width());
}

// A width of exactly 1120 already puts the header blocks side by side, and 1119 stacks them. The
// column count is taken from the page's width, not from the grid's own.
void MaterialsPage::applyWidth(int width) {
    const bool sideBySide = width >= kHeaderSideBySideWidth;
    m_headerRow->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_headerRow->setAlignment(m_summary, sideBySide ? Qt::AlignVCenter : Qt::AlignLeft);
    m_grid->setColumns(MaterialRules::columnsFor(width));
}

QWidget* createMaterialsPage(const PageContext& context, QWidget* parent) {
    // The lambda below captures this shared pointer by value, so the repository lives at least as
    // long as the resolver the page holds.
    std::shared_ptr<StudioRepository> studio = context.container.read(studioRepositoryProvider);
    auto* page = new MaterialsPage(
        MaterialCalls::of(studio),
        [studio](const std::optional<QString>& address) { return studio->resolveAssetUrl(address); }, parent);
    // The picker is stored in the state and may be called much later, so it holds the page through
    // a QPointer, which turns null when the page is destroyed.
    page->state()->setFilePicker([page = QPointer<QWidget>(page)]() -> QCoro::Task<std::optional<QString>> {
        const QString path = QFileDialog::getOpenFileName(
            page, u"上传素材"_s, FileFolders::start(FileFolders::Purpose::materials),
            u"图片 (*.png *.jpg *.jpeg *.webp *.heic *.heif)"_s);
        // A cancelled dialog gives an empty path; returning here keeps the remembered folder as it
        // was.
        if (path.isEmpty())
            co_return std::nullopt;
        FileFolders::remember(FileFolders::Purpose::materials, path);
        co_return path;
    });
    return page;
}
