/*
 * Builds the credit page out of cards and keeps them in step with a BillingPageState. Clicks and
 * edits go to the state, its changed signal comes back to render(), and render() rewrites the
 * widgets from the state, so handlers rarely touch widgets themselves. Layout is a separate path:
 * a resize picks the direction of the rows and then the number of tile columns. The build methods
 * fill the member pointers that both paths use without a check, so they have to run first. The
 * factory at the end ties the page to the account repository and the session.
 */
#include "features/billing/presentation/pages/BillingPage.h"

#include "core/di/Container.h"
#include "core/logging/GuardedZone.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/session/SessionView.h"
#include "features/auth/data/AccountRepository.h"
#include "features/billing/application/BillingPageState.h"
#include "features/billing/domain/BillingRules.h"
#include "features/billing/presentation/models/UsageLogList.h"
#include "shared/kit/ScrollingPage.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/navigation/PageRegistry.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/GlyphIcon.h"
#include "shared/widgets/MessageBar.h"

#include <QBoxLayout>
#include <QCoroTask>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace {

// The header is built with these two widths and applyWidth adds them up to decide whether text and
// balance fit in one row.
constexpr int kHeaderTextWidth = 520;
constexpr int kBalanceWidth = 260;
// Used both as the grid's spacing and in the column count of placePackTiles; the two have to agree
// or tiles would be cut off or wrap too early.
constexpr int kTileGap = 12;

// Plain text is set outright because pack names, descriptions and terms pass through here, and a
// label left to guess could take markup in them for formatting.
QLabel* wrapped(const QString& text, AppTheme::TextStyle style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    AppTheme::applyTextStyle(label, style);
    return label;
}

QFrame* card(const QString& name, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    AppTheme::makeCard(frame);
    return frame;
}

} // namespace

BillingPage::BillingPage(BillingCalls calls, QWidget* parent)
    : QWidget(parent)
    , m_state(new BillingPageState(std::move(calls), this)) {
    m_state->setObjectName(u"billingPageState"_s);
    QVBoxLayout* column = ScrollingPage::fill(this).column;
    column->addWidget(buildHeader());
    column->addWidget(buildPendingCard());
    m_cards = new QBoxLayout(QBoxLayout::TopToBottom);
    m_cards->setSpacing(18);
    // The weights 4 and 6 share out the width when the cards stand side by side. Top alignment
    // lets each card keep its own height instead of stretching to its neighbour's.
    m_cards->addWidget(buildRedeemCard(), 4, Qt::AlignTop);
    m_cards->addWidget(buildPurchaseCard(), 6, Qt::AlignTop);
    column->addLayout(m_cards);
    column->addWidget(buildUsageCard());
    column->addStretch(1);

    // Connected only after every card is built, since render() uses their widgets, and before the
    // reloads below, so that no change they signal is missed.
    connect(m_state, &BillingPageState::changed, this, &BillingPage::render);
    connect(m_state, &BillingPageState::notice, this,
            [this](const QString& text) { MessageBar::showMessage(this, text); });
    applyWidth(width());
    // Draws the state as it stands at the start, without waiting for a first signal.
    render();
    m_state->reloadPacks();
    m_state->reloadUsageLogs();
}

BillingPage::~BillingPage() = default;

