/*
 * Carries out the three things a user can do with a generated image: save it, delete it, or view
 * it large. Each entry point asks its question through a callback set from outside, and a callback
 * that is not set ends the request quietly. Saving, for one image or many, goes through saveAsset:
 * a time-limited fetch on the calling thread, then the image check and the write on a pool thread.
 * Dialogs and requests suspend the coroutines, and the object may be destroyed meanwhile, so they
 * test a QPointer to it before touching members again.
 */
#include "features/product_images/application/WorkbenchDownloads.h"

#include "core/logging/GuardedZone.h"
#include "core/network/ApiException.h"
#include "core/storage/SafeFileSave.h"
#include "features/product_images/application/WorkbenchCatalogue.h"
#include "features/product_images/domain/ProductImageSettings.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;
namespace Rules = ProductImageRules;

namespace {

// Hands the call's answer to a future, so that the wait for it can be bounded without cancelling the call.
QCoro::Task<void> fulfil(ProductImagesCalls calls, QString assetId,
                         std::shared_ptr<QPromise<QByteArray>> promise) {
    // Success and failure both end in finish(), so whoever waits on the future is released either
    // way. The shared pointer keeps the promise valid for an answer that comes after the waiter
    // has given up.
    try {
        auto task = calls.downloadMaterial(std::move(assetId));
        QByteArray bytes = co_await std::move(task);
        promise->addResult(std::move(bytes));
    } catch (...) {
        promise->setException(std::current_exception());
    }
    promise->finish();
}

QCoro::Task<QByteArray> downloadWithin(ProductImagesCalls calls, QString assetId,
                                       std::chrono::milliseconds limit) {
    // The call runs detached and shares only the promise with this coroutine. When the limit
    // passes, this side throws while the call runs on, and its late answer is dropped along with
    // the promise.
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> future = promise->future();
    promise->start();
    GuardedZone::runDetached(fulfil(std::move(calls), std::move(assetId), promise));
    // The detached call may already have finished before its first suspension; then there is
    // nothing to wait for.
    if (!future.isFinished()) {
        QFutureWatcher<QByteArray> watcher;
        watcher.setFuture(future);
        auto wait = qCoro(&watcher, &QFutureWatcherBase::finished, limit);
        const auto finished = co_await std::move(wait);
        // An empty result means the limit passed before the signal came. The future is asked once
        // more, because the answer may be in while its signal is still on the way.
        if (!finished && !future.isFinished())
            throw ApiException(u"图片下载超时，请稍后重试。"_s);
    }
    // Rethrows the exception stored by fulfil, so a failed call reaches the caller as if it had
    // been awaited directly.
    co_return future.result();
}

// Runs off the UI thread. A proxy or a failing service may answer an error page with status 200: only image
// bytes are kept, so a failure never lands on disk as a broken picture reported as saved.
SafeFileSave::Result storeImage(const QString& folder, const QString& name, const QByteArray& bytes) {
    QBuffer content;
    content.setData(bytes);
    content.open(QIODevice::ReadOnly);
    // WebP needs an optional plugin to be recognised; its signature is enough to keep the bytes as they came.
    const bool webp = bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP";
    // The format is recognised from the content, not from the file name. An empty body is refused
    // too: 0 bytes is below the 12 of the WebP test and matches no format.
    if (!webp && QImageReader::imageFormat(&content).isEmpty())
        return {{}, u"下载的内容不是图片，未保存，请稍后重试。"_s};
    return SafeFileSave::storeWithoutReplacing(folder, name, bytes);
}

} // namespace

// The catalogue and the action are held by reference and must outlive this object. Work in the
// action is keyed by asset id, so deleting and saving the same image keep each other out while
// other images stay available.
WorkbenchDownloads::WorkbenchDownloads(ProductImagesCalls calls, WorkbenchCatalogue& catalogue,
                                       Action& assetActions, std::chrono::milliseconds downloadTimeout,
                                       QObject* parent)
    : QObject(parent)
    , m_calls(std::move(calls))
    , m_catalogue(catalogue)
    , m_assetActions(assetActions)
    , m_downloadTimeout(downloadTimeout) {}

