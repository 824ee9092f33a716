#include "platform/workbook/WorkbookFile.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/PrivateFiles.h"
#include "platform/system/Error.h"
#include "platform/system/LibraryQuiet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace nuvexo {

namespace {

// A save that fell short: the system's error code where there was one, and what went wrong.
struct Shortfall {
    int code;
    QString what;
};

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The library's folder for its temporary files: in the user's cache folder when that lies on
// the target's file system (a killed program leaves nothing in the user's folder then), else
// beside the target. The library removes each of its files as it makes it.
class WorkFolder {
public:
    explicit WorkFolder(const QString& targetFolder)
    {
        const QString root = ScratchFolderFor(targetFolder);
        path_ = QFile::encodeName(root + u'/' + QLatin1StringView(kWorkFolderPrefix)) + "XXXXXX";
        if (!::mkdtemp(path_.data())) // mode 0700
            throw FileError(errno, FileErrorReason(errno));
    }
    ~WorkFolder()
    {
        if (DIR* dir = ::opendir(path_.constData())) {
            while (const dirent* entry = ::readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    ::unlinkat(::dirfd(dir), entry->d_name, 0);
            }
            ::closedir(dir);
        }
        ::rmdir(path_.constData());
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    char* Path() { return path_.data(); }

private:
    QByteArray path_;
};

bool noSpaceLeft(const QString& folder)
{
    struct statvfs st {};
    return ::statvfs(QFile::encodeName(folder).constData(), &st) == 0 && st.f_bavail == 0;
}

// Writes the .xlsx file by name.
void writeXlsx(const Workbook& book, const QByteArray& file, char* workFolder, const WriteProgress& progress)
{
    const LibraryQuiet quiet;
    qint64 total = 0;
    for (int s = 1; s <= book.Count(); ++s)
        total += book.Item(s).RowCount();

    // Rows go out in order, so the writer can stream each one to disk as it comes.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = workFolder;
    lxw_workbook* out = workbook_new_opt(file.constData(), &options);
    if (!out)
        throw Shortfall{errno, QStringLiteral("não foi possível criar a pasta de trabalho")};
    auto failWith = [out](int code, const QString& message) {
        lxw_workbook_free(out);
        throw Shortfall{code, message};
    };
    // Literal texts carry the text number format, so that the spreadsheet keeps them text.
    lxw_format* literal = workbook_add_format(out);
    format_set_num_format(literal, "@");

    qint64 done = 0;
    for (int s = 1; s <= book.Count(); ++s) {
        const Worksheet& sheet = book.Item(s);
        lxw_worksheet* sheetOut = workbook_add_worksheet(out, sheet.Name().toUtf8().constData());
        if (!sheetOut)
            failWith(errno, QStringLiteral("a planilha \"%1\" não pôde ser gravada").arg(sheet.Name()));
        sheet.ForEachCell(
            [&](int row, int column, const StoredCellView& cell) {
                const auto r = static_cast<lxw_row_t>(row);
                const auto c = static_cast<lxw_col_t>(column);
                lxw_error result = LXW_NO_ERROR;
                switch (cell.kind) {
                case CellValue::Empty:
                    break;
                case CellValue::Number:
                    result = worksheet_write_number(sheetOut, r, c, cell.number, nullptr);
                    break;
                case CellValue::Text:
                    result = worksheet_write_string(sheetOut, r, c, cell.utf8, nullptr);
                    break;
                case CellValue::LiteralText:
                    // An empty text cannot be stored as a cell value: it stays a blank cell in the text format.
                    result = cell.length == 0 ? worksheet_write_blank(sheetOut, r, c, literal)
                                              : worksheet_write_string(sheetOut, r, c, cell.utf8, literal);
                    break;
                }
                if (result != LXW_NO_ERROR)
                    failWith(errno, QStringLiteral(
                                        "a célula da linha %1, coluna %2 da planilha \"%3\" não pôde ser gravada: %4")
                                        .arg(row + 1)
                                        .arg(column + 1)
                                        .arg(sheet.Name(), QString::fromUtf8(lxw_strerror(result))));
            },
            [&] {
                if (progress && (++done & 0x3ff) == 0)
                    progress(done, total);
            });
        // The library does not check the writes to its temporary file of the rows.
        for (FILE* rows : {sheetOut->optimize_tmpfile, sheetOut->file}) {
            errno = 0;
            if (rows && (std::fflush(rows) != 0 || std::ferror(rows))) {
                const int code = errno != 0 ? errno : noSpaceLeft(QFile::decodeName(workFolder)) ? ENOSPC : EIO;
                failWith(code,
                         QStringLiteral("as linhas da planilha \"%1\" não puderam ser gravadas").arg(sheet.Name()));
            }
        }
    }
    errno = 0;
    const lxw_error closed = workbook_close(out);
    if (closed != LXW_NO_ERROR)
        throw Shortfall{errno, QString::fromUtf8(lxw_strerror(closed))};
    if (progress)
        progress(total, total);
}

// Reads one part of the archive to its end (libzip checks its CRC there), counting the rows of
// a worksheet, and checks that the XML document is closed.
struct PartRead {
    qint64 rows = 0;
    qint64 bytes = 0;
};

PartRead readPart(zip_t* archive, const QByteArray& name, bool worksheet)
{
    zip_stat_t st;
    zip_file_t* part =
        zip_stat(archive, name.constData(), 0, &st) == 0 ? zip_fopen(archive, name.constData(), 0) : nullptr;
    if (!part)
        throw Shortfall{0, QStringLiteral("falta a parte %1 no arquivo gravado").arg(QString::fromUtf8(name))};
    static const QByteArray rowTag = "<row ";
    QByteArray head, tail;
    qint64 rows = 0, size = 0;
    char buffer[65536];
    QByteArray carry;
    for (;;) {
        const zip_int64_t n = zip_fread(part, buffer, sizeof buffer);
        if (n < 0) {
            zip_fclose(part);
            throw Shortfall{
                0, QStringLiteral("a parte %1 do arquivo gravado está danificada").arg(QString::fromUtf8(name))};
        }
        if (n == 0)
            break;
        size += n;
        const QByteArray data = QByteArray::fromRawData(buffer, qsizetype(n));
        if (head.size() < 512)
            head += data.first(std::min<qsizetype>(n, 512 - head.size()));
        tail = n >= 512 ? data.right(512) : (tail + data).right(512);
        if (worksheet) {
            // A tag split between two reads is found in the few bytes around the boundary.
            const QByteArray boundary = carry + data.left(rowTag.size() - 1);
            rows += boundary.count(rowTag) + data.count(rowTag);
            carry = (carry + data.right(rowTag.size() - 1)).right(rowTag.size() - 1);
        }
    }
    zip_fclose(part);
    // The root element, after the declaration, must be closed at the end.
    qsizetype open = head.indexOf('<');
    while (open >= 0 && open + 1 < head.size() && (head.at(open + 1) == '?' || head.at(open + 1) == '!'))
        open = head.indexOf('<', open + 1);
    qsizetype nameEnd = open + 1;
    while (open >= 0 && nameEnd < head.size() && !QByteArrayView(" \t\r\n/>").contains(head.at(nameEnd)))
        ++nameEnd;
    const QByteArray root = open >= 0 ? head.mid(open + 1, nameEnd - open - 1) : QByteArray();
    if (size != qint64(st.size) || root.isEmpty() || !tail.trimmed().endsWith("</" + root + '>'))
        throw Shortfall{0,
                        QStringLiteral("a parte %1 do arquivo gravado está incompleta").arg(QString::fromUtf8(name))};
    return {rows, size};
}

// The archive as written must hold every part, complete, and each worksheet every row.
// Free bytes for the user on the file system of the folder.
qint64 freeSpace(const QString& folder)
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

void verifyArchive(const QByteArray& file, const Workbook& book, const QString& workFolder)
{
    int error = 0;
    zip_t* archive = zip_open(file.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive)
        throw Shortfall{0, QStringLiteral("o arquivo gravado não é um arquivo .xlsx completo")};
    try {
        for (const char* part :
             {"[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml", "xl/workbook.xml",
              "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/theme/theme1.xml"})
            readPart(archive, part, false);
        for (int s = 1; s <= book.Count(); ++s) {
            const PartRead read = readPart(archive, "xl/worksheets/sheet" + QByteArray::number(s) + ".xml", true);
            const int expected = book.Item(s).FilledRowCount();
            if (read.rows != expected) {
                // The library writes each worksheet whole to a second temporary file while its rows
                // are still on disk, and does not check those writes: when the space left now could
                // not have held both, the disk was full.
                const qint64 whole = read.bytes * expected / std::max<qint64>(read.rows, 1);
                const qint64 left = freeSpace(workFolder);
                throw Shortfall{left >= 0 && left < 2 * whole ? ENOSPC : 0,
                                QStringLiteral("a planilha \"%1\" ficou com %2 de %3 linhas no arquivo gravado")
                                    .arg(book.Item(s).Name())
                                    .arg(read.rows)
                                    .arg(expected)};
            }
        }
    } catch (...) {
        zip_discard(archive);
        throw;
    }
    zip_discard(archive);
}

} // namespace

void WriteXlsxFile(const Workbook& book, const QString& path, FileAccess access, const WriteProgress& progress)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    auto cannotWrite = [&target](const QString& reason) {
        throw Error(
            QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(QDir::toNativeSeparators(target), reason));
    };
    try {
        AtomicFile file(target, access == FileAccess::Private ? 0600 : 0666 & ~currentUmask(),
                        access == FileAccess::Private ? AtomicFile::Existing::Replace
                                                      : AtomicFile::Existing::ReplaceKeepingMode);
        file.Open();
        const QString folder = QFileInfo(file.Target()).absolutePath();
        WorkFolder work(folder);
        try {
            const QByteArray written = QFile::encodeName(file.TemporaryPath());
            writeXlsx(book, written, work.Path(), progress);
            verifyArchive(written, book, QFile::decodeName(work.Path()));
        } catch (const Shortfall& shortfall) {
            if (shortfall.code == ENOSPC || shortfall.code == EDQUOT || noSpaceLeft(folder) ||
                noSpaceLeft(QFileInfo(QFile::decodeName(work.Path())).absolutePath()))
                cannotWrite(FileErrorReason(ENOSPC));
            if (shortfall.code == EFBIG)
                cannotWrite(FileErrorReason(EFBIG));
            cannotWrite(shortfall.what);
        }
        file.Commit();
    } catch (const FileError& error) {
        cannotWrite(error.message());
    }
}

} // namespace nuvexo
