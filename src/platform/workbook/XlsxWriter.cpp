// The one .xlsx writer: sheet by sheet through libxlsxwriter, read back with libzip before it takes the target's place.
#include "platform/workbook/XlsxWriter.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/PrivateFiles.h"
#include "platform/system/CNumericLocale.h"
#include "platform/system/Error.h"
#include "platform/system/LibraryQuiet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nuvexo {

namespace {

// A step that fell short: the system's error code where there was one, and what went wrong. It
// becomes the writer's one sentence, with a full disk said as such.
struct Shortfall {
    int code;
    QString what;
};

// The library's folder for its temporary files: in the user's cache folder when that lies on the
// target's file system (a killed program leaves nothing in the user's folder then), else beside
// the target. The library removes each of its files as it makes it.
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
    QString Name() const { return QFile::decodeName(path_); }

private:
    QByteArray path_;
};

bool noSpaceLeft(const QString& folder)
{
    struct statvfs st {};
    return ::statvfs(QFile::encodeName(folder).constData(), &st) == 0 && st.f_bavail == 0;
}

// Free bytes for the user on the file system of the folder.
qint64 freeSpace(const QString& folder)
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

struct WorkbookFree {
    void operator()(lxw_workbook* book) const { lxw_workbook_free(book); }
};
struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct PartClose {
    void operator()(zip_file_t* part) const { zip_fclose(part); }
};

// What reading one part of the archive found.
struct PartRead {
    qint64 rows = 0;
    qint64 bytes = 0;
};

// Reads one part of the archive to its end (libzip checks its CRC there), counting the rows of a
// worksheet, and checks that the XML document is closed. A worksheet of a large sale inflates to some
// hundred megabytes, read in place: no read makes a copy.
PartRead readPart(zip_t* archive, const QByteArray& name, bool worksheet)
{
    zip_stat_t st;
    const std::unique_ptr<zip_file_t, PartClose> part(
        zip_stat(archive, name.constData(), 0, &st) == 0 ? zip_fopen(archive, name.constData(), 0) : nullptr);
    if (!part)
        throw Shortfall{0, QStringLiteral("falta a parte %1 no arquivo gravado").arg(QString::fromUtf8(name))};
    static constexpr char kRowTag[] = "<row ";
    constexpr std::size_t kTagLength = sizeof kRowTag - 1;
    constexpr qsizetype kEnds = 512; // bytes kept of the part's start and end
    constexpr std::size_t kRead = 65536;
    // Each read lands after the last bytes of the one before, so that a tag split between two reads is
    // found whole; a tag is never found twice, as it cannot overlap itself.
    std::vector<char> buffer(kTagLength - 1 + kRead);
    std::size_t carried = 0;
    QByteArray head, tail;
    qint64 rows = 0, size = 0;
    for (;;) {
        char* const data = buffer.data() + carried;
        const zip_int64_t n = zip_fread(part.get(), data, kRead);
        if (n < 0)
            throw Shortfall{
                0, QStringLiteral("a parte %1 do arquivo gravado está danificada").arg(QString::fromUtf8(name))};
        if (n == 0)
            break;
        size += n;
        if (head.size() < kEnds)
            head.append(data, std::min<qsizetype>(n, kEnds - head.size()));
        if (n >= kEnds)
            tail = QByteArray(data + n - kEnds, kEnds);
        else
            tail = (tail + QByteArray(data, qsizetype(n))).right(kEnds);
        if (worksheet) {
            const std::size_t scanned = carried + std::size_t(n);
            for (const char* at = buffer.data();
                 (at = static_cast<const char*>(
                      ::memmem(at, scanned - std::size_t(at - buffer.data()), kRowTag, kTagLength)));
                 at += kTagLength)
                ++rows;
            carried = std::min(scanned, kTagLength - 1);
            std::memmove(buffer.data(), buffer.data() + scanned - carried, carried);
        }
    }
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

// One sheet as written so far: the rows that hold a cell or were laid out, which the archive must
// hold again.
struct SheetWritten {
    lxw_worksheet* out = nullptr;
    QString name;
    int lastRow = -1;
    int rows = 0;
};

// The archive as written must hold every part, complete, and each worksheet every row.
void verifyArchive(const QByteArray& file, const std::vector<SheetWritten>& sheets, const QString& workFolder)
{
    int error = 0;
    const std::unique_ptr<zip_t, ArchiveDiscard> archive(
        zip_open(file.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive)
        throw Shortfall{0, QStringLiteral("o arquivo gravado não é um arquivo .xlsx completo")};
    for (const char* part : {"[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml",
                             "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/theme/theme1.xml"})
        readPart(archive.get(), part, false);
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        const PartRead read =
            readPart(archive.get(), "xl/worksheets/sheet" + QByteArray::number(qsizetype(s + 1)) + ".xml", true);
        const int expected = sheets[s].rows;
        if (read.rows != expected) {
            // The library writes each worksheet whole to a second temporary file while its rows are
            // still on disk, and does not check those writes: when the space left now could not
            // have held both, the disk was full.
            const qint64 whole = read.bytes * expected / std::max<qint64>(read.rows, 1);
            const qint64 left = freeSpace(workFolder);
            throw Shortfall{left >= 0 && left < 2 * whole ? ENOSPC : 0,
                            QStringLiteral("a planilha \"%1\" ficou com %2 de %3 linhas no arquivo gravado")
                                .arg(sheets[s].name)
                                .arg(read.rows)
                                .arg(expected)};
        }
    }
}

} // namespace

