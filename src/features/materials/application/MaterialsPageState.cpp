#include "features/materials/application/MaterialsPageState.h"

#include "features/studio/data/StudioRepository.h"
#include "shared/kit/ErrorText.h"

#include <QCoroTask>
#include <QPointer>

using namespace Qt::StringLiterals;

MaterialCalls MaterialCalls::of(std::shared_ptr<StudioRepository> repository) {
    return {
        .listMaterials = [repository] { return repository->listMaterials(); },
        .uploadMaterial = [repository](QString path) { return repository->uploadMaterial(std::move(path)); },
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
    // Built first: GCC 12 destroys temporaries inside a co_await expression twice.
    auto running = m_upload.run(
        [calls, file]() -> QCoro::Task<QList<StudioAsset>> {
            // The repository checks on a worker that the file is a picture before a byte is sent.
            auto uploading = calls.uploadMaterial(file);
            co_await std::move(uploading);
            auto listing = calls.listMaterials();
            QList<StudioAsset> materials = co_await std::move(listing);
            co_return materials;
        },
        [this](QList<StudioAsset> materials) {
            m_materials.set(std::move(materials));
            Q_EMIT notice(u"素材上传成功。"_s);
        });
    co_await std::move(running);
}
