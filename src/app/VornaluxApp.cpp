#include "app/VornaluxApp.h"

#include "app/router/RouterView.h"
#include "features/update/application/ClientUpdateController.h"
#include "features/update/presentation/UpdateGate.h"
#include "shared/theme/AppTheme.h"

#include <QApplication>
#include <QLocale>
#include <QStackedLayout>
#include <QVBoxLayout>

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

    // Whatever the router shows, or the empty page before it shows anything, sits inside the update gate,
    // which blocks all of it while a required update is pending.
    auto* host = new QWidget;
    m_layout = new QStackedLayout(host);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_empty = new QWidget(host);
    m_empty->setFixedSize(0, 0);
    m_layout->addWidget(m_empty);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new UpdateGate(container.read(updateControllerProvider), host, this));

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
