#pragma once

#include <QFrame>

class QBoxLayout;
class QLabel;
class QVBoxLayout;

// The band at the top of a page: a gradient frame holding the page's title and what the page is for, then
// whatever the page puts under them (its controls, chips, notes), and beside them, optionally, a box that
// sums up what the page holds. On a narrow page the box goes under the texts; the page turns the row with
// row()->setDirection() as its width changes.
class PageHero : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMarginH = 28;

    // `name` is the frame's object name, which its style sheet is written against.
    PageHero(const QString& name, const QString& title, const QString& intro, QWidget* parent = nullptr);

    // The texts column: title, intro, then what the page adds; rows 14 apart unless the page says otherwise.
    QVBoxLayout* texts() const { return m_texts; }
    // The texts and the box beside them; 20 apart unless the page says otherwise.
    QBoxLayout* row() const { return m_row; }
    void setAside(QWidget* aside, Qt::Alignment alignment = {});

private:
    QBoxLayout* m_row;
    QVBoxLayout* m_texts;
};

// The box beside a page's title: a caption, the figure in large cyan type and, optionally, a note in small
// print under it. Fixed in width; the note wraps inside it.
class HeroSummary : public QFrame {
    Q_OBJECT
public:
    HeroSummary(const QString& name, const QString& caption, const QString& note, QWidget* parent = nullptr);

    // The figure; the page names it and keeps its text up to date.
    QLabel* value() const { return m_value; }

private:
    QLabel* m_value;
};
