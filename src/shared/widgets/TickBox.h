#pragma once

#include <QCheckBox>

// A compact check box drawn by hand (a style-sheet indicator loses its tick on the dark theme): a rounded
// box that fills with brand violet and a white tick when checked, dimmed when disabled, with a violet focus
// ring. Space and Enter toggle it; the whole widget is the hit area.
class TickBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TickBox(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {22, 22}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
