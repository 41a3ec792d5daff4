#pragma once

#include <QWidget>

class MaterialGridModel;
class MaterialGridView;
class MaterialsPageState;
class QBoxLayout;
class QLabel;
class QPushButton;
class StatePanelStack;
struct MaterialCalls;
struct PageContext;

#include <functional>
#include <optional>

// The materials library. Owns a MaterialsPageState and brings its widgets in line with it in render();
// widgets carry object names, which is how tests find them.
class MaterialsPage : public QWidget {
    Q_OBJECT
public:
    using Resolve = std::function<QString(const std::optional<QString>&)>;

    // The header's two blocks stand side by side from this width.
    static constexpr int kHeaderSideBySideWidth = 1120;

    MaterialsPage(MaterialCalls calls, Resolve resolve, QWidget* parent = nullptr);
    ~MaterialsPage() override;

    MaterialsPageState* state() const { return m_state; }
    void render();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeader();
    void applyWidth(int width);

    MaterialsPageState* m_state;
    QBoxLayout* m_headerRow = nullptr;
    QWidget* m_summary = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_upload = nullptr;
    QPushButton* m_cancelUpload = nullptr;
    StatePanelStack* m_panels = nullptr;
    MaterialGridModel* m_model = nullptr;
    MaterialGridView* m_grid = nullptr;
};

// The page as the router builds it: the studio repository from the context, the desktop's file dialog.
QWidget* createMaterialsPage(const PageContext& context, QWidget* parent);