QWidget* BillingPage::buildHeader() {
    auto* header = new QFrame(this);
    header->setObjectName(u"billingHeader"_s);
    AppTheme::applyRole(header, AppTheme::Role::BannerPanel);
    // A plain QBoxLayout, as for the cards, because applyWidth turns its direction while the page
    // is in use.
    m_headerRow = new QBoxLayout(QBoxLayout::TopToBottom, header);
    m_headerRow->setContentsMargins(28, 26, 28, 26);
    m_headerRow->setSpacing(20);

    auto* texts = new QWidget(header);
    texts->setMaximumWidth(kHeaderTextWidth);
    auto* textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(8);
    textColumn->addWidget(wrapped(u"服务额度"_s, AppTheme::TextStyle::HeadlineMedium, texts));
    textColumn->addWidget(
        wrapped(u"商品文案 5 点，算法生成图片每张 9 点，其他文字算法生成 3 点，高清导出免费。"
                u"失败、取消和未通过审核的任务不扣费。"_s,
                AppTheme::TextStyle::BodyMedium, texts));
    m_headerRow->addWidget(texts, 1);

    auto* box = new QFrame(header);
    box->setObjectName(u"balanceBox"_s);
    box->setFixedWidth(kBalanceWidth);
    AppTheme::applyRole(box, AppTheme::Role::MetricBox);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(20, 16, 20, 16);
    boxColumn->setSpacing(4);
    auto* caption = new QLabel(u"可用余额"_s, box);
    AppTheme::applyRole(caption, AppTheme::Role::MetricCaption);
    m_balance = new QLabel(box);
    m_balance->setObjectName(u"balanceValue"_s);
    AppTheme::applyRole(m_balance, AppTheme::Role::MetricValue);
    boxColumn->addWidget(caption);
    boxColumn->addWidget(m_balance);
    // Left alignment matters when the box drops under the text: it then lines up with the text's
    // left edge.
    m_headerRow->addWidget(box, 0, Qt::AlignLeft | Qt::AlignVCenter);
    return header;
}

// Built once and kept for the page's life; render() shows it only while the state has a pending
// order number.
QFrame* BillingPage::buildPendingCard() {
    m_pendingCard = card(u"pendingOrderCard"_s, this);
    auto* row = new QHBoxLayout(m_pendingCard);
    row->setContentsMargins(22, 16, 22, 16);
    row->setSpacing(14);
    auto* icon = new QLabel(m_pendingCard);
    icon->setPixmap(GlyphIcon::icon(u"note"_s, AppTheme::brandCyan, 24).pixmap(24, 24));
    row->addWidget(icon, 0, Qt::AlignTop);
    m_pendingText = new QLabel(m_pendingCard);
    m_pendingText->setObjectName(u"pendingOrderText"_s);
    m_pendingText->setWordWrap(true);
    m_pendingText->setTextFormat(Qt::PlainText);
    // Lets the user select and copy the order number.
    m_pendingText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_pendingText, 1);
    m_check = new QPushButton(m_pendingCard);
    m_check->setObjectName(u"checkPendingOrder"_s);
    m_check->setCursor(Qt::PointingHandCursor);
    AppTheme::applyButtonStyle(m_check, AppTheme::ButtonStyle::Outlined);
    // The handler starts the check and returns at once. Progress shows through render(), which
    // disables the button while checking() holds, so a second click can't start another check.
    connect(m_check, &QPushButton::clicked, this,
            [this] { GuardedZone::runDetached(m_state->checkPendingOrder()); });
    row->addWidget(m_check, 0, Qt::AlignVCenter);
    return m_pendingCard;
}

