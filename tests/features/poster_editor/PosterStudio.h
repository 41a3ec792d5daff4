/*
 * Starts a service, signs in and wires a real client stack to it, all in the constructor, so an
 * object is ready for requests once it is built. The order there is fixed: the service gives the
 * port, the preferences carry the address, the token storage receives the session, and the client
 * and repository are built on top. Requests are waited for inside the helpers, so a test reads as
 * plain sequential code. The credit access reads the balance from the service directly and only
 * counts reloads.
 */
#pragma once

// A signed-in client of the in-process stand-in, with what poster tests need: products with a photo, the
// service's credit balance and a count of balance reloads.
#include "core/config/AppConfig.h"
#include "core/network/ApiClient.h"
#include "core/network/CreditAccess.h"
#include "core/network/SessionInvalidationNotifier.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/FakeKeyStores.h"
#include "core/storage/SecureTokenStorage.h"
#include "features/studio/data/StudioRepository.h"
#include "service/ServiceHarness.h"
#include "support/AwaitTask.h"

#include <QCoroTask>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>

class PosterStudio {
public:
    // Static because it is the constructor's default argument, which cannot use an object. Without
    // the render delay the tests do not wait for posters.
    static vornalux::service::test::HarnessOptions quick() {
        vornalux::service::test::HarnessOptions options;
        options.config.renderDelayMs = 0;
        return options;
    }

    explicit PosterStudio(vornalux::service::test::HarnessOptions options = quick())
        : service(options) {
        const auto signedIn = service.signIn();
        license = signedIn.licenseToken;
        preferences = std::make_shared<AppPreferences>(dir.filePath(QStringLiteral("preferences.ini")));
        // The address can only be put together here, since the port is known once the service
        // member has been constructed.
        preferences->setText(QString::fromLatin1(AppPreferences::kServerBaseUrl),
                             QStringLiteral("http://127.0.0.1:%1/api").arg(service.port()));
        // The keys stay in memory and the preferences in the temporary directory, so a test leaves
        // the user's own settings alone. The session is saved before the client is built on this
        // storage.
        auto storage = std::make_shared<SecureTokenStorage>(std::make_shared<MemoryKeyStore>(), preferences);
        awaitTask(storage->saveSession(DeviceSession::fromJson(signedIn.deviceSession)));
        api = std::make_shared<ApiClient>(AppConfig::fromEnvironmentName(QStringLiteral("testing")),
                                          preferences, storage,
                                          std::make_shared<SessionInvalidationNotifier>());
        studio = std::make_shared<StudioRepository>(api);
    }

    StudioProject addProduct(const QString& name, bool withPhoto = true) {
        CreateProjectInput input;
        input.name = name;
        input.productName = name;
        input.category = QStringLiteral("食品饮料");
        input.sellingPoints = QStringLiteral("冷水速溶、醇厚回甘");
        const StudioProject product = awaitTask(studio->createProject(input));
        // The upload is awaited, so the photo is in place when the product is returned.
        if (withPhoto)
            awaitTask(studio->uploadOriginal(writePhoto(product.id), product.id));
        return product;
    }

    qint64 remaining() { return service.remaining(license); }

    // Both lambdas keep this, so the object has to outlive whatever receives the result.
    CreditAccess credit() {
        return CreditAccess{.remaining = [this] { return remaining(); },
                            .refresh = [this]() -> QCoro::Task<void> {
                                ++refreshes;
                                co_return;
                            }};
    }

    // Members are destroyed in reverse order, so this object lets go of the repository and client
    // before the directory and the service go away.
    vornalux::service::test::ServiceHarness service;
    QTemporaryDir dir;
    QString license;
    std::shared_ptr<AppPreferences> preferences;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<StudioRepository> studio;
    int refreshes = 0;

private:
    // Draws a bottle-like shape in the middle of a light ground: (360 - 120) / 2 = 120 from the
    // left, (480 - 320) / 2 = 80 from the top. The file is named after the product id, so products
    // do not overwrite each other's photo.
    QString writePhoto(const QString& stem) {
        QImage image(360, 480, QImage::Format_RGB32);
        image.fill(QColor(0xF4, 0xF4, 0xF2));
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x8B, 0x3A, 0x1E));
        painter.drawRoundedRect(QRectF(120, 80, 120, 320), 28, 28);
        // Painting has to end before the image is saved.
        painter.end();
        const QString path = dir.filePath(stem + QStringLiteral(".png"));
        image.save(path, "PNG");
        return path;
    }
};
