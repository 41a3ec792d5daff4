#pragma once

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class DashboardPageState;
class QBoxLayout;
class QFrame;
class QGridLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class RecentProductModel;
class SideLineModel;
class StatePanelStack;
class StatusBadge;
struct PageContext;

// The home overview. Its state holds the summary (fetched afresh for every opening) and reads the balance
// and the engine from the session; every change of either redraws the kept widgets.
class DashboardPage : public QWidget {
    Q_OBJECT
public:
    using Navigate = std::function<void(const QString& location)>;

    // Takes the state (it lives as long as the page) and starts its first fetch.
    DashboardPage(DashboardPageState* state, Navigate navigate, QWidget* parent = nullptr);
    ~DashboardPage() override;

    void render();

    // Breakpoints of the grids by the width available.
    static int metricColumns(int width);
    static double metricRatio(int columns);
    static int quotaColumns(int width);
    static double quotaRatio(int columns);
    static constexpr int kSideBySideWidth = 1180;
    // The used share of the balance for the quota bar: (total − remaining) / total within 0…1.
    static double usedShare(qint64 remaining, qint64 total);

    DashboardPageState& state() const { return *m_state; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildView(QWidget* parent);
    QFrame* buildHero(QWidget* parent);
    void renderView();
    void applyWidth(int width);

    DashboardPageState* m_state;
    Navigate m_navigate;

    StatePanelStack* m_panels = nullptr;
    QScrollArea* m_scroll = nullptr;

    QList<StatusBadge*> m_pills;
    QGridLayout* m_metricGrid = nullptr;
    QList<QFrame*> m_metricTiles;
    QList<QLabel*> m_metricValues;
    int m_metricColumns = 0;
    QGridLayout* m_quotaGrid = nullptr;
    QFrame* m_quotaCard = nullptr;
    QLabel* m_quotaRemaining = nullptr;
    QLabel* m_quotaTotals = nullptr;
    QWidget* m_quotaBar = nullptr;
    int m_quotaColumns = 0;
    QBoxLayout* m_bottom = nullptr;
    bool m_sideBySide = false;

    RecentProductModel* m_projectModel = nullptr;
    QList<SideLineModel*> m_sideModels;
};

// The page as the router builds it: its state over the dashboard repository and the session controller.
QWidget* createDashboardPage(const PageContext& context, QWidget* parent);
