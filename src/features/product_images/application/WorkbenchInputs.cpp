/*
 * Takes in what the seller supplies for image generation: it uploads photos, materials and logos
 * of the selected product, edits its image texts, and asks the service for cut-outs and text
 * suggestions. The service steps are coroutines that fix the product id before they first wait,
 * then hand the answer to the catalogue or the settings, which hold the lasting state. This object
 * keeps mainly busy flags, upload progress and the typed text. It can be destroyed during a wait,
 * so the upload and text-editing coroutines check a guarded pointer before they touch members
 * again. Listeners redraw on changed() and uploadProgressed(), and notice() carries messages for
 * the user.
 */
#include "features/product_images/application/WorkbenchInputs.h"

#include "core/network/UploadProgress.h"
#include "features/product_images/application/WorkbenchCatalogue.h"
#include "features/product_images/application/WorkbenchSettings.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;
namespace Rules = ProductImageRules;

namespace {

// Counts stored photos and newly chosen ones together; uploadOriginalsFrom subtracts the stored
// ones to get the room left.
constexpr qsizetype kMaxOriginals = 4;

// Later, not now: a cancel ends the upload from inside the progress object's own signal.
void dropProgress(QPointer<UploadProgress>& progress) {
    if (progress)
        progress->deleteLater();
    // The object lives on until the event loop deletes it, so the pointer is cleared by hand:
    // percentOf then reports no upload at once.
    progress = nullptr;
}

} // namespace

WorkbenchInputs::WorkbenchInputs(ProductImagesCalls calls, WorkbenchCatalogue& catalogue,
                                 WorkbenchSettings& settings, Action& assetActions, QObject* parent)
    : QObject(parent)
    , m_calls(std::move(calls))
    , m_catalogue(catalogue)
    , m_settings(settings)
    , m_assetActions(assetActions)
    , m_clock([] { return QDateTime::currentDateTime(); })
    , m_cutout(
          this, [this] { Q_EMIT changed(); }, [this](const QString& text) { Q_EMIT notice(text); })
    , m_suggest(
          this, [this] { Q_EMIT changed(); }, [this](const QString& text) { Q_EMIT notice(text); }) {}

WorkbenchInputs::~WorkbenchInputs() = default;

// Only the pause can be changed; the three attempts stay the same for both paid actions.
void WorkbenchInputs::setFollowUpPause(std::chrono::milliseconds pause) {
    m_cutout.setFollowUpPolicy({.attempts = 3, .pause = pause});
    m_suggest.setFollowUpPolicy({.attempts = 3, .pause = pause});
}

// A null pointer means that no upload of that kind is running, which callers must keep apart from
// an upload standing at 0 percent.
std::optional<int> WorkbenchInputs::percentOf(const QPointer<UploadProgress>& progress) {
    if (!progress)
        return std::nullopt;
    return progress->percent();
}

std::optional<int> WorkbenchInputs::photoUploadPercent() const {
    return percentOf(m_photoProgress);
}
std::optional<int> WorkbenchInputs::materialUploadPercent() const {
    return percentOf(m_materialProgress);
}
std::optional<int> WorkbenchInputs::logoUploadPercent() const {
    return percentOf(m_logoProgress);
}

// Reaches only the file now going up, and does nothing when idle. If the upload call then throws,
// the loop in uploadOriginalsFrom ends, so later files are not sent while those already answered
// stay.
void WorkbenchInputs::cancelPhotoUpload() {
    if (m_photoProgress)
        m_photoProgress->cancel();
}
void WorkbenchInputs::cancelMaterialUpload() {
    if (m_materialProgress)
        m_materialProgress->cancel();
}
void WorkbenchInputs::cancelLogoUpload() {
    if (m_logoProgress)
        m_logoProgress->cancel();
}

// --- the library of image materials ---------------------------------------------------------------------

QList<StudioAsset> WorkbenchInputs::visualMaterialLibrary() const {
    return Rules::visualMaterialLibrary(m_catalogue.creativeMaterials(), m_catalogue.visibleResultAssets());
}

