#pragma once

#include "features/product_images/application/ProductImagesCalls.h"
#include "features/product_images/application/WorkbenchCatalogue.h"
#include "features/product_images/application/WorkbenchDownloads.h"
#include "features/product_images/application/WorkbenchGeneration.h"
#include "features/product_images/application/WorkbenchInputs.h"
#include "features/product_images/application/WorkbenchSettings.h"
#include "shared/kit/Action.h"

#include <QCoroFwd>
#include <QDateTime>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

// The product images workbench's state, composed of one part per concern: the catalogue and the product
// switch, the settings remembered per product, the photos, materials and texts going into a run, the
// generation with its pending cards, and the downloads. Widgets only mirror it; every change that shows ends
// in one `changed()`, and messages for the window's message bar go out through `notice()`.
//
// The page owns the poll (a Poller calling poll() every few seconds while the page is shown); a poll that
// brings what is already shown changes nothing and says nothing.
class ProductImagesPageState : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Start loading at once, as the page does; tests may start it themselves.
        bool loadOnStart = true;
        // Longest wait for one image's bytes when saving results.
        std::chrono::milliseconds downloadTimeout{60000};
        // A credit reload that failed after a paid call is tried again this much later, a few times.
        std::chrono::milliseconds creditRetryDelay{2000};
    };

    ProductImagesPageState(ProductImagesCalls calls, std::optional<QString> routeProductId, Options options,
                           QObject* parent = nullptr);
    ProductImagesPageState(ProductImagesCalls calls, std::optional<QString> routeProductId,
                           QObject* parent = nullptr);
    // Remembers the selected product's settings.
    ~ProductImagesPageState() override;

    WorkbenchCatalogue& catalogue() { return m_catalogue; }
    const WorkbenchCatalogue& catalogue() const { return m_catalogue; }
    WorkbenchSettings& settings() { return m_settings; }
    const WorkbenchSettings& settings() const { return m_settings; }
    WorkbenchInputs& inputs() { return m_inputs; }
    const WorkbenchInputs& inputs() const { return m_inputs; }
    WorkbenchGeneration& generation() { return m_generation; }
    const WorkbenchGeneration& generation() const { return m_generation; }
    WorkbenchDownloads& downloads() { return m_downloads; }
    const WorkbenchDownloads& downloads() const { return m_downloads; }

    bool loading() const { return m_catalogue.loading(); }
    // Photos going up, a cut-out or a template being made: the hero's buttons wait.
    bool busy() const { return m_inputs.busy() || m_catalogue.selectingTemplate(); }
    // Ids of assets with an action running on them (main reference, delete, save).
    const QSet<QString>& busyAssetIds() const { return m_assetActions.busyKeys(); }

    QCoro::Task<void> load();
    // One tick of the page's poll: the selected workspace reloaded quietly.
    QCoro::Task<void> poll();
    // Local time for records, ids and idempotency keys; replaceable so tests can pin it.
    void setClock(std::function<QDateTime()> now);

Q_SIGNALS:
    void changed();
    void notice(const QString& text);

private:
    WorkbenchSettings m_settings;
    WorkbenchCatalogue m_catalogue;
    // Per-asset actions of photos and results share one set of busy ids.
    Action m_assetActions;
    WorkbenchInputs m_inputs;
    WorkbenchGeneration m_generation;
    WorkbenchDownloads m_downloads;
};
