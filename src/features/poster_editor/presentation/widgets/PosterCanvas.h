#pragma once

#include <QJsonObject>
#include <QUrl>
#include <QWidget>

class NetworkImage;

// The poster as its canvas schema describes it, drawn before anything is paid for: the background of the
// poster type, the product image in the schema's product area, and the title, subtitle, selling point,
// campaign badge and call-to-action pill in the schema's colours and alignment. Keeps the schema's aspect
// ratio inside whatever room it gets.
class PosterCanvas : public QWidget {
    Q_OBJECT
public:
    explicit PosterCanvas(QWidget* parent = nullptr);

    void setSchema(const QJsonObject& schema);
    const QJsonObject& schema() const { return m_schema; }
    void setImageUrl(const QUrl& url);

    // Whatever room it gets, the poster keeps its proportions inside it; it never asks for more height.
    QSize sizeHint() const override { return {360, 480}; }
    QSize minimumSizeHint() const override { return {120, 160}; }

    // Where the poster sits inside the widget.
    QRectF posterRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeImage();
    QSizeF posterSize() const;

    QJsonObject m_schema;
    NetworkImage* m_image;
    QWidget* m_overlay;
};
