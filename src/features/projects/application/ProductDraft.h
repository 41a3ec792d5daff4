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
    // A draft belongs to the account that typed it: another account signing in on this client starts with
    // an empty form, never with someone else's product.
    void belongTo(const QString& accountId) {
        if (accountId != m_owner)
            m_draft.reset();
        m_owner = accountId;
    }

private:
    std::optional<ProductDraft> m_draft;
    QString m_owner;
};

// Depends on nothing, so it outlives a retried start-up and every page.
extern const Provider<ProductDraftStore> productDraftStoreProvider;
