/*
 * Decides whether a product draft is worth keeping and holds at most one of them in memory.
 * Storing a draft, or merging late suggestions into it, replaces or extends that single copy.
 */
#include "features/projects/application/ProductDraft.h"

#include "features/projects/domain/ProductCatalogueRules.h"

#include <algorithm>

bool ProductDraft::isEmpty() const {
    const auto blank = [](const QString& text) { return text.trimmed().isEmpty(); };
    // One typed but not yet added extra input is enough to make the draft count as filled.
    return std::all_of(texts.begin(), texts.end(), blank) && !primaryCategory && !secondaryCategory &&
           sellingPoints.isEmpty() &&
           std::all_of(extraInfo.begin(), extraInfo.end(),
                       [](const QStringList& list) { return list.isEmpty(); }) &&
           std::all_of(extraInputs.begin(), extraInputs.end(), blank);
}

void ProductDraftStore::keep(ProductDraft draft) {
    if (draft.isEmpty())
        m_draft.reset();
    else
        m_draft = std::move(draft);
}

void ProductDraftStore::mergeSellingPoints(const QStringList& suggestions) {
    // With no draft kept, the suggestions are dropped.
    if (m_draft)
        EntryList::merge(m_draft->sellingPoints, suggestions, ProductLimits::maxSellingPoints);
}

const Provider<ProductDraftStore> productDraftStoreProvider("productDraftStoreProvider", [](Container&) {
    return std::make_shared<ProductDraftStore>();
});
