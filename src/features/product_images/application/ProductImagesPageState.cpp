/*
 * Wires the workbench's parts together and funnels their signals into one changed() and one
 * notice(). Every part gets its own copy of the calls and references to parts built before it, so
 * the declaration order in the class matters. Loading starts once the wiring is done, and the
 * destructor saves the settings while the members still exist.
 */
#include "features/product_images/application/ProductImagesPageState.h"

#include "core/logging/GuardedZone.h"

#include <QCoroTask>

ProductImagesPageState::ProductImagesPageState(ProductImagesCalls calls,
                                               std::optional<QString> routeProductId, QObject* parent)
    : ProductImagesPageState(std::move(calls), std::move(routeProductId), Options{}, parent) {}

ProductImagesPageState::ProductImagesPageState(ProductImagesCalls calls,
                                               std::optional<QString> routeProductId, Options options,
                                               QObject* parent)
    : QObject(parent)
    , m_settings(calls, this)
    , m_catalogue(calls, m_settings, std::move(routeProductId), this)
    , m_assetActions(
          this, [this] { Q_EMIT changed(); }, [this](const QString& text) { Q_EMIT notice(text); })
    , m_inputs(calls, m_catalogue, m_settings, m_assetActions, this)
    , m_generation(calls, m_catalogue, m_settings, m_inputs, this)
    , m_downloads(calls, m_catalogue, m_assetActions, options.downloadTimeout, this) {
    m_inputs.setFollowUpPause(options.creditRetryDelay);
    m_generation.setFollowUpPause(options.creditRetryDelay);
    // The list holds plain QObject pointers, so the signals are named as strings and matched at
    // run time: a part that renames one still compiles but is no longer heard.
    for (QObject* part :
         std::initializer_list<QObject*>{&m_settings, &m_catalogue, &m_inputs, &m_generation, &m_downloads}) {
        connect(part, SIGNAL(changed()), this, SIGNAL(changed()));
        connect(part, SIGNAL(notice(QString)), this, SIGNAL(notice(QString)));
    }
    // The library is the product's materials and its shown results: when either arrives anew, ticks of
    // images that left it go.
    connect(&m_catalogue, &WorkbenchCatalogue::workspaceArrived, &m_inputs,
            &WorkbenchInputs::dropVanishedVisualMaterials);
    // Kept last so that whatever the load emits finds the connections above in place.
    if (options.loadOnStart)
        GuardedZone::runDetached(load());
}

ProductImagesPageState::~ProductImagesPageState() {
    m_settings.persist();
}

void ProductImagesPageState::setClock(std::function<QDateTime()> now) {
    // Copied here and moved on the next line; the other order would leave this part with a
    // moved-from clock.
    m_inputs.setClock(now);
    m_generation.setClock(std::move(now));
}

QCoro::Task<void> ProductImagesPageState::load() {
    auto task = m_catalogue.load();
    co_await std::move(task);
}

QCoro::Task<void> ProductImagesPageState::poll() {
    // True means silent: a failed tick is recorded but sends no notice.
    auto task = m_catalogue.refreshCurrentProject(true);
    co_await std::move(task);
}
