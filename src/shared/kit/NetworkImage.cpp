/*
 * Loads pictures from the network, caches them as downloaded bytes and as decoded images, and
 * paints them in a widget. A widget's request waits for the event loop and for the widget to be on
 * screen, then tries the decoded cache before starting load(). That goes through
 * ImageCache::image(), which gets the bytes, decodes them on a worker pool and stores the result.
 * Tickets let a widget ignore answers that a newer request has replaced.
 */
#include "shared/kit/NetworkImage.h"

#include "core/logging/GuardedZone.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/GlyphIcon.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QFuture>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// 64 MiB of downloaded files and 96 MiB of decoded images, counted in KiB.
constexpr int kBytesBudgetKiB = 64 * 1024;
constexpr int kDecodedBudgetKiB = 96 * 1024;

// Thumbnails arrive in bursts of dozens; decoding them on every core starves the UI thread of its own, so
// the decoders get all cores but one, at a low priority where the system honours one.
QThreadPool* decodePool() {
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        // On 8 cores this gives 7 threads; the floor of 1 keeps decoding possible on a single
        // core.
        created->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        created->setThreadPriority(QThread::LowestPriority);
        return created;
    }();
    return pool;
}

int kibOf(qint64 bytes) {
    // Rounded down but never to 0, so even a 500-byte file counts against the cache budget.
    return int(std::max<qint64>(1, bytes / 1024));
}

QCoro::Task<QByteArray> plainDownload(const QUrl& url) {
    static QNetworkAccessManager* manager = new QNetworkAccessManager(qApp);
    QNetworkRequest request(url);
    request.setTransferTimeout(30000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QPointer<QNetworkReply> reply = manager->get(request);
    // The total is -1 when the server gives no length, so the bytes received are checked too.
    // Aborting finishes the reply with an error, which wakes the wait below and ends in the
    // exception.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > ImageCache::kMaxDownloadBytes || total > ImageCache::kMaxDownloadBytes)
            reply->abort();
    });
    // The transfer timeout above covers a stalled connection, while this limit bounds the whole
    // download, however steadily it trickles. A reply still unfinished at that point counts as
    // failed.
    co_await qCoro(reply.data()).waitForFinished(std::chrono::minutes(2));
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply.data(), [](QNetworkReply* r) {
        if (r)
            r->deleteLater();
    });
    if (!reply || !reply->isFinished() || reply->error() != QNetworkReply::NoError)
        throw std::runtime_error("图片加载失败");
    co_return reply->readAll();
}

QImage decode(const QByteArray& bytes, QSize size, bool cover) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // A 4000x3000 file for a 200x200 target is read at 266x200 to cover it or 200x150 to fit
    // inside. Setting the size before reading lets decoders that support it avoid building the
    // full image. If the format cannot tell its size in advance, the image is read at full size.
    if (full.isValid() && size.isValid() && !size.isEmpty()) {
        const QSize scaled = full.scaled(size, cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        // Only ever scale down: a small image stays sharp at its own size.
        if (scaled.width() < full.width())
            reader.setScaledSize(scaled);
    }
    QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error("图片无法解码");
    return image;
}

} // namespace

// One running download, shared by everyone who asks for the same address meanwhile. The promise
// must be declared first, because the future is initialised from it.
struct ImageCache::Flight {
    QPromise<QByteArray> promise;
    QFuture<QByteArray> future = promise.future();
};

ImageCache& ImageCache::shared() {
    // Owned by the application object, which must exist before the first call. Coroutines that
    // outlive the cache notice through their QPointer.
    static ImageCache* cache = new ImageCache(qApp);
    return *cache;
}

ImageCache::ImageCache(QObject* parent)
    : QObject(parent)
    , m_downloader(plainDownload)
    , m_bytes(kBytesBudgetKiB)
    , m_decoded(kDecodedBudgetKiB) {}

ImageCache::~ImageCache() = default;

void ImageCache::setDownloader(Downloader downloader) {
    // An empty function restores the built-in download.
    m_downloader = downloader ? std::move(downloader) : Downloader(plainDownload);
}

