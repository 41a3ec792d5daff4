#pragma once

#include <QList>
#include <QWidget>

#include <optional>

class CopyPlanDetail;
class CopyPlanListModel;
class CopyPlanListView;
class FlowLayout;
class ProductCopyPageState;
class QBoxLayout;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class StatePanelStack;
struct CreditAccess;
struct PageContext;
struct ProductCopyCalls;

// Copy plans for one product: the hero with the product, platform, keywords, extra direction, style and the
// paid generate button, then the saved plans of the product beside the chosen plan in full. The page owns a
// ProductCopyPageState and brings its widgets in line with it in render() after every change.
class ProductCopyPage : public QWidget {
    Q_OBJECT
public:
    // At this row width the hero's fields take their set widths; below it the product and direction fields
    // take the whole row.
    static constexpr int kWideControlsWidth = 760;
    // At this width the plan list sits beside the detail.
    static constexpr int kSideBySideWidth = 1080;
    static constexpr int kListWidth = 360;

    ProductCopyPage(ProductCopyCalls calls, CreditAccess credit, std::optional<QString> productId,
                    QWidget* parent = nullptr);
    ~ProductCopyPage() override;

    ProductCopyPageState& state() const { return *m_state; }
    void render();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QFrame* buildHero();
    QWidget* buildPlans();
    void renderSelects();
    void applyWidth(int width);
    void copyToClipboard(const QString& text, const QString& what);

    ProductCopyPageState* m_state;
    int m_shownWidth = -1;
    int m_shownPageWidth = -1;

    QScrollArea* m_scroll = nullptr;
    QLabel* m_strategy = nullptr;
    QComboBox* m_product = nullptr;
    QComboBox* m_platform = nullptr;
    QLineEdit* m_keywords = nullptr;
    QLineEdit* m_direction = nullptr;
    QPushButton* m_generate = nullptr;
    QList<QPushButton*> m_styleChips;
    QStringList m_shownProducts;
    QString m_shownExtraPlatform;

    StatePanelStack* m_panels = nullptr;
    QBoxLayout* m_plansRow = nullptr;
    QFrame* m_listCard = nullptr;
    QLabel* m_listHeading = nullptr;
    QLabel* m_listEmpty = nullptr;
    CopyPlanListModel* m_model = nullptr;
    CopyPlanListView* m_list = nullptr;
    CopyPlanDetail* m_detail = nullptr;
};

// The page as the router builds it: studio repository, credit and the "productId" of the location.
QWidget* createProductCopyPage(const PageContext& context, QWidget* parent);
