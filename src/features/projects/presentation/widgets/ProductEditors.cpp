/*
 * Builds the editors for a product's selling points and its extra brand material. Typed text goes
 * to ProjectsPageState on each change, and buttons, Return and chips ask the same object to add,
 * remove or alter entries. The handlers do not touch the chips themselves: render() copies the
 * state back into inputs and chips, so it has to run after the state changes. BrandExtraInfoEditor
 * stacks one ExtraInfoTagField per kind of material and passes render() on to them.
 */
#include "features/projects/presentation/widgets/ProductEditors.h"

#include "core/logging/GuardedZone.h"
#include "features/projects/application/ProjectsPageState.h"
#include "features/projects/domain/ProductCatalogueRules.h"
#include "features/projects/presentation/widgets/EntryChips.h"
#include "shared/kit/BusySpinner.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/GlyphIcon.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

void makeEditorBox(QFrame* box) {
    box->setObjectName(u"editorBox"_s);
    AppTheme::applyRole(box, AppTheme::Role::EditorBox);
}

// Wrapping lets a long note break into lines; without it the full text width would become the
// label's minimum width.
QLabel* noteLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    AppTheme::applyRole(label, AppTheme::Role::SmallText);
    return label;
}

// The plus sign does not say what is added, so the tooltip also serves as the name for screen
// readers.
QPushButton* plusButton(const QString& tooltip, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setText(u"+"_s);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setFixedSize(52, 52);
    AppTheme::applyRole(button, AppTheme::Role::PlusButton);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The visible name of an input, above it; screen readers take the same text, so both always agree.
QLabel* inputLabel(const QString& text, QLineEdit* input, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(u"entryInputLabel"_s);
    label->setBuddy(input);
    AppTheme::applyRole(label, AppTheme::Role::InputLabel);
    input->setAccessibleName(text);
    return label;
}

// Called from render() with the text the state holds. While the user types, the state already has
// the same text and nothing happens. Without the comparison, setText() would move the cursor to
// the end on each redraw, which makes typing in the middle of a text impossible. When the texts
// differ, for example because the state cleared the input, setText() emits textChanged and the
// handler writes the same text back to the state.
void syncText(QLineEdit* edit, const QString& text) {
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

SellingPointEditor::SellingPointEditor(ProjectsPageState* state, QWidget* parent)
    : QFrame(parent)
    , m_state(state)
    , m_suggest(new QPushButton(this))
    , m_suggestSpinner(new BusySpinner(16, this))
    , m_input(new QLineEdit(this))
    , m_add(plusButton(u"添加卖点"_s, this))
    , m_chips(new EntryChipRow(this))
    , m_emptyNote(noteLabel(u"尚未添加卖点，可手动添加或使用算法生成建议。"_s, this)) {
    makeEditorBox(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 18);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(u"商品卖点"_s, this);
    AppTheme::applyTextStyle(title, AppTheme::TextStyle::TitleMedium);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_suggestSpinner);
    AppTheme::applyButtonStyle(m_suggest, AppTheme::ButtonStyle::Text);
    m_suggest->setCursor(Qt::PointingHandCursor);
    header->addWidget(m_suggest);
    column->addLayout(header);

    column->addWidget(noteLabel(u"逐条添加与确认。点击卖点可修改，右侧按钮可删除。"_s, this));

    column->addWidget(inputLabel(u"添加一条卖点"_s, m_input, this));
    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(10);
    m_input->setPlaceholderText(u"例如：低温冷榨保留原料清香"_s);
    // The edit dialog gets the same limit in editAt(), so an entry that could be typed here also
    // fits there.
    m_input->setMaxLength(ProductLimits::sellingPointLength);
    inputRow->addWidget(m_input, 1);
    inputRow->addWidget(m_add);
    column->addLayout(inputRow);
    column->addWidget(m_chips);
    column->addWidget(m_emptyNote);

    // Every change, also one made through the accessibility interface (see the product form's fields).
    connect(m_input, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_state)
            m_state->setText(ProjectsPageState::Field::NewSellingPoint, text);
    });
    // Takes no text along: the textChanged handler has already put the input's content into the
    // state, which adds from there. Return and the plus button share this path.
    const auto add = [this] {
        if (m_state)
            m_state->addSellingPoint();
    };
    connect(m_input, &QLineEdit::returnPressed, this, add);
    connect(m_add, &QPushButton::clicked, this, add);
    connect(m_suggest, &QPushButton::clicked, this, [this] {
        // suggestSellingPoints() is asynchronous and a click handler cannot wait for it, so it is
        // started detached. Progress shows through suggesting(), which render() reads.
        if (m_state)
            GuardedZone::runDetached(m_state->suggestSellingPoints());
    });
    connect(m_chips, &EntryChipRow::editRequested, this, &SellingPointEditor::editAt);
    connect(m_chips, &EntryChipRow::removeRequested, this, [this](int index) {
        if (m_state)
            m_state->removeSellingPoint(index);
    });
}

