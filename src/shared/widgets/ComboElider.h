#pragma once

#include <QObject>

class QCoreApplication;

// Drop-downs cut a long entry (a 67-character product name) mid-character at their edge. This filter paints
// every non-editable drop-down's current text as what fits followed by "…", and gives the drop-down the whole
// text as tooltip and accessible description while it is cut. One filter on the application covers all.
class ComboElider : public QObject {
    Q_OBJECT
public:
    static void install(QCoreApplication& app);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