struct XlsxWriter::State {
    QString target;
    std::optional<AtomicFile> file;
    QString folder; // the target's, where a full disk is looked for
    std::optional<WorkFolder> work;
    std::unique_ptr<lxw_workbook, WorkbookFree> book;
    CNumbers numbers;
    std::vector<lxw_format*> formats{nullptr};
    std::vector<SheetWritten> sheets;

    [[noreturn]] void fail(const QString& reason) const
    {
        throw Error(
            QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(QDir::toNativeSeparators(target), reason));
    }

    // A full disk is said as such, wherever it showed: in the system's code, on the target's file
    // system or on the work folder's.
    [[noreturn]] void fallShort(const Shortfall& shortfall) const
    {
        if (shortfall.code == ENOSPC || shortfall.code == EDQUOT || noSpaceLeft(folder) ||
            noSpaceLeft(QFileInfo(work->Name()).absolutePath()))
            fail(FileErrorReason(ENOSPC));
        if (shortfall.code == EFBIG)
            fail(FileErrorReason(EFBIG));
        fail(shortfall.what);
    }

    // A cell written (or not): a failure names the cell; a written one counts its row.
    void wrote(int sheet, int row, int column, lxw_error result)
    {
        SheetWritten& written = sheets[std::size_t(sheet)];
        if (result != LXW_NO_ERROR)
            fallShort(
                {errno, QStringLiteral("a célula da linha %1, coluna %2 da planilha \"%3\" não pôde ser gravada: %4")
                            .arg(row + 1)
                            .arg(column + 1)
                            .arg(written.name, QString::fromUtf8(lxw_strerror(result)))});
        if (row != written.lastRow) {
            written.lastRow = row;
            ++written.rows;
        }
    }

    void check(lxw_error result) const
    {
        if (result != LXW_NO_ERROR)
            fallShort({errno, QString::fromUtf8(lxw_strerror(result))});
    }

    lxw_worksheet* sheetOut(int sheet) const { return sheets[std::size_t(sheet)].out; }
};

XlsxWriter::XlsxWriter(const QString& path, FileAccess access) : state_(std::make_unique<State>())
{
    State& s = *state_;
    const CNumericLocale numbers(s.numbers);
    s.target = QFileInfo(path).absoluteFilePath();
    try {
        const bool isPrivate = access == FileAccess::Private;
        s.file.emplace(s.target, isPrivate ? 0600 : UsualFileMode(),
                       isPrivate ? AtomicFile::Existing::Replace : AtomicFile::Existing::ReplaceKeepingMode);
        s.file->Open();
        s.folder = QFileInfo(s.file->Target()).absolutePath();
        s.work.emplace(s.folder);
    } catch (const FileError& error) {
        s.fail(error.message());
    }
    // Rows go out in order, so the library streams each one to disk as it comes.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = s.work->Path();
    {
        const LibraryQuiet quiet;
        s.book.reset(workbook_new_opt(QFile::encodeName(s.file->TemporaryPath()).constData(), &options));
    }
    if (!s.book)
        s.fallShort({errno, QStringLiteral("não foi possível criar a pasta de trabalho")});
}

