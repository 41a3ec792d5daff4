#pragma once

#include <QByteArray>
#include <QString>

namespace MaterialRules {

inline constexpr int kTileGap = 16;
inline constexpr qint64 kMaxUploadBytes = 20 * 1024 * 1024;

// Tiles per row for the width available to the page: 5 from 1320, 4 from 1040, 3 from 760, 2 from 520.
int columnsFor(int width);
// Each tile's width: the row's width less the gaps, shared out.
int tileWidthFor(int width, int columns);

// The picture formats the service keeps, told by their first bytes ("png", "jpg", "webp"), "" otherwise.
QString sniffImage(const QByteArray& head);

// Why a picked file cannot be uploaded, or "" when it can. Reads the file's first bytes, so it belongs
// off the UI thread.
QString uploadRefusal(const QString& path);

} // namespace MaterialRules
