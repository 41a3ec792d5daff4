/*
 * Runs the update's GET requests as coroutines that end with the complete answer or throw
 * UpdateTransferError. fetch gathers a small answer in memory under a size cap, while download
 * writes pieces to a file as they arrive. Their signal handlers do not throw: they set a flag and
 * abort the reply, which ends the wait, and the coroutine turns the flag into an error. Flags are
 * read before throwOnFailure, where an abort would show only as a general network error.
 */
#include "features/update/data/UpdateHttpClient.h"

#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

// Arms one timer with the limit of the phase the transfer is in: connecting, sending the request, or
// waiting for (more of) the answer. Silence longer than the phase allows aborts the reply.
class PhaseTimer {
public:
    // The handlers capture this, so the object must stay where it was built. Their connections end
    // with m_timer, so a reply that outlives it calls nothing here.
    PhaseTimer(QNetworkReply* reply, const UpdateHttpClient::Limits& limits)
        : m_limits(limits) {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, reply, [this, reply] {
            // Set before the abort, which can finish the reply at once and resume a coroutine that
            // asks expired().
            m_expired = true;
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::socketStartedConnecting, &m_timer,
                         [this] { m_timer.start(m_limits.connect); });
        // Comes only with TLS; a plain connection stays under the connect limit until the request
        // is sent.
        QObject::connect(reply, &QNetworkReply::encrypted, &m_timer,
                         [this] { m_timer.start(m_limits.send); });
        QObject::connect(reply, &QNetworkReply::requestSent, &m_timer, [this] { receive(); });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &m_timer, [this] { receive(); });
        QObject::connect(reply, &QNetworkReply::readyRead, &m_timer, [this] { receive(); });
        // Until a phase begins the whole approach is bounded by the connect and send limits together.
        m_timer.start(m_limits.connect + m_limits.send);
    }
    void stop() { m_timer.stop(); }
    bool expired() const { return m_expired; }

private:
    // Starting a running timer begins it anew, so each piece grants the full limit again. With 15
    // seconds, pieces 14 seconds apart keep coming, while a longer silence ends the transfer.
    void receive() { m_timer.start(m_limits.receive); }

    UpdateHttpClient::Limits m_limits;
    QTimer m_timer;
    bool m_expired = false;
};

QNetworkRequest requestFor(const QUrl& url) {
    QNetworkRequest request(url);
    // A redirect to another scheme, host or port fails the request; download replaces this policy
    // with its own.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // Bypasses caches, so a check sees the manifest as it is published now.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}

void throwOnFailure(QNetworkReply* reply, const PhaseTimer& timer, const char* what) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The timeout goes first, because the aborted reply also carries an error that would hide the
    // cause. A reply without a status reads as 0 and fails the range test.
    if (timer.expired())
        throw UpdateTransferError(std::string(what) + ": timed out");
    if (reply->error() != QNetworkReply::NoError)
        throw UpdateTransferError(std::string(what) + ": " + reply->errorString().toStdString());
    if (status < 200 || status >= 300)
        throw UpdateTransferError(std::string(what) + ": HTTP " + std::to_string(status));
}

} // namespace

UpdateHttpClient::UpdateHttpClient(QObject* parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this)) {}

UpdateHttpClient::~UpdateHttpClient() {
    // Replies still running are aborted rather than left to outlive their manager.
    for (auto* reply : m_manager->findChildren<QNetworkReply*>())
        reply->abort();
}

QCoro::Task<QByteArray> UpdateHttpClient::fetch(QUrl url, Limits limits, qint64 maxBytes) {
    // The manager owns the reply, so the pointer turns null if the client is destroyed during the
    // wait; that is reported as cancelled.
    QPointer<QNetworkReply> reply = m_manager->get(requestFor(url));
    PhaseTimer timer(reply, limits);
    bool tooLarge = false;
    connect(reply, &QNetworkReply::readyRead, reply, [&, raw = reply.data()] {
        // Nothing is read before the end, so bytesAvailable counts the whole answer so far. With a
        // cap of 4096, 4096 bytes pass and 4097 abort.
        if (raw->bytesAvailable() > maxBytes && !tooLarge) {
            tooLarge = true;
            raw->abort();
        }
    });
    co_await reply.data();
    if (!reply)
        throw UpdateTransferError("update check: cancelled");
    timer.stop();
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    if (tooLarge)
        throw UpdateTransferError("update check: answer too large");
    throwOnFailure(reply, timer, "update check");
    co_return reply->readAll();
}

QCoro::Task<void> UpdateHttpClient::download(QUrl url, QString filePath, Limits limits, Progress progress,
                                             std::function<bool(const QUrl&)> mayFollow) {
    auto file = std::make_unique<QFile>(filePath);
    // Opened before the request, so an unwritable path costs no transfer.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw UpdateTransferError("update download: cannot write the archive file");
    QNetworkRequest request = requestFor(url);
    // Archives may come from a listed mirror: every hop is asked before it is taken.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    QPointer<QNetworkReply> reply = m_manager->get(request);
    PhaseTimer timer(reply, limits);
    bool redirectRefused = false;
    connect(reply, &QNetworkReply::redirected, reply, [&, raw = reply.data()](const QUrl& next) {
        // Under this policy the reply waits for redirectAllowed. Without a mayFollow callback
        // every redirect is refused.
        if (mayFollow && mayFollow(next)) {
            Q_EMIT raw->redirectAllowed();
        } else {
            redirectRefused = true;
            raw->abort();
        }
    });
    bool writeFailed = false;
    QFile* out = file.get();
    connect(reply, &QNetworkReply::readyRead, reply, [&, raw = reply.data(), out] {
        const QByteArray piece = raw->readAll();
        if (!writeFailed && out->write(piece) != piece.size()) {
            writeFailed = true;
            raw->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [progress](qint64 received, qint64 total) {
        if (progress)
            progress(received, total);
    });
    co_await reply.data();
    if (!reply)
        throw UpdateTransferError("update download: cancelled");
    timer.stop();
    reply->deleteLater();
    if (writeFailed)
        throw UpdateTransferError("update download: cannot write the archive file");
    if (redirectRefused)
        throw UpdateTransferError("update download: redirected to an address that is not an update host");
    throwOnFailure(reply, timer, "update download");
    // Takes bytes left since the last readyRead. QFile buffers its writes, so the flush brings out
    // a full disk here, before success is reported.
    const QByteArray rest = reply->readAll();
    if (out->write(rest) != rest.size() || !out->flush())
        throw UpdateTransferError("update download: cannot write the archive file");
    out->close();
}
