#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// A scriptable HTTP server on 127.0.0.1 with a random port, served from its own threads, so tests can talk
// to a real socket and stage faults: slow or hanging answers, dropped connections, error statuses.
// Handlers run on the server's threads; whatever they touch must be thread-safe.
class TestHttpServer {
public:
    struct Part {
        QString name;
        QString fileName;       // empty for text fields
        QByteArray contentType; // as the part declared it
        QByteArray content;
    };

    struct Request {
        QString method;
        QString path;                   // decoded, without the query
        QString target;                 // as sent: still percent-encoded, query included
        QString query;                  // raw query text after "?", empty when there is none
        QMap<QString, QString> headers; // lower-case names
        QByteArray body;                // empty for multipart bodies: see parts
        QByteArray contentType;
        QList<Part> parts; // multipart bodies, in the order they were sent
    };

    struct Response {
        int status = 200;
        QByteArray body;
        // With a charset, as the service writes it. (A bare "application/json" would also be compressed by
        // the server library, with Brotli at its slowest setting when Qt offers "br": half a second for a
        // 450 KB answer, which no real service spends.)
        QByteArray contentType = "application/json; charset=utf-8";
        std::chrono::milliseconds delay{0};
        bool hang = false;           // never answers; released when the server stops
        bool dropConnection = false; // closes the socket without any answer
        bool chunked = false;        // no Content-Length: the body goes out in chunks
        qint64 stallAfter = -1;      // sends this many bytes of the body, then holds until the server stops
        QMap<QByteArray, QByteArray> headers;
    };

    using Handler = std::function<Response(const Request&)>;

    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // Exact method and path, e.g. on("GET", "/api/products", …). A later handler replaces an earlier one.
    void on(const QString& method, const QString& path, Handler handler);
    // Answers what no handler takes; the default answers 404 {"detail":"not found"}.
    void setFallback(Handler handler);

    QList<Request> requests() const;
    void clearRequests();
    int port() const;
    // "http://127.0.0.1:<port>/api/"
    QString baseUrl() const;
    // "http://127.0.0.1:<port>"
    QString origin() const;

    static Response envelope(const QJsonValue& data);
    static Response failure(int status, const QString& code, const QString& message);
    static Response json(int status, const QJsonValue& body);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
