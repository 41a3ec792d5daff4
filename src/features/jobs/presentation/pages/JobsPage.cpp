/*
 * Builds the job monitor page: a header with refresh and navigation buttons above a stack that
 * shows loading, error, empty or the job list. The state object loads and polls, its changed
 * signal calls render(), and render() copies the jobs into the model and picks the panel. Clicks
 * go back to the state as detached coroutines, and the dialog that confirms a cancel gives its
 * answer through a future. The constructor must build the widgets before it calls applyWidth() and
 * render(), because both use them unchecked.
 */
#include "features/jobs/presentation/pages/JobsPage.h"

#include "core/di/Container.h"
#include "core/logging/GuardedZone.h"
#include "features/jobs/application/JobsPageState.h"
#include "features/jobs/presentation/models/JobList.h"
#include "features/studio/data/StudioProviders.h"
#include "shared/kit/Poller.h"
#include "shared/kit/ScrollingPage.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/navigation/Locations.h"
#include "shared/navigation/Navigator.h"
#include "shared/navigation/PageRegistry.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/MessageBar.h"
#include "shared/widgets/PageHero.h"

#include <QBoxLayout>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTask>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace {

QLabel* wrapped(const QString& text, AppTheme::TextStyle style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    AppTheme::applyTextStyle(label, style);
    return label;
}

// "继续生成" keeps the job (1), "确认取消" cancels it (2); Esc or closing the window answers nothing (0).
QCoro::Task<std::optional<bool>> askToCancel(QPointer<QWidget> parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(u"cancelJobDialog"_s);
    dialog->setWindowTitle(u"取消任务"_s);
    dialog->setAccessibleName(u"取消任务"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    AppTheme::applyRole(dialog, AppTheme::Role::DialogSurface);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(16);
    column->addWidget(wrapped(u"取消任务"_s, AppTheme::TextStyle::TitleLarge, dialog));
    column->addWidget(wrapped(u"取消后将停止后续生成，已取消的任务不扣服务额度。"_s,
                              AppTheme::TextStyle::BodyMedium, dialog));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* keep = new QPushButton(u"继续生成"_s, dialog);
    keep->setObjectName(u"keepGenerating"_s);
    keep->setAccessibleName(u"继续生成"_s);
    AppTheme::applyButtonStyle(keep, AppTheme::ButtonStyle::Outlined);
    auto* confirm = new QPushButton(u"确认取消"_s, dialog);
    confirm->setObjectName(u"confirmCancel"_s);
    confirm->setAccessibleName(u"确认取消"_s);
    AppTheme::applyButtonStyle(confirm, AppTheme::ButtonStyle::Filled);
    keep->setDefault(true);
    // 1 is also QDialog::Accepted, so here an accepted dialog means the job goes on; a cancel
    // needs the 2 from the other button.
    QObject::connect(keep, &QPushButton::clicked, dialog, [dialog] { dialog->done(1); });
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog] { dialog->done(2); });
    buttons->addWidget(keep);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    dialog->setMinimumWidth(420);
    // Closing the page takes the dialog with it, and a dialog destroyed that way never reports finished:
    // the destruction answers "nothing" so the waiting cancel ends instead of waiting for ever.
    auto answer = std::make_shared<QPromise<int>>();
    answer->start();
    QFuture<int> answered = answer->future();
    QObject::connect(dialog, &QDialog::finished, dialog, [answer](int result) {
        if (!answer->future().isFinished()) {
            answer->addResult(result);
            answer->finish();
        }
    });
    // Also runs after a normal close, since the dialog deletes itself; the check then leaves the
    // first answer standing. The lambda takes only the promise, because the QDialog part is
    // already gone when destroyed is emitted.
    QObject::connect(dialog, &QObject::destroyed, [answer] {
        if (!answer->future().isFinished()) {
            answer->addResult(0);
            answer->finish();
        }
    });
    // open() returns at once and runs no nested event loop, unlike exec(), so the page can go on
    // polling while the question is up.
    dialog->open();
    const int result = co_await answered;
    if (result == 0)
        co_return std::nullopt;
    // Only the number is used after the wait, as the dialog may already be deleted. 2 gives true,
    // 1 gives false, and 0 has left above as no answer.
    co_return result == 2;
}

} // namespace

