#include "shared/widgets/PageHero.h"

#include "shared/theme/AppTheme.h"

#include <QBoxLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace {

QLabel* wrapped(const QString& text, AppTheme::TextStyle style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    AppTheme::applyTextStyle(label, style);
    return label;
}

} // namespace

PageHero::PageHero(const QString& name, const QString& title, const QString& intro, QWidget* parent)
    : QFrame(parent) {
    setObjectName(name);
    setStyleSheet(u"#%1 { border-radius: 24px; border: 1px solid rgba(124, 72, 255, 70);"
                  " background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #16204A, stop:0.55 #101A3A,"
                  " stop:1 #0B2A3F); }"_s.arg(name));
    m_row = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_row->setContentsMargins(kMarginH, 26, kMarginH, 26);
    m_row->setSpacing(20);

    // A layout, not a widget of its own: a change inside the texts (fields a page sizes by its width) reaches
    // the page in the same pass as one beside them.
    m_texts = new QVBoxLayout;
    m_texts->setSpacing(14);
    m_texts->addWidget(wrapped(title, AppTheme::TextStyle::HeadlineMedium, this));
    m_texts->addWidget(wrapped(intro, AppTheme::TextStyle::BodyMedium, this));
    m_row->addLayout(m_texts, 1);
}

void PageHero::setAside(QWidget* aside, Qt::Alignment alignment) {
    aside->setParent(this);
    m_row->addWidget(aside, 0, alignment);
}

HeroSummary::HeroSummary(const QString& name, const QString& caption, const QString& note, QWidget* parent)
    : QFrame(parent) {
    setObjectName(name);
    setStyleSheet(u"#%1 { background-color: rgba(7, 10, 18, 120); border: 1px solid rgba(34, 211, 238, 70);"
                  " border-radius: 18px; }"_s.arg(name));
    setFixedWidth(300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(6);
    column->addWidget(wrapped(caption, AppTheme::TextStyle::TitleMedium, this));
    m_value = new QLabel(this);
    m_value->setStyleSheet(
        u"font-size: 22px; font-weight: 800; color: %1;"_s.arg(AppTheme::cssColor(AppTheme::brandCyan)));
    column->addWidget(m_value);
    if (note.isEmpty())
        return;
    auto* small = wrapped(note, AppTheme::TextStyle::BodyMedium, this);
    small->setStyleSheet(small->styleSheet() + u"font-size: 12px;"_s);
    // The box has a fixed width but sits aligned in the hero, where it is sized by its plain size hint: the
    // wrapped note asks for the height it needs at that width.
    small->ensurePolished();
    small->setMinimumHeight(small->heightForWidth(width() - 40));
    column->addWidget(small);
}
