#pragma once

#include "features/studio/domain/StudioModels.h"

#include <QCoroFwd>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class ProjectsPageBackend;

// Everything the products page shows and edits: the catalogue, the creation form with its selling points and
// brand extra information, and the busy flags of the three requests. Widgets only mirror it; every change
// ends in `changed()`, after which the page brings its widgets in line. Transient notices go out through
// `notice()` for the window's message bar.
class ProjectsPageState : public QObject {
    Q_OBJECT
public:
    // The single-line and multi-line text inputs of the form.
    enum class Field { Name, NewSellingPoint, Brand, Material, TargetAudience, UsageScenario, ProductStory };

    explicit ProjectsPageState(std::shared_ptr<ProjectsPageBackend> backend, QObject* parent = nullptr);
    ~ProjectsPageState() override;

    bool loading() const { return m_loading; }
    bool creating() const { return m_creating; }
    bool suggesting() const { return m_suggesting; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    // Why the catalogue could not be loaded (scrubbed), while the list offers a retry.
    const std::optional<QString>& loadError() const { return m_loadError; }
    const QList<StudioProject>& products() const { return m_products; }

    const std::optional<QString>& primaryCategory() const { return m_primaryCategory; }
    const std::optional<QString>& secondaryCategory() const { return m_secondaryCategory; }
    QString categoryText() const;

    const QStringList& sellingPoints() const { return m_sellingPoints; }
    QStringList extraInfo(const QString& key) const { return m_extraInfo.value(key); }
    QString extraInput(const QString& key) const { return m_extraInputs.value(key); }
    QString text(Field field) const { return m_texts[static_cast<size_t>(field)]; }

    // Typing: no redraw is requested, the widget already shows what was typed.
    void setText(Field field, const QString& text);
    void setExtraInput(const QString& key, const QString& text);

    void setPrimaryCategory(const std::optional<QString>& value);
    void setSecondaryCategory(const std::optional<QString>& value);

    void addSellingPoint();
    void removeSellingPoint(qsizetype index);
    // The result of the edit dialog; blank or out-of-range edits change nothing.
    void applySellingPointEdit(qsizetype index, const QString& text);

    void addExtraInfo(const QString& key);
    void removeExtraInfo(const QString& key, qsizetype index);
    void applyExtraInfoEdit(const QString& key, qsizetype index, const QString& text);
    // A quick option replaces the kind's input without adding it.
    void pickQuickOption(const QString& key, const QString& option);

    // The extra information the create request carries, in table order, only kinds that have entries.
    QJsonObject rawData() const;

    // Started without waiting by the page; each catches its own failures into the state.
    void startLoad();
    QCoro::Task<void> load();
    QCoro::Task<void> create();
    QCoro::Task<void> suggestSellingPoints();

    // Microseconds since the epoch for idempotency keys; replaceable so tests can pin it.
    void setClock(std::function<qint64()> microsecondsSinceEpoch);

Q_SIGNALS:
    void changed();
    void notice(const QString& text);

private:
    void setErrorMessage(std::optional<QString> message);
    void clearForm();

    std::shared_ptr<ProjectsPageBackend> m_backend;
    std::function<qint64()> m_clock;

    bool m_loading = true;
    bool m_creating = false;
    bool m_suggesting = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_loadError;
    QList<StudioProject> m_products;
    quint64 m_loadGeneration = 0;

    std::optional<QString> m_primaryCategory;
    std::optional<QString> m_secondaryCategory;
    QStringList m_sellingPoints;
    QHash<QString, QStringList> m_extraInfo;
    QHash<QString, QString> m_extraInputs;
    std::array<QString, 7> m_texts;
};
