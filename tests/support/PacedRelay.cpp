/*
 * Pairs each accepted loopback client with its own socket to the target port. A timer moves a
 * limited piece from client to server on each tick, while answers are written back as soon as they
 * arrive. The same tick sweeps out pairs that have lost an end.
 */
#include "support/PacedRelay.h"

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr int kTicksPerSecond = 50;

} // namespace

struct PacedRelay::Private {
    // The pointers turn null when a socket is deleted, which lets tick() notice it.
    struct Pair {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
    };

    quint16 target = 0;
    qint64 perTick = 0;
    QTcpServer listener;
    QTimer ticker;
    QList<Pair> pairs;

    void accept(PacedRelay* owner) {
        while (QTcpSocket* client = listener.nextPendingConnection()) {
            // The listener would otherwise remain the socket's parent.
            client->setParent(owner);
            // Unread bytes stay in the kernel's buffers, so the client feels the pace as back-pressure.
            client->setReadBufferSize(perTick);
            auto* server = new QTcpSocket(owner);
            server->connectToHost(QStringLiteral("127.0.0.1"), target);
            QObject::connect(server, &QTcpSocket::readyRead, client,
                             [client, server] { client->write(server->readAll()); });
            // Unlike abort(), this still sends answer bytes already queued for the client.
            QObject::connect(server, &QTcpSocket::disconnected, client,
                             [client] { client->disconnectFromHost(); });
            // Cut off, not drained: what the client had not yet passed on never reaches the server.
            QObject::connect(client, &QTcpSocket::disconnected, server, [server] { server->abort(); });
            pairs.append(Pair{client, server});
        }
    }

    void tick() {
        // Runs backwards so that removeAt(i) shifts only pairs already visited.
        for (qsizetype i = pairs.size() - 1; i >= 0; --i) {
            Pair& pair = pairs[i];
            // A refused connection also ends up unconnected, so it is swept here too.
            if (!pair.client || !pair.server || pair.server->state() == QAbstractSocket::UnconnectedState) {
                if (pair.client)
                    pair.client->deleteLater();
                if (pair.server)
                    pair.server->deleteLater();
                pairs.removeAt(i);
                continue;
            }
            // Still connecting: the client's bytes wait for a later tick.
            if (pair.server->state() != QAbstractSocket::ConnectedState)
                continue;
            const QByteArray piece = pair.client->read(perTick);
            if (!piece.isEmpty())
                pair.server->write(piece);
        }
    }
};

PacedRelay::PacedRelay(quint16 targetPort, qint64 bytesPerSecond, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>()) {
    d->target = targetPort;
    // 100000 bytes per second gives 2000 per tick. A rate of 10 would give 0, which Qt takes as an
    // unlimited read buffer, so the floor is 1.
    d->perTick = qMax<qint64>(1, bytesPerSecond / kTicksPerSecond);
    connect(&d->listener, &QTcpServer::newConnection, this, [this] { d->accept(this); });
    // Port 0 lets the system pick a free one, which port() then reports.
    d->listener.listen(QHostAddress::LocalHost, 0);
    connect(&d->ticker, &QTimer::timeout, this, [this] { d->tick(); });
    d->ticker.start(1000 / kTicksPerSecond);
}

// Defined here because unique_ptr needs the complete Private to delete it.
PacedRelay::~PacedRelay() = default;

quint16 PacedRelay::port() const {
    return d->listener.serverPort();
}

QString PacedRelay::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/api/").arg(port());
}

// Counts connections still being set up, but not dead pairs awaiting the next tick.
int PacedRelay::openConnections() const {
    int open = 0;
    for (const auto& pair : d->pairs) {
        if (pair.server && pair.server->state() != QAbstractSocket::UnconnectedState)
            ++open;
    }
    return open;
}