XlsxWriter::~XlsxWriter() = default;

XlsxWriter::Format XlsxWriter::AddFormat(const char* numberFormat, bool bold)
{
    State& s = *state_;
    const CNumericLocale numbers(s.numbers);
    lxw_format* format = workbook_add_format(s.book.get());
    if (!format)
        s.fallShort({ENOMEM, QString::fromUtf8(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED))});
    if (numberFormat && *numberFormat)
        format_set_num_format(format, numberFormat);
    if (bold)
        format_set_bold(format);
    s.formats.push_back(format);
    return Format(s.formats.size() - 1);
}

XlsxWriter::Format XlsxWriter::AddFormat(const char* numberFormat, bool bold, Layout layout)
{
    const Format made = AddFormat(numberFormat, bold);
    State& s = *state_;
    const CNumericLocale numbers(s.numbers);
    lxw_format* format = s.formats[std::size_t(made)];
    if (layout == Layout::Top || layout == Layout::Wrapped)
        format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
    if (layout == Layout::Wrapped)
        format_set_text_wrap(format);
    else if (layout == Layout::Upwards) {
        format_set_rotation(format, 90);
        format_set_align(format, LXW_ALIGN_CENTER);
    }
    return made;
}

int XlsxWriter::AddSheet(const QString& name)
{
    State& s = *state_;
    const CNumericLocale numbers(s.numbers);
    lxw_worksheet* out = workbook_add_worksheet(s.book.get(), name.toUtf8().constData());
    if (!out)
        s.fallShort({errno, QStringLiteral("a planilha \"%1\" não pôde ser gravada").arg(name)});
    s.sheets.push_back({out, name});
    return int(s.sheets.size() - 1);
}

void XlsxWriter::Number(int sheet, int row, int column, double value, Format format)
{
    State& s = *state_;
    const CNumericLocale numbers(s.numbers);
    s.wrote(sheet, row, column,
            worksheet_write_number(s.sheetOut(sheet), lxw_row_t(row), lxw_col_t(column), value, s.formats[format]));
}

void XlsxWriter::Text(int sheet, int row, int column, const char* utf8, Format format)
{
    State& s = *state_;
    const CNumericLocale numbers(s.numbers);
    s.wrote(sheet, row, column,
            worksheet_write_string(s.sheetOut(sheet), lxw_row_t(row), lxw_col_t(column), utf8, s.formats[format]));
}

void XlsxWriter::Text(int sheet, int row, int column, const QString& text, Format format)
{
    Text(sheet, row, column, text.toUtf8().constData(), format);
}

void XlsxWriter::Blank(int sheet, int row, int column, Format format)
{
    State& s = *state_;
    const CNumericLocale numbers(s.numbers);
    s.wrote(sheet, row, column,
            worksheet_write_blank(s.sheetOut(sheet), lxw_row_t(row), lxw_col_t(column), s.formats[format]));
}

void XlsxWriter::Date(int sheet, int row, int column, const QDate& date, Format format)
{
    State& s = *state_;
    const CNumericLocale numbers(s.numbers);
    lxw_datetime value{date.year(), date.month(), date.day(), 0, 0, 0};
    s.wrote(sheet, row, column,
            worksheet_write_datetime(s.sheetOut(sheet), lxw_row_t(row), lxw_col_t(column), &value, s.formats[format]));
}

void XlsxWriter::MergedText(int sheet, int row, int firstColumn, int lastColumn, const QString& text, Format format)
{
    State& s = *state_;
    const CNumericLocale numbers(s.numbers);
    s.wrote(sheet, row, firstColumn,
            worksheet_merge_range(s.sheetOut(sheet), lxw_row_t(row), lxw_col_t(firstColumn), lxw_row_t(row),
                                  lxw_col_t(lastColumn), text.toUtf8().constData(), s.formats[format]));
}

