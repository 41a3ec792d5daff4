/*
 * Turns usage logs into keyed, ready-worded rows and draws them as cards in a list exactly as tall
 * as its content. Data goes one way: setLogs cuts and words the logs, data() hands the wording out
 * by role, and the delegate paints from those roles alone. The delegate's fixed row pitch ties the
 * parts together, since the view works out its own height from the row count and that pitch
 * instead of measuring rows.
 */
#include "features/billing/presentation/models/UsageLogList.h"

#include "features/auth/domain/AccountModels.h"
#include "shared/theme/AppTheme.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

const QColor UsageLogDelegate::kChargeColour{0xF5, 0x9E, 0x3A};
const QColor UsageLogDelegate::kCreditColour{0x34, 0xD3, 0x99};

UsageLogModel::UsageLogModel(QObject* parent)
    : RowListModel<UsageLogRow>(parent) {}

void UsageLogModel::setLogs(const QList<UsageLog>& logs) {
    QList<UsageLogRow> next;
    QHash<QString, int> seen;
    for (const UsageLog& log : logs.mid(0, BillingRules::kShownUsageLogs)) {
        BillingRules::UsageRow usage = BillingRules::usageRow(log);
        // The separator keeps the three parts apart in the key: without it "ab" + "c" and "a" +
        // "bc" would read the same.
        const QString said = usage.title + u'\x1f' + usage.balanceLine + u'\x1f' + usage.amountText;
        // The counter is read before it goes up, so two logs with the same wording get keys ending
        // in #0 and #1, and no two rows share a key.
        next.append({said + u'#' + QString::number(seen[said]++), std::move(usage)});
    }
    replaceRows(std::move(next));
}

QVariant UsageLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto& row = this->row(index.row()).usage;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // One sentence for the whole row, since a screen reader gets a single text per item and
        // can't see the painted parts.
        return QString(row.title + u"，"_s + row.balanceLine + u"，"_s + row.amountText);
    case TitleRole:
        return row.title;
    case BalanceRole:
        return row.balanceLine;
    case AmountRole:
        return row.amountText;
    case ChargeRole:
        return row.charge;
    default:
        return {};
    }
}

void UsageLogDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const bool charge = index.data(UsageLogModel::ChargeRole).toBool();
    const QColor tone = charge ? kChargeColour : kCreditColour;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The height is kRowHeight, not the item's own, so the last 8 of the 68 pixels stay unpainted
    // and form the gap between cards. The half-pixel inset centres the 1-pixel border on whole
    // pixels, which keeps it sharp.
    const QRectF r = QRectF(option.rect.left(), option.rect.top(), option.rect.width(), kRowHeight)
                         .adjusted(0.5, 0.5, -0.5, -0.5);
    const bool focused = option.state & QStyle::State_HasFocus;
    p->setPen(QPen(focused ? AppTheme::focusRing : AppTheme::line, 1));
    p->setBrush(AppTheme::controlFill);
    p->drawRoundedRect(r, 14, 14);

    const QRectF icon(r.left() + 12, r.center().y() - 19, 38, 38);
    QColor backdrop = tone;
    backdrop.setAlpha(40);
    p->setPen(Qt::NoPen);
    p->setBrush(backdrop);
    p->drawRoundedRect(icon, 10, 10);
    p->setPen(QPen(tone, 2.4, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = icon.center();
    p->drawLine(QPointF(c.x() - 8, c.y()), QPointF(c.x() + 8, c.y()));
    // The horizontal stroke alone is the minus; this second one crosses it to make the plus.
    if (!charge)
        p->drawLine(QPointF(c.x(), c.y() - 8), QPointF(c.x(), c.y() + 8));

    QFont amountFont = AppTheme::light().baseFont();
    amountFont.setPixelSize(15);
    amountFont.setWeight(QFont::Bold);
    const QString amount = index.data(UsageLogModel::AmountRole).toString();
    // The amount is measured first, in the font it is drawn with, because it is never shortened:
    // title and balance share what it leaves.
    const int amountWidth = QFontMetrics(amountFont).horizontalAdvance(amount);
    const QRectF amountRect(r.right() - 16 - amountWidth, r.top(), amountWidth, r.height());
    p->setFont(amountFont);
    p->setPen(tone);
    p->drawText(amountRect, Qt::AlignRight | Qt::AlignVCenter, amount);

    const qreal left = icon.right() + 12;
    // In a 360-pixel row with a 60-pixel amount, the text runs from 62.5 to 271.5, so 209 wide. A
    // very narrow row would give a negative width, hence the floor of 0.
    const qreal width = qMax<qreal>(0, amountRect.left() - 12 - left);
    QFont titleFont = AppTheme::light().baseFont();
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::DemiBold);
    p->setFont(titleFont);
    p->setPen(AppTheme::heading);
    p->drawText(QRectF(left, r.top() + 9, width, 22), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(titleFont).elidedText(index.data(UsageLogModel::TitleRole).toString(),
                                                   Qt::ElideRight, int(width)));
    QFont smallFont = AppTheme::light().baseFont();
    smallFont.setPixelSize(12);
    p->setFont(smallFont);
    p->setPen(AppTheme::bodyText);
    p->drawText(QRectF(left, r.top() + 31, width, 20), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(smallFont).elidedText(index.data(UsageLogModel::BalanceRole).toString(),
                                                   Qt::ElideRight, int(width)));
    p->restore();
}

QSize UsageLogDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {360, kPitch};
}

UsageLogView::UsageLogView(QWidget* parent)
    : QListView(parent) {
    setItemDelegate(new UsageLogDelegate(this));
    // Holds only while the delegate's sizeHint ignores the index, as it does now.
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The item heights include the gap under the last row, which sizeHint leaves out, so a bar
    // shown on demand would have a reason to appear.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    AppTheme::applyRole(this, AppTheme::Role::PlainList);
    viewport()->setAutoFillBackground(false);
}

void UsageLogView::setModel(QAbstractItemModel* model) {
    QListView::setModel(model);
    if (model) {
        // The height hangs on the row count, so each change of it has to make the layout ask for
        // sizeHint again.
        for (auto rowsCame : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(model, rowsCame, this, [this] { updateGeometry(); });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { updateGeometry(); });
    }
    updateGeometry();
}

// Three rows give 3 * 68 - 8 = 196, the last gap being dropped. Zero rows are handled apart, or
// the result would be -8.
QSize UsageLogView::sizeHint() const {
    const int rows = model() ? model()->rowCount() : 0;
    return {360, rows == 0 ? 0 : rows * UsageLogDelegate::kPitch - UsageLogDelegate::kRowGap};
}