// Rebuilds the ticks as the part of the old list that is still in the library, in the same order.
void WorkbenchInputs::dropVanishedVisualMaterials() {
    const QStringList& ticked = m_settings.selectedVisualMaterialIds();
    // Until the product is ready, a missing image proves nothing, so the ticks are left as they
    // are.
    if (!m_catalogue.productReady() || ticked.isEmpty())
        return;
    QSet<QString> library;
    for (const StudioAsset& asset : visualMaterialLibrary())
        library.insert(asset.id);
    QStringList kept;
    for (const QString& id : ticked) {
        if (library.contains(id))
            kept << id;
    }
    // The kept list is a subset of the ticks, so comparing sizes is enough. Ticks a, b, c with a
    // library of a and c leave two of three and are stored; an unchanged list causes no signal and
    // no write.
    if (kept.size() != ticked.size())
        m_settings.setSelectedVisualMaterials(kept);
}

// --- product photos -------------------------------------------------------------------------------------

QCoro::Task<void> WorkbenchInputs::uploadOriginal() {
    // No list at all means that the chooser has to be asked; an empty list would count as files
    // given without a path.
    auto task = uploadOriginalsFrom(std::nullopt);
    co_await std::move(task);
}

QCoro::Task<void> WorkbenchInputs::uploadOriginalFiles(QStringList paths) {
    auto task = uploadOriginalsFrom(std::move(paths));
    co_await std::move(task);
}

// Checks the room, gets the paths from the argument or the chooser, then sends them one after
// another. The limit is applied to the batch as a whole before anything is sent. A failure ends
// the loop, but the photos answered before it have already been shown.
QCoro::Task<void> WorkbenchInputs::uploadOriginalsFrom(std::optional<QStringList> given) {
    const std::optional<QString> selected = m_catalogue.selectedProjectId();
    if (!selected) {
        Q_EMIT notice(u"请先创建并选择一个商品。"_s);
        co_return;
    }
    // The page and the catalogue are guarded separately because either may go during a wait. The
    // calls and the chooser are copied so that the loop can go on without this object.
    const QPointer<WorkbenchInputs> self(this);
    const QPointer<WorkbenchCatalogue> catalogue(&m_catalogue);
    const ProductImagesCalls calls = m_calls;
    const PhotoChooser chooser = m_photoChooser;
    // The room and the chooser's title are for this product: the files go to it even when the user picks
    // another product while they upload.
    const QString productId = *selected;
    bool markedBusy = false;
    try {
        auto ensureTask = m_catalogue.ensureImageProject();
        const std::optional<StudioImageProject> workspace = co_await std::move(ensureTask);
        if (!self)
            co_return;
        // With three photos stored the room is 4 - 3 = 1; without a workspace it is the full 4.
        const qsizetype room = kMaxOriginals - (workspace ? workspace->originalAssets.size() : 0);
        if (room <= 0) {
            Q_EMIT notice(u"最多上传 4 张商品原图，请先删除不需要的图片。"_s);
            co_return;
        }
        // Given paths skip the chooser. With neither paths nor a chooser this stays empty and ends
        // in the same message as a cancelled choice.
        std::optional<QStringList> chosen = given;
        if (!given && chooser) {
            auto chooseTask = chooser(u"选择商品原图（最多 %1 张）"_s.arg(room));
            chosen = co_await std::move(chooseTask);
        }
        if (!self)
            co_return;
        if (!chosen) {
            Q_EMIT notice(u"未选择图片。"_s);
            co_return;
        }
        QStringList paths;
        // Entries without a path are left out before counting, so they take up no room.
        for (const QString& path : *chosen) {
            if (!path.isEmpty())
                paths << path;
        }
        if (paths.isEmpty()) {
            Q_EMIT notice(u"未读取到图片路径，请重试。"_s);
            co_return;
        }
        // Too many files are refused together, not cut down to fit: with room for one, choosing
        // two uploads none, and the user decides which one to send.
        if (paths.size() > room) {
            Q_EMIT notice(u"当前还可上传 %1 张，请重新选择。"_s.arg(room));
            co_return;
        }
        // The local mark records that this run raised the flag. An exception from preparing the
        // workspace or from the chooser also reaches the clean-up below, and must not lower a flag
        // or drop a progress that this run never set.
        m_uploadingPhotos = markedBusy = true;
        Q_EMIT changed();
        QStringList scaled; // what was done to photos too big to go as they were
        for (const QString& path : std::as_const(paths)) {
            QPointer<UploadProgress> progress;
            // Each file gets a fresh progress object, so the percentage starts anew. Once the page
            // is gone there is no parent for one, and the upload is called with a null progress.
            if (self) {
                dropProgress(m_photoProgress);
                m_photoProgress = progress = new UploadProgress(this);
                connect(progress, &UploadProgress::changed, this, &WorkbenchInputs::uploadProgressed);
                Q_EMIT uploadProgressed();
            }
            auto uploadTask = calls.uploadOriginal(path, productId, progress);
            StudioImageProject answer = co_await std::move(uploadTask);
            // The progress is a child of this object and may have been deleted during the wait,
            // hence the check before reading its notice.
            if (progress && !progress->notice().isEmpty())
                scaled << progress->notice();
            // Closing the page does not stop the files already chosen from arriving.
            if (catalogue)
                catalogue->showWorkspaceOf(productId, std::move(answer));
        }
        // Reached only when no upload threw, so the number of paths is also the number of photos
        // sent.
        if (self)
            Q_EMIT notice(u"已上传 %1 张商品原图。"_s.arg(paths.size()) + scaled.join(u""_s));
    } catch (...) {
        if (self)
            Q_EMIT notice(errorText(std::current_exception()));
    }
    // Runs after success and failure alike. The flag and the progress are reset before the signal,
    // so listeners already read the idle state.
    if (self && markedBusy) {
        m_uploadingPhotos = false;
        dropProgress(m_photoProgress);
        Q_EMIT changed();
    }
}

