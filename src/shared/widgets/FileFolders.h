#pragma once

#include <QString>

// Where a file dialog opens: the user's Pictures folder the first time, then the folder last chosen for the
// same purpose, so picking the next batch of photos starts where the last one was found and saving starts
// where the seller saved before. Kept for the run, per purpose.
namespace FileFolders {

enum class Purpose { photos, materials, downloads };

QString start(Purpose purpose);
// `chosen` is a chosen file (its folder is kept) or a chosen folder; empty changes nothing.
void remember(Purpose purpose, const QString& chosen);

} // namespace FileFolders
