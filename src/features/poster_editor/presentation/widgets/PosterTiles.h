#pragma once

#include "shared/kit/BusySpinner.h"
#include "shared/kit/ChangedRowsListView.h"
#include "shared/kit/RowListModel.h"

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

// One poster type as its tile shows it.
struct PosterTypeRow {
    QString id; // the template's
    QString posterType;
    QString name;
    bool selected = false;
    bool operator==(const PosterTypeRow&) const = default;
};

class PosterTypeModel : public RowListModel<PosterTypeRow> {
public:
    enum Role { IdRole = Qt::UserRole + 1 };
    using RowListModel::RowListModel;
    void setRows(QList<PosterTypeRow> rows) { replaceRows(std::move(rows)); }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

// The poster types as tiles: each its gradient square and icon, the template's name and the type's
// description; the chosen tile is outlined and tinted. Painted, so a change of the chosen type repaints the
// two tiles it touches. A click, Enter or Space on a tile, or assistive technology selecting its item,
// asks for that type; what is drawn as chosen is what the page's state holds.
class PosterTypeListView : public ChangedRowsListView {
    Q_OBJECT
public:
    static constexpr int kHeight = 96;
    static constexpr int kGap = 8;

    explicit PosterTypeListView(QWidget* parent = nullptr);
    void setModel(QAbstractItemModel* model) override;

    // Puts the list's selection and the keyboard on the chosen row without asking for it again.
    void followChosen();

Q_SIGNALS:
    void chosen(const QString& templateId);

protected:
    Hover hoverAt(const QPoint& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_following = false;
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
