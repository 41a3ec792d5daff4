#pragma once

#include "features/product_images/application/ProductImagesCalls.h"
#include "features/product_images/domain/ProductImageSettings.h"
#include "features/studio/domain/StudioModels.h"
#include "shared/kit/Action.h"
#include "shared/kit/Loadable.h"

#include <QCoroFwd>
#include <QObject>
#include <QString>

#include <optional>

class WorkbenchSettings;

// What one product brings when it is shown: its image workspace (none before its first photo) and its
// materials.
struct ProductDesk {
    QString productId;
    std::optional<StudioImageProject> workspace;
    QList<StudioAsset> materials;

    bool operator==(const ProductDesk&) const = default;
};

// The first load: every product, the featured scene templates and the desk of the product picked to show.
struct WorkbenchStart {
    QList<StudioProject> projects;
    QList<StudioSceneTemplate> templates;
    std::optional<ProductDesk> desk;

    bool operator==(const WorkbenchStart&) const = default;
};

// The catalogue and the product switch: the products and templates, which product is shown, its workspace
// and materials, and the reloads that keep the workspace fresh. A switch either completes (the new
// product's settings, materials and workspace all shown) or leaves the failure with a retry; nothing of the
// product before it stays meanwhile.
class WorkbenchCatalogue : public QObject {
    Q_OBJECT
public:
    WorkbenchCatalogue(ProductImagesCalls calls, WorkbenchSettings& settings,
                       std::optional<QString> routeProductId, QObject* parent = nullptr);

    // Projects and templates; loading until the first answer, failed with its text when it did not come.
    const Loadable<WorkbenchStart>& start() const { return m_start; }
    bool loading() const { return m_retryingStart || (!m_start.value() && !m_start.hasFailed()); }
    const QList<StudioProject>& projects() const;
    const QList<StudioSceneTemplate>& templates() const;
    // The selected product's switch: failed with its text when its desk did not arrive.
    const Loadable<ProductDesk>& desk() const { return m_desk; }
    const Loadable<std::optional<StudioImageProject>>& workspace() const { return m_workspace; }
    const Loadable<QList<StudioAsset>>& materials() const { return m_materials; }

    const std::optional<QString>& selectedProjectId() const { return m_selectedProjectId; }
    std::optional<StudioProject> selectedProduct() const;
    std::optional<StudioProject> projectForId(const std::optional<QString>& productId) const;
    // Whether the selected product's settings, materials and workspace have all arrived.
    bool productReady() const;
    // The failure of the last switch to the selected product, scrubbed; empty once it is shown.
    QString productLoadError() const { return m_desk.hasFailed() ? m_desk.error() : QString(); }

    const std::optional<StudioImageProject>& imageProject() const;
    const QList<StudioAsset>& creativeMaterials() const { return m_creativeMaterials; }
    const QList<StudioAsset>& brandLogos() const { return m_brandLogos; }
    QList<StudioAsset> visibleResultAssets() const;
    // The visible results grouped for display.
    QList<ProductImageRules::AssetGroup> creativeAssetGroups() const;
    const QString& generationMode() const { return m_generationMode; }
    QString templateNameFor(const std::optional<QString>& templateId) const;
    bool selectingTemplate() const { return m_template.isBusy(); }
    // Whether the last reload of the workspace failed (the service did not answer it).
    bool lastRefreshFailed() const { return m_lastRefreshFailed; }

    QCoro::Task<void> load();
    // The seller's retry after the first load failed: shows the spinner again while it runs.
    QCoro::Task<void> retryLoad();
    QCoro::Task<void> changeProduct(QString productId);
    QCoro::Task<void> retryProductLoad();
    // Reloads the selected workspace; a silent one keeps failures to itself.
    QCoro::Task<void> refreshCurrentProject(bool silent = false);
    // Loads the selected workspace, creating it when the product has none yet; hands back what it loaded.
    QCoro::Task<std::optional<StudioImageProject>> ensureImageProject();
    QCoro::Task<void> selectTemplate(StudioSceneTemplate sceneTemplate);
    QCoro::Task<void> selectWhiteBackgroundTemplate();

    // The answer of an action on the workspace of `productId`, shown only while it is still selected.
    void showWorkspaceOf(const QString& productId, StudioImageProject workspace);
    // The product's materials as listed after an upload, shown only while it is still selected.
    void showMaterialsOf(const QString& productId, QList<StudioAsset> materials);

Q_SIGNALS:
    void changed();
    void notice(const QString& text);
    // The service answered with the workspace or the materials (the same or not): what is shown of them is
    // the service's word again.
    void workspaceArrived();

private:
    static QCoro::Task<WorkbenchStart> fetchStart(ProductImagesCalls calls, std::optional<QString> selected,
                                                  std::optional<QString> route);
    static QCoro::Task<ProductDesk> fetchDesk(ProductImagesCalls calls, QString productId);
    static QCoro::Task<std::optional<StudioImageProject>> fetchWorkspace(ProductImagesCalls calls,
                                                                         QString productId);
    void startArrived();
    void deskArrived();
    void showDesk(const ProductDesk& desk, const QString& fallbackRatio);
    void setWorkspace(std::optional<StudioImageProject> workspace);
    void setMaterials(QList<StudioAsset> materials);
    QCoro::Task<void> loadDesk(QString productId);
    QCoro::Task<void> switchWorkspace(std::optional<StudioSceneTemplate> sceneTemplate);

    ProductImagesCalls m_calls;
    WorkbenchSettings& m_settings;
    std::optional<QString> m_routeProductId;
    std::optional<QString> m_selectedProjectId;
    QString m_generationMode = QStringLiteral("AI_FUSION");
    QList<StudioAsset> m_creativeMaterials;
    QList<StudioAsset> m_brandLogos;
    bool m_lastRefreshFailed = false;
    // Bumped by every workspace load and every answer shown: only the newest load's answer is applied.
    quint64 m_workspaceTicket = 0;
    QString m_startFailure;
    bool m_retryingStart = false;
    quint64 m_shownStart = 0;
    quint64 m_shownDesk = 0;
    Loadable<WorkbenchStart> m_start;
    Loadable<ProductDesk> m_desk;
    Loadable<std::optional<StudioImageProject>> m_workspace;
    Loadable<QList<StudioAsset>> m_materials;
    Action m_template;
};
