#pragma once

#include "features/product_images/application/ProductImagesCalls.h"
#include "shared/kit/Action.h"

#include <QCoroFwd>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class WorkbenchCatalogue;

// The generated images as files and pictures: saving one or a chosen selection into a folder (never over a
// file that is there), deleting one on the service, and showing one large.
class WorkbenchDownloads : public QObject {
    Q_OBJECT
public:
    // Asks whether to go ahead (title, question); false when the user declined or closed the dialog.
    using Confirmer = std::function<QCoro::Task<bool>(QString title, QString text)>;
    // Asks for a folder to save into; none (or a blank path) when the user cancelled.
    using FolderChooser = std::function<QCoro::Task<std::optional<QString>>()>;
    // Lets the user tick which of the shown results to save (all ticked at first); the ids ticked, or none
    // when the user cancelled.
    using DownloadPicker = std::function<QCoro::Task<std::optional<QStringList>>(QList<StudioAsset> assets)>;
    // Shows an image large until the user closes it.
    using Previewer = std::function<QCoro::Task<void>(QString address, StudioAsset asset)>;

    WorkbenchDownloads(ProductImagesCalls calls, WorkbenchCatalogue& catalogue, Action& assetActions,
                       std::chrono::milliseconds downloadTimeout, QObject* parent = nullptr);

    void setConfirmer(Confirmer confirmer) { m_confirmer = std::move(confirmer); }
    void setFolderChooser(FolderChooser chooser) { m_folderChooser = std::move(chooser); }
    void setDownloadPicker(DownloadPicker picker) { m_downloadPicker = std::move(picker); }
    void setPreviewer(Previewer previewer) { m_previewer = std::move(previewer); }

    bool downloadingSelection() const { return m_downloadingSelection; }

    QCoro::Task<void> deleteGeneratedAsset(StudioAsset asset);
    QCoro::Task<void> downloadAsset(StudioAsset asset);
    // Saves the images in the given order into one folder; a failed image is counted, the rest still saved.
    QCoro::Task<void> downloadSelectedAssets(QList<StudioAsset> assets);
    QCoro::Task<void> showBatchDownloadPicker();
    QCoro::Task<void> openAssetPreview(StudioAsset asset);
    // The address an asset's image is shown from: its full picture, else its thumbnail; empty when neither.
    QString assetAddress(const StudioAsset& asset) const;

Q_SIGNALS:
    void changed();
    void notice(const QString& text);

private:
    // The chosen folder; none when the user cancelled; throws when it is not an existing folder.
    QCoro::Task<std::optional<QString>> selectDownloadDirectory();
    // Fetches one image within the time limit and stores it in the folder under a name not yet used there.
    static QCoro::Task<void> saveAsset(ProductImagesCalls calls, StudioAsset asset, QString folder,
                                       std::shared_ptr<QSet<QString>> usedNames,
                                       std::chrono::milliseconds limit);

    ProductImagesCalls m_calls;
    WorkbenchCatalogue& m_catalogue;
    Action& m_assetActions;
    std::chrono::milliseconds m_downloadTimeout;
    Confirmer m_confirmer;
    FolderChooser m_folderChooser;
    DownloadPicker m_downloadPicker;
    Previewer m_previewer;
    bool m_downloadingSelection = false;
};
