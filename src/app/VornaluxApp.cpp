#include "app/VornaluxApp.h"

#include "app/router/RouterView.h"
#include "shared/theme/AppTheme.h"

#include <QApplication>
#include <QLocale>
#include <QStackedLayout>

VornaluxApp::VornaluxApp(Container& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    // One theme fills both slots, so the system's light or dark appearance never changes the look.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        AppTheme::light().apply(*app);

    // Every visible text is fixed Chinese; the locale only decides how numbers and dates format.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    setObjectName(QStringLiteral("vornaluxRoot"));
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, AppTheme::pageBackground);
    setPalette(palette);

    m_layout = new QStackedLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_empty = new QWidget(this);
    m_empty->setFixedSize(0, 0);
    m_layout->addWidget(m_empty);

    // From here on the router decides what the window shows.
    setContent(new RouterView(container, this));
}

void VornaluxApp::setContent(QWidget* content) {
    if (content == m_content)
        return;
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    if (content) {
        m_layout->addWidget(content);
        m_layout->setCurrentWidget(content);
    } else {
        m_layout->setCurrentWidget(m_empty);
    }
}
