#pragma once

#include <QObject>
#include <QString>

// Follows one upload for the control that started it: the bytes sent so far, and a way to stop it while
// bytes are still going out. Once the last byte has gone the service may already be keeping the file, so
// from then on the upload runs to its answer and `cancel()` does nothing: a cancelled upload never leaves a
// file behind that the seller was told is gone.
//
// The caller owns it and hands it to the upload (see RequestOptions); it may go before the upload ends.
class UploadProgress : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    qint64 sent() const { return m_sent; }
    qint64 total() const { return m_total; }
    // 0…100; 0 until the size is known.
    int percent() const;
    // True until the last byte has gone out (handed to the system), false once cancelled.
    bool cancellable() const { return !m_cancelled && !m_allSent; }
    bool cancelled() const { return m_cancelled; }

    // Stops the upload if it still can be stopped; the upload then fails as cancelled. Also before the upload
    // has started: it then sends nothing.
    void cancel();

    // What was done to the file before it went (scaled down, say), for the user; empty when nothing was.
    QString notice() const { return m_notice; }
    void setNotice(const QString& notice) { m_notice = notice; }

    // The transport's side. (Qt's requestSent comes as early as the headers, so only the byte count tells
    // that the body has gone.)
    void report(qint64 sent, qint64 total);

Q_SIGNALS:
    // Bytes sent, the cancel offer withdrawn, or a cancel taken.
    void changed();
    void cancelRequested();

private:
    qint64 m_sent = 0;
    qint64 m_total = 0;
    bool m_allSent = false;
    bool m_cancelled = false;
    QString m_notice;
};
