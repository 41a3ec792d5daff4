#pragma once

#include "core/di/Container.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// What the user has put into the new-product form so far, paid selling-point suggestions included.
struct ProductDraft {
    std::array<QString, 7> texts; // in the order of ProjectsPageState::Field
    std::optional<QString> primaryCategory;
    std::optional<QString> secondaryCategory;
    QStringList sellingPoints;
    QHash<QString, QStringList> extraInfo;
    QHash<QString, QString> extraInputs;

    // Blank texts and empty lists count as nothing to keep.
    bool isEmpty() const;
};

// Keeps the draft of a new product while the products page is away, for the run of the client only: a
// user who leaves the form to look something up comes back to it, suggestions they paid for included.
// Nothing goes to disk. A successful create clears it.
class ProductDraftStore {
public:
    const std::optional<ProductDraft>& draft() const { return m_draft; }
    // An empty draft clears what was kept.
    void keep(ProductDraft draft);
    void clear() { m_draft.reset(); }
    // Suggestions that arrive after their page went away join the kept draft, as they would have joined
    // the form: only new texts, up to the limit.
    void mergeSellingPoints(const QStringList& suggestions);

private:
    std::optional<ProductDraft> m_draft;
};

// Depends on nothing, so it outlives a retried start-up and every page.
extern const Provider<ProductDraftStore> productDraftStoreProvider;
