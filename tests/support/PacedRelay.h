#pragma once

#include <QObject>
#include <QString>

#include <memory>

// A loopback relay in front of a server that passes on what its clients send at a fixed pace, the way a slow
// uplink would, so an upload can be watched part way; answers come back at once. A client that goes away
// takes its connection to the server with it at once, so the server sees a body cut short.
// Lives on the thread that makes it, which must run an event loop (QTRY_* does).
class PacedRelay : public QObject {
    Q_OBJECT
public:
    PacedRelay(quint16 targetPort, qint64 bytesPerSecond, QObject* parent = nullptr);
    ~PacedRelay() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>/api/"
    QString baseUrl() const;
    // Connections to the server still open.
    int openConnections() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
