#pragma once

#include <QByteArray>
#include <QString>

namespace nuvexo {

// Helpers for the files the program writes (AtomicFile writes them).

// Creates the folder and its missing parents with mode 0700 (folders that exist keep their
// mode); true when it is a folder afterwards.
bool MakePrivateFolder(const QString& folder);

// The user's own scratch folder, <cache>/Nuvexo (made private when missing), when it lies on
// the same file system as folder, else folder itself: a name made there and then renamed into
// folder never shows in folder, even when the program is killed between the two steps.
QString ScratchFolderFor(const QString& folder);

// Flushes the folder's entries (a rename or a new link) to the disk.
void SyncFolder(const QString& folder);

} // namespace nuvexo
