/*
 * Parses the summary JSON into plain value structs and turns project colour text into a QColor.
 * DashboardSummary::fromJson() reads its own counts and hands the list entries to the fromJson()
 * of their type. Some keys are read and thrown away, purely so that a malformed answer fails.
 */
#include "features/dashboard/domain/DashboardSummary.h"

#include "core/json/JsonReader.h"
#include "core/storage/SessionRecords.h"

namespace {

// Turns an absent value into a JsonReadError that names the key; the fromJson() functions here
// don't catch it, so parsing stops.
QString requiredText(const JsonReader& reader, QLatin1StringView key) {
    auto value = reader.optionalText(key);
    if (!value)
        throw JsonReadError(QString(key), QStringLiteral("text"));
    return *value;
}

} // namespace

DashboardProject DashboardProject::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    DashboardProject p;
    // Kept so that "打开" can open this product in the product images workbench.
    p.id = requiredText(r, QLatin1StringView("id"));
    p.name = requiredText(r, QLatin1StringView("name"));
    p.platform = requiredText(r, QLatin1StringView("platform"));
    p.status = requiredText(r, QLatin1StringView("status"));
    p.updatedAt = requiredText(r, QLatin1StringView("updated_at"));
    // The member's initial value doubles as the fallback, so a project without a colour keeps
    // "#DCE8FF".
    p.coverColor = r.text(QLatin1StringView("cover_color"), p.coverColor);
    return p;
}

DashboardJob DashboardJob::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    // The id and type are checked but not kept, so a job lacking either still fails although
    // DashboardJob has no field for them.
    requiredText(r, QLatin1StringView("id"));
    requiredText(r, QLatin1StringView("type"));
    DashboardJob j;
    j.name = requiredText(r, QLatin1StringView("name"));
    j.status = requiredText(r, QLatin1StringView("status"));
    j.progress = r.integer(QLatin1StringView("progress"));
    j.timestamp = requiredText(r, QLatin1StringView("timestamp"));
    return j;
}

DashboardTemplate DashboardTemplate::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    requiredText(r, QLatin1StringView("id"));
    DashboardTemplate t;
    t.name = requiredText(r, QLatin1StringView("name"));
    t.platform = requiredText(r, QLatin1StringView("platform"));
    t.type = requiredText(r, QLatin1StringView("type"));
    return t;
}

DashboardServiceEntry DashboardServiceEntry::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    DashboardServiceEntry e;
    e.title = requiredText(r, QLatin1StringView("title"));
    // Read without requiredText(), so unlike the title it may be missing.
    e.description = r.text(QLatin1StringView("description"));
    return e;
}

DashboardSummary DashboardSummary::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    DashboardSummary s;
    s.monthlyImageCount = r.integer(QLatin1StringView("monthly_image_count"));
    s.monthlyCopyCount = r.integer(QLatin1StringView("monthly_copy_count"));
    s.monthlyPosterExportCount = r.integer(QLatin1StringView("monthly_poster_export_count"));
    s.completedProjectCount = r.integer(QLatin1StringView("completed_project_count"));
    s.savedHours = r.integer(QLatin1StringView("saved_hours"));
    s.recentProjects =
        r.list<DashboardProject>(QLatin1StringView("recent_projects"), &DashboardProject::fromJson);
    s.recentJobs = r.list<DashboardJob>(QLatin1StringView("recent_jobs"), &DashboardJob::fromJson);
    s.recommendedTemplates =
        r.list<DashboardTemplate>(QLatin1StringView("recommended_templates"), &DashboardTemplate::fromJson);
    s.valueAddedServices = r.list<DashboardServiceEntry>(QLatin1StringView("value_added_services"),
                                                         &DashboardServiceEntry::fromJson);

    // Read only to hold the service to its shape; the balance itself comes from the session controller.
    r.list<QuotaBalance>(QLatin1StringView("quota_balances"), &QuotaBalance::fromJson);
    // These may be absent, but a value of the wrong type still fails the read.
    r.optionalInteger(QLatin1StringView("remaining_image_scene"));
    r.optionalInteger(QLatin1StringView("remaining_copy_text"));
    r.optionalInteger(QLatin1StringView("remaining_poster_export"));
    return s;
}

// "#DCE8FF" becomes "FFDCE8FF" and parses to 0xFFDCE8FF, which is opaque. "#80DCE8FF" becomes
// "FF80DCE8FF", and the mask cuts that to 0x80DCE8FF, keeping the given alpha of 0x80.
QColor parseProjectHex(const QString& text) {
    QString digits = text;
    const auto hash = digits.indexOf(QLatin1Char('#'));
    // Removes one '#' at most; a second one makes the conversion fail and so gives the invalid
    // colour.
    if (hash >= 0)
        digits.remove(hash, 1);
    bool ok = false;
    // "FF" in front makes six digits opaque; with eight digits it falls off the top 32 bits.
    const qulonglong value = QString(QStringLiteral("FF") + digits).toULongLong(&ok, 16);
    // Empty text needs its own test, because the "FF" prefix alone is a valid number and would
    // leave ok true.
    if (!ok || digits.isEmpty())
        return {};
    // fromRgba() keeps the alpha byte, whereas fromRgb() would ignore it and make the colour
    // opaque.
    return QColor::fromRgba(static_cast<QRgb>(value & 0xFFFFFFFFull));
}
