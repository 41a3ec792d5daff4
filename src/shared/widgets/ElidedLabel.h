#pragma once

#include <QLabel>

// A one-line label for texts of any length (product names, file names): it shows what fits, ending in "…",
// never asks its layout for more than a little room, and keeps the whole text as its tooltip, accessible
// name and accessible description, so nothing is lost to a narrow window or a screen reader.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    ElidedLabel(const QString& text, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_full; }
    // Whether the text shown now is cut.
    bool isElided() const { return text() != m_full; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString m_full;
};
