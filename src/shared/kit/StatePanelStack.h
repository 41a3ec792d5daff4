#pragma once

#include <QStackedWidget>
#include <QString>

class QLabel;
class QPushButton;

// What a page shows around its content: a spinner while the first load runs, a card with the error and a
// retry button when it failed, a card saying there is nothing yet, or the content itself. The page picks
// one in its render(); the stack keeps every panel, so switching never rebuilds anything.
class StatePanelStack : public QStackedWidget {
    Q_OBJECT
public:
    enum class Panel { loading, error, empty, content };

    struct PanelText {
        QString icon; // a GlyphIcon name
        QString title;
        QString message;
        QString button; // no button when empty
    };

    explicit StatePanelStack(QWidget* parent = nullptr);

    void setErrorText(const PanelText& text);
    void setEmptyText(const PanelText& text);
    // Takes ownership of the page's content.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // Shows a panel; the error panel shows `message` under its title.
    void showPanel(Panel panel);
    void showError(const QString& message);
    Panel panel() const { return m_panel; }

    // As if the user pressed the error panel's button; nothing when no error is shown. Pages connect it to
    // the service coming back in reach, so an error about the connection clears by itself.
    void retryIfShowingError() {
        if (m_panel == Panel::error)
            Q_EMIT retryRequested();
    }

    // Picks the panel for a value being loaded: content as soon as there is something to show (a reload
    // keeps it on screen), the spinner before the first answer, the error when there is nothing to show.
    template <class L, class IsEmpty>
    void follow(const L& loadable, IsEmpty&& isEmpty) {
        if (loadable.value())
            showPanel(isEmpty(*loadable.value()) ? Panel::empty : Panel::content);
        else if (loadable.hasFailed())
            showError(loadable.error());
        else
            showPanel(Panel::loading);
    }

Q_SIGNALS:
    void retryRequested();
    void emptyActionRequested();

private:
    struct Card {
        QWidget* holder = nullptr;
        QLabel* title = nullptr;
        QLabel* message = nullptr;
        QPushButton* button = nullptr;
        class StateIcon* icon = nullptr;
    };
    Card buildCard(const QString& name);
    static void apply(Card& card, const PanelText& text);

    QWidget* m_loading = nullptr;
    Card m_error;
    Card m_empty;
    QWidget* m_content = nullptr;
    Panel m_panel = Panel::loading;
};
