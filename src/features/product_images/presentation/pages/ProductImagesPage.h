#pragma once

#include "features/product_images/application/ProductImagesPageState.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ButtonSpinner;
class ChoiceChipRow;
class FileDropFrame;
class GenerateButton;
class MaterialLibrary;
class PendingCard;
class Poller;
class QCheckBox;
class QComboBox;
class QFrame;
class QGraphicsOpacityEffect;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ReferenceStrip;
class ResultAssetModel;
class ResultGridView;
class StatePanelStack;
class FlowLayout;
struct PageContext;

struct ProductImagesPageOptions {
    // How often the selected workspace is reloaded while the page is shown.
    std::chrono::milliseconds pollInterval{3000};
    ProductImagesPageState::Options state{};
};

// The product images workbench: the settings of the next generation above, the generations running and the
// images made below. The page owns a ProductImagesPageState and brings its kept widgets in line with it in
// render() after every change; a reload that brings nothing new never reaches it. Files dropped onto the
// settings upload as product photos, onto the material library as image materials.
class ProductImagesPage : public QWidget {
    Q_OBJECT
public:
    // Width of the product row from which its four controls stand in one line; also the width of the
    // results card from which cards are 220 px wide instead of 260.
    static constexpr int kWideRowWidth = 1180;

    // Shows a desktop notification (title, text).
    using DesktopNotifier = std::function<void(const QString& title, const QString& body)>;

    using Options = ProductImagesPageOptions;

    ProductImagesPage(ProductImagesCalls calls, std::optional<QString> productId, Options options = {},
                      QWidget* parent = nullptr);
    ~ProductImagesPage() override;

    void render();
    // Where a finished generation is announced while the window is in the background.
    void setDesktopNotifier(DesktopNotifier notifier) { m_notifier = std::move(notifier); }
    // After the service was out of reach: loads what failed to load, else refreshes quietly.
    void retryAfterOutage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ResultSection {
        QWidget* box = nullptr;
        QLabel* heading = nullptr;
        QLabel* description = nullptr;
        ResultAssetModel* model = nullptr;
        ResultGridView* view = nullptr;
    };

    QWidget* buildHero();
    QWidget* buildProductRow(QWidget* parent);
    QWidget* buildResults();
    void installSeams();
    void renderHero();
    void renderGenerateButton();
    void renderOutputPanel();
    void renderResults();
    void arrangeProductRow(int width);
    void applyResultsWidth(int width);
    ResultSection& sectionFor(const QString& name);
    void openPreview(const StudioAsset& asset);
    QCoro::Task<void> previewAsset(QString address, StudioAsset asset);
    QCoro::Task<void> uploadDropped(QStringList paths, bool asPhotos);
    void generationFinished(int produced);
    QString resolve(const std::optional<QString>& address) const;

    void renderUploadProgress();

    ProductImagesCalls m_calls;
    ProductImagesPageState* m_state;
    Poller* m_poller = nullptr;
    DesktopNotifier m_notifier;
    bool m_wideRow = false;
    bool m_rowArranged = false;
    int m_cardWidth = 220;

    QScrollArea* m_scroll = nullptr;
    FileDropFrame* m_hero = nullptr;
    ReferenceStrip* m_referenceStrip = nullptr;
    ChoiceChipRow* m_platforms = nullptr;
    QLabel* m_platformHint = nullptr;
    ChoiceChipRow* m_ratios = nullptr;
    QLabel* m_ratioNote = nullptr;
    ChoiceChipRow* m_templates = nullptr;
    QWidget* m_packageSection = nullptr;
    QGraphicsOpacityEffect* m_packageFade = nullptr;
    ChoiceChipRow* m_packages = nullptr;
    QLabel* m_packageDescription = nullptr;
    QFrame* m_detailGuide = nullptr;
    QLabel* m_detailGuideText = nullptr;
    QLabel* m_whiteNote = nullptr;
    MaterialLibrary* m_library = nullptr;
    QWidget* m_contextSelector = nullptr;
    ChoiceChipRow* m_contextChips = nullptr;
    QLabel* m_contextEmpty = nullptr;
    QWidget* m_outputPanel = nullptr;
    QLabel* m_outputSummary = nullptr;
    struct OutputTile {
        QString type;
        QFrame* tile = nullptr;
        QPushButton* minus = nullptr;
        QLabel* count = nullptr;
    };
    QList<OutputTile> m_outputTiles;
    QWidget* m_autoRow = nullptr;
    QCheckBox* m_autoComplete = nullptr;
    QWidget* m_productRow = nullptr;
    QGridLayout* m_productGrid = nullptr;
    QLabel* m_productLabel = nullptr;
    QComboBox* m_productSelector = nullptr;
    QList<StudioProject> m_shownProjects;
    QPushButton* m_upload = nullptr;
    ButtonSpinner* m_uploadSpinner = nullptr;
    QPushButton* m_removeBackground = nullptr;
    GenerateButton* m_generate = nullptr;

    StatePanelStack* m_resultsPanels = nullptr;
    QFrame* m_resultsCard = nullptr;
    QLabel* m_noProduct = nullptr;
    QWidget* m_resultsBody = nullptr;
    QPushButton* m_downloadSelection = nullptr;
    ButtonSpinner* m_downloadSpinner = nullptr;
    QWidget* m_pendingBox = nullptr;
    FlowLayout* m_pendingFlow = nullptr;
    QList<PendingCard*> m_pendingCards;
    QLabel* m_resultsEmpty = nullptr;
    QVBoxLayout* m_sectionsColumn = nullptr;
    QHash<QString, ResultSection> m_sections;
    QStringList m_shownGroupOrder;
};

// The page as the router builds it: the workbench's backend from the container, the product from the
// location, and the service's return after an outage.
QWidget* createProductImagesPage(const PageContext& context, QWidget* parent);
