#pragma once

#include "features/studio/domain/StudioModels.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The fixed vocabulary of the product copy page: the platforms and style directions it offers, the sections
// of a plan in the order they are read, and how a plan's platform and time are labelled.
namespace CopyPlanRules {

// One plan costs this many points of service credit.
inline constexpr qint64 kPlanCost = 5;

struct Choice {
    QString value;
    QString label;
};

// The thirteen platforms of the platform select, in display order.
const QList<Choice>& platforms();
// The label of a platform value; "通用" for any value the table does not know.
QString platformLabel(const QString& value);
bool isKnownPlatform(const QString& value);

// The style directions, in display order.
const QStringList& styles();
inline const QString& initialPlatform() {
    static const QString value = QStringLiteral("xiaohongshu");
    return value;
}
inline const QString& initialStyle() {
    static const QString value = QStringLiteral("内容种草");
    return value;
}

// The thirteen sections of a plan's detail.
struct Section {
    QString label;
    std::optional<QString> StudioContent::*field;
};
const QList<Section>& sections();
// A section's text, absent when the plan has none or only blanks.
std::optional<QString> sectionText(const StudioContent& content, const Section& section);

// "历史方案" for a missing time; otherwise local month-day hour:minute, each two digits ("03-07 09:05").
QString formatContentTime(const std::optional<QDateTime>& time);

// The platform of the product with that id, or absent when no product has it.
std::optional<QString> projectPlatform(const QList<StudioProject>& products,
                                       const std::optional<QString>& id);

// The whole plan as plain text for the clipboard: the title, then each section that has content under its
// label, in section order.
QString planAsPlainText(const StudioContent& content);

} // namespace CopyPlanRules
