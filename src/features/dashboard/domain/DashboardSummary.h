#pragma once

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>

struct DashboardProject {
    QString id;
    QString name;
    QString platform;
    QString status;
    QString updatedAt; // shown as the service wrote it
    QString coverColor = QStringLiteral("#DCE8FF");

    static DashboardProject fromJson(const QJsonObject& json);
    bool operator==(const DashboardProject&) const = default;
};

struct DashboardJob {
    QString name;
    QString status;
    qint64 progress = 0;
    QString timestamp; // shown as the service wrote it

    static DashboardJob fromJson(const QJsonObject& json);
    bool operator==(const DashboardJob&) const = default;
};

struct DashboardTemplate {
    QString name;
    QString platform;
    QString type;

    static DashboardTemplate fromJson(const QJsonObject& json);
    bool operator==(const DashboardTemplate&) const = default;
};

struct DashboardServiceEntry {
    QString title;
    QString description;

    static DashboardServiceEntry fromJson(const QJsonObject& json);
    bool operator==(const DashboardServiceEntry&) const = default;
};

// The home overview as the service sums it up. Reading fails (JsonReadError) on any required key that is
// missing and on any key of the wrong type, so the page shows its error state instead of half a summary.
struct DashboardSummary {
    qint64 monthlyImageCount = 0;
    qint64 monthlyCopyCount = 0;
    qint64 monthlyPosterExportCount = 0;
    qint64 completedProjectCount = 0;
    qint64 savedHours = 0;
    QList<DashboardProject> recentProjects;
    QList<DashboardJob> recentJobs;
    QList<DashboardTemplate> recommendedTemplates;
    QList<DashboardServiceEntry> valueAddedServices;

    static DashboardSummary fromJson(const QJsonObject& json);
    // Value-added services alone are not worth a page: they are the same for every seller.
    bool isEmpty() const {
        return recentProjects.isEmpty() && recentJobs.isEmpty() && recommendedTemplates.isEmpty();
    }
    bool operator==(const DashboardSummary&) const = default;
};

// "#RRGGBB" or "#AARRGGBB" as an ARGB colour; six digits are opaque. Returns an invalid colour when the text
// is not hexadecimal, so the caller can fall back to its default swatch.
QColor parseProjectHex(const QString& text);