JobsPage::JobsPage(JobCalls calls, Navigate navigate, std::optional<QString> focusJobId, QWidget* parent,
                   std::chrono::milliseconds pollInterval)
    : QWidget(parent)
    , m_state(new JobsPageState(std::move(calls), this))
    , m_navigate(std::move(navigate))
    , m_focusJobId(std::move(focusJobId)) {
    m_state->setObjectName(u"jobsPageState"_s);
    m_state->setCancelConfirmer([page = QPointer<QWidget>(this)] { return askToCancel(page); });
    const ScrollingPage scrolling = ScrollingPage::fill(this);
    m_scroll = scrolling.scroll;
    QWidget* content = scrolling.content;
    QVBoxLayout* column = scrolling.column;
    column->addWidget(buildHeader());

    m_panels = new StatePanelStack(content);
    m_panels->setObjectName(u"jobListPanels"_s);
    // A failed load shows its text alone: the next poll (or "刷新任务") tries again.
    m_panels->setErrorText({u"cloud-off"_s, {}, {}, {}});
    m_panels->setEmptyText({u"clock"_s, {}, u"当前还没有任务记录。"_s, {}});
    m_model = new JobListModel(this);
    m_list = new JobListView(m_panels);
    m_list->setObjectName(u"jobList"_s);
    m_list->setModel(m_model);
    // The view reports only an id, so the job is looked up in the state's present list; an id that
    // has left the list does nothing. The loop returns as soon as the cancel starts, since that
    // may change the list it walks.
    connect(m_list, &JobListView::cancelRequested, this, [this](const QString& jobId) {
        for (const auto& job : m_state->jobs()) {
            if (job.id == jobId) {
                GuardedZone::runDetached(m_state->cancelJob(job));
                return;
            }
        }
    });
    m_panels->setContent(m_list);
    column->addWidget(m_panels);
    column->addStretch(1);

    connect(m_state, &JobsPageState::changed, this, &JobsPage::render);
    connect(m_state, &JobsPageState::notice, this,
            [this](const QString& text) { MessageBar::showMessage(this, text); });

    m_poller = new Poller(pollInterval, this, [state = m_state] { return state->poll(); });
    applyWidth();
    render();
    // QCoro tasks run as soon as they are called, up to the first suspension, so changed and
    // notice have to be connected before this.
    GuardedZone::runDetached(m_state->load());
    m_poller->start();
}

JobsPage::~JobsPage() = default;