QFrame* BillingPage::buildRedeemCard() {
    auto* frame = card(u"redeemCard"_s, this);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(24, 22, 24, 24);
    column->setSpacing(14);
    column->addWidget(wrapped(u"兑换服务额度"_s, AppTheme::TextStyle::TitleLarge, frame));
    column->addWidget(wrapped(u"服务额度兑换码只能使用一次，兑换后进入当前 Quenvo 账户。"_s,
                              AppTheme::TextStyle::BodyMedium, frame));
    auto* label = new QLabel(u"兑换码"_s, frame);
    AppTheme::applyRole(label, AppTheme::Role::FieldLabel);
    column->addWidget(label);
    m_code = new QLineEdit(frame);
    m_code->setObjectName(u"redeemCode"_s);
    m_code->setAccessibleName(u"兑换码"_s);
    m_code->setPlaceholderText(u"输入服务额度兑换码"_s);
    // Named like its field: assistive technology lists the icon as a button of its own.
    m_code->addAction(GlyphIcon::icon(u"sparkle"_s, AppTheme::mutedText, 18), QLineEdit::LeadingPosition)
        ->setText(u"兑换码"_s);
    label->setBuddy(m_code);
    // Codes are printed in capitals; typing shows them that way, wherever the cursor stands. Every change
    // counts, not only typing: a code set through the accessibility interface arrives as setText, and a
    // state that missed it would put the old text back at the next redraw.
    connect(m_code, &QLineEdit::textChanged, this, [this](const QString& text) {
        // setText below fires textChanged again from inside this handler. The nested call finds
        // the text already in capitals, skips the branch and passes it to the state, so the
        // recursion ends after one step.
        const QString upper = text.toUpper();
        if (upper != text) {
            // setText moves the cursor to the end, so its place is kept: typing x between A and B
            // gives "AxB" with the cursor at 2, and it is back at 2 in "AXB".
            const int cursor = m_code->cursorPosition();
            m_code->setText(upper);
            m_code->setCursorPosition(cursor);
        }
        m_state->setRedeemCode(upper);
    });
    connect(m_code, &QLineEdit::returnPressed, this, [this] {
        // Return still arrives while the button is disabled, so a redemption under way has to be
        // checked for here; the click handler below relies on the disabled button instead.
        if (!m_state->redeeming())
            GuardedZone::runDetached(m_state->redeem());
    });
    column->addWidget(m_code);
    m_redeem = new QPushButton(frame);
    m_redeem->setObjectName(u"redeemNow"_s);
    m_redeem->setCursor(Qt::PointingHandCursor);
    AppTheme::applyButtonStyle(m_redeem, AppTheme::ButtonStyle::Filled);
    connect(m_redeem, &QPushButton::clicked, this, [this] { GuardedZone::runDetached(m_state->redeem()); });
    column->addWidget(m_redeem);
    return frame;
}

QFrame* BillingPage::buildPurchaseCard() {
    auto* frame = card(u"purchaseCard"_s, this);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(24, 22, 24, 24);
    column->setSpacing(14);
    column->addWidget(wrapped(u"支付宝购买"_s, AppTheme::TextStyle::TitleLarge, frame));
    column->addWidget(wrapped(u"选择服务包后打开支付宝收银台，服务端验签确认支付成功后自动到账。"_s,
                              AppTheme::TextStyle::BodyMedium, frame));
    m_packPanels = new StatePanelStack(frame);
    m_packPanels->setObjectName(u"packPanels"_s);
    m_packPanels->setErrorText({u"cloud-off"_s, {}, {}, u"重新加载"_s});
    m_packPanels->setEmptyText({u"wallet"_s, {}, u"暂无可购买的服务包。"_s, {}});
    connect(m_packPanels, &StatePanelStack::retryRequested, this, [this] { m_state->reloadPacks(); });
    // Why the packs could not be listed reads as an error, in red.
    if (auto* message = m_packPanels->findChild<QLabel*>(u"errorPanelMessage"_s))
        AppTheme::applyRole(message, AppTheme::Role::ErrorText);
    m_packHolder = new QWidget(m_packPanels);
    m_packHolder->setObjectName(u"packTiles"_s);
    m_packGrid = new QGridLayout(m_packHolder);
    m_packGrid->setContentsMargins(0, 0, 0, 0);
    m_packGrid->setSpacing(kTileGap);
    // Tiles have a fixed width; without this alignment the grid would spread its columns over the
    // spare room.
    m_packGrid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_packPanels->setContent(m_packHolder);
    column->addWidget(m_packPanels);
    return frame;
}

