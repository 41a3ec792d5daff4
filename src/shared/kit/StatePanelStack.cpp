/*
 * Switches between a loading spinner, an error card, an empty card and the caller's content, all
 * pages of one stack. Both cards come from buildCard and get their words through apply, and their
 * buttons only emit signals, leaving the reaction to the owner. showPanel remembers the panel
 * asked for, so setContent can swap the content widget at any time and then show the right page
 * again. Pages not on show have their size policy set to Ignored, and their own policy waits in a
 * dynamic property.
 */
#include "shared/kit/StatePanelStack.h"

#include "shared/kit/BusySpinner.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/GlyphIcon.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// A glyph on a soft round backdrop at the top of a state card.
class StateIcon : public QWidget {
public:
    explicit StateIcon(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(72, 72);
    }
    void setGlyph(const QString& name) {
        if (name != m_name) {
            m_name = name;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor backdrop = AppTheme::brandViolet;
        backdrop.setAlpha(40);
        p.setBrush(backdrop);
        p.drawEllipse(rect());
        // The inset of 20 on each side leaves a 32 by 32 glyph in the 72 by 72 circle.
        GlyphIcon::paint(p, m_name, QRectF(rect()).adjusted(20, 20, -20, -20), AppTheme::brandCyan);
    }

private:
    QString m_name;
};

StatePanelStack::StatePanelStack(QWidget* parent)
    : QStackedWidget(parent) {
    m_loading = new QWidget(this);
    m_loading->setObjectName(u"loadingPanel"_s);
    auto* loadingLayout = new QVBoxLayout(m_loading);
    auto* spinner = new BusySpinner(40, m_loading);
    spinner->setAccessibleName(u"正在加载"_s);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    addWidget(m_loading);

    m_error = buildCard(u"errorPanel"_s);
    m_empty = buildCard(u"emptyPanel"_s);
    connect(m_error.button, &QPushButton::clicked, this, &StatePanelStack::retryRequested);
    connect(m_empty.button, &QPushButton::clicked, this, &StatePanelStack::emptyActionRequested);
    // Has to follow buildCard, since apply writes straight into the card's widgets. The empty card
    // gets no default words here.
    setErrorText({u"cloud-off"_s, u"加载失败"_s, {}, u"重新加载"_s});
    setCurrentWidget(m_loading);
}

// The parts are named after the card, so "errorPanel" yields "errorPanelTitle",
// "errorPanelMessage" and "errorPanelButton". Qt parents own the widgets; the returned Card only
// points at them.
StatePanelStack::Card StatePanelStack::buildCard(const QString& name) {
    Card card;
    card.holder = new QWidget(this);
    card.holder->setObjectName(name);
    auto* centre = new QVBoxLayout(card.holder);
    auto* panel = new QFrame(card.holder);
    AppTheme::makeCard(panel);
    panel->setMaximumWidth(520);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(40, 36, 40, 36);
    column->setSpacing(14);
    card.icon = new StateIcon(panel);
    column->addWidget(card.icon, 0, Qt::AlignHCenter);
    card.title = new QLabel(panel);
    card.title->setObjectName(name + u"Title"_s);
    AppTheme::applyTextStyle(card.title, AppTheme::TextStyle::TitleLarge);
    column->addWidget(card.title, 0, Qt::AlignHCenter);
    card.message = new QLabel(panel);
    card.message->setObjectName(name + u"Message"_s);
    card.message->setWordWrap(true);
    card.message->setAlignment(Qt::AlignCenter);
    // Keeps markup in a message from being interpreted; it appears as typed.
    card.message->setTextFormat(Qt::PlainText);
    column->addWidget(card.message);
    card.button = new QPushButton(panel);
    card.button->setObjectName(name + u"Button"_s);
    card.button->setCursor(Qt::PointingHandCursor);
    column->addSpacing(6);
    column->addWidget(card.button, 0, Qt::AlignHCenter);
    // Equal stretches above and below keep the panel in the vertical middle.
    centre->addStretch(1);
    centre->addWidget(panel, 0, Qt::AlignHCenter);
    centre->addStretch(1);
    addWidget(card.holder);
    return card;
}

void StatePanelStack::apply(Card& card, const PanelText& text) {
    card.icon->setGlyph(text.icon);
    card.title->setText(text.title);
    // A card may say all it has to in its message; an empty title must not leave a gap above it.
    card.title->setVisible(!text.title.isEmpty());
    card.message->setText(text.message);
    card.message->setVisible(!text.message.isEmpty());
    card.button->setText(text.button);
    card.button->setAccessibleName(text.button);
    card.button->setVisible(!text.button.isEmpty());
}

void StatePanelStack::setErrorText(const PanelText& text) {
    apply(m_error, text);
}

void StatePanelStack::setEmptyText(const PanelText& text) {
    apply(m_empty, text);
}

void StatePanelStack::setContent(QWidget* content) {
    // Without this return, passing the current content again would schedule that very widget for
    // deletion.
    if (m_content == content)
        return;
    if (m_content) {
        removeWidget(m_content);
        // The stack disposes of replaced content, so callers must not keep using it. Deletion
        // waits for the event loop, which lets a call still running inside the old widget finish.
        m_content->deleteLater();
    }
    m_content = content;
    if (m_content)
        addWidget(m_content);
    // Removing the visible page makes the stack pick another, so the remembered panel is applied
    // again. This also brings up content that was asked for before it existed.
    showPanel(m_panel);
}

void StatePanelStack::showPanel(Panel panel) {
    m_panel = panel;
    QWidget* target = nullptr;
    switch (panel) {
    case Panel::loading:
        target = m_loading;
        break;
    case Panel::error:
        target = m_error.holder;
        break;
    case Panel::empty:
        target = m_empty.holder;
        break;
    case Panel::content:
        // Without content the spinner stands in, while m_panel still says content.
        target = m_content ? m_content : m_loading;
        break;
    }
    if (currentWidget() != target) {
        // Only the panel on show claims room: a stack sizes itself to the largest of its pages, and a
        // one-row list should not stand as tall as the error card it is not showing.
        static const char* const ownPolicy = "statePanelOwnSizePolicy";
        for (int i = 0; i < count(); ++i) {
            QWidget* page = widget(i);
            const QVariant own = page->property(ownPolicy);
            if (page == target) {
                // Gives the page back the policy it had before it was hidden; a page that was
                // never hidden has nothing stored and keeps its own.
                if (own.isValid())
                    page->setSizePolicy(own.value<QSizePolicy>());
            } else if (!own.isValid() ||
                       page->sizePolicy() != QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored)) {
                // Stored only when the page is not already Ignored both ways. A Preferred page
                // hidden through two switches is saved on the first and skipped on the second, so
                // Ignored never overwrites the saved Preferred.
                page->setProperty(ownPolicy, QVariant::fromValue(page->sizePolicy()));
                page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
            }
        }
        setCurrentWidget(target);
        // Tells the surrounding layout that the size hint may have changed with the page.
        updateGeometry();
    }
}

// Replaces only the message; icon, title and button stay as setErrorText left them. The same
// message again leaves the label untouched, but the error panel is still brought up.
void StatePanelStack::showError(const QString& message) {
    if (m_error.message->text() != message) {
        m_error.message->setText(message);
        m_error.message->setVisible(!message.isEmpty());
    }
    showPanel(Panel::error);
}
