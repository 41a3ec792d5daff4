#pragma once

#include "core/network/CreditAccess.h"
#include "core/network/JsonBody.h"
#include "features/projects/application/ProductDraft.h"
#include "features/studio/data/StudioRepository.h"
#include "features/studio/domain/StudioModels.h"
#include "shared/kit/Action.h"
#include "shared/kit/Loadable.h"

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

// The three studio calls the products page makes. In the client they are the repository's own (see
// `of`); tests that need no network hand in canned answers.
struct ProductCatalogueCalls {
    std::function<QCoro::Task<QList<StudioProject>>()> listProjects;
    std::function<QCoro::Task<StudioProject>(CreateProjectInput)> createProject;
    std::function<QCoro::Task<QStringList>(DraftSellingPointsInput)> suggestSellingPoints;

    static ProductCatalogueCalls of(std::shared_ptr<StudioRepository> repository);
};

// Everything the products page shows and edits: the catalogue, the creation form with its selling points and
// brand extra information, and the busy flags of the two requests the form sends. Widgets only mirror it;
// every change ends in `changed()`, after which the page brings its widgets in line. Transient notices go
// out through `notice()` for the window's message bar.
class ProjectsPageState : public QObject {
    Q_OBJECT
public:
    // The single-line and multi-line text inputs of the form.
    enum class Field { Name, NewSellingPoint, Brand, Material, TargetAudience, UsageScenario, ProductStory };
    // The form's required inputs, named when one of them stops a request.
    enum class Required { Name, PrimaryCategory, SecondaryCategory };

    // With a draft store, the form starts from the draft it keeps and hands its contents back when it goes.
    ProjectsPageState(ProductCatalogueCalls calls, CreditAccess credit,
                      std::shared_ptr<ProductDraftStore> drafts = nullptr, QObject* parent = nullptr);
    ~ProjectsPageState() override;

    // The form started from a kept draft rather than empty.
    bool restoredDraft() const { return m_restoredDraft; }
    ProductDraft draft() const;

    const Loadable<QList<StudioProject>>& catalogue() const { return m_catalogue; }
    // Fetches the catalogue afresh; a failure stays in `catalogue()` for the list to show with a retry.
    void reload();

    bool creating() const { return m_create.isBusy(); }
    bool suggesting() const { return m_suggest.isBusy(); }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }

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

    // The raw data the create request carries: material and story first, then the extra information in
    // table order, only what has content. The service documents this order, so it is kept on the wire.
    JsonBody rawData() const;

    // Each catches its own failures into the state; the page starts them through the detached-task helper.
    QCoro::Task<void> create();
    QCoro::Task<void> suggestSellingPoints();

    // Microseconds since the epoch for idempotency keys; replaceable so tests can pin it.
    void setClock(std::function<qint64()> microsecondsSinceEpoch);

Q_SIGNALS:
    void changed();
    void notice(const QString& text);
    // A request was refused for this input, after `changed()` has shown the message; the form is long and
    // the input may be out of view, so the page brings it forward.
    void attentionNeeded(ProjectsPageState::Required input);

private:
    void clearForm();
    // The required input the form still misses, first from the top, if any.
    std::optional<Required> missingInput() const;
    void refuse(const QString& message, Required input);

    ProductCatalogueCalls m_calls;
    CreditAccess m_credit;
    std::shared_ptr<ProductDraftStore> m_drafts;
    bool m_restoredDraft = false;
    std::function<qint64()> m_clock;
    Loadable<QList<StudioProject>> m_catalogue;

    std::optional<QString> m_errorMessage;

    std::optional<QString> m_primaryCategory;
    std::optional<QString> m_secondaryCategory;
    QStringList m_sellingPoints;
    QHash<QString, QStringList> m_extraInfo;
    QHash<QString, QString> m_extraInputs;
    std::array<QString, 7> m_texts;
    // Last: it goes first, before anything its steps touch.
    Action m_create{this, [this] { Q_EMIT changed(); }, [this](const QString& text) { Q_EMIT notice(text); }};
    Action m_suggest{this, [this] { Q_EMIT changed(); },
                     [this](const QString& text) { Q_EMIT notice(text); }};
};