QCoro::Task<void> WorkbenchDownloads::deleteGeneratedAsset(StudioAsset asset) {
    const std::optional<QString> selected = m_catalogue.selectedProjectId();
    if (!selected)
        co_return;
    const QPointer<WorkbenchDownloads> self(this);
    const QPointer<WorkbenchCatalogue> catalogue(&m_catalogue);
    // Copied before the dialog opens, since the user may have moved to another product by the time
    // the request is answered.
    const QString productId = *selected;
    bool confirmed = false;
    if (m_confirmer) {
        const QString question = u"确认删除 "_s + Rules::displayAssetTitle(asset.fileName) + u" 吗？"_s;
        auto confirmTask = m_confirmer(u"删除已生成商品图"_s, question);
        confirmed = co_await std::move(confirmTask);
    }
    // Without a confirmer the answer stays false, so nothing is deleted unasked. The busy test
    // comes after the dialog because other work on this image may have begun while it was open.
    if (!self || !confirmed || m_assetActions.isBusy(asset.id))
        co_return;
    const ProductImagesCalls calls = m_calls;
    auto task = m_assetActions.runFor(
        asset.id,
        [calls, catalogue, productId, assetId = asset.id]() -> QCoro::Task<void> {
            auto remove = calls.deleteMaterial(assetId);
            co_await std::move(remove);
            // Another product's workspace has nothing to show for it.
            if (catalogue && catalogue->selectedProjectId() == productId) {
                auto refresh = catalogue->refreshCurrentProject();
                co_await std::move(refresh);
            }
        },
        [this] { Q_EMIT notice(u"已删除生成图片。"_s); });
    co_await std::move(task);
}

QCoro::Task<std::optional<QString>> WorkbenchDownloads::selectDownloadDirectory() {
    if (!m_folderChooser)
        co_return std::nullopt;
    auto task = m_folderChooser();
    const std::optional<QString> chosen = co_await std::move(task);
    if (!chosen || chosen->trimmed().isEmpty())
        co_return std::nullopt;
    // Thrown rather than returned as none, so that callers can tell a bad folder from a cancelled
    // choice and show the reason.
    if (!QFileInfo(*chosen).isDir())
        throw ApiException(u"所选保存文件夹不存在。（%1）"_s.arg(*chosen));
    co_return QDir::cleanPath(*chosen);
}

QCoro::Task<void> WorkbenchDownloads::saveAsset(ProductImagesCalls calls, StudioAsset asset, QString folder,
                                                std::shared_ptr<QSet<QString>> usedNames,
                                                std::chrono::milliseconds limit) {
    auto download = downloadWithin(calls, asset.id, limit);
    const QByteArray bytes = co_await std::move(download);
    // The name is settled before the work moves to the pool, so the shared set of used names is
    // not touched from the pool thread.
    const QString name = Rules::uniqueDownloadFileName(asset.fileName, *usedNames);
    QFuture<SafeFileSave::Result> stored = QtConcurrent::run(storeImage, folder, name, bytes);
    const SafeFileSave::Result result = co_await std::move(stored);
    // storeImage reports trouble as text; turning it into an exception gives callers one way to
    // see a failed fetch, a wrong content type and a failed write.
    if (!result.error.isEmpty())
        throw ApiException(result.error);
}

QCoro::Task<void> WorkbenchDownloads::downloadAsset(StudioAsset asset) {
    if (m_assetActions.isBusy(asset.id))
        co_return;
    const QPointer<WorkbenchDownloads> self(this);
    std::optional<QString> folder;
    try {
        auto choose = selectDownloadDirectory();
        folder = co_await std::move(choose);
    } catch (...) {
        // The folder is chosen before runFor starts, so a failure here has to be reported by hand.
        if (self)
            Q_EMIT notice(errorText(std::current_exception()));
        co_return;
    }
    if (!self || !folder)
        co_return;
    const ProductImagesCalls calls = m_calls;
    const auto limit = m_downloadTimeout;
    auto task = m_assetActions.runFor(
        asset.id,
        [calls, asset, folder = *folder, limit] {
            return saveAsset(calls, asset, folder, std::make_shared<QSet<QString>>(), limit);
        },
        [this, folder = *folder] { Q_EMIT notice(u"图片已保存到“"_s + folder + u"”。"_s); });
    co_await std::move(task);
}

