#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Thrown when a provider of a start-up object is read without the override that bootstrap installs.
class NotOverriddenError : public std::logic_error {
public:
    explicit NotOverriddenError(const std::string& objectName)
        : std::logic_error(objectName + " must be overridden at bootstrap.")
    {
    }
};

class Container;

class ProviderBase {
public:
    explicit ProviderBase(const char* name)
        : m_name(name)
    {
    }
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;
    const char* name() const { return m_name; }

private:
    const char* m_name;
};

// A named factory. Providers are constants; the objects they build live in a Container.
template <class T>
class Provider : public ProviderBase {
public:
    using Factory = std::function<std::shared_ptr<T>(Container&)>;

    Provider(const char* name, Factory factory)
        : ProviderBase(name)
        , m_factory(std::move(factory))
    {
    }
    const Factory& factory() const { return m_factory; }

private:
    Factory m_factory;
};

// A provider of an object that only bootstrap can build: reading it without an override fails.
template <class T>
Provider<T> makeStartupProvider(const char* providerName, const char* objectName)
{
    return Provider<T>(providerName, [objectName](Container&) -> std::shared_ptr<T> {
        throw NotOverriddenError(objectName);
    });
}

// Builds each provider's object on first read and keeps it. A read made while another provider's factory
// runs records a dependency, so invalidating a provider also drops everything that was built from it and
// the next read builds afresh. Overrides replace the factory (start-up objects, tests).
class Container {
public:
    Container() = default;
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;
    ~Container();

    template <class T>
    std::shared_ptr<T> read(const Provider<T>& provider)
    {
        return std::static_pointer_cast<T>(readErased(provider, [&provider, this]() -> std::shared_ptr<void> {
            auto it = m_factories.find(&provider);
            if (it != m_factories.end())
                return it->second(*this);
            return provider.factory()(*this);
        }));
    }

    // A fixed object: it survives invalidation of the providers it might seem to depend on.
    template <class T>
    void overrideWithValue(const Provider<T>& provider, std::shared_ptr<T> value)
    {
        m_fixed[&provider] = std::move(value);
        dropObject(&provider);
    }

    template <class T>
    void overrideWithFactory(const Provider<T>& provider, typename Provider<T>::Factory factory)
    {
        m_factories[&provider] = [factory = std::move(factory)](Container& c) -> std::shared_ptr<void> {
            return factory(c);
        };
        dropObject(&provider);
    }

    // Drops the provider's object and every object built from it, newest first.
    void invalidate(const ProviderBase& provider);

    bool hasObject(const ProviderBase& provider) const;

private:
    std::shared_ptr<void> readErased(const ProviderBase& provider,
                                     const std::function<std::shared_ptr<void>()>& build);
    void dropObject(const ProviderBase* provider);

    std::unordered_map<const ProviderBase*, std::shared_ptr<void>> m_fixed;
    std::unordered_map<const ProviderBase*, std::function<std::shared_ptr<void>(Container&)>> m_factories;
    std::unordered_map<const ProviderBase*, std::shared_ptr<void>> m_objects;
    std::unordered_map<const ProviderBase*, std::unordered_set<const ProviderBase*>> m_dependents;
    std::vector<const ProviderBase*> m_creationOrder;
    std::vector<const ProviderBase*> m_building;
};
