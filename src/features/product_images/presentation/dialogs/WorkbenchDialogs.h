#pragma once

#include "features/product_images/domain/ProductImageSettings.h"
#include "features/studio/domain/StudioModels.h"

#include <QCoroFwd>
#include <QDialog>
#include <QGraphicsView>
#include <QPixmap>
#include <QSet>

#include <functional>
#include <optional>

class QCheckBox;
class QGraphicsPixmapItem;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// Opens a dialog window-modally and waits for it to close without blocking the event loop; hands back its
// result code. The caller reads what it needs and deletes the dialog.
QCoro::Task<int> runDialog(QDialog* dialog);

// "取消" / "删除" before something is removed for good.
class ConfirmDeleteDialog : public QDialog {
    Q_OBJECT
public:
    ConfirmDeleteDialog(const QString& title, const QString& text, QWidget* parent = nullptr);
};

// Edits the wording of one image text; the id stays, so whether it is ticked stays too.
class TextMaterialEditorDialog : public QDialog {
    Q_OBJECT
public:
    explicit TextMaterialEditorDialog(TextMaterial material, QWidget* parent = nullptr);
    // The edited material once saved.
    std::optional<TextMaterial> result() const { return m_result; }

private:
    void save();

    TextMaterial m_material;
    QLineEdit* m_content;
    QLabel* m_counter;
    std::optional<TextMaterial> m_result;
};

// Lets the user untick the results not to save; all ticked at first.
class DownloadPickerDialog : public QDialog {
    Q_OBJECT
public:
    using Resolver = std::function<QString(const std::optional<QString>&)>;
    DownloadPickerDialog(QList<StudioAsset> assets, Resolver resolver, QWidget* parent = nullptr);
    // The ticked ids in display order.
    QStringList selection() const;

private:
    void follow();

    QList<StudioAsset> m_assets;
    QSet<QString> m_selected;
    QLabel* m_count;
    QPushButton* m_confirm;
};

// Pans and zooms one image: the wheel zooms about the pointer, dragging pans, fit shows it whole.
class ImageViewer : public QGraphicsView {
    Q_OBJECT
public:
    explicit ImageViewer(QWidget* parent = nullptr);
    void setPixmap(const QPixmap& pixmap);
    void fit();
    void actualSize();
    void zoomBy(qreal factor);
    qreal zoom() const { return transform().m11(); }
    bool isFitted() const { return m_fitted; }

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QGraphicsPixmapItem* m_item;
    bool m_fitted = true;
};

// The generated image with the product's reference photo over it up to a divider the user drags, so the
// two can be compared at the same place and scale.
class CompareView : public QWidget {
    Q_OBJECT
public:
    explicit CompareView(QWidget* parent = nullptr);
    void setImages(const QPixmap& reference, const QPixmap& generated);
    // 0 … 1 from the left; the reference shows left of the divider.
    void setSplit(qreal split);
    qreal split() const { return m_split; }
    QRect imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPixmap m_reference;
    QPixmap m_generated;
    qreal m_split = 0.5;
};

// A large view of one image with the images around it: arrows go to the previous and next one, +/−/0 zoom,
// Esc closes, Ctrl+S (⌘S) saves the one shown. A generated image can be compared with the product's front
// reference photo.
class AssetPreviewDialog : public QDialog {
    Q_OBJECT
public:
    struct Entry {
        StudioAsset asset;
        QString address;
        bool generated = false;
    };
    AssetPreviewDialog(QList<Entry> entries, int current, QString referenceAddress,
                       QWidget* parent = nullptr);

    int current() const { return m_current; }
    void showEntry(int index);
    void setCompare(bool on);

Q_SIGNALS:
    void downloadRequested(const StudioAsset& asset);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<void> load(int index, quint64 ticket);
    QCoro::Task<void> loadReference();
    void followCompare();

    QList<Entry> m_entries;
    int m_current = 0;
    QString m_referenceAddress;
    QPixmap m_shown;
    QPixmap m_reference;
    quint64 m_ticket = 0;
    bool m_compare = false;

    QLabel* m_title;
    QLabel* m_position;
    QLabel* m_status;
    QPushButton* m_previous;
    QPushButton* m_next;
    QPushButton* m_compareButton;
    QStackedWidget* m_stack;
    ImageViewer* m_viewer;
    CompareView* m_compareView;
};
