// Reads and writes settings files in the initialisation-file format, keeping the lines it does not change.
#include "platform/settings/IniFile.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/PrivateFiles.h"
#include "platform/system/Error.h"

#include <QByteArrayView>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nuvexo {

namespace {

const QByteArray Bom("\xEF\xBB\xBF");

// Other is text that fits no other kind, such as a line without '='. It is kept, and counts as
// content of the section it stands in.
enum class Kind { Blank, Comment, Section, Key, Other };

// The offsets hold only for the very bytes that were parsed. For "a=1" with CR LF at the start of
// a file, begin is 0, valueBegin 2, end 3 and next 5.
struct Line {
    qsizetype begin = 0; // first byte
    qsizetype end = 0;   // end of the text, before the line break
    qsizetype next = 0;  // first byte of the next line
    Kind kind = Kind::Blank;
    QString name;             // of a section or a key
    qsizetype valueBegin = 0; // key lines: the byte after '='
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimBlanks(QByteArrayView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// A mark inside the file is a character of a name or value (QString::fromUtf8 would drop it
// at the start of one); the file's own mark is handled by parseLines.
QString decode(QByteArrayView bytes)
{
    // Stateless, because the bytes are a whole text: a character cut short at their end counts as
    // an error now and is not held back for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// Apart from a leading byte order mark, every byte belongs to exactly one line's range from begin
// to next, which lets WithoutSection rebuild a file from its lines. Empty content gives no lines,
// and a final line break starts no extra one.
std::vector<Line> parseLines(const QByteArray& content)
{
    std::vector<Line> lines;
    qsizetype pos = content.startsWith(Bom) ? Bom.size() : 0;
    while (pos < content.size()) {
        Line line;
        line.begin = pos;
        const qsizetype lf = content.indexOf('\n', pos);
        line.end = lf < 0 ? content.size() : lf;
        line.next = lf < 0 ? content.size() : lf + 1;
        if (line.end > line.begin && content.at(line.end - 1) == '\r')
            --line.end;
        const QByteArrayView text(content.constData() + line.begin, line.end - line.begin);
        const QByteArrayView trimmed = trimBlanks(text);
        // The order of the tests settles doubtful lines: "; a=1" is a comment and "[a=b]" a
        // section. Only then does the first '=' make a key, so "a=b=c" is the key "a" with the
        // value "b=c".
        qsizetype equals = -1;
        if (trimmed.isEmpty()) {
            line.kind = Kind::Blank;
        } else if (trimmed.front() == ';' || trimmed.front() == '#') {
            line.kind = Kind::Comment;
        } else if (trimmed.front() == '[') {
            // Text after ']' is ignored, and without a ']' the rest of the line is the name. For
            // "[BD]" close is 3, so the two bytes from 1 on are taken.
            const qsizetype close = trimmed.indexOf(']');
            line.kind = Kind::Section;
            line.name = decode(trimBlanks(trimmed.sliced(1, (close < 0 ? trimmed.size() : close) - 1)));
        } else if ((equals = text.indexOf('=')) >= 0) {
            line.kind = Kind::Key;
            line.name = decode(trimBlanks(text.first(equals)));
            line.valueBegin = line.begin + equals + 1;
        } else {
            line.kind = Kind::Other;
        }
        lines.push_back(std::move(line));
        pos = lines.back().next;
    }
    return lines;
}

// Ends a last line that has no line break. A bare CR there already counts as part of the break
// when the file is read, so only the LF is added: the line reads as it did.
void endLastLine(QByteArray& content, const QByteArray& lineBreak)
{
    if (content.endsWith('\n'))
        return;
    content += content.endsWith('\r') ? QByteArray("\n") : lineBreak;
}

// A key line's value as reading gives it: blanks around it dropped, then one pair of quotes.
QString valueOf(const QByteArray& content, const Line& line)
{
    QByteArrayView value =
        trimBlanks(QByteArrayView(content.constData() + line.valueBegin, line.end - line.valueBegin));
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
        value = value.sliced(1, value.size() - 2);
    return decode(value);
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

enum class ReadStatus { Read, Missing, Failed, TooLarge };

// error receives the system's error code of a failed read (EINVAL for what is not a regular file).
ReadStatus readFileBytes(const QString& path, qsizetype maxSize, QByteArray& bytes, int& error)
{
    bytes.clear();
    // Non-blocking, so that a pipe put in the file's place cannot hang the program.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return errno == ENOENT || errno == ENOTDIR ? ReadStatus::Missing : ReadStatus::Failed;
    }
    struct stat st {};
    ReadStatus status = ReadStatus::Read;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = EINVAL;
        status = ReadStatus::Failed;
    }
    if (status == ReadStatus::Read && st.st_size > maxSize)
        status = ReadStatus::TooLarge;
    if (status == ReadStatus::Read)
        bytes.reserve(qsizetype(st.st_size));
    char buffer[65536];
    while (status == ReadStatus::Read) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, n);
        else if (n == 0)
            break;
        else if (errno != EINTR) {
            error = errno;
            status = ReadStatus::Failed;
        }
        if (bytes.size() > maxSize) // grown since fstat
            status = ReadStatus::TooLarge;
    }
    ::close(fd);
    if (status != ReadStatus::Read)
        bytes.clear();
    return status;
}

} // namespace

