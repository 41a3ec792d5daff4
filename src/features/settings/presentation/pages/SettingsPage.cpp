/*
 * Builds the settings page once and then refills its labels from the session and the update
 * controller whenever either reports a change. The constructor creates all the cards first,
 * connects the two signals, and calls render for the state that already exists. Buttons only start
 * work on the session or the controller; what comes of it reaches the page through the changed
 * signals, not through the click handlers. Apart from that, the page watches the width of its
 * scroll viewport and places the two groups of cards side by side or one above the other.
 */
#include "features/settings/presentation/pages/SettingsPage.h"

#include "core/config/AppConfig.h"
#include "core/di/StartupProviders.h"
#include "core/logging/GuardedZone.h"
#include "core/session/SessionView.h"
#include "features/update/application/ClientUpdateController.h"
#include "shared/navigation/PageRegistry.h"
#include "shared/theme/AppTheme.h"

#include <QCoroTask>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// A grey label 92 pixels wide and a semibold value beside it, 10 pixels below whatever comes before.
class SettingsInfoLine : public QWidget {
public:
    SettingsInfoLine(const QString& label, const QString& objectName, QWidget* parent)
        : QWidget(parent)
        , m_label(new QLabel(label, this))
        , m_value(new QLabel(this)) {
        setObjectName(objectName);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 10, 0, 0);
        row->setSpacing(12);
        m_label->setObjectName(u"infoLabel"_s);
        m_label->setFixedWidth(92);
        m_label->setWordWrap(true);
        AppTheme::applyRole(m_label, AppTheme::Role::InfoLabel);
        m_value->setObjectName(u"infoValue"_s);
        // Values come from the service and the manifest: shown as they are, never as markup.
        m_value->setTextFormat(Qt::PlainText);
        m_value->setWordWrap(true);
        m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        AppTheme::applyRole(m_value, AppTheme::Role::InfoValue);
        m_value->setAccessibleName(label);
        row->addWidget(m_label, 0, Qt::AlignTop);
        row->addWidget(m_value, 1, Qt::AlignTop);
    }
    // Keeps the text and the accessible description equal, so a screen reader hears the same value
    // that is shown. An unchanged value touches neither, which matters because render sets the
    // lines again on each change signal.
    void setValue(const QString& value) {
        if (m_value->text() != value) {
            m_value->setText(value);
            m_value->setAccessibleDescription(value);
        }
    }
    QString value() const { return m_value->text(); }

private:
    QLabel* m_label;
    QLabel* m_value;
};

namespace {

constexpr int kGap = 16;

// Plain text is set here because some of these labels are filled later with release notes,
// messages and commands, which must not be read as markup.
QLabel* bodyText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    AppTheme::applyTextStyle(label, AppTheme::TextStyle::BodyMedium);
    return label;
}

QLabel* title(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    AppTheme::applyTextStyle(label, AppTheme::TextStyle::TitleLarge);
    return label;
}

// The accessible name is copied from the text once. Code that changes the text later has to change
// the name as well, as render does for the install button.
QPushButton* button(const QString& text, const QString& objectName, AppTheme::ButtonStyle style,
                    QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setAccessibleName(text);
    b->setCursor(Qt::PointingHandCursor);
    AppTheme::applyButtonStyle(b, style);
    return b;
}

// A card with a title, 12 pixels of space, and its content, 24 pixels inside its edge.
QVBoxLayout* settingsCard(const QString& heading, const QString& objectName, QWidget* parent,
                          QVBoxLayout* into) {
    auto* card = new QFrame(parent);
    card->setObjectName(objectName);
    card->setAccessibleName(heading);
    AppTheme::makeCard(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addWidget(title(heading, card));
    column->addSpacing(12);
    into->addWidget(card);
    return column;
}

// The plain label counterpart of SettingsInfoLine::setValue, for the labels that render fills
// directly.
void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
}

} // namespace

