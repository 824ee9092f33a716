#include "platform/workbook/XlsxWriter.h"
#include "platform/system/Error.h"
#include "testsupport/core/Probes.h"
#include "testsupport/core/WorkbookReader.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <zip.h>

// The test program's own zip_fopen and zip_fread stand in for libzip's (the executable's definition
// wins for the calls of the layer it links): while damagedPart is set, the read-back sees that part
// of the archive with its rows renamed, as if they had not reached the disk.
namespace {
QByteArray damagedPart;
const zip_file_t* damagedFile = nullptr;
} // namespace

extern "C" zip_file_t* zip_fopen(zip_t* archive, const char* name, zip_flags_t flags)
{
    using Open = zip_file_t* (*)(zip_t*, const char*, zip_flags_t);
    static const auto real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "zip_fopen"));
    zip_file_t* file = real(archive, name, flags);
    if (!damagedPart.isEmpty() && damagedPart == name)
        damagedFile = file;
    return file;
}

extern "C" zip_int64_t zip_fread(zip_file_t* file, void* buffer, zip_uint64_t size)
{
    using Read = zip_int64_t (*)(zip_file_t*, void*, zip_uint64_t);
    static const auto real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "zip_fread"));
    const zip_int64_t n = real(file, buffer, size);
    if (file == damagedFile && n > 0) {
        char* bytes = static_cast<char*>(buffer);
        for (char* tag = bytes; (tag = static_cast<char*>(::memmem(tag, size_t(n) - size_t(tag - bytes), "<row ", 5)));)
            tag[1] = 'x';
    }
    return n;
}

