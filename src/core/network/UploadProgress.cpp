#include "core/network/UploadProgress.h"

int UploadProgress::percent() const {
    if (m_total <= 0)
        return 0;
    return int(qBound(qint64(0), m_sent * 100 / m_total, qint64(100)));
}

void UploadProgress::cancel() {
    if (!cancellable())
        return;
    m_cancelled = true;
    Q_EMIT changed();
    // Last: stopping the request may finish the upload at once, and its owner may drop this object then.
    Q_EMIT cancelRequested();
}

void UploadProgress::report(qint64 sent, qint64 total) {
    if (m_cancelled || (sent == m_sent && total == m_total))
        return;
    m_sent = sent;
    m_total = total;
    // Handed whole to the system: the service may get every byte even if the request is stopped now.
    if (total > 0 && sent >= total)
        m_allSent = true;
    Q_EMIT changed();
}
