#pragma once

#include <QColor>
#include <QWidget>

// A pill-shaped label: fully rounded, 12 px of inner space left and right and 8 above and below, text in
// the medium label style, semibold.
class StatusBadge : public QWidget {
    Q_OBJECT
public:
    explicit StatusBadge(QWidget* parent = nullptr);
    StatusBadge(const QString& label, const QColor& background, const QColor& foreground,
                QWidget* parent = nullptr);

    QString label() const { return m_label; }
    QColor background() const { return m_background; }
    QColor foreground() const { return m_foreground; }

    void setLabel(const QString& label);
    void setColors(const QColor& background, const QColor& foreground);
    // The header's look: a faint fill of the hue (about 10 %) and light text of the same hue.
    void setTone(const QColor& hue);
    // Caps the label's width: a longer label is cut with an ellipsis and kept whole in the tooltip and the
    // accessible name. 0 (the default) shows it whole.
    void setMaximumLabelWidth(int width);
    int naturalWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    QColor m_background;
    QColor m_foreground;
    int m_maximumLabelWidth = 0;
};
