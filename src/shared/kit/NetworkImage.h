#pragma once

#include <QCache>
#include <QCoroFwd>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

// The images every page shows from the service, shared by all of them. Downloads run once per address even
// when several widgets ask at the same time; decoding and scaling run on a worker thread, straight to the
// size shown, so neither blocks the UI thread nor keeps full-size images around.
class ImageCache : public QObject {
    Q_OBJECT
public:
    using Downloader = std::function<QCoro::Task<QByteArray>(const QUrl&)>;

    static ImageCache& shared();

    explicit ImageCache(QObject* parent = nullptr);
    ~ImageCache() override;

    // How bytes are fetched; by default a plain GET without credentials (file addresses are public).
    void setDownloader(Downloader downloader);

    // The image at `url` scaled to fit inside `size` (device pixels), keeping its aspect ratio (or to cover
    // it when `cover`). Throws when it cannot be fetched or decoded.
    QCoro::Task<QImage> image(QUrl url, QSize size, bool cover);
    // What is already decoded for that request, or a null image.
    QImage cached(const QUrl& url, QSize size, bool cover) const;

    void clear();
    // No download on the wire: what a test waits for before the service it read from goes away.
    bool downloading() const { return !m_flights.isEmpty(); }

    static constexpr qint64 kMaxDownloadBytes = 40 * 1024 * 1024;

private:
    struct Flight;
    QCoro::Task<QByteArray> bytes(QUrl url);
    static QString key(const QUrl& url, QSize size, bool cover);

    Downloader m_downloader;
    QCache<QUrl, QByteArray> m_bytes;  // cost in KiB
    QCache<QString, QImage> m_decoded; // cost in KiB
    QHash<QUrl, std::shared_ptr<Flight>> m_flights;
};

// An image from the service at the size it is shown. While it loads, and when it cannot be loaded, it shows
// a quiet placeholder in the theme's colours, so a broken address never breaks a page.
class NetworkImage : public QWidget {
    Q_OBJECT
public:
    enum class State { empty, loading, ready, failed };
    enum class Fit { contain, cover };

    explicit NetworkImage(QWidget* parent = nullptr);
    ~NetworkImage() override;

    void setUrl(const QUrl& url);
    QUrl url() const { return m_url; }
    void setFit(Fit fit);
    void setCornerRadius(int radius);
    State state() const { return m_state; }

    QSize sizeHint() const override { return {160, 160}; }

Q_SIGNALS:
    void stateChanged(NetworkImage::State state);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void request();
    QCoro::Task<void> load(QUrl url, QSize size, quint64 ticket);
    void setState(State state);
    QSize pixelSize() const;

    QUrl m_url;
    Fit m_fit = Fit::cover;
    int m_radius = 12;
    State m_state = State::empty;
    QPixmap m_pixmap;
    QSize m_loadedFor;
    quint64 m_ticket = 0;
    bool m_requestQueued = false;
    bool m_awaitingPaint = false; // a load put off until the image is first painted
};
