#pragma once

#include <QList>
#include <QWidget>

#include <chrono>

class BatchGenerationPageState;
class BatchRunListModel;
class BatchRunListView;
class Poller;
class ProductPoolModel;
class ProductPoolView;
class QBoxLayout;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class StatePanelStack;
class StatusBadge;
struct BatchGenerationCalls;
struct CreditAccess;
struct PageContext;

// One operation over many products: the hero with the operation, platform, style and keywords, the estimate
// against the balance and the start button, then the product pool beside the newest runs. While a run may
// still start items the page polls the board; it stops when none can. The page owns a
// BatchGenerationPageState and brings its widgets in line with it in render() after every change.
class BatchGenerationPage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds pollInterval{3000};
    };

    // At this width the pool sits beside the run list.
    static constexpr int kSideBySideWidth = 1080;

    BatchGenerationPage(BatchGenerationCalls calls, CreditAccess credit, QWidget* parent = nullptr);
    BatchGenerationPage(BatchGenerationCalls calls, CreditAccess credit, Options options,
                        QWidget* parent = nullptr);
    ~BatchGenerationPage() override;

    BatchGenerationPageState& state() const { return *m_state; }
    const Poller& poller() const { return *m_poller; }
    void render();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QFrame* buildHero();
    QWidget* buildWorkArea();
    void applyWidth(int width);

    BatchGenerationPageState* m_state;
    Poller* m_poller = nullptr;

    QScrollArea* m_scroll = nullptr;
    QList<QPushButton*> m_operationChips;
    QComboBox* m_platform = nullptr;
    QComboBox* m_style = nullptr;
    QLineEdit* m_keywords = nullptr;
    StatusBadge* m_summary = nullptr;
    QPushButton* m_start = nullptr;
    QLabel* m_note = nullptr;

    StatePanelStack* m_panels = nullptr;
    QBoxLayout* m_workRow = nullptr;
    QLabel* m_poolCount = nullptr;
    QPushButton* m_selectAll = nullptr;
    QPushButton* m_selectNone = nullptr;
    QLabel* m_poolEmpty = nullptr;
    ProductPoolModel* m_poolModel = nullptr;
    ProductPoolView* m_pool = nullptr;
    QLabel* m_runsEmpty = nullptr;
    BatchRunListModel* m_runModel = nullptr;
    BatchRunListView* m_runs = nullptr;
};

// The page as the router builds it: studio repository and the session's credit; the balance on screen follows
// the session controller.
QWidget* createBatchGenerationPage(const PageContext& context, QWidget* parent);