QFrame* BillingPage::buildUsageCard() {
    auto* frame = card(u"usageLogCard"_s, this);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(24, 22, 24, 24);
    column->setSpacing(14);
    m_usagePanels = new StatePanelStack(frame);
    m_usagePanels->setObjectName(u"usageLogPanels"_s);
    m_usagePanels->setErrorText({u"cloud-off"_s, {}, {}, u"重新加载"_s});
    connect(m_usagePanels, &StatePanelStack::retryRequested, this, [this] { m_state->reloadUsageLogs(); });
    auto* body = new QWidget(m_usagePanels);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(14);
    // The title is part of the stack's content, together with the list and the empty line, and not
    // of the card around it.
    bodyColumn->addWidget(wrapped(u"额度明细"_s, AppTheme::TextStyle::TitleLarge, body));
    m_usageEmpty = wrapped(u"当前还没有服务额度记录。"_s, AppTheme::TextStyle::BodyMedium, body);
    m_usageEmpty->setObjectName(u"usageLogEmpty"_s);
    bodyColumn->addWidget(m_usageEmpty);
    m_usageModel = new UsageLogModel(this);
    m_usageList = new UsageLogView(body);
    m_usageList->setObjectName(u"usageLogList"_s);
    m_usageList->setAccessibleName(u"额度明细"_s);
    m_usageList->setModel(m_usageModel);
    bodyColumn->addWidget(m_usageList);
    m_usagePanels->setContent(body);
    column->addWidget(m_usagePanels);
    return frame;
}

// Safe to call at any time after construction and as often as needed, because it only copies the
// current state into the widgets. Besides the state's own signal, a change of the session calls it
// for a new balance.
void BillingPage::render() {
    const auto& state = *m_state;
    m_balance->setText(QString::number(state.remaining()) + u" 点"_s);

    m_pendingCard->setVisible(state.pendingOrderNumber().has_value());
    if (state.pendingOrderNumber())
        m_pendingText->setText(u"待确认订单："_s + *state.pendingOrderNumber() +
                               u"\n支付结果以服务端异步通知为准。"_s);
    const QString checkText = state.checking() ? u"查询中..."_s : u"查询支付结果"_s;
    m_check->setText(checkText);
    // A name set by hand takes the place of the button's text for assistive technology, so it has
    // to follow each change of that text.
    m_check->setAccessibleName(checkText);
    m_check->setEnabled(!state.checking());

    // Writing the same text again would throw the cursor to the end on each redraw. The comparison
    // also stops a loop, since setText leads back to the state through textChanged.
    if (m_code->text() != state.redeemCode())
        m_code->setText(state.redeemCode());
    const QString redeemText = state.redeeming() ? u"兑换中..."_s : u"立即兑换"_s;
    m_redeem->setText(redeemText);
    m_redeem->setAccessibleName(redeemText);
    m_redeem->setEnabled(!state.redeeming());

    renderPacks();

    const auto& logs = state.usageLogs();
    // Without a value the model keeps its old rows; the list is hidden further down in that case,
    // so they don't show.
    if (logs.value())
        m_usageModel->setLogs(*logs.value());
    // An empty list is reported as not empty on purpose: the content stays up with its title, and
    // the line m_usageEmpty says that there are no records.
    m_usagePanels->follow(logs, [](const QList<UsageLog>&) { return false; });
    const bool noLogs = !logs.value() || logs.value()->isEmpty();
    m_usageEmpty->setVisible(noLogs);
    m_usageList->setVisible(!noLogs);
}

