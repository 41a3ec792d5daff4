/*
 * Builds a widget that lays an initially hidden layer with an update card over a child widget. The
 * constructor and the controller's change signal both lead to render, which asks isBlocking,
 * refreshes the card's texts while blocking, and switches the layer and the child's enabled state
 * only when the answer flips. The button starts the controller's download, whose state, progress
 * and message render then reads. The layer sits outside the layout, so resizeEvent and render set
 * its geometry.
 */
#include "features/update/presentation/UpdateGate.h"

#include "core/logging/GuardedZone.h"
#include "features/update/application/ClientUpdateController.h"
#include "shared/theme/AppTheme.h"

#include <QCoroTask>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int kCardMaxWidth = 520;
constexpr int kVisibleNotes = 4;

// The page background at 96 %: what lies beneath shows as a trace, and takes no click.
class BlockingLayer : public QWidget {
public:
    explicit BlockingLayer(QWidget* parent)
        : QWidget(parent) {
        setObjectName(u"updateGateLayer"_s);
        // Mouse events this widget leaves unhandled stop here instead of travelling on to the
        // gate, its parent.
        setAttribute(Qt::WA_NoMousePropagation);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor fill = AppTheme::pageBackground;
        fill.setAlphaF(0.96f);
        p.fillRect(rect(), fill);
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
};

// Two arrows chasing each other around a circle, in cyan.
class UpdateIcon : public QWidget {
public:
    explicit UpdateIcon(QWidget* parent)
        : QWidget(parent) {
        setObjectName(u"updateGateIcon"_s);
        setFixedSize(56, 56);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor wash = AppTheme::brandCyan;
        wash.setAlpha(36);
        p.setPen(Qt::NoPen);
        p.setBrush(wash);
        p.drawRoundedRect(QRectF(rect()), 18, 18);
        const QRectF ring = QRectF(rect()).adjusted(16, 16, -16, -16);
        QPen pen(AppTheme::brandCyan, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Each pass draws one arc of 130 degrees, from 30 to 160 and from 210 to 340, which leaves
        // two gaps of 50 degrees for the arrow heads.
        for (int half = 0; half < 2; ++half) {
            const int start = 30 + half * 180;
            // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock: 30
            // degrees is passed as 480.
            p.drawArc(ring, start * 16, 130 * 16);
            const double end = qDegreesToRadians(double(start + 130));
            const QPointF c = ring.center();
            const double r = ring.width() / 2;
            // Screen y grows downwards while the angles turn anticlockwise, hence the minus before
            // the sine. For the first arc, ending at 160 degrees, the tip lies near (16.7, 23.9).
            const QPointF tip(c.x() + r * std::cos(end), c.y() - r * std::sin(end));
            const double along = end + M_PI / 2; // direction of travel at the arrow's tip
            // Five pixels against the direction of travel; `side` is four pixels along the radius,
            // so the two strokes open behind the tip on either side of the arc.
            const QPointF back(-std::cos(along) * 5, std::sin(along) * 5);
            const QPointF side(std::cos(along - M_PI / 2) * 4, -std::sin(along - M_PI / 2) * 4);
            p.drawLine(tip, tip + back + side);
            p.drawLine(tip, tip + back - side);
        }
    }
};

QLabel* plainLabel(QWidget* parent, const QString& objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    // Versions and notes come from the network: never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

UpdateGate::UpdateGate(std::shared_ptr<ClientUpdateController> controller, QWidget* child, QWidget* parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
    , m_child(child) {
    setObjectName(u"updateGate"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_child->setParent(this);
    column->addWidget(m_child);

    // Not added to the column layout, which would place it below the child rather than over it.
    m_layer = new BlockingLayer(this);
    auto* centre = new QVBoxLayout(m_layer);
    centre->setContentsMargins(24, 24, 24, 24);
    centre->addStretch(1);
    m_card = new QFrame(m_layer);
    m_card->setObjectName(u"updateGateCard"_s);
    m_card->setMaximumWidth(kCardMaxWidth);
    m_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    AppTheme::applyRole(m_card, AppTheme::Role::UpdateCard);
    auto* inside = new QVBoxLayout(m_card);
    inside->setContentsMargins(32, 32, 32, 32);
    inside->setSpacing(14);
    inside->addWidget(new UpdateIcon(m_card), 0, Qt::AlignLeft);

    auto* heading = plainLabel(m_card, u"updateGateHeading"_s);
    heading->setText(u"需要更新客户端"_s);
    AppTheme::applyTextStyle(heading, AppTheme::TextStyle::HeadlineMedium);
    inside->addWidget(heading);

    m_body = plainLabel(m_card, u"updateGateBody"_s);
    AppTheme::applyTextStyle(m_body, AppTheme::TextStyle::BodyLarge);
    inside->addWidget(m_body);

    m_notes = plainLabel(m_card, u"updateGateNotes"_s);
    AppTheme::applyTextStyle(m_notes, AppTheme::TextStyle::BodyMedium);
    inside->addWidget(m_notes);

    m_message = plainLabel(m_card, u"updateGateMessage"_s);
    AppTheme::applyRole(m_message, AppTheme::Role::UpdateMessage);
    inside->addWidget(m_message);

    // A client that cannot replace itself says how it is updated instead of offering a button that can
    // only fail.
    m_howTo = plainLabel(m_card, u"updateGateHowTo"_s);
    AppTheme::applyTextStyle(m_howTo, AppTheme::TextStyle::BodyLarge);
    inside->addWidget(m_howTo);
    m_command = plainLabel(m_card, u"updateGateCommand"_s);
    // Keyboard selection lets the label take focus, which render() gives it when the install
    // button is not visible.
    m_command->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    AppTheme::applyRole(m_command, AppTheme::Role::CommandLine);
    inside->addWidget(m_command);

    m_install = new QPushButton(m_card);
    m_install->setObjectName(u"updateGateInstall"_s);
    AppTheme::applyButtonStyle(m_install, AppTheme::ButtonStyle::HeroFilled);
    m_install->setCursor(Qt::PointingHandCursor);
    m_install->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    inside->addSpacing(6);
    inside->addWidget(m_install);
    connect(m_install, &QPushButton::clicked, this,
            [this] { GuardedZone::runDetached(m_controller->downloadAndInstall()); });

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // The card takes nearly all the width until it reaches its maximum, and the stretches share
    // the rest. With 952 pixels available it stops at 520 and about 216 remain on each side.
    row->addWidget(m_card, 100);
    row->addStretch(1);
    centre->addLayout(row);
    centre->addStretch(1);
    m_layer->setAccessibleName(u"需要更新客户端"_s);
    m_layer->hide();

    connect(m_controller.get(), &ClientUpdateController::changed, this, &UpdateGate::render);
    // Covers an update the controller already holds, for which no further signal need come.
    render();
}

UpdateGate::~UpdateGate() = default;

QColor UpdateGate::messageColour() {
    return AppTheme::updateMessage;
}

QString UpdateGate::downloadingLabel(std::optional<double> progress) {
    if (!progress)
        return u"正在准备更新…"_s;
    // The progress is a fraction: 0.426 gives 43 %, and 0.996 already reads 100 %.
    return u"正在下载 "_s + QString::number(qRound(*progress * 100)) + u"%"_s;
}

bool UpdateGate::isBlocking() const {
    const auto state = m_controller->state();
    // The test for a held update comes first and is what allows render() to dereference it. A
    // failed attempt keeps blocking, so the card stays up with its message and, where there is
    // one, the button for another try.
    return m_controller->update() && m_controller->isRequired() &&
           (state == UpdateState::available || state == UpdateState::downloading ||
            state == UpdateState::failed);
}

void UpdateGate::render() {
    const bool blocking = isBlocking();
    if (blocking) {
        const ClientUpdate& update = *m_controller->update();
        m_body->setText(u"当前版本无法继续安全连接服务。请更新至 "_s + update.version + u" 后继续使用。"_s);
        QStringList notes;
        // mid() copes with a shorter list: two notes give two lines, six give the first four.
        for (const auto& note : update.releaseNotes.mid(0, kVisibleNotes))
            notes.append(u"• "_s + note);
        m_notes->setText(notes.join(u'\n'));
        m_notes->setVisible(!notes.isEmpty());
        const auto& message = m_controller->message();
        m_message->setText(message.value_or(QString()));
        m_message->setVisible(message.has_value());
        const bool downloading = m_controller->state() == UpdateState::downloading;
        const QString label = downloading ? downloadingLabel(m_controller->progress()) : u"下载并安装更新"_s;
        m_install->setText(label);
        m_install->setAccessibleName(label);
        m_install->setEnabled(!downloading);
        const auto howTo = m_controller->manualUpdateText();
        const auto command = m_controller->manualUpdateCommand();
        m_howTo->setText(howTo.value_or(QString()));
        m_howTo->setVisible(howTo.has_value());
        m_command->setText(command.value_or(QString()));
        m_command->setVisible(command.has_value());
        m_install->setVisible(!howTo.has_value());
    }
    // Progress changes arrive here with the same answer and stop, so they do not pull the focus
    // back each time. `m_wasBlocking` starts false, matching the hidden layer the constructor
    // leaves.
    if (blocking == m_wasBlocking)
        return;
    m_wasBlocking = blocking;
    // Disabled beneath the layer, so neither the keyboard nor a screen reader reaches the page.
    m_child->setEnabled(!blocking);
    m_layer->setVisible(blocking);
    if (blocking) {
        m_layer->setGeometry(rect());
        // The child is a sibling of the layer, so stacking order decides which of them is on top.
        m_layer->raise();
        if (m_install->isVisible())
            m_install->setFocus(Qt::OtherFocusReason);
        else
            m_command->setFocus(Qt::OtherFocusReason);
    }
}

void UpdateGate::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Kept in step while hidden as well. The constructor has set `m_layer` before any resize event
    // can arrive.
    m_layer->setGeometry(QRect(QPoint(0, 0), event->size()));
}
