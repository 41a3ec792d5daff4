#pragma once

#include "app/shell/HeaderSearch.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class AppSessionController;
class HeaderSearchBox;
class Navigator;
class QAbstractButton;
class QLabel;
class QMenu;
class QScrollArea;
class StatusBadge;
class VornaluxSidebar;

// The frame around every workspace page: sidebar, header bar and the page area. Built once; the router
// swaps the page. Holds no state of its own: it follows the session controller and the location, and
// records the location as the last route on every rebuild.
class AppShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageMargin = 24;
    static constexpr int kPageMaxWidth = 1560;

    // `searchSources`: the lists the header's search box looks through; without them it finds nothing.
    AppShell(std::shared_ptr<AppSessionController> controller, Navigator& navigator,
             QWidget* parent = nullptr, HeaderSearch::Sources searchSources = {});
    ~AppShell() override;

    // Takes ownership of the page; the previous page is deleted.
    void setPage(QWidget* page);
    QWidget* page() const { return m_page; }
    // Where pages go; a page built here from the start need not be moved in.
    QWidget* pageHolder() const { return m_pageHolder; }

    void rebuild();

    // What the header shows, for tests and accessibility.
    QString title() const;
    VornaluxSidebar* sidebar() const { return m_sidebar; }
    StatusBadge* serviceBadge() const { return m_serviceBadge; }
    StatusBadge* balanceBadge() const { return m_balanceBadge; }
    StatusBadge* engineBadge() const { return m_engineBadge; }
    QAbstractButton* accountButton() const { return m_accountButton; }
    HeaderSearchBox* searchBox() const { return m_searchBox; }
    HeaderSearch* search() const { return m_search; }
    QString accountPhoneText() const;
    QString accountDeviceText() const;
    // Builds the account menu as it would open now; the caller owns it.
    QMenu* createAccountMenu(QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openAccountMenu();
    void layoutTools();

    std::shared_ptr<AppSessionController> m_controller;
    Navigator& m_navigator;
    VornaluxSidebar* m_sidebar = nullptr;
    QLabel* m_title = nullptr;
    StatusBadge* m_serviceBadge = nullptr;
    StatusBadge* m_balanceBadge = nullptr;
    StatusBadge* m_engineBadge = nullptr;
    QAbstractButton* m_accountButton = nullptr;
    HeaderSearch* m_search = nullptr;
    HeaderSearchBox* m_searchBox = nullptr;
    QWidget* m_pageHolder = nullptr;
    QWidget* m_titleBox = nullptr;
    QWidget* m_tools = nullptr;
    QScrollArea* m_toolsScroller = nullptr;
    QPointer<QWidget> m_page;
};
