/*
 * Adds products through the studio repository and hands out a CreditAccess for one signed-in
 * client, waiting on each asynchronous call so that poster tests read as straight-line code. A
 * product with a photo goes through two calls: it is created first, because the picture's file
 * name and the upload both need its id. The balance is read straight from the service harness,
 * while a reload only raises a counter.
 */
#pragma once

// A signed-in client of the in-process stand-in, with what poster tests need: products with a photo, the
// service's credit balance and a count of balance reloads.
#include "core/network/CreditAccess.h"
#include "features/studio/data/StudioRepository.h"
#include "service/ServiceHarness.h"
#include "support/AwaitTask.h"
#include "support/SignedInClient.h"

#include <QCoroTask>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>

class PosterStudio {
public:
    static vornalux::service::test::HarnessOptions quick() {
        vornalux::service::test::HarnessOptions options;
        options.config.renderDelayMs = 0;
        return options;
    }

    explicit PosterStudio(vornalux::service::test::HarnessOptions options = quick())
        : client(std::move(options))
        , studio(client.studio()) {}

    // The returned value is the answer to the create call, taken before the upload, so it shows
    // nothing the upload changed.
    StudioProject addProduct(const QString& name, bool withPhoto = true) {
        CreateProjectInput input;
        input.name = name;
        input.productName = name;
        input.category = QStringLiteral("食品饮料");
        input.sellingPoints = QStringLiteral("冷水速溶、醇厚回甘");
        const StudioProject product = awaitTask(studio->createProject(input));
        if (withPhoto)
            awaitTask(studio->uploadOriginal(writePhoto(product.id), product.id));
        return product;
    }

    qint64 remaining() { return client.service.remaining(client.license()); }

    // Both lambdas hold this, so the PosterStudio must outlive whatever keeps the returned value.
    CreditAccess credit() {
        return CreditAccess{.remaining = [this] { return remaining(); },
                            .refresh = [this]() -> QCoro::Task<void> {
                                ++refreshes;
                                co_return;
                            }};
    }

    // Declared before studio because members are built in declaration order and studio is taken
    // from client.
    support::SignedInClient client;
    std::shared_ptr<StudioRepository> studio;
    int refreshes = 0;

private:
    QString writePhoto(const QString& stem) {
        QImage image(360, 480, QImage::Format_RGB32);
        image.fill(QColor(0xF4, 0xF4, 0xF2));
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x8B, 0x3A, 0x1E));
        painter.drawRoundedRect(QRectF(120, 80, 120, 320), 28, 28);
        painter.end();
        const QString path = client.dir.filePath(stem + QStringLiteral(".png"));
        image.save(path, "PNG");
        return path;
    }
};
