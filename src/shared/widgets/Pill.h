#pragma once

#include "shared/widgets/StatusBadge.h"

// A status badge with a leading mark, for screens over the dark backdrop: `feature` is a quiet pill (faint
// white fill, a cyan glyph, light text) naming something the product offers; `status` is a pill in one
// hue with a dot, for a live state such as the service connection. Label, colours and accessible name
// behave as in StatusBadge; only the mark, the border and the measures differ.
class Pill : public StatusBadge {
    Q_OBJECT
public:
    static Pill* feature(const QString& glyph, const QString& text, QWidget* parent = nullptr);
    static Pill* status(const QColor& hue, const QString& text, QWidget* parent = nullptr);

    QString glyph() const { return m_glyph; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Kind { feature, status };
    Pill(Kind kind, const QString& text, QWidget* parent);

    QFont labelFont() const;
    QRect textBounds() const;
    int textLeft() const;

    Kind m_kind;
    QString m_glyph;
    QColor m_mark;
    QColor m_border;
};