void XlsxWriter::SetRowHeight(int sheet, int row, double points)
{
    SetRow(sheet, row, {.points = points});
}

void XlsxWriter::HideRow(int sheet, int row)
{
    SetRow(sheet, row, {.hidden = true});
}

void XlsxWriter::SetRow(int sheet, int row, const RowLayout& layout)
{
    State& s = *state_;
    const CNumericLocale numbers(s.numbers);
    lxw_row_col_options options{};
    options.hidden = layout.hidden ? LXW_TRUE : LXW_FALSE;
    options.level = uint8_t(std::clamp(layout.level, 0, 7));
    options.collapsed = layout.collapsed ? LXW_TRUE : LXW_FALSE;
    const double points = layout.points > 0 ? layout.points : LXW_DEF_ROW_HEIGHT; // 0 would hide it
    s.check(worksheet_set_row_opt(s.sheetOut(sheet), lxw_row_t(row), points, nullptr, &options));
    // The archive holds a row laid out, whether or not a cell follows.
    SheetWritten& written = s.sheets[std::size_t(sheet)];
    if (row > written.lastRow) {
        written.lastRow = row;
        ++written.rows;
    }
}

void XlsxWriter::SetColumnWidth(int sheet, int column, double width)
{
    State& s = *state_;
    const CNumericLocale numbers(s.numbers);
    s.check(worksheet_set_column(s.sheetOut(sheet), lxw_col_t(column), lxw_col_t(column), width, nullptr));
}

void XlsxWriter::FreezeTopRow(int sheet)
{
    const CNumericLocale numbers(state_->numbers);
    worksheet_freeze_panes(state_->sheetOut(sheet), 1, 0);
}

void XlsxWriter::Filter(int sheet, int lastRow, int lastColumn)
{
    State& s = *state_;
    const CNumericLocale numbers(s.numbers);
    s.check(worksheet_autofilter(s.sheetOut(sheet), 0, 0, lxw_row_t(lastRow), lxw_col_t(lastColumn)));
}

void XlsxWriter::FilterOut(int sheet, int column, const QString& text)
{
    State& s = *state_;
    const CNumericLocale numbers(s.numbers);
    QByteArray value = text.toUtf8();
    lxw_filter_rule rule{};
    rule.criteria = LXW_FILTER_CRITERIA_NOT_EQUAL_TO;
    rule.value_string = value.data();
    s.check(worksheet_filter_column(s.sheetOut(sheet), lxw_col_t(column), &rule));
}

void XlsxWriter::SetPrintLayout(int sheet, const PrintLayout& layout)
{
    State& s = *state_;
    const CNumericLocale numbers(s.numbers);
    lxw_worksheet* out = s.sheetOut(sheet);
    constexpr uint8_t kA4 = 9;
    worksheet_set_landscape(out);
    worksheet_set_paper(out, kA4);
    worksheet_fit_to_pages(out, 1, 0);
    if (layout.narrowMargins) // inches: a quarter at the sides, room for the header and footer above and below
        worksheet_set_margins(out, 0.25, 0.25, 0.45, 0.4);
    if (layout.repeatTopRow)
        s.check(worksheet_repeat_rows(out, 0, 0));
    // The spreadsheet takes at most 255 characters in each.
    if (!layout.header.isEmpty())
        s.check(worksheet_set_header(out, layout.header.left(255).toUtf8().constData()));
    if (!layout.footer.isEmpty())
        s.check(worksheet_set_footer(out, layout.footer.left(255).toUtf8().constData()));
}