IniFile::IniFile(const QString& path, qsizetype maxFileSize, WhenTooLarge tooLarge)
    : path_(QFileInfo(path).absoluteFilePath()), maxFileSize_(maxFileSize), tooLarge_(tooLarge)
{}

IniFile::~IniFile()
{
    // Closing the descriptor also gives up the folder lock, which a save takes and the object then
    // holds for the rest of its life.
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

QString IniFile::CutToLength(QString value, qsizetype maxLength)
{
    if (maxLength < 0)
        return value;
    // Characters, not UTF-16 units: a cut never splits a surrogate pair.
    qsizetype units = 0;
    // For "a", a character stored as a surrogate pair and "b", cut to 2, units goes 0, 1, 3 and
    // the pair stays whole. A surrogate without its partner counts as one character.
    for (qsizetype chars = 0; units < value.size() && chars < maxLength; ++chars)
        units += value.at(units).isHighSurrogate() && units + 1 < value.size() && value.at(units + 1).isLowSurrogate()
                     ? 2
                     : 1;
    value.truncate(units);
    return value;
}

std::optional<QString> IniFile::FindValue(const QByteArray& content, const QString& section, const QString& key,
                                          qsizetype maxLength)
{
    bool inSection = false;
    for (const Line& line : parseLines(content)) {
        if (line.kind == Kind::Section)
            inSection = sameName(line.name, section);
        if (!inSection || line.kind != Kind::Key || !sameName(line.name, key))
            continue;
        return CutToLength(valueOf(content, line), maxLength);
    }
    return std::nullopt;
}

// Replaces the value where FindValue would find it; failing that, adds the key to the first
// section of that name; failing that, appends a new section. The result is a new byte array and
// content is left alone.
QByteArray IniFile::WithValue(const QByteArray& content, const QString& section, const QString& key,
                              const QString& value)
{
    QByteArray text = value.toUtf8();
    // A line break inside the value would start a line of its own, to be read as another key or
    // section.
    text.replace('\r', ' ').replace('\n', ' ');
    const qsizetype firstLf = content.indexOf('\n');
    // New lines follow the file's first line break; a file that has none gets LF.
    const QByteArray lineBreak = firstLf > 0 && content.at(firstLf - 1) == '\r' ? "\r\n" : "\n";

    const std::vector<Line> lines = parseLines(content);
    qsizetype insertAfter = -1; // the last line with content of the first section of that name
    bool inSection = false;
    bool inFirstSection = false;
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        const Line& line = lines[i];
        if (line.kind == Kind::Section) {
            inSection = sameName(line.name, section);
            // insertAfter also tells whether the section has been met: once it is set, a later
            // section of the same name is searched for the key but never chosen as the place to
            // add it.
            inFirstSection = inSection && insertAfter < 0;
            if (inFirstSection)
                insertAfter = i;
            continue;
        }
        if (!inSection)
            continue;
        if (line.kind == Kind::Key && sameName(line.name, key)) {
            qsizetype valueStart = line.valueBegin; // the blanks after '=' are part of the layout
            while (valueStart < line.end && isBlank(content.at(valueStart)))
                ++valueStart;
            // Only the value changes: in "Server = old" the part up to the blank after '=' stays,
            // and the line keeps its own break, which starts at line.end.
            return content.left(valueStart) + text + content.mid(line.end);
        }
        // Blank lines and comments that close a section usually introduce the next one.
        if (inFirstSection && (line.kind == Kind::Key || line.kind == Kind::Other))
            insertAfter = i;
    }

    const QByteArray keyLine = key.toUtf8() + '=' + text + lineBreak;
    // With "[BD]", "Server=a", a blank line and "[X]", a new key goes right below "Server=a", so
    // the blank line still sets "[X]" apart.
    if (insertAfter >= 0) {
        const Line& line = lines[insertAfter];
        QByteArray result = content.left(line.next);
        endLastLine(result, lineBreak);
        return result + keyLine + content.mid(line.next);
    }
    QByteArray result = content;
    // A blank line goes before the new section, unless the file has no lines or already ends with
    // a blank one.
    if (!lines.empty()) {
        endLastLine(result, lineBreak);
        if (lines.back().kind != Kind::Blank)
            result += lineBreak;
    }
    return result + '[' + section.toUtf8() + ']' + lineBreak + keyLine;
}

