#pragma once

#include <QFrame>
#include <QList>

class FlowLayout;
class QLabel;
class QPushButton;
class QToolButton;
class StatusBadge;
struct StudioContent;

// The chosen plan in full: its title, its pills, and one box per section in reading order, each with a button
// that copies the section to the clipboard; a button above copies the whole plan as plain text. Without a
// plan it shows the page's empty text. The boxes are built once and refilled, so selection and focus
// survive a redraw.
class CopyPlanDetail : public QFrame {
    Q_OBJECT
public:
    explicit CopyPlanDetail(QWidget* parent = nullptr);

    // Nothing to show when `content` is null.
    void showPlan(const StudioContent* content);

Q_SIGNALS:
    // A copy button was pressed; the page puts the text on the clipboard and confirms it. `what` names what
    // was copied ("标题", or empty for the whole plan).
    void copyRequested(const QString& text, const QString& what);

private:
    struct SectionBox {
        QFrame* frame = nullptr;
        QLabel* value = nullptr;
        QToolButton* copy = nullptr;
        QString text;
    };

    QLabel* m_empty = nullptr;
    QWidget* m_body = nullptr;
    QLabel* m_heading = nullptr;
    FlowLayout* m_pillRow = nullptr;
    QList<StatusBadge*> m_pills;
    QPushButton* m_copyAll = nullptr;
    QList<SectionBox> m_sections;
    QString m_plainText;
};