void SellingPointEditor::editAt(int index) {
    // The index comes from a chip and chips change only in render(), so it is checked against the
    // state's current list before at() is used, which requires a valid index.
    if (!m_state || index < 0 || index >= m_state->sellingPoints().size())
        return;
    // The dialog belongs to the window and can outlive this editor, so its callback captures the
    // state and not this. The QPointer becomes null when the state is deleted, and a later save
    // then does nothing.
    QPointer<ProjectsPageState> state = m_state;
    EntryEditDialog::edit(window(), u"编辑卖点"_s, u"输入真实、具体的商品卖点"_s,
                          m_state->sellingPoints().at(index), ProductLimits::sellingPointLength,
                          [state, index](const QString& text) {
                              if (state)
                                  state->applySellingPointEdit(index, text);
                          });
}

// Brings the widgets in line with the state and can be repeated freely, since unchanged texts are
// skipped and chips are reused.
void SellingPointEditor::render() {
    if (!m_state)
        return;
    const bool suggesting = m_state->suggesting();
    m_suggest->setText(suggesting ? u"生成中"_s : u"算法生成 4 条 · 3 点"_s);
    // While suggestions are being made, the spinner beside the button replaces the sparkle icon
    // and the button is disabled, so a second click cannot start another run.
    m_suggest->setIcon(suggesting ? QIcon() : GlyphIcon::icon(u"sparkle"_s, AppTheme::brandCyan, 16));
    m_suggest->setEnabled(!suggesting);
    m_suggestSpinner->setVisible(suggesting);
    syncText(m_input, m_state->text(ProjectsPageState::Field::NewSellingPoint));
    m_chips->setEntries(m_state->sellingPoints());
    m_emptyNote->setVisible(m_state->sellingPoints().isEmpty());
}

