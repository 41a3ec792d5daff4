#pragma once

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class BrandExtraInfoEditor;
class BusySpinner;
class ProductListView;
class ProjectsPageBackend;
class ProjectsPageState;
class QBoxLayout;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class SellingPointEditor;
struct PageContext;

// The product catalogue: the user's products with jumps into their three workspaces, and the card that
// creates a new product. The page owns a ProjectsPageState and redraws from it after every change.
class ProjectsPage : public QWidget {
    Q_OBJECT
public:
    using Navigate = std::function<void(const QString& location)>;

    // Below this width everything stacks in one column.
    static constexpr int kWideLayoutWidth = 1120;

    ProjectsPage(std::shared_ptr<ProjectsPageBackend> backend, Navigate navigate, QWidget* parent = nullptr);
    ~ProjectsPage() override;

    ProjectsPageState* state() const { return m_state; }
    // Brings every widget in line with the state.
    void render();
    bool isWideLayout() const { return m_wide; }

    // For tests: the parts a user touches.
    QLineEdit* nameInput() const { return m_name; }
    QComboBox* primarySelector() const { return m_primary; }
    QComboBox* secondarySelector() const { return m_secondary; }
    QPushButton* createButton() const { return m_create; }
    QToolButton* extraToggle() const { return m_extraToggle; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QLabel* metricValue() const { return m_metricValue; }
    SellingPointEditor* sellingPointEditor() const { return m_sellingPoints; }
    BrandExtraInfoEditor* extraInfoEditor() const { return m_extraInfo; }
    // "loading", "error", "empty" or "list": what the catalogue card shows.
    QString listMode() const;
    ProductListView* productList() const { return m_list; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeader();
    QFrame* buildListCard();
    QFrame* buildCreateCard();
    void renderList();
    void applyWidth(int width);

    ProjectsPageState* m_state;
    Navigate m_navigate;
    bool m_wide = false;
    std::optional<QString> m_shownPrimary;
    bool m_extraExpanded = false;

    QScrollArea* m_scroll = nullptr;
    QBoxLayout* m_headerRow = nullptr;
    QBoxLayout* m_columns = nullptr;
    QLabel* m_metricValue = nullptr;
    QWidget* m_metricBox = nullptr;

    QStackedWidget* m_listStack = nullptr;
    BusySpinner* m_listSpinner = nullptr;
    QLabel* m_listError = nullptr;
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

// The page as the router builds it: studio repository, session controller and navigator from the context.
QWidget* createProjectsPage(const PageContext& context, QWidget* parent);