// Removes each occurrence in every section of that name: were a second one left, FindValue would
// return it as the key's value.
QByteArray IniFile::WithoutKey(const QByteArray& content, const QString& section, const QString& key)
{
    QByteArray result;
    bool inSection = false;
    qsizetype kept = 0; // the first byte not yet copied
    for (const Line& line : parseLines(content)) {
        if (line.kind == Kind::Section)
            inSection = sameName(line.name, section);
        else if (inSection && line.kind == Kind::Key && sameName(line.name, key)) {
            // Copies the run of lines kept since the last removal; the rest follows after the
            // loop.
            result += content.mid(kept, line.begin - kept);
            kept = line.next;
        }
    }
    return result + content.mid(kept);
}

QByteArray IniFile::WithoutSection(const QByteArray& content, const QString& section)
{
    const std::vector<Line> lines = parseLines(content);
    const auto count = qsizetype(lines.size());
    std::vector<bool> removed(lines.size(), false);
    for (qsizetype i = 0; i < count; ++i) {
        if (lines[i].kind != Kind::Section || !sameName(lines[i].name, section))
            continue;
        // Blank lines and comments that close the section introduce the next one: they stay.
        qsizetype last = i;
        for (qsizetype j = i + 1; j < count && lines[j].kind != Kind::Section; ++j)
            if (lines[j].kind == Kind::Key || lines[j].kind == Kind::Other)
                last = j;
        for (qsizetype j = i; j <= last; ++j)
            removed[j] = true;
        // Removing a section can leave a blank line on both sides of the gap, so one goes too:
        // taking "[b]" out of "[a]", blank, "[b]", blank, "[c]" leaves a single blank between
        // "[a]" and "[c]". At the end of the file the blank before goes, as nothing follows it.
        const bool blankBefore = i > 0 && lines[i - 1].kind == Kind::Blank && !removed[i - 1];
        const bool blankAfter = last + 1 < count && lines[last + 1].kind == Kind::Blank;
        if (blankBefore && (blankAfter || last + 1 == count))
            removed[i - 1] = true;
        else if (blankAfter && std::all_of(removed.begin(), removed.begin() + i, [](bool gone) { return gone; }))
            removed[last + 1] = true; // the file's first section: nothing left to set apart
        // Carries on below the removed lines, so further sections of the same name go as well.
        i = last;
    }
    // The byte order mark belongs to no line, so copying lines alone would lose it.
    QByteArray result = content.startsWith(Bom) ? Bom : QByteArray();
    for (qsizetype i = 0; i < count; ++i)
        if (!removed[i])
            result += content.mid(lines[i].begin, lines[i].next - lines[i].begin);
    return result;
}

// Names come in file order, and those that differ only in case are listed once, in their first
// spelling.
QStringList IniFile::SectionNames(const QByteArray& content)
{
    QStringList names;
    for (const Line& line : parseLines(content))
        if (line.kind == Kind::Section && !names.contains(line.name, Qt::CaseInsensitive))
            names << line.name;
    return names;
}

std::vector<IniSection> IniFile::ParseSections(const QByteArray& content)
{
    std::vector<IniSection> sections;
    for (const Line& line : parseLines(content)) {
        if (line.kind == Kind::Section)
            sections.push_back({line.name, {}});
        else if (line.kind == Kind::Key && !sections.empty())
            sections.back().values.emplace_back(line.name, valueOf(content, line));
    }
    return sections;
}

QStringList IniFile::Sections() const
{
    readOnce();
    return SectionNames(*content_);
}

std::vector<IniSection> IniFile::ParsedSections() const
{
    readOnce();
    return ParseSections(*content_);
}

