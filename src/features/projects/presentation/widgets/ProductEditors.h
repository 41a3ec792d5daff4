#pragma once

#include <QFrame>
#include <QHash>
#include <QPointer>

class BusySpinner;
class EntryChipRow;
class ProjectsPageState;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The selling points of the product being created: typed one by one or suggested by the service for a few
// credit points. A view over the page state; it keeps no list of its own.
class SellingPointEditor : public QFrame {
    Q_OBJECT
public:
    explicit SellingPointEditor(ProjectsPageState* state, QWidget* parent = nullptr);
    void render();

    QLineEdit* input() const { return m_input; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* suggestButton() const { return m_suggest; }
    EntryChipRow* chips() const { return m_chips; }

private:
    void editAt(int index);

    QPointer<ProjectsPageState> m_state;
    QPushButton* m_suggest;
    BusySpinner* m_suggestSpinner;
    QLineEdit* m_input;
    QPushButton* m_add;
    EntryChipRow* m_chips;
    QLabel* m_emptyNote;
};

// One kind of brand extra information: quick options, an input and the confirmed entries.
class ExtraInfoTagField : public QWidget {
    Q_OBJECT
public:
    ExtraInfoTagField(ProjectsPageState* state, const QString& key, QWidget* parent = nullptr);
    void render();

    QLineEdit* input() const { return m_input; }
    QPushButton* addButton() const { return m_add; }
    QList<QPushButton*> quickOptions() const { return m_quickOptions; }
    EntryChipRow* chips() const { return m_chips; }

private:
    QPointer<ProjectsPageState> m_state;
    QString m_key;
    QList<QPushButton*> m_quickOptions;
    QLineEdit* m_input;
    QPushButton* m_add;
    EntryChipRow* m_chips;
};

class BrandExtraInfoEditor : public QFrame {
    Q_OBJECT
public:
    explicit BrandExtraInfoEditor(ProjectsPageState* state, QWidget* parent = nullptr);
    void render();
    ExtraInfoTagField* field(const QString& key) const { return m_fields.value(key); }

private:
    QHash<QString, ExtraInfoTagField*> m_fields;
};