// Does nothing without a selected product. The call holds copies of the calls and the product id,
// so the answer is filed under the product it was started for even if the selection has changed.
QCoro::Task<void> WorkbenchInputs::removeBackground() {
    const std::optional<QString> selected = m_catalogue.selectedProjectId();
    if (!selected)
        co_return;
    const ProductImagesCalls calls = m_calls;
    const QString productId = *selected;
    auto task = m_cutout.run([calls, productId] { return calls.removeBackground(productId); },
                             [this, calls, productId](StudioImageProject answer) {
                                 m_catalogue.showWorkspaceOf(productId, std::move(answer));
                                 Q_EMIT notice(u"去底完成。"_s);
                                 // Made and paid for: the balance reload can only fail quietly.
                                 m_cutout.followUp(u"credit reload after a cut-out"_s,
                                                   [calls] { return calls.refreshQuotaState(); });
                             });
    co_await std::move(task);
}

// Shared path of the actions on one photo. The asset id is the key under which the action runs,
// and the workspace that comes back is shown before the done message.
QCoro::Task<void> WorkbenchInputs::runAssetAction(QString assetId,
                                                  std::function<QCoro::Task<StudioImageProject>()> call,
                                                  QString doneMessage) {
    // Both callers return early when no product is selected, so the empty fallback only satisfies
    // the type.
    const QString productId = m_catalogue.selectedProjectId().value_or(QString());
    auto task = m_assetActions.runFor(assetId, std::move(call),
                                      [this, productId, doneMessage](StudioImageProject answer) {
                                          m_catalogue.showWorkspaceOf(productId, std::move(answer));
                                          Q_EMIT notice(doneMessage);
                                      });
    co_await std::move(task);
}

QCoro::Task<void> WorkbenchInputs::selectFrontReference(StudioAsset asset) {
    const std::optional<QString> selected = m_catalogue.selectedProjectId();
    if (!selected)
        co_return;
    const auto& workspace = m_catalogue.imageProject();
    // The photo is already the main reference, so no request is made and no message appears.
    if (workspace && workspace->originalAsset && workspace->originalAsset->id == asset.id)
        co_return;
    const ProductImagesCalls calls = m_calls;
    auto task = runAssetAction(
        asset.id,
        [calls, assetId = asset.id, productId = *selected] {
            return calls.selectFrontReference(assetId, productId);
        },
        u"已设为商品主参考图。"_s);
    co_await std::move(task);
}