// The test program's own minizip calls stand in for the library's writes of the archive in the same
// way: while cutPart is set, that part reaches the archive only up to the end of its last row, as a
// part cut short on the way to the disk, with a CRC and a size that match what is there.
namespace {
QByteArray cutPart;
bool cutting = false;
QByteArray cutContent;

template <typename Function> Function minizip(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" int zipOpenNewFileInZip4_64(void* archive, const char* name, const void* info, const void* localExtra,
                                       unsigned localExtraSize, const void* globalExtra, unsigned globalExtraSize,
                                       const char* comment, int method, int level, int raw, int windowBits,
                                       int memLevel, int strategy, const char* password, unsigned long crcForCrypting,
                                       unsigned long versionMadeBy, unsigned long flagBase, int zip64)
{
    using Open = int (*)(void*, const char*, const void*, const void*, unsigned, const void*, unsigned, const char*,
                         int, int, int, int, int, int, const char*, unsigned long, unsigned long, unsigned long, int);
    static const auto real = minizip<Open>("zipOpenNewFileInZip4_64");
    cutting = !cutPart.isEmpty() && cutPart == name;
    return real(archive, name, info, localExtra, localExtraSize, globalExtra, globalExtraSize, comment, method, level,
                raw, windowBits, memLevel, strategy, password, crcForCrypting, versionMadeBy, flagBase, zip64);
}

extern "C" int zipWriteInFileInZip(void* archive, const void* buffer, unsigned size)
{
    using Write = int (*)(void*, const void*, unsigned);
    static const auto real = minizip<Write>("zipWriteInFileInZip");
    if (!cutting)
        return real(archive, buffer, size);
    cutContent.append(static_cast<const char*>(buffer), qsizetype(size));
    return 0;
}

extern "C" int zipCloseFileInZip(void* archive)
{
    using Write = int (*)(void*, const void*, unsigned);
    using Close = int (*)(void*);
    static const auto write = minizip<Write>("zipWriteInFileInZip");
    static const auto real = minizip<Close>("zipCloseFileInZip");
    if (cutting) {
        cutting = false;
        const QByteArray kept = cutContent.left(cutContent.lastIndexOf("</row>") + 6);
        cutContent.clear();
        if (const int result = write(archive, kept.constData(), unsigned(kept.size())); result != 0)
            return result;
    }
    return real(archive);
}

using nuvexo::Error;
using nuvexo::FileAccess;
using nuvexo::XlsxWriter;
using nuvexo::testing::Entries;

namespace {

// Writes three sheets of three rows each to path; the save's error message, empty when it saved.
QString saveThreeSheets(const QString& path)
{
    try {
        XlsxWriter out(path, FileAccess::Private);
        for (const char* name : {"Um", "Dois", "Três"}) {
            const int sheet = out.AddSheet(QString::fromUtf8(name));
            for (int row = 0; row < 3; ++row)
                out.Number(sheet, row, 0, row);
        }
        out.Save();
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

// Every sheet is read back, the first and the last alike: one whose rows are missing in the archive
// refuses the workbook, and the target is not made.
TEST(XlsxWriterTest, AWorkbookWhoseSheetLostItsRowsIsRefused)
{
    for (const int damaged : {1, 3}) {
        QTemporaryDir folder;
        damagedPart = "xl/worksheets/sheet" + QByteArray::number(damaged) + ".xml";
        damagedFile = nullptr;
        const QString message = saveThreeSheets(folder.filePath(QStringLiteral("livro.xlsx")));
        damagedPart.clear();
        damagedFile = nullptr;
        EXPECT_TRUE(message.contains(QStringLiteral("com 0 de 3 linhas"))) << damaged << ": " << message.toStdString();
        EXPECT_EQ(Entries(folder.path()), QStringList()) << damaged;
    }
}

// A sheet cut short after its last row holds every row and reads to its end with a valid CRC: only
// its root element, never closed, tells it from a whole one, and that refuses the workbook too.
TEST(XlsxWriterTest, AWorksheetCutShortAfterItsLastRowIsRefused)
{
    for (const int cut : {1, 3}) {
        QTemporaryDir folder;
        const QString part = QStringLiteral("xl/worksheets/sheet%1.xml").arg(cut);
        cutPart = part.toLatin1();
        const QString message = saveThreeSheets(folder.filePath(QStringLiteral("livro.xlsx")));
        cutPart.clear();
        EXPECT_TRUE(message.endsWith(QStringLiteral(": a parte %1 do arquivo gravado está incompleta").arg(part)))
            << cut << ": " << message.toStdString();
        EXPECT_EQ(Entries(folder.path()), QStringList()) << cut;
    }
}

} // namespace

namespace {

// A row laid out (its height, hidden, in a group) is in the archive with or without a cell, and the
// read-back counts it: an empty one in a group or at the end of its sheet does not refuse the workbook.
TEST(XlsxWriterTest, ARowLaidOutWithoutACellIsKept)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("livro.xlsx"));
    {
        XlsxWriter out(path, FileAccess::Usual);
        const int sheet = out.AddSheet(QStringLiteral("Grupos"));
        out.Text(sheet, 0, 0, "título");
        out.SetRow(sheet, 1, {.level = 1, .hidden = true});
        out.SetRow(sheet, 2, {.points = 30, .level = 1, .hidden = true});
        out.Text(sheet, 2, 0, "detalhe");
        out.SetRow(sheet, 3, {.collapsed = true});
        out.Text(sheet, 3, 0, "linha");
        out.SetRowHeight(sheet, 4, 20);
        ASSERT_NO_THROW(out.Save());
    }
    const QByteArray xml = nuvexo::testing::ArchivePart(path, QStringLiteral("xl/worksheets/sheet1.xml")).value_or("");
    EXPECT_EQ(xml.count("<row "), 5) << xml.constData();
    EXPECT_TRUE(xml.contains("<row r=\"2\" hidden=\"1\" outlineLevel=\"1\"")) << xml.constData();
    EXPECT_TRUE(xml.contains("<row r=\"3\" ht=\"30\" hidden=\"1\" customHeight=\"1\" outlineLevel=\"1\">"));
    EXPECT_TRUE(xml.contains("<row r=\"4\" collapsed=\"1\">"));
}

} // namespace
