#pragma once

#include "shared/kit/BusySpinner.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

class NetworkImage;

// A push button with a leading glyph that turns into a small spinner while its request runs.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    // `glyph` names a shared line icon; `spinner` the colour of the busy arc.
    BusyButton(const QString& glyph, const QColor& glyphColour, const QColor& spinner,
               QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

private:
    void refreshIcon();

    QString m_glyph;
    QColor m_glyphColour;
    QColor m_spinner;
    bool m_busy = false;
    SpinAngle m_spin;
};

// One poster type: its gradient square and icon, the template's name and the type's description. The
// selected tile is outlined and tinted.
class PosterTypeTile : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 96;

    PosterTypeTile(const QString& posterType, const QString& name, QWidget* parent = nullptr);

    // A tile kept for another template when the list changes.
    void setPosterType(const QString& posterType, const QString& name);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {280, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_type;
    bool m_selected = false;
};

// An image from the service as a selectable tile: cropped to fill, outlined when selected, with a check
// badge when `showCheck` is on.
class ImageTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit ImageTile(bool showCheck, QWidget* parent = nullptr);

    void setUrl(const QUrl& url);
    QUrl url() const;
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {120, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    NetworkImage* m_image;
    QWidget* m_badge = nullptr;
    bool m_selected = false;
};
