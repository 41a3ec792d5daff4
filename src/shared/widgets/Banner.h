#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

// A one-message strip inside a form: an icon and wrapped text in the colour of its tone, on a faint fill
// and border of the same colour. It only reports; it takes no focus.
class Banner : public QWidget {
    Q_OBJECT
public:
    enum class Tone { notice, error };

    explicit Banner(QWidget* parent = nullptr);

    // An empty glyph takes the tone's own: "mail" for a notice, "error" for an error.
    void setMessage(Tone tone, const QString& text, const QString& glyph = {});

    Tone tone() const { return m_tone; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_icon = nullptr;
    QLabel* m_text = nullptr;
    Tone m_tone = Tone::notice;
    QString m_glyph;
    QColor m_colour;
};
