#pragma once

#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class JobListModel;
class JobListView;
class JobsPageState;
class Poller;
class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class StatePanelStack;
struct JobCalls;
struct PageContext;

// The job monitor. Owns a JobsPageState, polls it while shown and brings its widgets in line with it in
// render(); widgets carry object names, which is how tests find them.
class JobsPage : public QWidget {
    Q_OBJECT
public:
    using Navigate = std::function<void(const QString& location)>;

    // The header's two blocks stand side by side from this page width; the job cards split in two
    // columns from this window width.
    static constexpr int kHeaderSideBySideWidth = 1024;
    static constexpr int kCardSideBySideWidth = 980;
    static constexpr std::chrono::milliseconds kPollInterval{8000};

    // `focusJobId`: a job to pick out once the list shows it (a search result that was opened).
    JobsPage(JobCalls calls, Navigate navigate, std::optional<QString> focusJobId = std::nullopt,
             QWidget* parent = nullptr, std::chrono::milliseconds pollInterval = kPollInterval);
    ~JobsPage() override;

    JobsPageState* state() const { return m_state; }
    Poller* poller() const { return m_poller; }
    void render();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeader();
    void applyWidth();

    JobsPageState* m_state;
    Navigate m_navigate;
    std::optional<QString> m_focusJobId;
    Poller* m_poller = nullptr;
    QScrollArea* m_scroll = nullptr;
    QBoxLayout* m_headerRow = nullptr;
    QWidget* m_summary = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_refresh = nullptr;
    StatePanelStack* m_panels = nullptr;
    JobListModel* m_model = nullptr;
    JobListView* m_list = nullptr;
};

// The page as the router builds it: the studio repository and the navigator from the context, the job
// to pick out from the location's "jobId".
QWidget* createJobsPage(const PageContext& context, QWidget* parent);
