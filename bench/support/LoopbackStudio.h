#pragma once

// A studio data layer as the app builds it (client, session, repository) against the tests' loopback
// server, whose handlers run on the server's own threads: what the UI thread spends on a request can be
// measured apart from what serving it costs.
#include "core/config/AppConfig.h"
#include "core/network/ApiClient.h"
#include "core/network/SessionInvalidationNotifier.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/FakeKeyStores.h"
#include "core/storage/SecureTokenStorage.h"
#include "core/storage/SessionRecords.h"
#include "features/studio/data/StudioRepository.h"
#include "support/AwaitTask.h"
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <memory>
#include <time.h>

// CPU time of the calling thread: run on the UI thread, what a tick costs it, waits left out.
inline double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct LoopbackStudio {
    TestHttpServer server;
    QTemporaryDir dir;
    std::shared_ptr<AppPreferences> preferences =
        std::make_shared<AppPreferences>(dir.filePath(QStringLiteral("preferences.ini")));
    std::shared_ptr<SecureTokenStorage> storage =
        std::make_shared<SecureTokenStorage>(std::make_shared<MemoryKeyStore>(), preferences);
    std::shared_ptr<ApiClient> client;
    std::shared_ptr<StudioRepository> repository;

    LoopbackStudio() {
        DeviceSession session;
        session.licenseToken = QStringLiteral("bench-token");
        session.device.deviceId = QStringLiteral("bench-device");
        awaitTask(storage->saveSession(session));
        AppConfig config;
        config.apiBaseUrl = server.baseUrl();
        client = std::make_shared<ApiClient>(config, preferences, storage,
                                             std::make_shared<SessionInvalidationNotifier>());
        repository = std::make_shared<StudioRepository>(client);
    }

    // Answers GET `path` with the body last given; the body may change between ticks.
    class Answer {
    public:
        void set(QByteArray body) {
            QMutexLocker lock(&m_mutex);
            m_body = std::move(body);
        }
        QByteArray get() const {
            QMutexLocker lock(&m_mutex);
            return m_body;
        }

    private:
        mutable QMutex m_mutex;
        QByteArray m_body;
    };

    std::shared_ptr<Answer> serve(const QString& path, QByteArray body) {
        auto answer = std::make_shared<Answer>();
        answer->set(std::move(body));
        server.on(QStringLiteral("GET"), path, [answer](const TestHttpServer::Request&) {
            TestHttpServer::Response response;
            response.body = answer->get();
            return response;
        });
        return answer;
    }
};

// Runs the event loop until `ready` holds, sleeping while nothing is posted (so no CPU is spent waiting).
template <class Ready>
void spinUntilReady(Ready ready) {
    while (!ready())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
