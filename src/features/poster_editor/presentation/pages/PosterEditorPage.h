#pragma once

#include "features/poster_editor/application/PosterEditorPageState.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class BusyButton;
class EditorPanel;
class ImageTile;
class NetworkImage;
class PosterTypeListView;
class PosterTypeModel;
class QBoxLayout;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SquareGrid;
class StatePanelStack;
struct PageContext;

// The poster workbench: a toolbar with the product, save, download and design actions over three panels
// (poster type and product images, the generated posters, the texts and creative direction). The page owns
// a PosterEditorPageState and brings its widgets in line with it in render() after every change; widgets
// carry object names, which is how tests find them.
class PosterEditorPage : public QWidget {
    Q_OBJECT
public:
    // A service file address made absolute for display.
    using AssetUrlResolver = std::function<QString(const std::optional<QString>& address)>;

    // From this width of the area below the toolbar the panels stand in one row.
    static constexpr int kWideLayoutWidth = 980;

    PosterEditorPage(PosterEditorCalls calls, CreditAccess credit, std::optional<QString> productId,
                     AssetUrlResolver resolveUrl, QWidget* parent = nullptr);
    ~PosterEditorPage() override;

    PosterEditorPageState* state() const { return m_state; }
    void render();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildToolbar();
    EditorPanel* buildTemplatePanel();
    EditorPanel* buildPostersPanel();
    EditorPanel* buildPropertyPanel();
    void renderToolbar();
    void renderTemplatePanel();
    void renderPostersPanel();
    void renderPropertyPanel();
    void applyWidth(int width);
    bool toolbarFitsOneRow(int width) const;
    void arrangeToolbar(bool oneRow);
    // Starts an action of the state; failures it does not catch itself go to the guarded zone.
    void run(QCoro::Task<void>&& task);

    PosterEditorPageState* m_state;
    AssetUrlResolver m_resolveUrl;
    bool m_widthApplied = false;

    StatePanelStack* m_panels = nullptr;
    QHBoxLayout* m_toolbarRow = nullptr;
    QHBoxLayout* m_actionRow = nullptr;
    QWidget* m_titles = nullptr;
    bool m_toolbarOneRow = true;
    bool m_toolbarArranged = false;
    QComboBox* m_productSelector = nullptr;
    BusyButton* m_saveButton = nullptr;
    BusyButton* m_downloadButton = nullptr;
    BusyButton* m_generateButton = nullptr;

    QScrollArea* m_bodyScroll = nullptr;
    QBoxLayout* m_columns = nullptr;
    // Takes the room the panels leave in a wide row with no posters to show.
    QWidget* m_columnsEnd = nullptr;
    EditorPanel* m_templatePanel = nullptr;
    EditorPanel* m_postersPanel = nullptr;
    EditorPanel* m_propertyPanel = nullptr;

    QLabel* m_noCopyPlansNote = nullptr;
    QComboBox* m_copyPlanSelector = nullptr;
    QStringList m_shownCopyPlans;
    BusyButton* m_copyButton = nullptr;
    PosterTypeModel* m_typeModel = nullptr;
    PosterTypeListView* m_typeList = nullptr;
    QLabel* m_noReferenceNote = nullptr;
    SquareGrid* m_referenceGrid = nullptr;
    QList<ImageTile*> m_referenceTiles;

    bool m_shownDesigned = false;
    NetworkImage* m_posterPreview = nullptr;
    QLabel* m_posterFailed = nullptr;
    QScrollArea* m_posterStrip = nullptr;
    QHBoxLayout* m_stripRow = nullptr;
    QList<ImageTile*> m_stripTiles;
    QList<QWidget*> m_editors; // in field order: QPlainTextEdit or QLineEdit
    QComboBox* m_directionSelector = nullptr;
    QLabel* m_directionNote = nullptr;
};

// The page as the router builds it: studio repository, session controller and the "productId" query from
// the context; the save dialog is the platform's.
QWidget* createPosterEditorPage(const PageContext& context, QWidget* parent);
