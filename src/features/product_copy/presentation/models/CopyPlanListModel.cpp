/*
 * Turns saved plans into display rows and serves them to the list view by role. setContents()
 * builds each row in full through CopyPlanRow::of(), so data() only hands out finished strings.
 */
#include "features/product_copy/presentation/models/CopyPlanListModel.h"

#include "features/product_copy/domain/CopyPlanRules.h"
#include "features/studio/domain/StudioModels.h"

using namespace Qt::StringLiterals;

namespace {

bool hasText(const std::optional<QString>& value) {
    return value && !value->trimmed().isEmpty();
}

} // namespace

// Blank text counts as missing: a hook of spaces falls through to the poster text. The pills are
// the platform label, the style if there is one, and the time, so a row has two or three.
CopyPlanRow CopyPlanRow::of(const StudioContent& content) {
    CopyPlanRow row;
    row.id = content.id;
    row.title = hasText(content.title) ? content.title->trimmed() : u"未命名方案"_s;
    row.summary = hasText(content.hook)         ? content.hook->trimmed()
                  : hasText(content.posterCopy) ? content.posterCopy->trimmed()
                                                : u"等待内容生成"_s;
    row.pills.append(CopyPlanRules::platformLabel(content.platform));
    if (hasText(content.generationStyle))
        row.pills.append(content.generationStyle->trimmed());
    row.pills.append(CopyPlanRules::formatContentTime(content.createdAt));
    return row;
}

CopyPlanListModel::CopyPlanListModel(QObject* parent)
    : RowListModel<CopyPlanRow>(parent) {}

void CopyPlanListModel::setContents(const QList<StudioContent>& contents) {
    QList<CopyPlanRow> next;
    next.reserve(contents.size());
    for (const auto& content : contents)
        next.append(CopyPlanRow::of(content));
    replaceRows(std::move(next));
}

QVariant CopyPlanListModel::data(const QModelIndex& index, int role) const {
    // Refuses invalid indexes and those with a parent, as the list is flat; row() is reached only
    // with a checked row number.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CopyPlanRow& r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return r.title;
    case IdRole:
        return r.id;
    case SummaryRole:
        return r.summary;
    case PillsRole:
        return r.pills;
    // Title and pills are joined into one phrase for screen readers, with the summary as a
    // separate description.
    case Qt::AccessibleTextRole:
        return QString(r.title + u"，"_s + r.pills.join(u"，"_s));
    case Qt::AccessibleDescriptionRole:
        return r.summary;
    default:
        return {};
    }
}
