#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

struct StudioProject;

// The catalogue as one painted list. A seller may keep a thousand products; a widget per row would cost a
// relayout of thousands of widgets on every reload, so rows are drawn, and only those in view. Each row has
// its three jumps (product images, copy, poster), reachable by mouse and by keyboard: Up/Down pick a row,
// Left/Right a jump, Enter or Space opens it.
class ProductListView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 80;
    static constexpr int kRowGap = 10;

    explicit ProductListView(QWidget* parent = nullptr);

    void setProducts(const QList<StudioProject>& products);
    int rowCount() const { return int(m_rows.size()); }
    QString nameAt(int row) const { return m_rows.value(row).name; }
    QString categoryAt(int row) const { return m_rows.value(row).category; }
    // Where a jump of a row is drawn, in this widget's coordinates.
    QRect jumpRect(int row, int jump) const;
    static int jumpCount();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return sizeHint().height(); }

Q_SIGNALS:
    // The location to go to, e.g. "/product-images?productId=" followed by the id.
    void jumpRequested(const QString& location);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Row {
        QString id;
        QString name;
        QString category;
        QString initial;
    };
    struct Hit {
        int row = -1;
        int jump = -1;
        bool operator==(const Hit&) const = default;
    };

    Hit hitAt(const QPoint& pos) const;
    QRect rowRect(int row) const;
    void activate(const Hit& hit);
    void setHover(const Hit& hit);
    void updateRow(int row);

    QList<Row> m_rows;
    Hit m_hover;
    Hit m_focus{0, 0};
};
