#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class Container;
class Navigator;
class QWidget;

// Everything a page gets when the router builds it.
struct PageContext {
    Container& container;
    Navigator& navigator;
    QString location;                 // full text, query included
    std::optional<QString> productId; // the "productId" query parameter, when given
};

// Features plug their pages in here by path; a path without a factory shows a plain placeholder.
class PageRegistry {
public:
    using Factory = std::function<QWidget*(const PageContext&, QWidget* parent)>;

    void add(const QString& path, Factory factory) { m_factories.insert(path, std::move(factory)); }
    const Factory* find(const QString& path) const {
        const auto it = m_factories.constFind(path);
        return it == m_factories.constEnd() ? nullptr : &it.value();
    }

private:
    QHash<QString, Factory> m_factories;
};
