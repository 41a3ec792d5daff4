#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class BrandExtraInfoEditor;
class ProductDraftStore;
class ProductListModel;
class ProductListView;
class ProjectsPageState;
class QBoxLayout;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class SellingPointEditor;
class StatePanelStack;
struct CreditAccess;
struct PageContext;
struct ProductCatalogueCalls;

// The product catalogue: the user's products with jumps into their three workspaces, and the card that
// creates a new product. The page owns a ProjectsPageState and brings its widgets in line with it in
// render() after every change. Widgets carry object names, which is how tests find them.
class ProjectsPage : public QWidget {
    Q_OBJECT
public:
    using Navigate = std::function<void(const QString& location)>;

    // Below this width everything stacks in one column.
    static constexpr int kWideLayoutWidth = 1120;

    // A draft store keeps the unsaved form while the page is away; without one the form starts empty.
    ProjectsPage(ProductCatalogueCalls calls, CreditAccess credit, Navigate navigate,
                 std::shared_ptr<ProductDraftStore> drafts = nullptr, QWidget* parent = nullptr);
    ~ProjectsPage() override;

    void render();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeader(QWidget* parent);
    QFrame* buildListCard(QWidget* parent);
    QFrame* buildCreateCard(QWidget* parent);
    void renderList();
    // Scrolls a form input (with its label) into view and focuses it.
    void bringForward(QWidget* field);
    void applyWidth(int width);

    ProjectsPageState* m_state;
    Navigate m_navigate;
    bool m_wide = false;
    std::optional<QString> m_shownPrimary;
    bool m_extraExpanded = false;
    // Which answer of the catalogue the list model holds, so that a redraw for a typed character does not
    // compare thousands of rows.
    quint64 m_shownGeneration = 0;
    bool m_shownReady = false;

    QScrollArea* m_scroll = nullptr;
    QBoxLayout* m_headerRow = nullptr;
    QBoxLayout* m_columns = nullptr;
    QLabel* m_metricValue = nullptr;
    QWidget* m_metricBox = nullptr;

    StatePanelStack* m_listPanels = nullptr;
    ProductListModel* m_model = nullptr;
    ProductListView* m_list = nullptr;

    QLineEdit* m_name = nullptr;
    QComboBox* m_primary = nullptr;
    QComboBox* m_secondary = nullptr;
    QToolButton* m_extraToggle = nullptr;
    QWidget* m_extraBody = nullptr;
    QLineEdit* m_brand = nullptr;
    QLineEdit* m_material = nullptr;
    QLineEdit* m_audience = nullptr;
    QLineEdit* m_scenario = nullptr;
    QPlainTextEdit* m_story = nullptr;
    BrandExtraInfoEditor* m_extraInfo = nullptr;
    SellingPointEditor* m_sellingPoints = nullptr;
    QFrame* m_errorBox = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_create = nullptr;
};

// The page as the router builds it: studio repository, session controller, draft store and navigator from
// the context.
QWidget* createProjectsPage(const PageContext& context, QWidget* parent);