QCoro::Task<void> WorkbenchDownloads::downloadSelectedAssets(QList<StudioAsset> assets) {
    if (m_downloadingSelection)
        co_return;
    if (assets.isEmpty()) {
        Q_EMIT notice(u"暂无可下载的算法生成图片。"_s);
        co_return;
    }
    const QPointer<WorkbenchDownloads> self(this);
    const ProductImagesCalls calls = m_calls;
    const auto limit = m_downloadTimeout;
    // Tells whether this call raised the busy flag. A cancelled or failed folder choice leaves it
    // false, and the end of the method then leaves the flag alone.
    bool marked = false;
    try {
        auto choose = selectDownloadDirectory();
        const std::optional<QString> folder = co_await std::move(choose);
        if (!self || !folder)
            co_return;
        m_downloadingSelection = marked = true;
        Q_EMIT changed();
        auto used = std::make_shared<QSet<QString>>();
        int saved = 0;
        int failed = 0;
        for (const StudioAsset& asset : std::as_const(assets)) {
            if (!self)
                co_return;
            // The inner try confines a failure to its image. With 5 images of which the second
            // times out, the loop still ends with saved = 4 and failed = 1.
            try {
                auto save = saveAsset(calls, asset, *folder, used, limit);
                co_await std::move(save);
                ++saved;
            } catch (...) {
                ++failed;
            }
        }
        if (!self)
            co_return;
        if (failed > 0)
            Q_EMIT notice(u"已保存 %1 张，%2 张下载失败，请重试。"_s.arg(saved).arg(failed));
        else
            Q_EMIT notice(u"已保存 %1 张算法生成商品图到“%2”。"_s.arg(saved).arg(*folder));
    } catch (...) {
        if (self)
            Q_EMIT notice(errorText(std::current_exception()));
    }
    if (self && marked) {
        m_downloadingSelection = false;
        Q_EMIT changed();
    }
}

QCoro::Task<void> WorkbenchDownloads::showBatchDownloadPicker() {
    if (m_downloadingSelection)
        co_return;
    // One copy serves both the picker and the filter below, so a reload while the picker is open
    // cannot change what the ticked ids refer to.
    const QList<StudioAsset> visible = m_catalogue.visibleResultAssets();
    if (visible.isEmpty()) {
        Q_EMIT notice(u"暂无可下载的算法生成图片。"_s);
        co_return;
    }
    if (!m_downloadPicker)
        co_return;
    const QPointer<WorkbenchDownloads> self(this);
    auto pick = m_downloadPicker(visible);
    const std::optional<QStringList> ids = co_await std::move(pick);
    if (!self || !ids || ids->isEmpty())
        co_return;
    const QSet<QString> chosen(ids->begin(), ids->end());
    QList<StudioAsset> selected;
    // Walking the shown list keeps its order whatever the order of ticking: ids c, a out of a, b,
    // c are saved as a, c. Ids that were not shown are ignored.
    for (const StudioAsset& asset : visible) {
        if (chosen.contains(asset.id))
            selected.append(asset);
    }
    auto download = downloadSelectedAssets(selected);
    co_await std::move(download);
}

QString WorkbenchDownloads::assetAddress(const StudioAsset& asset) const {
    return m_calls.resolveAssetUrl(asset.publicUrl ? asset.publicUrl : asset.thumbnailUrl);
}

QCoro::Task<void> WorkbenchDownloads::openAssetPreview(StudioAsset asset) {
    const QString address = assetAddress(asset);
    if (address.isEmpty() || !m_previewer)
        co_return;
    auto show = m_previewer(address, asset);
    co_await std::move(show);
}