// Both shared pointers must be set: the constructor connects to them and render reads them without
// a check.
SettingsPage::SettingsPage(std::shared_ptr<SessionView> session,
                           std::shared_ptr<ClientUpdateController> updates, QString appVersion,
                           QWidget* parent)
    : QWidget(parent)
    , m_session(std::move(session))
    , m_updates(std::move(updates))
    , m_appVersion(std::move(appVersion)) {
    setObjectName(u"settingsPage"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"settingsScroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // With no horizontal bar the content has to fit the viewport's width, which is why long texts
    // wrap and the groups stack when there is little room.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    auto* content = new QWidget(m_scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* heading = new QLabel(u"设置"_s, content);
    heading->setObjectName(u"settingsHeading"_s);
    AppTheme::applyTextStyle(heading, AppTheme::TextStyle::HeadlineMedium);
    column->addWidget(heading);
    column->addSpacing(18);
    // Created without a parent; column takes ownership in addLayout below. It is a plain
    // QBoxLayout because its direction changes at run time.
    m_groups = new QBoxLayout(QBoxLayout::TopToBottom);
    m_groups->setSpacing(kGap);
    m_clientCard = buildClientCard(content);
    m_column = buildColumn(content);
    // The 7 and 5 divide the width when the groups stand side by side. Of 1200 pixels, 16 go to
    // the gap and the other 1184 split into about 691 and 493, as far as the minimum sizes allow.
    // Top alignment keeps the shorter group from being stretched to the height of the taller.
    m_groups->addWidget(m_clientCard, 7, Qt::AlignTop);
    m_groups->addWidget(m_column, 5, Qt::AlignTop);
    column->addLayout(m_groups);
    column->addStretch(1);
    m_scroll->setWidget(content);

    connect(m_session.get(), &SessionView::changed, this, &SettingsPage::render);
    connect(m_updates.get(), &ClientUpdateController::changed, this, &SettingsPage::render);
    // The viewport is watched and not the page, since a visible vertical scroll bar can make it
    // narrower than the page.
    m_scroll->viewport()->installEventFilter(this);
    // Sets a direction from the width known now; later widths arrive through eventFilter.
    applyWidth(m_scroll->viewport()->width());
    // The signals tell only of later changes, so the current state is drawn here. It must come
    // after both build calls, because render uses the labels they create.
    render();
}

SettingsPage::~SettingsPage() = default;

// Creates the lines with empty values; render fills them. The pointers are kept as members for
// that, while the layout and the card look after placing and deleting.
QWidget* SettingsPage::buildClientCard(QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(u"clientInfoCard"_s);
    card->setAccessibleName(u"客户端信息"_s);
    AppTheme::makeCard(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(0);
    column->addWidget(title(u"客户端信息"_s, card));
    column->addSpacing(10);
    column->addWidget(
        bodyText(u"这里展示当前设备、客户端版本与公开引擎信息，确保产品内外表达与官网保持一致。"_s, card));
    column->addSpacing(20);
    auto* divider = new QFrame(card);
    AppTheme::makeDivider(divider);
    column->addWidget(divider);
    column->addSpacing(20);
    column->addWidget(title(u"当前设备"_s, card));
    column->addSpacing(2);
    m_deviceName = new SettingsInfoLine(u"设备名称"_s, u"deviceNameLine"_s, card);
    m_deviceId = new SettingsInfoLine(u"设备 ID"_s, u"deviceIdLine"_s, card);
    m_system = new SettingsInfoLine(u"系统版本"_s, u"systemVersionLine"_s, card);
    m_clientVersion = new SettingsInfoLine(u"客户端版本"_s, u"clientVersionLine"_s, card);
    for (auto* line : {m_deviceName, m_deviceId, m_system, m_clientVersion})
        column->addWidget(line);
    return card;
}

// Stacks the cards of the second group in one holder, in the order of the blocks below. Each block
// has its own scope so that the names card and frame can be used again. Must run only once per
// page, as it appends to m_engines.
QWidget* SettingsPage::buildColumn(QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setObjectName(u"settingsColumn"_s);
    auto* cards = new QVBoxLayout(holder);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(kGap);

    {
        auto* card = settingsCard(u"Quenvo 账户"_s, u"accountCard"_s, holder, cards);
        QWidget* frame = card->parentWidget();
        m_phone = new SettingsInfoLine(u"登录手机号"_s, u"phoneLine"_s, frame);
        card->addWidget(m_phone);
        card->addSpacing(12);
        card->addWidget(bodyText(
            u"该账户可用于恢复本产品的服务额度，并将逐步用于其他 Quenvo 产品。各产品的服务额度分别管理。"_s,
            frame));
        card->addSpacing(16);
        auto* logout = button(u"退出登录"_s, u"logoutButton"_s, AppTheme::ButtonStyle::Outlined, frame);
        // The handler holds its own shared pointer to the session and does not use the page; this
        // is only the context that ends the connection when the page goes. Signing out runs as a
        // detached task, so the click returns without waiting for it. The update and retry buttons
        // work the same way.
        connect(logout, &QPushButton::clicked, this,
                [session = m_session] { GuardedZone::runDetached(session->signOut()); });
        card->addWidget(logout, 0, Qt::AlignLeft);
    }
    {
        auto* card = settingsCard(u"客户端更新"_s, u"updateCard"_s, holder, cards);
        QWidget* frame = card->parentWidget();
        m_updateStatus = new SettingsInfoLine(u"检查结果"_s, u"updateStatusLine"_s, frame);
        m_availableVersion = new SettingsInfoLine(u"可用版本"_s, u"availableVersionLine"_s, frame);
        card->addWidget(m_updateStatus);
        card->addWidget(m_availableVersion);
        // This label and the three below it start empty, and render shows each one only when it
        // has something to say. Their 10 or 6 pixels of space above are margins of the label
        // itself, so the space disappears together with a hidden label.
        m_releaseNotes = bodyText({}, frame);
        m_releaseNotes->setObjectName(u"releaseNotes"_s);
        m_releaseNotes->setContentsMargins(0, 10, 0, 0);
        card->addWidget(m_releaseNotes);
        m_updateMessage = bodyText({}, frame);
        m_updateMessage->setObjectName(u"updateMessage"_s);
        m_updateMessage->setContentsMargins(0, 10, 0, 0);
        AppTheme::applyRole(m_updateMessage, AppTheme::Role::UpdateMessage);
        card->addWidget(m_updateMessage);
        // A client that cannot replace itself: how it is updated instead of the install button.
        m_updateHowTo = bodyText({}, frame);
        m_updateHowTo->setObjectName(u"updateHowTo"_s);
        m_updateHowTo->setContentsMargins(0, 10, 0, 0);
        card->addWidget(m_updateHowTo);
        m_updateCommand = bodyText({}, frame);
        m_updateCommand->setObjectName(u"updateCommand"_s);
        m_updateCommand->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        AppTheme::applyRole(m_updateCommand, AppTheme::Role::MonospaceText);
        m_updateCommand->setContentsMargins(0, 6, 0, 0);
        card->addWidget(m_updateCommand);
        card->addSpacing(16);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        m_check = button(u"检查更新"_s, u"checkUpdateButton"_s, AppTheme::ButtonStyle::Outlined, frame);
        connect(m_check, &QPushButton::clicked, this,
                [updates = m_updates] { GuardedZone::runDetached(updates->checkForUpdate(false)); });
        m_install = button(u"下载并安装"_s, u"installUpdateButton"_s, AppTheme::ButtonStyle::Filled, frame);
        connect(m_install, &QPushButton::clicked, this,
                [updates = m_updates] { GuardedZone::runDetached(updates->downloadAndInstall()); });
        buttons->addWidget(m_check);
        buttons->addWidget(m_install);
        buttons->addStretch(1);
        card->addLayout(buttons);
    }
    {
        auto* card = settingsCard(u"服务额度账户"_s, u"creditCard"_s, holder, cards);
        QWidget* frame = card->parentWidget();
        m_remaining = new SettingsInfoLine(u"可用余额"_s, u"remainingLine"_s, frame);
        m_total = new SettingsInfoLine(u"累计获得"_s, u"totalLine"_s, frame);
        card->addWidget(m_remaining);
        card->addWidget(m_total);
        card->addSpacing(12);
        card->addWidget(bodyText(
            u"兑换码和支付宝购买的服务额度都进入当前 Quenvo 账户。服务额度不可转让、提现或兑换现金。"_s,
            frame));
    }
    {
        auto* card = settingsCard(u"引擎状态"_s, u"engineCard"_s, holder, cards);
        QWidget* frame = card->parentWidget();
        // The order matters: render addresses these lines by position, with 0 to 3 for the engine
        // names and 4 for the status. A line added or moved here needs the same change there.
        const struct {
            QString label;
            QString name;
        } lines[] = {{u"工作流引擎"_s, u"workflowEngineLine"_s},
                     {u"商品图引擎"_s, u"imageEngineLine"_s},
                     {u"文案引擎"_s, u"copyEngineLine"_s},
                     {u"海报引擎"_s, u"posterEngineLine"_s},
                     {u"服务状态"_s, u"engineStatusLine"_s}};
        for (const auto& line : lines) {
            m_engines.append(new SettingsInfoLine(line.label, line.name, frame));
            card->addWidget(m_engines.last());
        }
    }
    {
        auto* card = settingsCard(u"消费规则"_s, u"chargingCard"_s, holder, cards);
        QWidget* frame = card->parentWidget();
        // Fixed display text, set once and not touched by render. Nothing is charged from these
        // figures here, so a change in the rules has to be copied into this table by hand. The
        // lines share one object name, so a search by name has to ask for all of them.
        const struct {
            QString label;
            QString value;
        } rules[] = {{u"商品文案"_s, u"每次成功消耗 5 点"_s},
                     {u"算法生成图片"_s, u"每成功 1 张消耗 9 点"_s},
                     {u"其他文字算法生成"_s, u"每次成功消耗 3 点"_s},
                     {u"高清导出"_s, u"免费"_s}};
        for (const auto& rule : rules) {
            auto* line = new SettingsInfoLine(rule.label, u"chargingLine"_s, frame);
            line->setValue(rule.value);
            card->addWidget(line);
        }
        card->addSpacing(12);
        card->addWidget(bodyText(u"失败、取消和审核未通过不扣费。"_s, frame));
    }
    {
        auto* card = settingsCard(u"连接状态"_s, u"connectionCard"_s, holder, cards);
        QWidget* frame = card->parentWidget();
        m_health = new SettingsInfoLine(u"服务健康"_s, u"serviceHealthLine"_s, frame);
        m_serviceError = new SettingsInfoLine(u"失败原因"_s, u"serviceErrorLine"_s, frame);
        card->addWidget(m_health);
        card->addWidget(m_serviceError);
        card->addSpacing(16);
        auto* retry =
            button(u"重新检测"_s, u"retryConnectionButton"_s, AppTheme::ButtonStyle::Outlined, frame);
        connect(retry, &QPushButton::clicked, this,
                [session = m_session] { GuardedZone::runDetached(session->reconnect()); });
        card->addWidget(retry, 0, Qt::AlignLeft);
    }
    return holder;
}

// Whether the update is required changes the wording only in the available state. There is no
// default case, so a compiler that checks switches over enums can point out a state added later; a
// value outside the enum gives an empty string.
QString SettingsPage::updateStatusLabel(UpdateState state, bool isRequired) {
    switch (state) {
    case UpdateState::idle:
        return u"等待检查"_s;
    case UpdateState::checking:
        return u"正在检查"_s;
    case UpdateState::latest:
        return u"已是最新版本"_s;
    case UpdateState::available:
        return isRequired ? u"需要更新"_s : u"发现新版本"_s;
    case UpdateState::downloading:
        return u"正在下载更新"_s;
    case UpdateState::failed:
        return u"暂时无法检查"_s;
    }
    return {};
}

// Redraws everything from the current state and remembers nothing between calls, so it can run at
// any time and in answer to either signal. The summary is held in a local for the whole call,
// because device and serviceError below are references into it.
void SettingsPage::render() {
    const AccountSummary session = m_session->summary();
    const auto& device = session.device;
    m_deviceName->setValue(device ? device->deviceName : u"未连接"_s);
    m_deviceId->setValue(device ? device->deviceId : u"--"_s);
    // System and version are joined by a space, so "Windows" and "11" read "Windows 11". Without a
    // device the line shows two dashes.
    m_system->setValue(device ? device->os + u" "_s + device->osVersion : u"--"_s);
    m_clientVersion->setValue(m_appVersion);

    m_phone->setValue(session.phoneMasked.value_or(u"未登录"_s));

    const UpdateState state = m_updates->state();
    const auto& update = m_updates->update();
    m_updateStatus->setValue(updateStatusLabel(state, m_updates->isRequired()));
    m_availableVersion->setVisible(update.has_value());
    m_availableVersion->setValue(update ? update->version : QString());
    // Each note gets its own line. An update whose list of notes is empty gives an empty string
    // and hides the label, just as no update does.
    const QString notes = update ? update->releaseNotes.join(u'\n') : QString();
    setTextIfChanged(m_releaseNotes, notes);
    m_releaseNotes->setVisible(!notes.isEmpty());
    const auto& message = m_updates->message();
    setTextIfChanged(m_updateMessage, message.value_or(QString()));
    // Visibility follows whether there is a message at all, not whether its text is empty, unlike
    // the release notes above.
    m_updateMessage->setVisible(message.has_value());
    // Checking again mid-download would change nothing, so the button rests until the download ends too.
    m_check->setEnabled(state != UpdateState::checking && state != UpdateState::downloading);
    const auto howTo = m_updates->manualUpdateText();
    const auto command = m_updates->manualUpdateCommand();
    setTextIfChanged(m_updateHowTo, howTo.value_or(QString()));
    m_updateHowTo->setVisible(howTo.has_value());
    setTextIfChanged(m_updateCommand, command.value_or(QString()));
    m_updateCommand->setVisible(command.has_value());
    // The button needs an update, the available state and no how-to text. While a download runs
    // the state is downloading, so the button is gone and cannot start a second one; after a
    // failure it stays hidden until the state is available again. A manual command alone does not
    // hide it, only the how-to text does.
    const bool offerInstall = update.has_value() && state == UpdateState::available && !howTo;
    const QString installText = m_updates->isRequired() ? u"立即更新"_s : u"下载并安装"_s;
    m_install->setText(installText);
    m_install->setAccessibleName(installText);
    m_install->setVisible(offerInstall);

    m_remaining->setValue(QString::number(session.remaining) + u" 点"_s);
    m_total->setValue(QString::number(session.total) + u" 点"_s);

    // Stands in when the session has no engine information yet, so the lines show the default
    // values of the type. It must live as long as engine, which may refer to it.
    const PublicEngineInfo defaults;
    const PublicEngineInfo& engine = session.engines ? *session.engines : defaults;
    m_engines[0]->setValue(engine.workflowEngineName);
    m_engines[1]->setValue(engine.imageEngineName);
    m_engines[2]->setValue(engine.copyEngineName);
    m_engines[3]->setValue(engine.posterEngineName);
    // The status depends on the device and not on the engine information: without a device it
    // reads as not connected, even if the names above came from the session.
    m_engines[4]->setValue(device ? engine.engineStatus : u"未连接"_s);

    m_health->setValue(session.serviceConnected ? u"服务端已连接"_s : u"服务端连接失败"_s);
    const auto& serviceError = session.serviceError;
    // The reason is shown whenever there is one, apart from the health line. A failed connection
    // without a stored error therefore shows only the health line.
    m_serviceError->setVisible(serviceError.has_value());
    m_serviceError->setValue(serviceError.value_or(QString()));
}

// Only looks at the resize and passes it on. Returning true would keep the event from the scroll
// area, which needs it to resize its content. The width is taken from the event, which carries the
// new size.
bool SettingsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        applyWidth(static_cast<QResizeEvent*>(event)->size().width());
    return QWidget::eventFilter(watched, event);
}

// A width equal to kSideBySideWidth already counts as wide enough. The direction is set only when
// it differs, so dragging the window edge causes no extra layout work until the limit is crossed.
void SettingsPage::applyWidth(int width) {
    const auto direction = width >= kSideBySideWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_groups->direction() != direction)
        m_groups->setDirection(direction);
}

// Takes the shared session and update controller from the container, along with the version text
// from the configuration. The page belongs to parent in the usual Qt way; with a null parent the
// caller has to delete it.
QWidget* createSettingsPage(const PageContext& context, QWidget* parent) {
    return new SettingsPage(context.container.read(sessionViewProvider),
                            context.container.read(updateControllerProvider),
                            context.container.read(appConfigProvider)->appVersion, parent);
}
