/*
 * Builds a card that shows either one saved plan in full or a text saying there is none. The
 * constructor makes the widgets once and ends in the empty state; later showPlan() calls only
 * refill them from the content they are given, without keeping the pointer. showPlan() also stores
 * the texts behind the copy buttons, so a click sends out, through copyRequested, what the last
 * filled plan left there. Section boxes are matched by position to CopyPlanRules::sections().
 */
#include "features/product_copy/presentation/widgets/CopyPlanDetail.h"

#include "features/product_copy/domain/CopyPlanRules.h"
#include "features/studio/domain/StudioModels.h"
#include "shared/kit/FlowLayout.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/StatusBadge.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

QString copyEmptyText() {
    return u"当前商品还没有文案方案。设置平台、风格和关键词后即可生成。"_s;
}

} // namespace

CopyPlanDetail::CopyPlanDetail(QWidget* parent)
    : QFrame(parent) {
    setObjectName(u"copyPlanDetail"_s);
    AppTheme::makeCard(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 24);
    column->setSpacing(0);

    m_empty = new QLabel(copyEmptyText(), this);
    m_empty->setObjectName(u"copyDetailEmpty"_s);
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(160);
    AppTheme::applyTextStyle(m_empty, AppTheme::TextStyle::BodyMedium);
    column->addWidget(m_empty);

    m_body = new QWidget(this);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(14);

    auto* headRow = new QHBoxLayout;
    headRow->setSpacing(12);
    m_heading = new QLabel(m_body);
    m_heading->setObjectName(u"copyDetailTitle"_s);
    m_heading->setWordWrap(true);
    m_heading->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    AppTheme::applyTextStyle(m_heading, AppTheme::TextStyle::TitleLarge);
    headRow->addWidget(m_heading, 1);
    m_copyAll = new QPushButton(u"复制整套方案"_s, m_body);
    m_copyAll->setObjectName(u"copyWholePlan"_s);
    m_copyAll->setAccessibleName(u"复制整套方案"_s);
    m_copyAll->setCursor(Qt::PointingHandCursor);
    AppTheme::applyButtonStyle(m_copyAll, AppTheme::ButtonStyle::Outlined);
    connect(m_copyAll, &QPushButton::clicked, this, [this] { Q_EMIT copyRequested(m_plainText, QString()); });
    // Aligned to the top so the button stays level with the first line when a long title wraps.
    headRow->addWidget(m_copyAll, 0, Qt::AlignTop);
    body->addLayout(headRow);

    auto* pills = new QWidget(m_body);
    m_pillRow = new FlowLayout(pills, 8);
    // showPlan() addresses these pills by position: 0 is the platform, 1 the style, 2 the creation
    // time. A change of count or order here needs the same change there.
    for (int i = 0; i < 3; ++i) {
        auto* pill = new StatusBadge(pills);
        pill->setTone(i == 0 ? AppTheme::brandCyan : AppTheme::brandViolet);
        m_pillRow->addWidget(pill);
        m_pills.append(pill);
    }
    body->addWidget(pills);

    const auto& sections = CopyPlanRules::sections();
    // Box i belongs to section i. showPlan() and the click handlers index m_sections without a
    // bounds check, so it must hold one entry per section, in the same order.
    for (int i = 0; i < sections.size(); ++i) {
        SectionBox box;
        box.frame = new QFrame(m_body);
        box.frame->setObjectName(u"copySection%1"_s.arg(i));
        AppTheme::applyRole(box.frame, AppTheme::Role::CopySection);
        auto* inner = new QVBoxLayout(box.frame);
        inner->setContentsMargins(16, 10, 10, 14);
        inner->setSpacing(6);
        auto* top = new QHBoxLayout;
        auto* label = new QLabel(sections[i].label, box.frame);
        AppTheme::applyRole(label, AppTheme::Role::SectionLabel);
        top->addWidget(label, 1);
        box.copy = new QToolButton(box.frame);
        box.copy->setObjectName(u"copySectionButton%1"_s.arg(i));
        box.copy->setText(u"复制"_s);
        box.copy->setAccessibleName(u"复制%1"_s.arg(sections[i].label));
        box.copy->setToolTip(u"复制%1"_s.arg(sections[i].label));
        box.copy->setCursor(Qt::PointingHandCursor);
        // A QToolButton takes focus only by Tab by default; StrongFocus lets a click focus it as
        // well.
        box.copy->setFocusPolicy(Qt::StrongFocus);
        AppTheme::applyRole(box.copy, AppTheme::Role::CopyButton);
        top->addWidget(box.copy, 0, Qt::AlignTop);
        inner->addLayout(top);
        box.value = new QLabel(box.frame);
        box.value->setObjectName(u"copySectionText%1"_s.arg(i));
        box.value->setWordWrap(true);
        // Plain text makes angle brackets in the copy appear as typed instead of being taken for
        // rich text.
        box.value->setTextFormat(Qt::PlainText);
        box.value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        box.value->setAccessibleName(sections[i].label);
        AppTheme::applyRole(box.value, AppTheme::Role::SectionText);
        inner->addWidget(box.value);
        // The handler captures the index, not the box: `box` is a local that is copied into
        // m_sections below, and its text is set only later by showPlan().
        const int index = i;
        connect(box.copy, &QToolButton::clicked, this, [this, index] {
            Q_EMIT copyRequested(m_sections[index].text, CopyPlanRules::sections()[index].label);
        });
        body->addWidget(box.frame);
        m_sections.append(box);
    }
    column->addWidget(m_body);
    // Comes last because it switches m_empty and m_body, which must exist by now.
    showPlan(nullptr);
}