// Works in two steps: the tiles are rebuilt only for a list not yet shown, while the buy buttons
// are brought up to date on each call. Rebuilding each time could delete a button while its own
// click is still being handled, since buying may lead to a redraw.
void BillingPage::renderPacks() {
    const auto& packs = m_state->packs();
    m_packPanels->follow(packs, [](const QList<QCoinPack>& list) { return list.isEmpty(); });
    // A reload keeps the old list on screen under the same generation until its answer: the tiles are
    // rebuilt when the answer arrives, not when the reload starts.
    if (packs.value() && (packs.generation() != m_shownPacks || packs.isReady() != m_shownPacksReady)) {
        // Both marks are stored together, so the next redraw with the same pair leaves the tiles
        // alone. The generation starts at the highest 64-bit value, which no ordinary count
        // reaches, so the first list counts as new.
        m_shownPacks = packs.generation();
        m_shownPacksReady = packs.isReady();
        // Deleting a tile also takes it out of the grid and deletes its labels and button. The
        // list has to be cleared right after, as its pointers are dead by then.
        qDeleteAll(m_packTiles);
        m_packTiles.clear();
        for (const QCoinPack& pack : *packs.value()) {
            auto* tile = new QFrame(m_packHolder);
            tile->setObjectName(u"packTile_"_s + pack.id);
            tile->setFixedWidth(kPackTileWidth);
            AppTheme::applyRole(tile, AppTheme::Role::Tile);
            auto* column = new QVBoxLayout(tile);
            column->setContentsMargins(16, 16, 16, 16);
            column->setSpacing(6);
            auto* name = wrapped(pack.name, AppTheme::TextStyle::TitleMedium, tile);
            AppTheme::applyRole(name, AppTheme::Role::StrongText);
            column->addWidget(name);
            auto* points = wrapped(QString::number(pack.serviceCredits) + u" 点服务额度"_s,
                                   AppTheme::TextStyle::BodyMedium, tile);
            AppTheme::applyRole(points, AppTheme::Role::AccentText);
            column->addWidget(points);
            auto* price = new QLabel(BillingRules::priceText(pack.price), tile);
            price->setObjectName(u"packPrice"_s);
            AppTheme::applyRole(price, AppTheme::Role::PriceValue);
            column->addWidget(price);
            column->addWidget(wrapped(pack.description, AppTheme::TextStyle::BodyMedium, tile));
            // A reason is shown only for a pack that can't be bought, and only if there is one, so
            // no blank red line takes up room.
            if (!pack.eligible && pack.eligibilityMessage && !pack.eligibilityMessage->isEmpty()) {
                auto* message = wrapped(*pack.eligibilityMessage, AppTheme::TextStyle::BodyMedium, tile);
                message->setObjectName(u"packEligibility"_s);
                AppTheme::applyRole(message, AppTheme::Role::ErrorText);
                column->addWidget(message);
            }
            column->addWidget(wrapped(u"适用："_s + pack.productScope + u"\n有效期：购买后 "_s +
                                          QString::number(pack.validDays) + u" 天"_s,
                                      AppTheme::TextStyle::BodyMedium, tile));
            auto* terms = wrapped(pack.terms, AppTheme::TextStyle::LabelMedium, tile);
            AppTheme::applyRole(terms, AppTheme::Role::FinePrint);
            column->addWidget(terms);
            // Takes up the spare height, so the buttons of tiles in one row line up at the bottom
            // even when their texts differ in length.
            column->addStretch(1);
            auto* buy = new QPushButton(tile);
            buy->setObjectName(u"buyPack"_s);
            // The buttons of all tiles share one object name; this property tells which pack a
            // button belongs to.
            buy->setProperty("packId", pack.id);
            buy->setCursor(Qt::PointingHandCursor);
            AppTheme::applyButtonStyle(buy, AppTheme::ButtonStyle::Outlined);
            // The pack is captured by value because the state's list can be replaced while the
            // tile is still there; the click then buys the pack the tile was built from.
            connect(buy, &QPushButton::clicked, this,
                    [this, pack] { GuardedZone::runDetached(m_state->buy(pack)); });
            column->addWidget(buy);
            m_packTiles.append(tile);
        }
        // A count of 0 never equals the computed one, which is at least 1. Without the reset, a
        // rebuild at an unchanged width would return early and leave the new tiles out of the
        // grid.
        m_packColumns = 0;
        placePackTiles();
    }
    if (!packs.value())
        return;
    const auto& buying = m_state->buyingPackId();
    // Tile i was built from pack i, so one index serves both lists; the double bound keeps it
    // inside the shorter one if their lengths differ.
    for (int i = 0; i < m_packTiles.size() && i < packs.value()->size(); ++i) {
        const QCoinPack& pack = packs.value()->at(i);
        auto* buy = m_packTiles[i]->findChild<QPushButton*>(u"buyPack"_s);
        // The order under way wins over eligibility. While pack A is being bought, A reads
        // "创建订单...", an eligible pack B still reads "支付宝购买", and both are disabled, so only one
        // order is created at a time.
        const QString text = buying == pack.id ? u"创建订单..."_s
                             : pack.eligible   ? u"支付宝购买"_s
                                               : u"不可重复购买"_s;
        buy->setText(text);
        // The pack's name comes first because the button texts alone are the same from tile to
        // tile.
        buy->setAccessibleName(pack.name + u" "_s + text);
        buy->setEnabled(!buying && pack.eligible);
    }
}

