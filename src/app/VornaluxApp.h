#pragma once

#include <QPointer>
#include <QWidget>

class Container;
class QStackedLayout;

// The root view. It carries the theme and hosts whatever the router produces; until something is
// plugged in through setContent it shows an empty themed page.
class VornaluxApp : public QWidget {
    Q_OBJECT
public:
    explicit VornaluxApp(Container& container, QWidget* parent = nullptr);

    Container& container() const { return m_container; }

    // Replaces the hosted page; the previous one is deleted. Null shows the empty page again.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

private:
    Container& m_container;
    QStackedLayout* m_layout = nullptr;
    QWidget* m_empty = nullptr;
    QPointer<QWidget> m_content;
};