// The service answers with the whole workspace after the deletion; nothing is removed from the
// local one by hand here.
QCoro::Task<void> WorkbenchInputs::deleteOriginal(StudioAsset asset) {
    const std::optional<QString> selected = m_catalogue.selectedProjectId();
    if (!selected)
        co_return;
    const ProductImagesCalls calls = m_calls;
    auto task = runAssetAction(
        asset.id,
        [calls, assetId = asset.id, productId = *selected] {
            return calls.deleteOriginal(assetId, productId);
        },
        u"商品原图已删除。"_s);
    co_await std::move(task);
}

// --- image materials and logos
// ------------------------------------------------------------------------------

QCoro::Task<void> WorkbenchInputs::uploadMaterialOfType(QString assetType, std::optional<QString> given) {
    // This one choice picks the busy flag, the progress, the chooser title and the message. Logos
    // and other materials have separate flags, so one of each may upload at the same time, but not
    // two of the same kind.
    const bool logo = assetType == u"brand_logo"_s;
    const std::optional<QString> selected = m_catalogue.selectedProjectId();
    if (!selected || (logo ? m_uploadingLogo : m_uploadingMaterial))
        co_return;
    const QPointer<WorkbenchInputs> self(this);
    const ProductImagesCalls calls = m_calls;
    const QString productId = *selected;
    std::optional<QString> chosen = given;
    if (!given && m_imageFileChooser) {
        auto chooseTask = m_imageFileChooser(logo ? u"选择商品 Logo"_s : u"选择图片素材"_s);
        chosen = co_await std::move(chooseTask);
    }
    // A cancelled choice, a missing chooser and an empty path all end here silently, before any
    // flag is raised.
    if (!self || !chosen || chosen->isEmpty())
        co_return;
    // A second press while the chooser was open has started its own upload meanwhile.
    bool& flag = logo ? m_uploadingLogo : m_uploadingMaterial;
    if (flag)
        co_return;
    // There is no wait between the check above and this line, so two presses on the same thread
    // cannot both get through.
    flag = true;
    // These references point into this object and are good only until the next wait. The clean-up
    // at the end therefore picks the members again after checking that the object still exists.
    QPointer<UploadProgress>& held = logo ? m_logoProgress : m_materialProgress;
    dropProgress(held);
    QPointer<UploadProgress> progress = held = new UploadProgress(this);
    connect(progress, &UploadProgress::changed, this, &WorkbenchInputs::uploadProgressed);
    Q_EMIT changed();
    try {
        auto upload = calls.uploadMaterial(*chosen, assetType, productId, progress);
        const StudioAsset uploaded = co_await std::move(upload);
        // The upload returns only the new asset, so the product's full list is fetched afterwards
        // to replace the one shown.
        auto list = calls.listMaterials(productId);
        QList<StudioAsset> materials = co_await std::move(list);
        // If the user has moved to another product, the file stays with the product it was sent
        // for, but nothing is shown. Without this check setBrandLogo would put the logo into the
        // other product's settings.
        if (self && m_catalogue.selectedProjectId() == productId && m_catalogue.productReady()) {
            // The list goes in before the logo is chosen, so listeners to the settings find the
            // new materials already in place.
            m_catalogue.showMaterialsOf(productId, std::move(materials));
            const QString scaled = progress ? progress->notice() : QString();
            if (logo) {
                m_settings.setBrandLogo(uploaded.id);
                Q_EMIT notice(u"商品 Logo 已加入当前商品素材库。"_s + scaled);
            } else {
                Q_EMIT notice(u"图片素材已加入当前商品素材库。"_s + scaled);
            }
        }
    } catch (...) {
        if (self)
            Q_EMIT notice(errorText(std::current_exception()));
    }
    if (self) {
        (logo ? m_uploadingLogo : m_uploadingMaterial) = false;
        dropProgress(logo ? m_logoProgress : m_materialProgress);
        Q_EMIT changed();
    }
}

QCoro::Task<void> WorkbenchInputs::uploadCreativeMaterial() {
    auto task = uploadMaterialOfType(u"creative_material"_s, std::nullopt);
    co_await std::move(task);
}

