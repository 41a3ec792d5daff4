#pragma once

#include <QWidget>

// A large rounded card for screens drawn over the dark backdrop rather than inside the shell. `raised` is
// solid navy (90 %) with a faint white border, for the panel that holds the controls; `glass` is a faint
// white wash for a panel that only presents. Any shadow belongs to the screen behind the card.
class PanelCard : public QWidget {
    Q_OBJECT
public:
    enum class Look { raised, glass };
    static constexpr int radius = 30;

    explicit PanelCard(Look look = Look::raised, QWidget* parent = nullptr);

    Look look() const { return m_look; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
};
