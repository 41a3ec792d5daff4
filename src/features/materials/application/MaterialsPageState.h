#pragma once

#include "core/network/UploadProgress.h"
#include "features/studio/domain/StudioModels.h"
#include "shared/kit/Action.h"
#include "shared/kit/Loadable.h"

#include <QCoroFwd>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class StudioRepository;

// The studio calls the materials page makes; in the client the repository's own (see `of`).
struct MaterialCalls {
    std::function<QCoro::Task<QList<StudioAsset>>()> listMaterials;
    // Uploads one file as an "original" material of no product, telling `progress` the bytes sent.
    std::function<QCoro::Task<StudioAsset>(QString, QPointer<UploadProgress>)> uploadMaterial;

    static MaterialCalls of(std::shared_ptr<StudioRepository> repository);
};

// The materials library: all material assets of the user, and the upload of one picked image. Notices go
// out through `notice()` for the window's message bar.
class MaterialsPageState : public QObject {
    Q_OBJECT
public:
    // Asks the user for one image file; nothing when they cancel.
    using FilePicker = std::function<QCoro::Task<std::optional<QString>>()>;

    explicit MaterialsPageState(MaterialCalls calls, QObject* parent = nullptr);
    ~MaterialsPageState() override;

    void setFilePicker(FilePicker picker) { m_pickFile = std::move(picker); }

    const Loadable<QList<StudioAsset>>& materials() const { return m_materials; }
    void reload() { m_materials.reload(); }
    bool uploading() const { return m_upload.isBusy(); }
    // The upload running, while one runs.
    const UploadProgress* uploadProgress() const { return m_progress; }
    // Stops the running upload while its bytes are still going out; the page is back as before it.
    void cancelUpload();

    // Catches its own failures and reports them through notice(); safe to start detached.
    QCoro::Task<void> upload();

Q_SIGNALS:
    void changed();
    void notice(const QString& text);

private:
    MaterialCalls m_calls;
    FilePicker m_pickFile;
    Loadable<QList<StudioAsset>> m_materials;
    QPointer<UploadProgress> m_progress;
    // Last: it goes first, before anything its steps touch.
    Action m_upload{this, [this] { Q_EMIT changed(); }, [this](const QString& text) { Q_EMIT notice(text); }};
};