QCoro::Task<void> WorkbenchInputs::uploadCreativeMaterialFile(QString path) {
    auto task = uploadMaterialOfType(u"creative_material"_s, std::move(path));
    co_await std::move(task);
}

QCoro::Task<void> WorkbenchInputs::uploadBrandLogo() {
    auto task = uploadMaterialOfType(u"brand_logo"_s, std::nullopt);
    co_await std::move(task);
}

// No id means no logo; the settings store either choice.
void WorkbenchInputs::selectBrandLogo(const std::optional<QString>& assetId) {
    m_settings.setBrandLogo(assetId);
}

void WorkbenchInputs::toggleVisualMaterial(const QString& assetId, bool selected) {
    // Only ticks of images still in the library count against the limit.
    dropVanishedVisualMaterials();
    // Copied after the clean-up above, which may have replaced the list. With a limit of 3 and
    // three ticks, one of them vanished, two remain here and the new tick fits.
    QStringList ticked = m_settings.selectedVisualMaterialIds();
    if (selected) {
        if (ticked.contains(assetId))
            return;
        if (ticked.size() >= Rules::maxVisualMaterials) {
            Q_EMIT notice(u"每次最多选择 3 张图片素材。"_s);
            return;
        }
        ticked.append(assetId);
    } else if (ticked.removeAll(assetId) == 0) {
        // Nothing was ticked under this id, so the settings are not saved or announced again.
        return;
    }
    m_settings.setSelectedVisualMaterials(ticked);
}

// --- image texts ------------------------------------------------------------------------------------------

TextMaterial WorkbenchInputs::newTextMaterial(const QString& content) const {
    // Several texts made within one tick of the clock (a batch of suggestions) still need ids of their own:
    // a shared id would tick and remove them together.
    qint64 micros = m_clock().toMSecsSinceEpoch() * 1000;
    const QList<TextMaterial>& materials = m_settings.textMaterials();
    const auto taken = [&materials](const QString& id) {
        return std::any_of(materials.begin(), materials.end(),
                           [&id](const TextMaterial& material) { return material.id == id; });
    };
    // Counts up from the clock value until the id is free. At 5000 ms the first try is
    // text-5000000; if that is stored, the text gets text-5000001.
    while (taken(u"text-"_s + QString::number(micros)))
        ++micros;
    return TextMaterial{u"text-"_s + QString::number(micros), content};
}

// Texts are compared after trimming, so the same words with extra spaces are a duplicate. A
// duplicate or a full list leaves the input as typed; only an added text empties it. The new text
// is not ticked.
void WorkbenchInputs::addImageText() {
    const QString text = m_imageText.trimmed();
    if (text.isEmpty())
        return;
    QList<TextMaterial> materials = m_settings.textMaterials();
    const bool exists =
        std::any_of(materials.begin(), materials.end(),
                    [&text](const TextMaterial& material) { return material.content == text; });
    if (exists)
        return;
    if (materials.size() >= Rules::maxTextMaterials) {
        Q_EMIT notice(u"最多保留 8 条图片文字。"_s);
        return;
    }
    materials.append(newTextMaterial(text));
    // Emptied before the settings announce the change, so a listener that reads the input then
    // finds it blank.
    m_imageText.clear();
    m_settings.setTextMaterials(materials, m_settings.selectedTextMaterialIds());
}

QCoro::Task<void> WorkbenchInputs::editTextMaterial(int index) {
    if (index < 0 || index >= m_settings.textMaterials().size() || !m_textEditor)
        co_return;
    const QPointer<WorkbenchInputs> self(this);
    // A copy, because the index and the list entry may no longer hold once the editor has been
    // open.
    const TextMaterial original = m_settings.textMaterials().at(index);
    auto editTask = m_textEditor(original);
    const std::optional<TextMaterial> edited = co_await std::move(editTask);
    // Blank text counts as a cancelled edit; it does not remove the entry.
    if (!self || !edited || edited->content.trimmed().isEmpty())
        co_return;
    // The list may have changed while the editor was open: the text is found again by its id.
    QList<TextMaterial> materials = m_settings.textMaterials();
    const auto it =
        std::find_if(materials.begin(), materials.end(),
                     [&original](const TextMaterial& material) { return material.id == original.id; });
    // The text was removed while the editor was open, and saving must not bring it back.
    if (it == materials.end())
        co_return;
    *it = original.copyWith(edited->content.trimmed());
    m_settings.setTextMaterials(materials, m_settings.selectedTextMaterialIds());
}

