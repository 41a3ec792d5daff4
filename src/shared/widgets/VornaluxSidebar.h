#pragma once

#include "shared/models/NavigationItem.h"

#include <QList>
#include <QWidget>

class QAbstractButton;

// The fixed navigation column of the shell: brand header, divider and the items it is given.
class VornaluxSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 268;

    explicit VornaluxSidebar(QList<NavigationItem> items, QWidget* parent = nullptr);

    // The item of a location: the first whose route equals the path before any "?", else the first item.
    NavigationItem forRoute(const QString& location) const;
    const QList<NavigationItem>& items() const { return m_items; }

    void setCurrentLocation(const QString& location);
    // The route of the highlighted item; empty when the path is none of the items'.
    QString highlightedRoute() const { return m_highlightedRoute; }
    QAbstractButton* buttonFor(const QString& route) const;

Q_SIGNALS:
    void navigateRequested(const QString& route);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<NavigationItem> m_items;
    QList<QAbstractButton*> m_buttons;
    QString m_highlightedRoute;
};
