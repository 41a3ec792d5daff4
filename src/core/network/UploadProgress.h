#pragma once

#include <QObject>
#include <QString>

// Watches one upload from the caller's side: how many bytes have gone out, and a way to stop it. Handed to
// ApiClient::upload through the form; a stopped upload fails with `cancelledText()` and no answer is read.
class UploadProgress : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    qint64 sent() const { return m_sent; }
    qint64 total() const { return m_total; }
    bool isCancelled() const { return m_cancelled; }

    // Stops the upload now, or before it starts when it has not started yet.
    void cancel() {
        if (m_cancelled)
            return;
        m_cancelled = true;
        Q_EMIT cancelRequested();
    }
    void report(qint64 sent, qint64 total) {
        m_sent = sent;
        m_total = total;
        Q_EMIT progressed(sent, total);
    }

    static QString cancelledText() { return QStringLiteral("已取消上传。"); }

Q_SIGNALS:
    void progressed(qint64 sent, qint64 total);
    void cancelRequested();

private:
    qint64 m_sent = 0;
    qint64 m_total = 0;
    bool m_cancelled = false;
};