void IniFile::readOnce() const
{
    if (content_)
        return;
    QByteArray bytes;
    int error = 0;
    const ReadStatus status = readFileBytes(path_, maxFileSize_, bytes, error);
    if (status == ReadStatus::TooLarge)
        ignoredReason_ = QStringLiteral("tem mais de %1 bytes").arg(maxFileSize_);
    else if (status == ReadStatus::Failed)
        unreadableReason_ = error == EINVAL ? QStringLiteral("não é um arquivo comum") : FileErrorReason(error);
    content_ = bytes;
}

std::optional<QString> IniFile::UnreadableBecause() const
{
    readOnce();
    return unreadableReason_;
}

std::optional<QString> IniFile::Value(const QString& section, const QString& key, qsizetype maxLength) const
{
    readOnce();
    return FindValue(*content_, section, key, maxLength);
}

std::optional<QString> IniFile::IgnoredBecause() const
{
    readOnce();
    return ignoredReason_;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    // The default stands in for a missing key only; an empty value is returned as it is.
    return Value(section, key).value_or(defaultValue);
}

void IniFile::lockForWriting(const QString& folder)
{
    if (lockFd_ >= 0)
        return;
    // The lock sits on the folder, which is there to be locked even before the file's first save.
    lockFd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lockFd_ < 0)
        return;
    // Another window may be saving; wait for it a while, but a writer that never ends must
    // not keep this one from saving.
    for (int attempt = 0; attempt < 500; ++attempt) {
        // EWOULDBLOCK means another holder and EINTR a signal, both worth another try; any other
        // error would not pass with waiting. At 10 ms a try, 500 tries take about 5 seconds, after
        // which the save goes on without the lock.
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR))
            return;
        ::usleep(10000);
    }
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    WriteStrings(section, {{key, value}});
}

void IniFile::WriteStrings(const QString& section, const std::vector<std::pair<QString, QString>>& values)
{
    // Each value is applied to the result of the one before, all within one Update, so they reach
    // the file together.
    Update([&](QByteArray content) {
        for (const auto& [key, value] : values)
            content = WithValue(content, section, key, value);
        return content;
    });
}

void IniFile::Update(const std::function<QByteArray(const QByteArray&)>& change)
{
    if (!MakePrivateFolder(QFileInfo(path_).absolutePath()))
        throw IniWriteError(path_, FileErrorReason(errno));
    try {
        AtomicFile file(path_, 0600);
        file.Open();
        lockForWriting(QFileInfo(file.Target()).absolutePath());

        QByteArray updated;
        int error = 0;
        const ReadStatus status = readFileBytes(file.Target(), maxFileSize_, updated, error);
        if (status == ReadStatus::Failed) // replacing it would lose what it holds
            throw IniWriteError(
                path_, QStringLiteral("o arquivo não pôde ser lido: ") +
                           (error == EINVAL ? QStringLiteral("não é um arquivo comum") : FileErrorReason(error)));
        if (status == ReadStatus::TooLarge) {
            if (tooLarge_ == WhenTooLarge::Refuse)
                throw IniWriteError(path_, QStringLiteral("o arquivo tem mais de %1 bytes").arg(maxFileSize_));
            updated.clear(); // a fresh file; the ignored one is kept beside it
            keepAsBackup(file.Target());
        }
        updated = change(updated);
        // A file that the next read would ignore is never written.
        if (updated.size() > maxFileSize_)
            throw IniWriteError(path_, QStringLiteral("o arquivo passaria de %1 bytes").arg(maxFileSize_));
        file.Write(updated);
        file.Commit();
        content_ = updated;
        ignoredReason_.reset();
        unreadableReason_.reset();
    } catch (const FileError& error) {
        throw IniWriteError(path_, error.message());
    }
}

void IniFile::keepAsBackup(const QString& target) const
{
    // A second name for the ignored file, put in place in one rename: an older backup is
    // replaced only by a whole one.
    const QFileInfo info(target);
    const QByteArray from = QFile::encodeName(target);
    // The temporary name is in the target's own folder because neither link nor rename works
    // across file systems. mkostemp writes the name it chose over the X's.
    QByteArray temporary =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) + ".bak.XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    // link refuses a name that exists, so the empty file that mkostemp made to find a free name is
    // removed first.
    if (fd < 0 || ::unlink(temporary.constData()) != 0 || ::link(from.constData(), temporary.constData()) != 0)
        throw FileError(errno, FileErrorReason(errno));
    if (::rename(temporary.constData(), QFile::encodeName(target + QStringLiteral(".bak")).constData()) != 0) {
        // Saved before unlink, which may set errno itself.
        const int code = errno;
        ::unlink(temporary.constData());
        throw FileError(code, FileErrorReason(code));
    }
}

} // namespace nuvexo
