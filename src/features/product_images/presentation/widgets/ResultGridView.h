#pragma once

#include "features/studio/domain/StudioModels.h"
#include "shared/kit/BusySpinner.h"
#include "shared/kit/RowButtons.h"

#include <QListView>
#include <QStyledItemDelegate>

class ResultAssetModel;

// One generated image as a card: its title, three small actions (view large, download, delete) and the
// image in a 3:4 frame, cropped to fill. Painted, so a product with hundreds of results costs only the
// cards in view; a busy card is dimmed under a spinner and takes no action.
class ResultCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Action { none, preview, download, remove, image };
    static constexpr int kHeaderHeight = 34;
    static constexpr int kPadding = 10;
    static constexpr int kGap = 16;

    explicit ResultCardDelegate(QObject* parent = nullptr);

    void setCardWidth(int width) { m_cardWidth = width; }
    int cardWidth() const { return m_cardWidth; }
    QSize cardSize() const;
    // The image frame inside a card's rectangle.
    QRect imageRect(const QRect& card) const;
    QRect actionRect(const QRect& card, Action action) const;
    Action actionAt(const QRect& card, const QPoint& pos) const;
    static QString actionTip(Action action);

    void setSpinAngle(int angle) { m_angle = angle; }
    void setHover(int row, Action action) {
        m_hoverRow = row;
        m_hoverAction = action;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    int m_cardWidth = 220;
    int m_angle = 0;
    int m_hoverRow = -1;
    Action m_hoverAction = Action::none;
};

// A wrapping grid of result cards as tall as its rows (the page scrolls, not the grid). Enter or Space opens
// the current image large, Delete deletes it, Ctrl+S (⌘S) saves it; a click on an action runs it. The three
// actions are buttons of their card to assistive technology too.
class ResultGridView : public QListView, public RowButtons {
    Q_OBJECT
public:
    explicit ResultGridView(QWidget* parent = nullptr);

    QList<Button> rowButtons(const QModelIndex& index) const override;
    void pressRowButton(const QModelIndex& index, int button) override;

    void setResultModel(ResultAssetModel* model);
    ResultCardDelegate* cardDelegate() const { return m_delegate; }
    void setCardWidth(int width);
    // The rectangle of a card's action in viewport coordinates, for tests and accessibility.
    QRect actionRect(int row, ResultCardDelegate::Action action) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {m_delegate->cardWidth(), 0}; }

Q_SIGNALS:
    void actionRequested(const StudioAsset& asset, ResultCardDelegate::Action action);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    void trigger(const QModelIndex& index, ResultCardDelegate::Action action);
    void followBusy();
    void followRows();

    ResultAssetModel* m_model = nullptr;
    ResultCardDelegate* m_delegate;
    SpinAngle m_spin;
    int m_hoverRow = -1;
};