QWidget* JobsPage::buildHeader() {
    auto* header =
        new PageHero(u"jobsHeader"_s, u"生成任务"_s,
                     u"统一查看商品图、文案和后续海报任务的执行状态。对客户端仅显示公共引擎名和业务状态，"
                     u"不展示真实模型细节。"_s,
                     this);
    m_headerRow = header->row();
    QVBoxLayout* heroColumn = header->texts();
    heroColumn->setSpacing(10);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_refresh = new QPushButton(u"刷新任务"_s, header);
    m_refresh->setObjectName(u"refreshJobs"_s);
    m_refresh->setAccessibleName(u"刷新任务"_s);
    AppTheme::applyButtonStyle(m_refresh, AppTheme::ButtonStyle::HeroFilled);
    // render() disables this button while a load runs, so clicks cannot pile up loads.
    connect(m_refresh, &QPushButton::clicked, this, [this] { GuardedZone::runDetached(m_state->load()); });
    buttons->addWidget(m_refresh);
    const struct {
        QString text;
        QString name;
        QStringView location;
    } jumps[] = {{u"去商品图生成"_s, u"goProductImages"_s, Locations::productImages},
                 {u"去文案生成"_s, u"goProductCopy"_s, Locations::productCopy}};
    for (const auto& jump : jumps) {
        auto* button = new QPushButton(jump.text, header);
        button->setObjectName(jump.name);
        button->setAccessibleName(jump.text);
        AppTheme::applyButtonStyle(button, AppTheme::ButtonStyle::HeroOutlined);
        // The lambda keeps its own QString, because the jumps array is gone when the click comes.
        connect(button, &QPushButton::clicked, this, [this, location = jump.location.toString()] {
            if (m_navigate)
                m_navigate(location);
        });
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    heroColumn->addLayout(buttons);

    auto* summary = new HeroSummary(
        u"jobsSummary"_s, u"任务概览"_s,
        u"任务详情仅展示 Vornalux 公共引擎名与执行阶段，避免供应商和模型信息外泄。"_s, header);
    m_count = summary->value();
    m_count->setObjectName(u"jobCount"_s);
    header->setAside(summary);
    m_summary = summary;
    return header;
}

// Brings the widgets in line with the state from scratch, so it can run any number of times. The
// rows go into the model before the panel is chosen and before the focus lookup, which searches
// the model.
void JobsPage::render() {
    const auto& state = *m_state;
    m_count->setText(QString::number(state.jobs().size()) + u" 条任务记录"_s);
    m_refresh->setEnabled(!state.loading());

    QList<JobListModel::Row> rows;
    rows.reserve(state.jobs().size());
    for (const auto& job : state.jobs())
        rows.append(JobListModel::rowOf(job, state.isCancelling(job.id)));
    m_model->setRows(std::move(rows));

    // The order is the priority: a load hides an error, and an error hides jobs that are still
    // held, though the count above goes on showing them.
    if (state.loading())
        m_panels->showPanel(StatePanelStack::Panel::loading);
    else if (state.errorMessage())
        m_panels->showError(*state.errorMessage());
    else if (state.jobs().isEmpty())
        m_panels->showPanel(StatePanelStack::Panel::empty);
    else
        m_panels->showPanel(StatePanelStack::Panel::content);
    m_list->updateGeometry();

    // A job that is not listed yet keeps m_focusJobId, so the next render looks again. Once it is
    // found the id is cleared, or later renders would pull the focus and the scroll position back
    // to it.
    if (m_focusJobId && !state.loading()) {
        const int row = m_model->rowOfId(*m_focusJobId);
        if (row >= 0) {
            m_focusJobId.reset();
            const QModelIndex index = m_model->index(row);
            m_list->setCurrentIndex(index);
            m_list->setFocus(Qt::OtherFocusReason);
            // Queued behind the layout events posted above, so the row is measured where it ends
            // up, not where it stood before. Passing this as context drops the call if the page is
            // destroyed first.
            QMetaObject::invokeMethod(
                this,
                [this, index] {
                    const QRect rect = m_list->visualRect(index);
                    const QPoint top = m_list->viewport()->mapTo(m_scroll->widget(), rect.topLeft());
                    // Asks for the card's middle with half its height plus 8 as margin: a card at
                    // y 600 that is 120 high gives 660 with margin 68, so 592 to 728 comes into
                    // view.
                    m_scroll->ensureVisible(top.x(), top.y() + rect.height() / 2, 0, rect.height() / 2 + 8);
                },
                Qt::QueuedConnection);
        }
    }
}

void JobsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidth();
}

// The two limits measure different widths: in a window of 1100 with a page of 900, the header
// stacks (900 < 1024) while the cards split (1100 >= 980).
void JobsPage::applyWidth() {
    const bool wideHeader = width() >= kHeaderSideBySideWidth;
    m_headerRow->setDirection(wideHeader ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_headerRow->setAlignment(m_summary, wideHeader ? Qt::AlignVCenter : Qt::AlignLeft);
    // The cards follow the window, not the list: the sidebar and margins are not the cards' to judge.
    const QWidget* top = window();
    m_list->setWide((top && top != this ? top->width() : width()) >= kCardSideBySideWidth);
}

QWidget* createJobsPage(const PageContext& context, QWidget* parent) {
    // The callback may outlive the navigator, so it holds a QPointer and a late click does
    // nothing. The callback keeps no reference to the context, which is read only during this
    // call.
    QPointer<Navigator> navigator(&context.navigator);
    return new JobsPage(
        JobCalls::of(context.container.read(studioRepositoryProvider)),
        [navigator](const QString& location) {
            if (navigator)
                navigator->go(location);
        },
        Locations::jobIdOf(context.location), parent);
}
