#pragma once

#include "platform/system/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace nuvexo {

// A settings file in the initialisation-file format: "[section]" lines, "key=value" lines,
// comment lines beginning with ';' or '#'. UTF-8, with or without a byte-order mark, LF or
// CR LF line ends.
//
// Reading: section and key names are found without regard to case; blanks around a value are
// dropped, then one pair of matching single or double quotes; at most kMaxValueLength
// characters come back. When a section or key appears twice, the first key wins.
// Writing replaces the value in place (the key's spelling kept), or adds the key after the
// last key of its section, or adds the section at the end; every other byte stays as it was.
// One section as the file holds it: its keys in their order, each value as reading gives it, whole.
struct IniSection {
    QString name;
    std::vector<std::pair<QString, QString>> values;
};

// A save that could not be made. The message is the one the settings' design quotes, "Unable to
// write to <path>"; the reason is the system's, in the operator's words.
class IniWriteError : public Error {
public:
    IniWriteError(const QString& path, QString reason)
        : Error(QStringLiteral("Unable to write to %1").arg(path)), reason_(std::move(reason))
    {}
    const QString& Reason() const { return reason_; }

private:
    QString reason_;
};

class IniFile {
public:
    static constexpr qsizetype kMaxValueLength = 2047;
    // Far beyond any real settings file; a larger one is ignored, so that a damaged or planted
    // file cannot hold up every start.
    static constexpr qsizetype kMaxFileSize = 1024 * 1024;

    // What a save does with a file larger than the limit: start afresh, keeping the ignored file
    // beside it as a backup, or refuse, writing nothing.
    enum class WhenTooLarge { StartAfresh, Refuse };

    explicit IniFile(const QString& path, qsizetype maxFileSize = kMaxFileSize,
                     WhenTooLarge tooLarge = WhenTooLarge::StartAfresh);
    ~IniFile(); // releases the lock taken by the first write
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const QString& Path() const { return path_; }

    // No value when the file, the section or the key is missing; a file that cannot be read,
    // or that is larger than kMaxFileSize, counts as missing. The file is read once, at the
    // first call. A negative maxLength returns the whole value.
    std::optional<QString> Value(const QString& section, const QString& key,
                                 qsizetype maxLength = kMaxValueLength) const;
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;

    // Why the file was ignored (too large), in the operator's words; no value when it was not.
    std::optional<QString> IgnoredBecause() const;
    // Why a file that is there could not be read ("arquivos abertos demais"); no value when it was
    // read or is missing.
    std::optional<QString> UnreadableBecause() const;
    qsizetype MaxFileSize() const { return maxFileSize_; }

    // The sections' names in the order of the file, each once, spelled as where it first appears.
    QStringList Sections() const;
    // Every section in the order of the file, one that appears twice twice, read in one pass.
    std::vector<IniSection> ParsedSections() const;

    // Sets the keys and saves the file at once, with AtomicFile, so the file on disk is the
    // old one or the new one, never a mix. Creates a missing folder with mode 0700; the file
    // gets mode 0600. A symbolic link is saved through: the link stays, its target gets the
    // content. The first write locks the file against other writers until this object is
    // released. Never replaces a file it could not read, nor one the user may not write, and never
    // writes one larger than the limit; an ignored file is refused, or kept beside it, its name with
    // ".bak" added, and a fresh one written. Throws IniWriteError.
    void WriteStrings(const QString& section, const std::vector<std::pair<QString, QString>>& values);
    void WriteString(const QString& section, const QString& key, const QString& value);
    // The same save for any change of the file's bytes (WithValue, WithoutKey, WithoutSection).
    void Update(const std::function<QByteArray(const QByteArray&)>& change);

    // The same rules on the file's bytes.
    static std::optional<QString> FindValue(const QByteArray& content, const QString& section, const QString& key,
                                            qsizetype maxLength = kMaxValueLength);
    // The first maxLength characters (all of them when maxLength is negative).
    static QString CutToLength(QString value, qsizetype maxLength);
    // Line breaks in value become blanks: a value never adds lines to the file.
    static QByteArray WithValue(const QByteArray& content, const QString& section, const QString& key,
                                const QString& value);
    // Every line of that key in every section of that name removed.
    static QByteArray WithoutKey(const QByteArray& content, const QString& section, const QString& key);
    // Every section of that name removed, from its "[section]" line to its last key, and the blank
    // line that set it apart from its neighbours.
    static QByteArray WithoutSection(const QByteArray& content, const QString& section);
    static QStringList SectionNames(const QByteArray& content);
    static std::vector<IniSection> ParseSections(const QByteArray& content);

private:
    void lockForWriting(const QString& folder);
    void readOnce() const;
    void keepAsBackup(const QString& target) const;

    QString path_;
    qsizetype maxFileSize_;
    WhenTooLarge tooLarge_;
    mutable std::optional<QByteArray> content_;
    mutable std::optional<QString> ignoredReason_;
    mutable std::optional<QString> unreadableReason_;
    int lockFd_ = -1;
};

} // namespace nuvexo
