#pragma once

#include <QByteArray>
#include <QString>

namespace nuvexo {

// Helpers for the files that hold the operator's settings and keys (AtomicFile writes them).

// Creates the folder and its missing parents with mode 0700 (folders that exist keep their
// mode); true when it is a folder afterwards.
bool MakePrivateFolder(const QString& folder);

// Flushes the folder's entries (a rename or a new link) to the disk.
void SyncFolder(const QString& folder);

} // namespace nuvexo
