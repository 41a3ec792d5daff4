/*
 * Holds what the product copy page shows and runs its service calls: the first load, the plans of
 * a newly picked product, and the paid generation. load() starts fetchShelf(), whose result
 * onShelfChanged() passes to adopt(); changeProduct() starts fetchContentsOf(); generate() checks
 * the balance, makes a plan and lists the product's plans again. All three paths write the same
 * plan list and selected plan, so the last two first compare the product they asked for with the
 * one now selected. The coroutines copy the calls before their first wait, since the object may be
 * gone afterwards.
 */
#include "features/product_copy/application/ProductCopyPageState.h"

#include "core/logging/GuardedZone.h"
#include "features/product_copy/domain/CopyPlanRules.h"
#include "shared/kit/ErrorText.h"

#include <QCoroTask>
#include <QPointer>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

qint64 systemMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Absent for an empty list, on which first() must not be called.
std::optional<QString> firstIdOf(const QList<StudioContent>& contents) {
    return contents.isEmpty() ? std::nullopt : std::optional<QString>(contents.first().id);
}

bool hasProduct(const QList<StudioProject>& products, const std::optional<QString>& id) {
    return CopyPlanRules::projectPlatform(products, id).has_value();
}

} // namespace

// Each function holds its own share of the repository, so a copy of the calls kept by a running
// coroutine keeps the repository alive after the page has closed.
ProductCopyCalls ProductCopyCalls::of(std::shared_ptr<StudioRepository> repository) {
    return {
        .listProjects = [repository] { return repository->listProjects(); },
        .listContents =
            [repository](std::optional<QString> productId) {
                return repository->listContents(std::move(productId));
            },
        .generateCopy =
            [repository](GenerateCopyInput input) { return repository->generateCopy(std::move(input)); },
    };
}

ProductCopyPageState::ProductCopyPageState(ProductCopyCalls calls, CreditAccess credit,
                                           std::optional<QString> productId, QObject* parent)
    : QObject(parent)
    , m_calls(std::move(calls))
    , m_credit(std::move(credit))
    , m_requestedProductId(std::move(productId))
    , m_clock(systemMicroseconds)
    , m_shelf([this] { return fetchShelf(); }, [this] { onShelfChanged(); },
              [this](std::exception_ptr error) { Q_EMIT notice(errorText(error)); })
    , m_platform(CopyPlanRules::initialPlatform())
    , m_style(CopyPlanRules::initialStyle()) {}

ProductCopyPageState::~ProductCopyPageState() = default;

// Must hold a callable: generate() invokes it without a check.
void ProductCopyPageState::setClock(std::function<qint64()> microsecondsSinceEpoch) {
    m_clock = std::move(microsecondsSinceEpoch);
}

void ProductCopyPageState::load() {
    m_shelf.reload();
}

QCoro::Task<CopyShelf> ProductCopyPageState::fetchShelf() {
    // Read before the first wait: the state may be gone when the answers arrive.
    auto calls = m_calls;
    const std::optional<QString> requested = m_requestedProductId;
    QPointer<ProductCopyPageState> self(this);

    // The product is settled in order: the requested one if the catalogue has it, then the one
    // already selected, then the first. With products A and B and a request for C, a first load
    // opens A.
    CopyShelf shelf;
    auto listing = calls.listProjects();
    shelf.products = co_await std::move(listing);
    if (hasProduct(shelf.products, requested))
        shelf.productId = requested;
    else if (self && self->m_selectedProductId)
        shelf.productId = self->m_selectedProductId;
    else if (!shelf.products.isEmpty())
        shelf.productId = shelf.products.first().id;

    // The plans depend on the product just settled, so this call cannot run beside the first. An
    // empty catalogue with nothing selected passes an absent id.
    auto contents = calls.listContents(shelf.productId);
    shelf.contents = co_await std::move(contents);
    co_return shelf;
}

void ProductCopyPageState::onShelfChanged() {
    // One result is adopted once. Taking the same generation again would overwrite a product,
    // platform or plan picked since it arrived.
    if (m_shelf.isReady() && m_shelf.value() && m_shelf.generation() != m_adoptedGeneration) {
        m_adoptedGeneration = m_shelf.generation();
        adopt(*m_shelf.value());
    }
    Q_EMIT changed();
}

void ProductCopyPageState::adopt(const CopyShelf& shelf) {
    m_products = shelf.products;
    m_selectedProductId = shelf.productId;
    // A product brings its own platform; with no matching product the current platform stays.
    m_platform = CopyPlanRules::projectPlatform(m_products, m_selectedProductId).value_or(m_platform);
    m_contents = shelf.contents;
    m_selectedContentId = firstIdOf(m_contents);
}

// Points into m_products, so the pointer is good only until that list is replaced.
const StudioProject* ProductCopyPageState::selectedProject() const {
    if (!m_selectedProductId)
        return nullptr;
    for (const auto& product : m_products) {
        if (product.id == *m_selectedProductId)
            return &product;
    }
    return nullptr;
}

