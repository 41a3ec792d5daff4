/*
 * Shows short texts in a bar laid over a window. showMessage finds the window's bar or creates it,
 * and present then sets the text, places the bar, shows it and restarts the timer that hides it.
 * Hiding does not delete the bar, so it is found again for the next message.
 */
#include "shared/widgets/MessageBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

using namespace Qt::StringLiterals;

MessageBar* MessageBar::of(QWidget* context) {
    if (!context)
        return nullptr;
    // The name must match the one set in the constructor; otherwise each message would add another
    // bar.
    return context->window()->findChild<MessageBar*>(u"vornaluxMessageBar"_s, Qt::FindDirectChildrenOnly);
}

void MessageBar::showMessage(QWidget* context, const QString& text) {
    if (!context)
        return;
    MessageBar* bar = of(context);
    if (!bar)
        bar = new MessageBar(context->window());
    bar->present(text);
}

MessageBar::MessageBar(QWidget* window)
    : QWidget(window) {
    setObjectName(u"vornaluxMessageBar"_s);
    setAttribute(Qt::WA_StyledBackground, false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 14, 20, 14);
    m_label = new QLabel(this);
    m_label->setWordWrap(true);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setStyleSheet(u"color: #F4F7FF; font-size: 14px; background: transparent;"_s);
    layout->addWidget(m_label);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
    // The bar is in no layout, so it watches the window to follow its resizes.
    window->installEventFilter(this);
    hide();
}

QString MessageBar::text() const {
    return m_label->text();
}

void MessageBar::present(const QString& text) {
    m_label->setText(text);
    // Needs the new text, which decides the height, and comes before show so the bar appears in
    // its final place.
    reposition();
    show();
    raise();
    // Starting a running timer restarts it, so a replacing message gets its full time.
    m_timer.start(m_duration);
}

void MessageBar::reposition() {
    QWidget* window = parentWidget();
    if (!window)
        return;
    const int width = qMin(640, window->width() - 48);
    // Subtracts the layout's side margins, 20 + 20. A window 500 wide gives a bar of 452 and a
    // label of 412.
    m_label->setFixedWidth(qMax(0, width - 40));
    const int height =
        layout()->heightForWidth(width) > 0 ? layout()->heightForWidth(width) : sizeHint().height();
    setGeometry((window->width() - width) / 2, window->height() - height - 24, width, height);
}

bool MessageBar::eventFilter(QObject* watched, QEvent* event) {
    // A hidden bar can be skipped, since present places it again before showing.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        reposition();
    return QWidget::eventFilter(watched, event);
}

void MessageBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x26, 0x33, 0x4F), 1));
    p.setBrush(QColor(0x16, 0x20, 0x3A, 245));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

void MessageBar::mousePressEvent(QMouseEvent*) {
    m_timer.stop();
    hide();
}
