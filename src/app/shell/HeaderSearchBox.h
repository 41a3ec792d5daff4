#pragma once

#include "app/shell/HeaderSearch.h"

#include <QLineEdit>
#include <QPointer>

#include <functional>

class QFrame;
class QLabel;
class QListView;
class QStandardItemModel;

// The header's search box with its drop-down of results. Typing filters at once; Up/Down pick a result,
// Enter or a click opens it, Esc closes the drop-down (and a second Esc clears the box). The drop-down is
// a child of the window, not a popup window, so the keyboard never leaves the box.
class HeaderSearchBox : public QLineEdit {
    Q_OBJECT
public:
    using Open = std::function<void(const QString& location)>;

    HeaderSearchBox(HeaderSearch* search, Open open, QWidget* parent = nullptr);
    ~HeaderSearchBox() override;

    QFrame* dropDown() const { return m_dropDown; }
    QListView* resultList() const { return m_list; }
    bool isDropDownShown() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showResults();
    void hideDropDown();
    void place();
    void openRow(int row);

    HeaderSearch* m_search;
    Open m_open;
    QPointer<QFrame> m_dropDown;
    QListView* m_list = nullptr;
    QLabel* m_hint = nullptr;
    QStandardItemModel* m_model = nullptr;
    QPointer<QWidget> m_window;
};
