#pragma once

#include <QColor>
#include <QWidget>

#include <memory>
#include <optional>

class ClientUpdateController;
class QFrame;
class QLabel;
class QPushButton;

// Shows its child and, while a required update is held and not yet installed, a layer over the whole of it
// that nothing beneath can be reached through: a card telling the user to update, with the one button that
// does, or, for a client that cannot replace itself (a package-manager install, a build tree), how to
// update instead. It follows every change of the update controller.
class UpdateGate : public QWidget {
    Q_OBJECT
public:
    UpdateGate(std::shared_ptr<ClientUpdateController> controller, QWidget* child, QWidget* parent = nullptr);
    ~UpdateGate() override;

    QWidget* child() const { return m_child; }
    bool isBlocking() const;
    void render();

    // Failure texts of the update, on the dark card and on the settings page alike.
    static QColor messageColour();
    // The install button's text while downloading: "正在下载 42%", or "正在准备更新…" before any progress.
    static QString downloadingLabel(std::optional<double> progress);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<ClientUpdateController> m_controller;
    QWidget* m_child;
    QWidget* m_layer = nullptr;
    QFrame* m_card = nullptr;
    QLabel* m_body = nullptr;
    QLabel* m_notes = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_howTo = nullptr;
    QLabel* m_command = nullptr;
    QPushButton* m_install = nullptr;
    bool m_wasBlocking = false;
};