void BillingPage::placePackTiles() {
    const int room = m_packPanels->width() > 0 ? m_packPanels->width() : kPackTileWidth;
    // The gap is added to the room because the last tile in a row needs none after it. With 700
    // pixels, 712 / 242 gives 2 columns; three need 3 * 230 + 2 * 12 = 714. Room for less than one
    // tile would give 0, which would then be a division by zero below, so the count is at least 1.
    const int columns = qMax(1, (room + kTileGap) / (kPackTileWidth + kTileGap));
    // Most steps of a resize leave the count as it is, and the grid is then not touched.
    if (columns == m_packColumns)
        return;
    m_packColumns = columns;
    // Only takes the tiles out of the grid; they stay alive as children of m_packHolder and are
    // placed again below.
    for (QWidget* tile : std::as_const(m_packTiles))
        m_packGrid->removeWidget(tile);
    // Fills row by row: with 2 columns, tile 3 goes to row 1, column 1.
    for (int i = 0; i < m_packTiles.size(); ++i)
        m_packGrid->addWidget(m_packTiles[i], i / columns, i % columns);
}

void BillingPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Takes the width from the event, and also runs when only the height changed, which then
    // changes nothing in the layout directions.
    applyWidth(event->size().width());
}

// Sets the two directions from the page's width, then queues the tile placement. The queued call
// is bound to the page, so it is dropped if the page is destroyed first.
void BillingPage::applyWidth(int width) {
    // The two limits are independent. The header needs 520 + 260 + 56 + 20 = 856, so from 856 to
    // 979 it is already one row while the cards are still stacked. The 56 and 20 are the margins
    // and spacing set in buildHeader and have to change with them.
    const bool sideBySide = width >= kSideBySideWidth;
    m_cards->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // The balance box stands beside the text when both fit with the panel's margins, else under it.
    const bool headerFits = width >= kHeaderTextWidth + kBalanceWidth + 28 * 2 + 20;
    m_headerRow->setDirection(headerFits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // The purchase card's width is known once the layout has run.
    QMetaObject::invokeMethod(
        this, [this] { placePackTiles(); }, Qt::QueuedConnection);
}

QWidget* createBillingPage(const PageContext& context, QWidget* parent) {
    std::shared_ptr<SessionView> session = context.container.read(sessionViewProvider);
    CreditAccess credit = session->credit();
    // The calls below keep this bare address and use it whenever the page loads, buys or redeems,
    // so the container has to outlive the page.
    Container* container = &context.container;
    // The repository is looked up anew on each call, whereas the service address is read once here
    // and stays the same for the life of the page.
    BillingCalls calls{
        .packs = [container] { return container->read(accountRepositoryProvider)->getQCoinPacks(); },
        .createOrder =
            [container](QCoinPack pack) {
                return container->read(accountRepositoryProvider)->createQCoinOrder(std::move(pack));
            },
        .orderStatus =
            [container](QString orderNo) {
                return container->read(accountRepositoryProvider)->getQCoinOrderStatus(std::move(orderNo));
            },
        .usageLogs = [container] { return container->read(accountRepositoryProvider)->getUsageLogs(); },
        .redeem =
            [container](QString code) {
                // The page state reloads the balance after it.
                return container->read(accountRepositoryProvider)->redeemCode(std::move(code));
            },
        .refreshQuota = credit.refresh,
        .remaining = credit.remaining,
        .serviceBase = QUrl(context.container.read(apiClientProvider)->baseUrl()),
    };
    // The constructor already starts loading packs and logs, so the calls have to be complete
    // before this point.
    auto* page = new BillingPage(std::move(calls), parent);
    // The balance is the controller's: it redraws whenever the controller changes.
    QObject::connect(session.get(), &SessionView::changed, page, &BillingPage::render);
    return page;
}
