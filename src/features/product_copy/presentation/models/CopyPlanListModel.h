#pragma once

#include "shared/kit/RowListModel.h"

#include <QString>
#include <QStringList>

struct StudioContent;

// The saved plans of the chosen product as a list: one tile per plan, in the order the service gives.
struct CopyPlanRow {
    QString id;
    QString title;   // "未命名方案" when the plan has none
    QString summary; // the hook, else the poster text, else "等待内容生成"
    QStringList pills;
    bool operator==(const CopyPlanRow&) const = default;

    static CopyPlanRow of(const StudioContent& content);
};

class CopyPlanListModel : public RowListModel<CopyPlanRow> {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        SummaryRole,
        PillsRole,
    };

    explicit CopyPlanListModel(QObject* parent = nullptr);

    void setContents(const QList<StudioContent>& contents);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