void CopyPlanDetail::showPlan(const StudioContent* content) {
    m_empty->setVisible(!content);
    m_body->setVisible(content != nullptr);
    // The hidden body keeps the previous plan's texts until the next plan overwrites them.
    if (!content)
        return;
    // A missing title and one made only of spaces are treated alike: both fall back to the general
    // heading.
    const bool titled = content->title && !content->title->trimmed().isEmpty();
    m_heading->setText(titled ? content->title->trimmed() : u"文案详情"_s);

    const QString style = content->generationStyle.value_or(QString()).trimmed();
    m_pills[0]->setLabel(CopyPlanRules::platformLabel(content->platform));
    m_pills[1]->setLabel(style);
    // The style is optional, so its pill disappears when there is none instead of showing as an
    // empty badge.
    m_pills[1]->setVisible(!style.isEmpty());
    m_pills[2]->setLabel(u"生成于 "_s + CopyPlanRules::formatContentTime(content->createdAt));
    // Labels and visibility have just changed the pills' sizes, so the row must drop any layout it
    // has cached.
    m_pillRow->invalidate();

    const auto& sections = CopyPlanRules::sections();
    for (int i = 0; i < sections.size(); ++i) {
        SectionBox& box = m_sections[i];
        const auto text = CopyPlanRules::sectionText(*content, sections[i]);
        // Kept apart from the shown string, so the placeholder never becomes text to copy; a
        // section without copy stores an empty string.
        box.text = text.value_or(QString());
        const QString shown = text ? *text : u"暂无内容"_s;
        // QLabel::setText() drops the reader's selection, so an unchanged text is left alone.
        if (box.value->text() != shown)
            box.value->setText(shown);
        // "暂无内容" reads as a placeholder, quieter than written copy.
        if (box.value->property("muted").toBool() == text.has_value()) {
            // Reached only when the property disagrees with the text. An unset property reads as
            // false, so on the first plan a missing section goes from false to true here, while a
            // written one is skipped.
            box.value->setProperty("muted", !text.has_value());
            // Style sheet rules that select on a dynamic property are not evaluated again when it
            // changes; unpolish followed by polish forces that.
            box.value->style()->unpolish(box.value);
            box.value->style()->polish(box.value);
        }
        box.copy->setEnabled(text.has_value());
    }
    m_plainText = CopyPlanRules::planAsPlainText(*content);
    m_copyAll->setEnabled(!m_plainText.isEmpty());
}
