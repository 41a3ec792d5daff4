#pragma once

#include "core/storage/SessionRecords.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class BusySpinner;
class DashboardSummaryStore;
class QBoxLayout;
class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class StatusBadge;
struct PageContext;

// What the dashboard shows from the session: the credit balance and the engine of the device session.
struct DashboardSessionInfo {
    qint64 remaining = 0;
    qint64 total = 0;
    std::optional<PublicEngineInfo> engine; // absent without a device session
};

// The home overview. The summary comes from the shared store (fetched afresh for every opening); the
// balance and the engine come from the session. Every change of either redraws the kept widgets.
class DashboardPage : public QWidget {
    Q_OBJECT
public:
    using Navigate = std::function<void(const QString& location)>;
    using SessionInfo = std::function<DashboardSessionInfo()>;

    DashboardPage(std::shared_ptr<DashboardSummaryStore> store, SessionInfo session, Navigate navigate,
                  QWidget* parent = nullptr);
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

    // For tests: what the page shows now, "loading", "error", "empty" or "view".
    QString mode() const;
    QStringList heroPills() const;
    QStringList metricValues() const;
    QString errorText() const;
    double quotaShare() const;
    QList<QWidget*> projectRows() const;
    QStringList sideLines() const; // "title|subtitle" of every line of the three side cards
    QSize metricTileSize() const;
    int metricColumnCount() const { return m_metricColumns; }
    bool isSideBySide() const { return m_sideBySide; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildStatePanel(const QString& icon, const QString& title, QLabel** message,
                             const QString& button);
    QWidget* buildView();
    QFrame* buildHero();
    void renderView();
    void applyWidth(int width);

    std::shared_ptr<DashboardSummaryStore> m_store;
    SessionInfo m_session;
    Navigate m_navigate;

    QStackedWidget* m_stack = nullptr;
    QLabel* m_errorMessage = nullptr;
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

    QVBoxLayout* m_projectRows = nullptr;
    QList<QWidget*> m_projectRowWidgets;
    QList<QVBoxLayout*> m_sideLists;
    QList<QList<QWidget*>> m_sideLines;
};

// The page as the router builds it: store, session controller and navigator from the context.
QWidget* createDashboardPage(const PageContext& context, QWidget* parent);
