#pragma once

#include "core/network/CreditAccess.h"
#include "features/studio/data/StudioRepository.h"
#include "features/studio/domain/StudioModels.h"
#include "shared/kit/Action.h"
#include "shared/kit/Loadable.h"

#include <QCoroFwd>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The studio calls the product copy page makes. In the client they are the repository's own (see `of`);
// tests hand in canned answers.
struct ProductCopyCalls {
    std::function<QCoro::Task<QList<StudioProject>>()> listProjects;
    std::function<QCoro::Task<QList<StudioContent>>(std::optional<QString>)> listContents;
    std::function<QCoro::Task<StudioCopyJob>(GenerateCopyInput)> generateCopy;

    static ProductCopyCalls of(std::shared_ptr<StudioRepository> repository);
};

// What the first load brings: the catalogue, the product it chose and that product's saved plans.
struct CopyShelf {
    QList<StudioProject> products;
    std::optional<QString> productId;
    QList<StudioContent> contents;
};

// Everything the product copy page shows and edits: the catalogue with the chosen product, that product's
// saved plans with the one being read, the settings of the next generation and its busy flag. Every change
// ends in `changed()`; notices (errors, refusals, success) go out through `notice()` for the message bar.
class ProductCopyPageState : public QObject {
    Q_OBJECT
public:
    // `productId` is the product to open first, when the catalogue has it.
    ProductCopyPageState(ProductCopyCalls calls, CreditAccess credit, std::optional<QString> productId = {},
                         QObject* parent = nullptr);
    ~ProductCopyPageState() override;

    // The first load (and its retry): its status drives the spinner and the error panel.
    const Loadable<CopyShelf>& shelf() const { return m_shelf; }
    void load();
    bool loading() const { return m_shelf.isLoading(); }

    const QList<StudioProject>& products() const { return m_products; }
    const QList<StudioContent>& contents() const { return m_contents; }
    const std::optional<QString>& selectedProductId() const { return m_selectedProductId; }
    const std::optional<QString>& selectedContentId() const { return m_selectedContentId; }
    // The product whose id is selected, if any.
    const StudioProject* selectedProject() const;
    // The plan whose id is selected, else the first plan, else none.
    const StudioContent* selectedContent() const;

    const QString& platform() const { return m_platform; }
    const QString& style() const { return m_style; }
    const QString& keywords() const { return m_keywords; }
    const QString& direction() const { return m_direction; }
    bool generating() const { return m_generate.isBusy(); }
    // The balance covers a plan and a product is chosen; the button is offered only then (minus the balance).
    bool canGenerate() const { return m_selectedProductId.has_value() && !m_generate.isBusy(); }

    // Picks another product: its plans are fetched, the list stays empty until they arrive.
    void changeProduct(const std::optional<QString>& id);
    // An absent value keeps the current platform.
    void setPlatform(const std::optional<QString>& value);
    void setStyle(const QString& style);
    // Typing: no redraw, the field already shows what was typed.
    void setKeywords(const QString& text) { m_keywords = text; }
    void setDirection(const QString& text) { m_direction = text; }
    void selectContent(const QString& id);

    // The paid run; catches its own failures into a notice.
    QCoro::Task<void> generate();

    // Microseconds since the epoch for idempotency keys; replaceable so tests can pin it.
    void setClock(std::function<qint64()> microsecondsSinceEpoch);

Q_SIGNALS:
    void changed();
    void notice(const QString& text);

private:
    QCoro::Task<CopyShelf> fetchShelf();
    QCoro::Task<void> fetchContentsOf(QString productId);
    void adopt(const CopyShelf& shelf);
    void onShelfChanged();

    ProductCopyCalls m_calls;
    CreditAccess m_credit;
    std::optional<QString> m_requestedProductId;
    std::function<qint64()> m_clock;
    Loadable<CopyShelf> m_shelf;
    quint64 m_adoptedGeneration = 0;

    QList<StudioProject> m_products;
    QList<StudioContent> m_contents;
    std::optional<QString> m_selectedProductId;
    std::optional<QString> m_selectedContentId;
    QString m_platform;
    QString m_style;
    QString m_keywords;
    QString m_direction;
    // Expires with the state; continuations check it after every wait.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Last: it goes first, before anything its steps touch.
    Action m_generate{this, [this] { Q_EMIT changed(); },
                      [this](const QString& text) { Q_EMIT notice(text); }};
};