const StudioContent* ProductCopyPageState::selectedContent() const {
    if (m_selectedContentId) {
        for (const auto& content : m_contents) {
            if (content.id == *m_selectedContentId)
                return &content;
        }
    }
    return m_contents.isEmpty() ? nullptr : &m_contents.first();
}

// An absent id or the current product is ignored, which spares a fetch and keeps the plan being
// read.
void ProductCopyPageState::changeProduct(const std::optional<QString>& id) {
    if (!id || id == m_selectedProductId)
        return;
    m_selectedProductId = id;
    m_platform = CopyPlanRules::projectPlatform(m_products, id).value_or(m_platform);
    // Emptied before changed() goes out, so the old product's plans are not drawn under the new
    // one.
    m_contents.clear();
    m_selectedContentId.reset();
    Q_EMIT changed();
    GuardedZone::runDetached(fetchContentsOf(*id));
}

// Takes the id by value: the coroutine frame keeps its own copy, where a reference could dangle
// after the first wait.
QCoro::Task<void> ProductCopyPageState::fetchContentsOf(QString productId) {
    QPointer<ProductCopyPageState> self(this);
    auto calls = m_calls;
    try {
        auto listing = calls.listContents(productId);
        auto contents = co_await std::move(listing);
        // Quick switches back and forth may answer out of order; what is stored belongs to the product shown.
        if (!self || m_selectedProductId != productId)
            co_return;
        m_contents = std::move(contents);
        m_selectedContentId = firstIdOf(m_contents);
        Q_EMIT changed();
    } catch (...) {
        if (self)
            Q_EMIT notice(errorText(std::current_exception()));
    }
}

void ProductCopyPageState::setPlatform(const std::optional<QString>& value) {
    if (!value || *value == m_platform)
        return;
    m_platform = *value;
    Q_EMIT changed();
}

// Signals even when the style is the same. A checkable button can switch itself off on a click,
// and the redraw that follows checks it again.
void ProductCopyPageState::setStyle(const QString& style) {
    m_style = style;
    Q_EMIT changed();
}

// The id is not looked up here; selectedContent() falls back to the first plan when no plan has
// it.
void ProductCopyPageState::selectContent(const QString& id) {
    if (m_selectedContentId == id)
        return;
    m_selectedContentId = id;
    Q_EMIT changed();
}

// Does nothing without a product or while a run is busy, so a second click cannot start another
// paid run with a new key.
QCoro::Task<void> ProductCopyPageState::generate() {
    if (!m_selectedProductId || m_generate.isBusy())
        co_return;
    // Without a balance function the balance counts as 0 and the run is refused. The cost is 5, so
    // 4 is refused and 5 goes through.
    const qint64 remaining = m_credit.remaining ? m_credit.remaining() : 0;
    if (remaining < CopyPlanRules::kPlanCost) {
        Q_EMIT notice(u"服务额度不足，生成一套商品文案需要 5 点。"_s);
        co_return;
    }

    const QString productId = *m_selectedProductId;
    // The settings are fixed here, so edits made during the run apply to the next one. A clock
    // reading of 42 gives the key "copy-42". Trimming affects what is sent, not the text kept for
    // the fields.
    GenerateCopyInput request{
        .productId = productId,
        .platform = m_platform,
        .idempotencyKey = u"copy-"_s + QString::number(m_clock()),
        .customDirection = m_direction.trimmed(),
        .style = m_style,
        .keywords = m_keywords.trimmed(),
    };
    struct Made {
        StudioCopyJob job;
        QList<StudioContent> contents;
    };
    auto calls = m_calls;
    auto credit = m_credit;
    QPointer<ProductCopyPageState> self(this);
    // Built first: GCC 12 destroys temporaries inside a co_await expression twice.
    auto running = m_generate.run(
        [calls, credit, request, productId, self]() mutable -> QCoro::Task<Made> {
            auto generating = calls.generateCopy(std::move(request));
            Made made;
            made.job = co_await std::move(generating);
            // Paid for whether or not the page is still there: every balance on screen follows. A balance
            // that cannot be reloaded now is only stale: the plan was made and paid for, and reporting it as
            // failed would invite a second, paid run under a new key.
            if (credit.refresh) {
                try {
                    auto refreshing = credit.refresh();
                    co_await std::move(refreshing);
                } catch (...) {
                    GuardedZone::handle(std::current_exception());
                }
            }
            // Only a living page needs the new list, so the call is skipped once the state is
            // gone.
            if (self) {
                auto listing = calls.listContents(productId);
                made.contents = co_await std::move(listing);
            }
            co_return made;
        },
        [this, productId](Made made) {
            // The user has moved to another product meanwhile; storing this list would show plans
            // under the wrong one. Picking the first product again fetches its plans anew.
            if (m_selectedProductId != productId)
                return;
            m_contents = std::move(made.contents);
            // Opens the plan just made when the job names it, otherwise the first in the list.
            m_selectedContentId =
                made.job.content ? std::optional<QString>(made.job.content->id) : firstIdOf(m_contents);
            Q_EMIT notice(u"文案方案已生成。"_s);
        });
    co_await std::move(running);
}