void WorkbenchInputs::removeTextMaterial(int index) {
    QList<TextMaterial> materials = m_settings.textMaterials();
    if (index < 0 || index >= materials.size())
        return;
    QStringList ticked = m_settings.selectedTextMaterialIds();
    // The id is read before the entry is removed, since afterwards the index names the next text
    // or none. The tick has to go too, or it would name a text that no longer exists.
    ticked.removeAll(materials.at(index).id);
    materials.removeAt(index);
    m_settings.setTextMaterials(materials, ticked);
}

void WorkbenchInputs::toggleTextMaterial(const QString& materialId, bool selected) {
    QStringList ticked = m_settings.selectedTextMaterialIds();
    if (selected) {
        if (ticked.contains(materialId))
            return;
        ticked.append(materialId);
    } else if (ticked.removeAll(materialId) == 0) {
        return;
    }
    // The texts are passed on unchanged because the settings take texts and ticks together.
    m_settings.setTextMaterials(m_settings.textMaterials(), ticked);
}

QCoro::Task<void> WorkbenchInputs::suggestImageTexts() {
    const std::optional<QString> selected = m_catalogue.selectedProjectId();
    if (!selected || m_suggest.isBusy())
        co_return;
    // Checked before the request, so with 2 points left the user gets the message and no call is
    // made.
    if (m_calls.remainingCredit() < 3) {
        Q_EMIT notice(u"服务额度不足，算法生成文字素材需要 3 点。"_s);
        co_return;
    }
    const ProductImagesCalls calls = m_calls;
    const QString productId = *selected;
    // Built once and captured, so the call sends the same key however often it is invoked. For
    // product p1 at 5000 ms it is selling-points-p1-5000000.
    const QString key = u"selling-points-%1-%2"_s.arg(productId).arg(m_clock().toMSecsSinceEpoch() * 1000);
    auto task = m_suggest.run(
        [calls, key, productId] { return calls.suggestSellingPoints(key, productId); },
        [this, calls, productId](QStringList suggestions) {
            // Texts belong to the product they were asked for; another product chosen meanwhile keeps its
            // own.
            if (m_catalogue.selectedProjectId() == productId && m_settings.owner() == productId) {
                QList<TextMaterial> materials = m_settings.textMaterials();
                // Holds the stored contents and then those of the batch, so a suggestion repeated
                // within one answer is also added only once.
                QSet<QString> known;
                for (const TextMaterial& material : std::as_const(materials))
                    known.insert(material.content);
                for (const QString& suggestion : std::as_const(suggestions)) {
                    const QString text = suggestion.trimmed();
                    if (text.isEmpty() || known.contains(text))
                        continue;
                    known.insert(text);
                    // With text-5000000 stored and two suggestions at 5000 ms, both are first
                    // given text-5000001. The loop below moves the second to text-5000002, reading
                    // the number after the five characters of the prefix.
                    TextMaterial made = newTextMaterial(text);
                    // newTextMaterial looks only at the stored list; the batch's own ids count too.
                    while (std::any_of(materials.begin(), materials.end(),
                                       [&made](const TextMaterial& m) { return m.id == made.id; }))
                        made.id = u"text-"_s + QString::number(made.id.mid(5).toLongLong() + 1);
                    materials.append(made);
                }
                // New texts stand at the end, so they are the first to go: with a limit of 8, six
                // stored and five new make eleven, and the last three are dropped.
                while (materials.size() > Rules::maxTextMaterials)
                    materials.removeLast();
                m_settings.setTextMaterials(materials, m_settings.selectedTextMaterialIds());
            }
            // Outside the product check, because the credit has to be reloaded even when the texts
            // are no longer wanted.
            m_suggest.followUp(u"credit reload after text suggestions"_s,
                               [calls] { return calls.refreshQuotaState(); });
        });
    co_await std::move(task);
}
