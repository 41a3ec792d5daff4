#pragma once

#include <QList>
#include <QModelIndex>
#include <QRect>
#include <QString>

class QAbstractItemView;

// Lists whose rows paint buttons of their own (a card's cancel, a result's download) tell assistive
// technology about them through this. Painted buttons have no widget, so by default a screen reader sees a
// row and nothing in it; with this the view reads as a list whose rows are list items, and each button a row
// draws is a push button inside its item, with its name and a press action that does what a click does.
//
// A view implements both functions and calls RowButtons::expose(this) at the end of its constructor.
class RowButtons {
public:
    struct Button {
        QString name;
        QRect rect; // in the viewport's coordinates
        bool enabled = true;
    };

    // The buttons the row of `index` draws now, in reading order.
    virtual QList<Button> rowButtons(const QModelIndex& index) const = 0;
    // What a click on button `button` of that row does; never called for a disabled one.
    virtual void pressRowButton(const QModelIndex& index, int button) = 0;

    // Gives `view` (which must also be a RowButtons) the accessible list described above. Qt's own
    // interface of the view, if one was made while it was being built, is dropped.
    static void expose(QAbstractItemView* view);

protected:
    ~RowButtons() = default;
};
