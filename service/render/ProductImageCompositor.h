#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace render {

struct SceneTemplate;

// The image kinds a generation can ask for, in the order a run produces them.
const QStringList& imageTypes();
bool isKnownImageType(const QString& imageType);

// Pixel size of a generated image for an aspect ratio such as "3:4"; an unknown ratio gives 3:4.
QSize canvasSizeFor(const QString& aspectRatio);

// Where a produced image belongs in the result area: its group, its role and its place.
struct CreativeSlot {
    QString imageType;
    QString group;
    QString role;
    int order = 1;                     // order within the group, from 1
    std::optional<int> detailSequence; // place within the detail set, from 1
    std::optional<int> detailTotal;
    int variant = 0; // how many of this type came before, so repeats differ
};

// Expands requested counts per type into the ordered list of images a run will make.
QList<CreativeSlot> planCreativeSlots(const QList<std::pair<QString, int>>& counts);

struct ProductImageSpec {
    QString imageType = QStringLiteral("MAIN_VISUAL");
    QString aspectRatio = QStringLiteral("3:4");
    QImage product; // the cut-out (with transparency) or the photo
    const SceneTemplate* scene = nullptr;
    bool whiteBackground = false;
    QString productName;
    QString roleTitle;
    QStringList sellingPoints; // drawn as text, at most a few
    QStringList imageTexts;    // the seller's chosen image texts
    QString story;             // longer text for story and usage images
    QImage logo;
    QList<QImage> materials; // image materials composed in, at most three
    int variant = 0;
};

// Composites one product image. Pure: the same spec always gives the same pixels.
QImage composeProductImage(const ProductImageSpec& spec);

} // namespace render
