#pragma once

#include "shared/kit/BusySpinner.h"

#include <QAbstractButton>

// The large call to action: the brand gradient with a violet glow when enabled, a faint white fill with
// dimmed text when disabled, and a small white spinner in place of its text while busy. The glow is drawn
// in a margin around the face, so the widget is `glowMargin` larger than the button it shows on each side.
// Space and Enter press it; focus shows as a light ring on the face.
class GradientButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int glowMargin = 8;
    static constexpr int faceHeight = 56;

    explicit GradientButton(const QString& text, QWidget* parent = nullptr);

    // While busy the face keeps its gradient, dimmed, even when disabled, so the spinner reads as progress.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    // A glyph drawn after the text; empty draws none.
    void setTrailingGlyph(const QString& glyph);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFont labelFont() const;

    bool m_busy = false;
    QString m_trailingGlyph = QStringLiteral("arrow-right");
    SpinAngle m_spin;
};
