/*
 * Shows a list of short texts as chips and edits one of them in a dialog. A chip turns clicks into
 * signals; the row adds the chip's index and passes them on, but changes no entry itself. The
 * owner alters its own list and hands the whole of it back through setEntries(). The dialog
 * delivers its text through a callback, so the caller does not wait for it.
 */
#include "features/projects/presentation/widgets/EntryChips.h"

#include "shared/kit/FlowLayout.h"
#include "shared/theme/AppTheme.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

EntryChip::EntryChip(QWidget* parent)
    : QFrame(parent)
    , m_text(new QPushButton(this))
    , m_remove(new QToolButton(this)) {
    setObjectName(u"entryChip"_s);
    AppTheme::applyRole(this, AppTheme::Role::EntryChip);
    m_text->setCursor(Qt::PointingHandCursor);
    m_remove->setText(u"×"_s);
    m_remove->setCursor(Qt::PointingHandCursor);
    m_remove->setToolTip(u"删除"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_text);
    row->addWidget(m_remove);
    connect(m_text, &QPushButton::clicked, this, &EntryChip::editRequested);
    connect(m_remove, &QToolButton::clicked, this, &EntryChip::removeRequested);
}

// The button's label is the chip's only copy of its text. An unchanged text is skipped, so
// redrawing the same list leaves the chip alone.
void EntryChip::setText(const QString& text) {
    if (m_text->text() != text) {
        m_text->setText(text);
        // The close glyph alone says nothing to a screen reader.
        m_remove->setAccessibleName(u"删除 "_s + text);
    }
}

QString EntryChip::text() const {
    return m_text->text();
}

EntryChipRow::EntryChipRow(QWidget* parent)
    : QWidget(parent)
    , m_flow(new FlowLayout(this, 8)) {}

// The chips are a pool that grows and never shrinks. After three entries, a call with two hides
// the chip at 2; a call with four then creates one chip, at 3, and fills all four. Hiding instead
// of deleting also keeps a chip alive if its own click leads back here.
void EntryChipRow::setEntries(const QStringList& entries) {
    while (m_chips.size() < entries.size()) {
        auto* chip = new EntryChip(this);
        // Taken before the append, so the first chip gets 0. The lambdas can keep it because chips
        // are never moved or taken out of m_chips.
        const int index = int(m_chips.size());
        connect(chip, &EntryChip::editRequested, this, [this, index] { Q_EMIT editRequested(index); });
        connect(chip, &EntryChip::removeRequested, this, [this, index] { Q_EMIT removeRequested(index); });
        m_flow->addWidget(chip);
        m_chips.append(chip);
    }
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        const bool used = i < entries.size();
        if (used)
            m_chips[i]->setText(entries[i]);
        m_chips[i]->setVisible(used);
    }
    setVisible(!entries.isEmpty());
    m_flow->invalidate();
}

QList<EntryChip*> EntryChipRow::chips() const {
    QList<EntryChip*> visible;
    for (auto* chip : m_chips) {
        // isHidden() reads the chip's own flag, whereas isVisible() would be false for every chip
        // while a parent is not shown.
        if (!chip->isHidden())
            visible.append(chip);
    }
    return visible;
}

EntryEditDialog::EntryEditDialog(const QString& title, const QString& hint, const QString& text,
                                 int maxLength, QWidget* parent)
    : QDialog(parent)
    , m_input(new QLineEdit(this))
    , m_counter(new QLabel(this)) {
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);
    auto* heading = new QLabel(title, this);
    AppTheme::applyTextStyle(heading, AppTheme::TextStyle::TitleMedium);
    column->addWidget(heading);

    m_input->setPlaceholderText(hint);
    // The limit is set before the text, so a longer text is cut to it.
    m_input->setMaxLength(maxLength);
    m_input->setText(text);
    column->addWidget(m_input);
    m_counter->setAlignment(Qt::AlignRight);
    column->addWidget(m_counter);
    const auto updateCounter = [this, maxLength] {
        m_counter->setText(u"%1/%2"_s.arg(m_input->text().size()).arg(maxLength));
    };
    connect(m_input, &QLineEdit::textChanged, this, updateCounter);
    // The text was set before the connection was made, so the counter needs this first call. Five
    // characters with a limit of 30 give 5/30; outer spaces count here, although result() trims
    // them.
    updateCounter();

    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = buttons->addButton(u"取消"_s, QDialogButtonBox::RejectRole);
    auto* save = buttons->addButton(u"保存"_s, QDialogButtonBox::AcceptRole);
    AppTheme::applyButtonStyle(cancel, AppTheme::ButtonStyle::Text);
    save->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    m_input->setFocus();
}

// Hides the non-virtual QDialog::result(), so the type of the pointer decides whether a caller
// gets this text or the dialog code.
QString EntryEditDialog::result() const {
    return m_input->text().trimmed();
}

EntryEditDialog* EntryEditDialog::edit(QWidget* parent, const QString& title, const QString& hint,
                                       const QString& text, int maxLength,
                                       std::function<void(const QString&)> onSaved) {
    auto* dialog = new EntryEditDialog(title, hint, text, maxLength, parent);
    // Closing deletes the dialog, so the pointer returned below must not be kept beyond that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The callback is held by the dialog, so it dies with it; the page checks its own survival inside.
    connect(dialog, &QDialog::accepted, dialog, [dialog, onSaved = std::move(onSaved)] {
        const QString value = dialog->result();
        if (!value.isEmpty())
            onSaved(value);
    });
    dialog->open();
    dialog->input()->setFocus();
    return dialog;
}
