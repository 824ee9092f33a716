#include "platform/workbook/XlsxWriter.h"
#include "platform/system/Error.h"
#include "testsupport/core/Probes.h"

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

using nuvexo::Error;
using nuvexo::FileAccess;
using nuvexo::XlsxWriter;
using nuvexo::testing::Entries;

namespace {

// Every sheet is read back, the first and the last alike: one whose rows are missing in the archive
// refuses the workbook, and the target is not made.
TEST(XlsxWriterTest, AWorkbookWhoseSheetLostItsRowsIsRefused)
{
    for (const int damaged : {1, 3}) {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("livro.xlsx"));
        damagedPart = "xl/worksheets/sheet" + QByteArray::number(damaged) + ".xml";
        damagedFile = nullptr;
        QString message;
        try {
            XlsxWriter out(path, FileAccess::Private);
            for (const char* name : {"Um", "Dois", "Três"}) {
                const int sheet = out.AddSheet(QString::fromUtf8(name));
                for (int row = 0; row < 3; ++row)
                    out.Number(sheet, row, 0, row);
            }
            out.Save();
        } catch (const Error& error) {
            message = error.message();
        }
        damagedPart.clear();
        damagedFile = nullptr;
        EXPECT_TRUE(message.contains(QStringLiteral("com 0 de 3 linhas"))) << damaged << ": " << message.toStdString();
        EXPECT_EQ(Entries(folder.path()), QStringList()) << damaged;
    }
}

} // namespace