void XlsxWriter::InsertStackedColumnChart(int sheet, int row, int column, const StackedColumnChart& chart)
{
    State& s = *state_;
    const CNumericLocale numbers(s.numbers);
    lxw_chart* drawn = workbook_add_chart(s.book.get(), LXW_CHART_COLUMN_STACKED);
    if (!drawn)
        s.fallShort({ENOMEM, QString::fromUtf8(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED))});
    const QByteArray name = s.sheets[std::size_t(sheet)].name.toUtf8();
    for (int values : chart.valueColumns) {
        lxw_chart_series* series = chart_add_series(drawn, nullptr, nullptr);
        if (!series)
            s.fallShort({ENOMEM, QString::fromUtf8(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED))});
        chart_series_set_categories(series, name.constData(), lxw_row_t(chart.firstRow),
                                    lxw_col_t(chart.categoryColumn), lxw_row_t(chart.lastRow),
                                    lxw_col_t(chart.categoryColumn));
        chart_series_set_values(series, name.constData(), lxw_row_t(chart.firstRow), lxw_col_t(values),
                                lxw_row_t(chart.lastRow), lxw_col_t(values));
        chart_series_set_name_range(series, name.constData(), lxw_row_t(chart.nameRow), lxw_col_t(values));
    }
    chart_title_set_name(drawn, chart.title.toUtf8().constData());
    chart_legend_set_position(drawn, LXW_CHART_LEGEND_BOTTOM);
    // The library writes no date axis: the category axis shows the dates of its cells in the format.
    if (!chart.dateFormat.isEmpty())
        chart_axis_set_num_format(drawn->x_axis, chart.dateFormat.toUtf8().constData());
    if (chart.valueStep > 0) {
        chart_axis_set_major_unit(drawn->y_axis, chart.valueStep);
        chart_axis_set_num_format(drawn->y_axis, "0");
    }
    // The library's 10 points, scaled down with a sheet that prints one page wide, read too small.
    lxw_chart_font legible{};
    legible.size = 11;
    chart_axis_set_num_font(drawn->x_axis, &legible);
    chart_axis_set_num_font(drawn->y_axis, &legible);
    if (!chart.oneCategory.isEmpty()) {
        chart_axis_set_name(drawn->x_axis, chart.oneCategory.toUtf8().constData());
        chart_axis_set_name_font(drawn->x_axis, &legible);
        chart_axis_set_label_position(drawn->x_axis, LXW_CHART_AXIS_LABEL_POSITION_NONE);
    }
    chart_legend_set_font(drawn, &legible);
    lxw_chart_options placed{};
    placed.x_scale = double(chart.width) / 480;
    placed.y_scale = double(chart.height) / 288;
    s.check(worksheet_insert_chart_opt(s.sheetOut(sheet), lxw_row_t(row), lxw_col_t(column), drawn, &placed));
}

void XlsxWriter::Save()
{
    State& s = *state_;
    const CNumericLocale numbers(s.numbers);
    // The library does not check its writes of the rows to its temporary files.
    for (const SheetWritten& sheet : s.sheets) {
        for (FILE* rows : {sheet.out->optimize_tmpfile, sheet.out->file}) {
            errno = 0;
            if (rows && (std::fflush(rows) != 0 || std::ferror(rows))) {
                const int code = errno != 0 ? errno : noSpaceLeft(s.work->Name()) ? ENOSPC : EIO;
                s.fallShort(
                    {code, QStringLiteral("as linhas da planilha \"%1\" não puderam ser gravadas").arg(sheet.name)});
            }
        }
    }
    errno = 0;
    lxw_error closed = LXW_NO_ERROR;
    {
        const LibraryQuiet quiet;
        closed = workbook_close(s.book.release()); // closing frees it, whatever the outcome
    }
    if (closed != LXW_NO_ERROR)
        s.fallShort({errno, QString::fromUtf8(lxw_strerror(closed))});
    const QByteArray written = QFile::encodeName(s.file->TemporaryPath());
    {
        // The file goes to the disk while it is read back, so that the commit's own flush finds
        // nothing left to write; that flush still reports any failure.
        const std::jthread flush([&written] {
            const int fd = ::open(written.constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::fdatasync(fd);
                ::close(fd);
            }
        });
        try {
            verifyArchive(written, s.sheets, s.work->Name());
        } catch (const Shortfall& shortfall) {
            s.fallShort(shortfall);
        }
    }
    try {
        s.file->Commit();
    } catch (const FileError& error) {
        s.fail(error.message());
    }
}

} // namespace nuvexo