void ImageCache::clear() {
    m_bytes.clear();
    m_decoded.clear();
}

// Size and fit are part of the key because each combination is decoded separately. Downloaded
// bytes are keyed by address alone, so a new size needs a new decode but no new download while
// they are held.
QString ImageCache::key(const QUrl& url, QSize size, bool cover) {
    return u"%1x%2%3 "_s.arg(size.width()).arg(size.height()).arg(cover ? u'c' : u'f') + url.toString();
}

QImage ImageCache::cached(const QUrl& url, QSize size, bool cover) const {
    const QImage* image = m_decoded.object(key(url, size, cover));
    // Returns a copy, which shares its pixels, because the cache may delete its own entry at a
    // later insert.
    return image ? *image : QImage();
}

// The address is taken by value because the coroutine uses it again after waiting, when a caller's
// reference could be gone.
QCoro::Task<QByteArray> ImageCache::bytes(QUrl url) {
    if (const QByteArray* held = m_bytes.object(url))
        co_return *held;
    if (auto flight = m_flights.value(url)) {
        QFuture<QByteArray> future = flight->future;
        co_return co_await future; // rethrows the first requester's failure
    }
    auto flight = std::make_shared<Flight>();
    flight->promise.start();
    // Registered before the download starts, so a request made during the wait joins this one.
    m_flights.insert(url, flight);
    QPointer<ImageCache> self(this);
    QByteArray data;
    std::exception_ptr failure;
    try {
        auto task = m_downloader(url);
        data = co_await std::move(task);
        if (data.size() > kMaxDownloadBytes)
            throw std::runtime_error("图片过大");
    } catch (...) {
        failure = std::current_exception();
    }
    // The promise is settled even if the cache is gone by now, since others may be waiting on its
    // future.
    if (failure)
        flight->promise.setException(failure);
    else
        flight->promise.addResult(data);
    flight->promise.finish();
    if (self) {
        self->m_flights.remove(url);
        // QCache takes ownership and deletes an entry at once if it exceeds the whole budget, so
        // the local copy is what gets returned.
        if (!failure)
            self->m_bytes.insert(url, new QByteArray(data), kibOf(data.size()));
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return data;
}

QCoro::Task<QImage> ImageCache::image(QUrl url, QSize size, bool cover) {
    const QString cacheKey = key(url, size, cover);
    if (const QImage* image = m_decoded.object(cacheKey))
        co_return *image;
    QPointer<ImageCache> self(this);
    auto download = bytes(url);
    const QByteArray data = co_await std::move(download);
    // Only the decoding runs on the pool; the caches are touched by the coroutine itself, before
    // and after the wait.
    QFuture<QImage> decoded = QtConcurrent::run(decodePool(), decode, data, size, cover);
    QImage image = co_await decoded;
    if (self)
        self->m_decoded.insert(cacheKey, new QImage(image), kibOf(image.sizeInBytes()));
    co_return image;
}

NetworkImage::NetworkImage(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

NetworkImage::~NetworkImage() = default;

void NetworkImage::setUrl(const QUrl& url) {
    // Setting the same address again does nothing unless the last load failed, in which case it is
    // a retry.
    if (url == m_url && m_state != State::failed)
        return;
    m_url = url;
    m_pixmap = QPixmap();
    m_loadedFor = QSize();
    // Makes any load still under way for the previous address drop its answer.
    ++m_ticket;
    if (m_url.isEmpty()) {
        setState(State::empty);
        update();
        return;
    }
    request();
}

void NetworkImage::setFit(Fit fit) {
    if (fit == m_fit)
        return;
    m_fit = fit;
    // Otherwise request() would see a ready picture of the right size and skip the new fit. The
    // old picture stays up until the new one arrives.
    m_loadedFor = QSize();
    request();
}

void NetworkImage::setCornerRadius(int radius) {
    m_radius = radius;
    update();
}

QSize NetworkImage::pixelSize() const {
    // Device pixels, so the picture is sharp on scaled screens: 100x80 at a ratio of 1.5 asks for
    // 150x120.
    return size() * devicePixelRatioF();
}

void NetworkImage::request() {
    // Sizes settle over several layout passes; ask once they have.
    if (m_requestQueued || m_url.isEmpty())
        return;
    m_requestQueued = true;
    // Passing this as context cancels the call if the widget is destroyed first. Size, address and
    // fit are read when it runs, so several changes in one pass lead to one request with the final
    // values.
    QTimer::singleShot(0, this, [this] {
        m_requestQueued = false;
        const QSize target = pixelSize();
        if (m_url.isEmpty() || target.isEmpty() || (target == m_loadedFor && m_state == State::ready))
            return;
        // A grid of two hundred tiles would otherwise queue every decode ahead of the few on screen.
        if (!isVisible() || visibleRegion().isEmpty()) {
            // paintEvent() picks this flag up, since being painted means the tile has come on
            // screen, and requests again.
            m_awaitingPaint = true;
            return;
        }
        const bool cover = m_fit == Fit::cover;
        const QImage ready = ImageCache::shared().cached(m_url, target, cover);
        if (!ready.isNull()) {
            m_pixmap = QPixmap::fromImage(ready);
            m_pixmap.setDevicePixelRatio(devicePixelRatioF());
            m_loadedFor = target;
            setState(State::ready);
            update();
            return;
        }
        // With an older picture still showing, the state is left alone, so a resize does not flash
        // the placeholder.
        if (m_pixmap.isNull())
            setState(State::loading);
        GuardedZone::runDetached(load(m_url, target, ++m_ticket));
    });
}

QCoro::Task<void> NetworkImage::load(QUrl url, QSize size, quint64 ticket) {
    QPointer<NetworkImage> self(this);
    QImage image;
    try {
        auto task = ImageCache::shared().image(url, size, m_fit == Fit::cover);
        image = co_await std::move(task);
    } catch (...) {
        // A missing or broken image is a placeholder, not an error anyone must read.
    }
    // The widget may have been destroyed during the wait, so self must be tested before m_ticket,
    // a member, is read.
    if (!self || ticket != m_ticket)
        co_return;
    if (image.isNull()) {
        m_pixmap = QPixmap();
        setState(State::failed);
    } else {
        m_pixmap = QPixmap::fromImage(image);
        m_pixmap.setDevicePixelRatio(devicePixelRatioF());
        m_loadedFor = size;
        setState(State::ready);
    }
    update();
}

// Callers set the pixmap first, so listeners to stateChanged() find the widget already holding
// what the state describes.
void NetworkImage::setState(State state) {
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void NetworkImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!m_url.isEmpty() && pixelSize() != m_loadedFor)
        request();
}

void NetworkImage::paintEvent(QPaintEvent*) {
    if (m_awaitingPaint) {
        m_awaitingPaint = false;
        request();
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.setClipPath(clip);
    if (m_pixmap.isNull()) {
        p.fillPath(clip, AppTheme::surface);
        const qreal side = std::min(width(), height()) * 0.3;
        const QRectF glyph(QPointF(width() / 2.0 - side / 2, height() / 2.0 - side / 2), QSizeF(side, side));
        QColor tone = AppTheme::bodyText;
        tone.setAlpha(m_state == State::failed ? 110 : 60);
        GlyphIcon::paint(p, m_state == State::failed ? u"image-off"_s : u"image"_s, glyph, tone);
        return;
    }
    // Scaled to the widget while a sharper copy for a new size is on its way.
    const QSizeF shown = QSizeF(m_pixmap.size()) / m_pixmap.devicePixelRatio();
    // When covering, the target can overhang the widget: a 200x150 picture in a 100x100 widget is
    // drawn about 133x100, starting near x = -17, and the clip path cuts off both sides.
    const QSizeF target =
        shown.scaled(size(), m_fit == Fit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF where(QPointF((width() - target.width()) / 2, (height() - target.height()) / 2), target);
    p.drawPixmap(where, m_pixmap, QRectF(QPointF(0, 0), QSizeF(m_pixmap.size())));
}
