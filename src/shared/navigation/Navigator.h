#pragma once

#include <QObject>
#include <QString>

#include <optional>

// What pages and the shell need from the router: the current location and a way to replace it. There is
// no back stack: going somewhere replaces where the user was.
class Navigator : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString location() const = 0;
    virtual void go(const QString& location) = 0;

    // The part of a location before any "?".
    static QString pathOf(const QString& location);
    // The "productId" query parameter, unchanged; absent when not given.
    static std::optional<QString> productIdOf(const QString& location);

Q_SIGNALS:
    void locationChanged(const QString& location);
};
