#include "features/materials/application/MaterialsPageState.h"

#include "core/network/ApiException.h"
#include "core/network/UploadProgress.h"
#include "features/studio/data/StudioRepository.h"
#include "shared/kit/ErrorText.h"

#include <QCoroTask>
#include <QPointer>

using namespace Qt::StringLiterals;

MaterialCalls MaterialCalls::of(std::shared_ptr<StudioRepository> repository) {
    return {
        .listMaterials = [repository] { return repository->listMaterials(); },
        .uploadMaterial =
            [repository](QString path, QPointer<UploadProgress> progress) {
                return repository->uploadMaterial(std::move(path), QStringLiteral("original"), std::nullopt,
                                                  std::move(progress));
            },
    };
}

MaterialsPageState::MaterialsPageState(MaterialCalls calls, QObject* parent)
    : QObject(parent)
    , m_calls(std::move(calls))
    , m_materials([list = m_calls.listMaterials] { return list(); }, [this] { Q_EMIT changed(); },
                  [](std::exception_ptr error) { GuardedZone::handle(error); }) {}

MaterialsPageState::~MaterialsPageState() = default;

QCoro::Task<void> MaterialsPageState::upload() {
    if (m_upload.isBusy())
        co_return;
    QPointer<MaterialsPageState> self(this);
    std::optional<QString> picked;
    if (m_pickFile) {
        auto picking = m_pickFile();
        picked = co_await std::move(picking);
    }
    if (!self)
        co_return;
    if (!picked || picked->isEmpty()) {
        Q_EMIT notice(u"未选择图片。"_s);
        co_return;
    }
    auto calls = m_calls;
    const QString file = *picked;
    m_progress = new UploadProgress(this);
    connect(m_progress, &UploadProgress::changed, this, &MaterialsPageState::changed);
    QPointer<UploadProgress> progress = m_progress;
    // Built first: GCC 12 destroys temporaries inside a co_await expression twice.
    auto running = m_upload.run(
        [calls, file, progress]() -> QCoro::Task<QList<StudioAsset>> {
            // The repository checks on a worker that the file is a picture before a byte is sent.
            auto uploading = calls.uploadMaterial(file, progress);
            co_await std::move(uploading);
            auto listing = calls.listMaterials();
            QList<StudioAsset> materials = co_await std::move(listing);
            co_return materials;
        },
        [this, progress](QList<StudioAsset> materials) {
            m_materials.set(std::move(materials));
            // A picture too big to go as it was says how it went instead.
            Q_EMIT notice(u"素材上传成功。"_s + (progress ? progress->notice() : QString()));
        },
        [this](std::exception_ptr failure) {
            // The seller stopped it: the button coming back says so; there is no failure to report.
            if (ApiException::kindOf(failure) != ApiException::Kind::cancelled)
                Q_EMIT notice(errorText(failure));
        });
    co_await std::move(running);
    if (!self)
        co_return;
    // Later: a cancel ends the upload from inside the progress object's own signal.
    if (m_progress)
        m_progress->deleteLater();
    m_progress = nullptr;
    Q_EMIT changed();
}

void MaterialsPageState::cancelUpload() {
    if (m_progress)
        m_progress->cancel();
}
