#pragma once

#include "platform/system/Error.h"

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace nuvexo {

// A failed file operation: the message is the reason in the operator's words ("sem espaço em
// disco", "permissão negada", ...); the caller puts it into its own sentence.
class FileError : public Error {
public:
    FileError(int code, const QString& reason) : Error(reason), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// The prefix of the names that replace an existing file for a moment, in the user's scratch
// folder (ScratchFolderFor); a program killed at that moment leaves one behind there.
inline constexpr char kStagedFilePrefix[] = ".nuvexo-staged-";

// The permission bits the process's umask leaves of 0666: the mode of a new file of the user's.
mode_t UsualFileMode();

// Writes a file whole or not at all. Our own class rather than QSaveFile: it must refuse a
// file the user may not write (QSaveFile renames over it when the folder allows), and give
// the libraries that open files by name (the workbook writer, SQLite) a name to write through.
//
// The content goes to an unnamed temporary file (O_TMPFILE) in the target's folder, linked in
// only when complete, or, where the file system has no unnamed files, to a hidden temporary
// file beside the target. Commit flushes it to the disk and links it in as the target, or, to
// replace an existing file, links it in the user's scratch folder and renames it over the
// target in one step. A symbolic link is followed: the link stays, its target gets the new content.
// An existing target that is not a regular file of the user's own with its write permission
// set is refused, for the superuser too, and stays as it was, owner and mode included.
// Whatever fails, and when the object goes away uncommitted, nothing is left behind.
class AtomicFile {
public:
    enum class Existing {
        Replace,            // an existing file is replaced by one with the given mode
        ReplaceKeepingMode, // replaced by one with the existing file's permission bits (0777)
        Fail                // Commit fails with EEXIST when the target exists by then
    };

    enum class Temporary {
        Unnamed, // nothing appears before the commit
        Named    // for a writer that reaches the file by its real name (SQLite resolves the /proc
                 // name to the file's own); a killed program leaves it behind, hidden
    };

    // mode: the permission bits of a new file (0777 at most; the umask does not apply).
    AtomicFile(const QString& path, mode_t mode, Existing existing = Existing::Replace,
               Temporary temporary = Temporary::Unnamed);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The file that receives the content: the path, its symbolic links followed.
    const QString& Target() const { return target_; }

    // Checks the target and makes the temporary file. Throws FileError.
    void Open();
    // A name by which a library that opens files by name reaches the temporary file.
    QString TemporaryPath() const;
    void Write(const QByteArray& bytes); // throws FileError

    // Flushes the file and puts it in the target's place. Throws FileError; the target is as
    // it was then.
    void Commit();
    // Drops the temporary file (also done by the destructor of an uncommitted file).
    void Discard();

private:
    void checkTarget();
    bool linkInto(const QByteArray& name);
    void replaceTarget();

    QString target_;
    mode_t mode_;
    Existing existing_;
    Temporary temporary_;
    int fd_ = -1;
    QByteArray namedTemporary_; // only where the file system has no unnamed files
    bool targetExisted_ = false;
    mode_t existingMode_ = 0;
};

} // namespace nuvexo