ExtraInfoTagField::ExtraInfoTagField(ProjectsPageState* state, const QString& key, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_key(key)
    , m_input(new QLineEdit(this))
    , m_add(nullptr)
    , m_chips(new EntryChipRow(this)) {
    // Looks up the label, hint and quick options for the key. The loop does not stop at a match,
    // so the last candidate with that key counts. BrandExtraInfoEditor takes its keys from the
    // same productExtraFields(), so its fields find their kind.
    ProductExtraField kind;
    for (const auto& candidate : productExtraFields()) {
        if (candidate.key == key)
            kind = candidate;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* label = new QLabel(kind.label, this);
    AppTheme::applyRole(label, AppTheme::Role::GroupTitle);
    column->addWidget(label);

    if (!kind.quickOptions.isEmpty()) {
        auto* options = new QHBoxLayout;
        options->setSpacing(8);
        for (const auto& option : kind.quickOptions) {
            auto* chip = new QPushButton(option, this);
            AppTheme::applyRole(chip, AppTheme::Role::QuickOption);
            chip->setCursor(Qt::PointingHandCursor);
            // The option is captured by value because the loop's reference is gone by the time of
            // a click. The pick goes straight to the state under this field's key, without passing
            // through the input.
            connect(chip, &QPushButton::clicked, this, [this, option] {
                if (m_state)
                    m_state->pickQuickOption(m_key, option);
            });
            options->addWidget(chip);
            m_quickOptions.append(chip);
        }
        options->addStretch(1);
        column->addLayout(options);
    }

    column->addWidget(inputLabel(u"添加一条"_s + kind.label, m_input, this));
    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(10);
    m_input->setPlaceholderText(kind.hint);
    m_input->setMaxLength(ProductLimits::extraEntryLength);
    // Created here and not in the initialiser list, because its tooltip needs the label found by
    // the lookup above.
    m_add = plusButton(u"添加"_s + kind.label, this);
    inputRow->addWidget(m_input, 1);
    inputRow->addWidget(m_add);
    column->addLayout(inputRow);
    column->addWidget(m_chips);

    connect(m_input, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_state)
            m_state->setExtraInput(m_key, text);
    });
    // As with selling points, the state already holds the typed text, here stored per key, so the
    // key is all it needs.
    const auto add = [this] {
        if (m_state)
            m_state->addExtraInfo(m_key);
    };
    connect(m_input, &QLineEdit::returnPressed, this, add);
    connect(m_add, &QPushButton::clicked, this, add);
    connect(m_chips, &EntryChipRow::removeRequested, this, [this](int index) {
        if (m_state)
            m_state->removeExtraInfo(m_key, index);
    });
    connect(m_chips, &EntryChipRow::editRequested, this, [this](int index) {
        if (!m_state)
            return;
        // One local list serves both the range check and the pre-filled text, so the two cannot
        // disagree.
        const QStringList entries = m_state->extraInfo(m_key);
        if (index < 0 || index >= entries.size())
            return;
        QPointer<ProjectsPageState> state = m_state;
        // Copied for the callback, which may run after this field and its m_key are gone.
        const QString key = m_key;
        EntryEditDialog::edit(window(), u"编辑资料条目"_s, u"请输入已确认的资料"_s, entries.at(index),
                              ProductLimits::extraEntryLength, [state, key, index](const QString& text) {
                                  if (state)
                                      state->applyExtraInfoEdit(key, index, text);
                              });
    });
}

// Reads only what the state holds under this field's key, so fields of other kinds are not
// affected.
void ExtraInfoTagField::render() {
    if (!m_state)
        return;
    syncText(m_input, m_state->extraInput(m_key));
    m_chips->setEntries(m_state->extraInfo(m_key));
}

BrandExtraInfoEditor::BrandExtraInfoEditor(ProjectsPageState* state, QWidget* parent)
    : QFrame(parent) {
    makeEditorBox(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 18);
    column->setSpacing(14);
    auto* title = new QLabel(u"品牌视觉与背书资料（可选）"_s, this);
    AppTheme::applyTextStyle(title, AppTheme::TextStyle::TitleMedium);
    column->addWidget(title);
    column->addWidget(noteLabel(
        u"逐条添加后，可在商品图工作台按本次出图需要选择提供给自研算法引擎。证书、检测、奖项与授权仅填写已确认信息。"_s,
        this));
    // The fields appear in the order of productExtraFields(). The layout fixes that order, and
    // m_fields only keeps them within reach by key. Each field is a child of this editor and is
    // deleted with it.
    for (const auto& kind : productExtraFields()) {
        auto* field = new ExtraInfoTagField(state, kind.key, this);
        m_fields.insert(kind.key, field);
        column->addWidget(field);
    }
}

void BrandExtraInfoEditor::render() {
    // as_const keeps the loop from detaching, and so copying, the container if its data is shared.
    // The order of the calls does not matter, since each field draws only itself.
    for (auto* field : std::as_const(m_fields))
        field->render();
}
