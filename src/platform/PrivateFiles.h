#pragma once

#include <QByteArray>
#include <QString>

namespace nuvexo {

// Helpers for the files that hold the operator's settings and keys: private folders, files
// written whole or not at all.

// Creates the folder and its missing parents with mode 0700 (folders that exist keep their
// mode); true when it is a folder afterwards.
bool MakePrivateFolder(const QString& folder);

// Writes content to a new file, mode 0600, in the folder of path, and flushes it to the disk;
// returns the new file's path, or empty text when that failed (nothing is left behind).
QString WriteTemporaryBeside(const QString& path, const QByteArray& content);

// Flushes the folder's entries (a rename or a new link) to the disk.
void SyncFolder(const QString& folder);

} // namespace nuvexo
