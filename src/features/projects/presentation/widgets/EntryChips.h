#pragma once

#include <QDialog>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class FlowLayout;

// One confirmed entry: pressing the text edits it, the cross removes it.
class EntryChip : public QFrame {
    Q_OBJECT
public:
    explicit EntryChip(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    QPushButton* textButton() const { return m_text; }
    QToolButton* removeButton() const { return m_remove; }

Q_SIGNALS:
    void editRequested();
    void removeRequested();

private:
    QPushButton* m_text;
    QToolButton* m_remove;
};

// A wrapping row of entry chips kept in step with a list; chips are reused, never rebuilt per change.
class EntryChipRow : public QWidget {
    Q_OBJECT
public:
    explicit EntryChipRow(QWidget* parent = nullptr);
    void setEntries(const QStringList& entries);
    QList<EntryChip*> chips() const;

Q_SIGNALS:
    void editRequested(int index);
    void removeRequested(int index);

private:
    FlowLayout* m_flow;
    QList<EntryChip*> m_chips;
};

// Edits one entry: pre-filled, focused, with a length limit and a counter. Gives the trimmed text on save.
class EntryEditDialog : public QDialog {
    Q_OBJECT
public:
    EntryEditDialog(const QString& title, const QString& hint, const QString& text, int maxLength,
                    QWidget* parent = nullptr);
    QString result() const;
    QLineEdit* input() const { return m_input; }

    // Opens the dialog without blocking and calls `onSaved` with a non-empty result only.
    static EntryEditDialog* edit(QWidget* parent, const QString& title, const QString& hint,
                                 const QString& text, int maxLength,
                                 std::function<void(const QString&)> onSaved);

private:
    QLineEdit* m_input;
    QLabel* m_counter;
};
