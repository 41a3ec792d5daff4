#pragma once

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace render {

// How a scene template's backdrop is drawn behind the product.
enum class Backdrop {
    Studio,  // soft seamless paper with a floor shadow
    Marble,  // stone slab with veins
    Nature,  // sky, hills and leaves
    Kitchen, // tiled wall and a wooden counter
    Neon,    // dark stage with glowing rings
    Pastel,  // candy gradient with floating circles
    Wood,    // warm planks and window light
    Water,   // ripples and a reflective floor
    Festive, // red and gold with confetti
    Podium,  // pedestal on a gradient stage
    Fabric,  // soft folds
    Night,   // city lights bokeh
};

struct SceneTemplate {
    QString id;
    QString name;
    QString category;
    QString platform;
    QString description;
    Backdrop backdrop = Backdrop::Studio;
    QColor top;
    QColor bottom;
    QColor accent;
    bool featured = true;
};

struct PosterTemplate {
    QString id;
    QString name;
    QString platform;
    int width = 1080;
    int height = 1440;
    QJsonObject layout;
};

const QList<SceneTemplate>& sceneTemplates();
const SceneTemplate* findSceneTemplate(const QString& id);
// The public form listed by "scene-templates".
QJsonObject sceneTemplateJson(const SceneTemplate& scene);

const QList<PosterTemplate>& posterTemplates();
const PosterTemplate* findPosterTemplate(const QString& id);
QJsonObject posterTemplateJson(const PosterTemplate& poster);

// Readable name of a sales platform key ("taobao" → "淘宝"); "通用" for anything unknown.
QString platformLabel(const QString& platform);

} // namespace render
