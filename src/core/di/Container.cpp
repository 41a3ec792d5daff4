/*
 * Builds objects on demand, caches them and remembers which were built from which. The stack of
 * providers under construction drives both the dependency records and the cycle check: the one on
 * top depends on whatever is read. Dropping an object follows those records to its dependents.
 */
#include "core/di/Container.h"

#include <algorithm>

Container::~Container() {
    // Newest first, so nothing outlives an object it was built from.
    while (!m_creationOrder.empty()) {
        const auto* provider = m_creationOrder.back();
        m_creationOrder.pop_back();
        m_objects.erase(provider);
    }
    m_objects.clear();
    // Fixed objects go last, as the built ones may hold on to them.
    m_fixed.clear();
}

std::shared_ptr<void> Container::readErased(const ProviderBase& provider,
                                            const std::function<std::shared_ptr<void>()>& build) {
    // Recorded before the lookups, so a read answered from the cache counts too. While
    // deviceProfileServiceProvider builds, reading appConfigProvider adds it to
    // appConfigProvider's dependents.
    if (!m_building.empty() && m_building.back() != &provider)
        m_dependents[&provider].insert(m_building.back());

    if (auto fixed = m_fixed.find(&provider); fixed != m_fixed.end())
        return fixed->second;
    if (auto existing = m_objects.find(&provider); existing != m_objects.end())
        return existing->second;

    // A provider is cached only after its factory returns, so finding it on the stack means its
    // own factory led back to it.
    if (std::find(m_building.begin(), m_building.end(), &provider) != m_building.end())
        throw std::logic_error(std::string("Dependency cycle while building ") + provider.name());

    m_building.push_back(&provider);
    std::shared_ptr<void> object;
    try {
        object = build();
    } catch (...) {
        // Left on the stack, a failed provider would be reported as a cycle on the next try.
        m_building.pop_back();
        throw;
    }
    m_building.pop_back();
    m_objects[&provider] = object;
    m_creationOrder.push_back(&provider);
    return object;
}

void Container::dropObject(const ProviderBase* provider) {
    // Collect the provider and everything built from it, then release newest first.
    std::unordered_set<const ProviderBase*> doomed;
    std::vector<const ProviderBase*> pending{provider};
    while (!pending.empty()) {
        const auto* current = pending.back();
        pending.pop_back();
        // Visits each provider once; a refused cycle still leaves its records, and without this
        // check the walk would not end.
        if (!doomed.insert(current).second)
            continue;
        if (auto it = m_dependents.find(current); it != m_dependents.end()) {
            for (const auto* dependent : it->second)
                pending.push_back(dependent);
        }
    }
    for (auto it = m_creationOrder.rbegin(); it != m_creationOrder.rend(); ++it) {
        if (doomed.contains(*it))
            m_objects.erase(*it);
    }
    std::erase_if(m_creationOrder, [&](const ProviderBase* p) { return doomed.contains(p); });
    for (const auto* p : doomed)
        m_dependents.erase(p);
    // A dropped object is rebuilt with whatever it reads next time; stale edges would drop it again later
    // for a dependency it may no longer have.
    for (auto& [source, dependents] : m_dependents)
        std::erase_if(dependents, [&](const ProviderBase* p) { return doomed.contains(p); });
}

void Container::invalidate(const ProviderBase& provider) {
    dropObject(&provider);
}

bool Container::hasObject(const ProviderBase& provider) const {
    return m_fixed.contains(&provider) || m_objects.contains(&provider);
}
