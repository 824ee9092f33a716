/*
 * Lets tests run under a Brazilian locale and compare the workbooks written there with others.
 * BuiltLocale compiles the locale into its temporary folder, and CLibraryLocale then points the C
 * library at that folder, so the first must be built before the second and outlive it. The sales
 * and the archive comparison serve such runs.
 */
#include "testsupport/core/UserLocale.h"

#include "testsupport/core/ChildProcess.h"
#include "testsupport/core/StoreFixture.h"

#include <QDir>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace nuvexo::testing {

BuiltLocale::BuiltLocale()
{
    const ChildOutcome localedef = RunChild({QStringLiteral("localedef"), QStringLiteral("-i"), QStringLiteral("pt_BR"),
                                             QStringLiteral("-f"), QStringLiteral("UTF-8"), folder_.filePath(kName)},
                                            {.timeoutMs = 120000});
    // What counts is the locale written: localedef exits 1 when it only warned.
    built_ = localedef.finished && localedef.exitCode >= 0 &&
             QDir(folder_.filePath(kName)).exists(QStringLiteral("LC_NUMERIC"));
    if (!built_)
        error_ = localedef.err + localedef.out;
}

CLibraryLocale::CLibraryLocale(const BuiltLocale& locale)
{
    ::setenv("LOCPATH", QFile::encodeName(locale.Path()).constData(), 1);
    // LOCPATH has to be set before this call, because setlocale looks for the locale's files
    // there.
    active_ = std::setlocale(LC_ALL, BuiltLocale::kName.toUtf8().constData()) != nullptr;
}

CLibraryLocale::~CLibraryLocale()
{
    // Goes back to "C" whatever was active before, so two of these objects must not overlap.
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
}

void AddSalesWithAndWithoutDecimals(StoreFixture& store)
{
    store.AddOneItemSale();
    // The total of 18.37 stands against an item of 18. The item reuses product 501, which the
    // first sale brings in.
    store.AddHeader(
        {.numpedecf = 2, .numcupom = 2, .vltotal = 18.37, .vltabela = 20, .vlatend = 18.37, .vlsubtotal = 18});
    store.AddReceivable(2, 18.37);
    store.AddItem(
        {.numpedecf = 2, .codprod = 501, .vlsubtotitem = 18, .qt = 2, .pvenda = 9, .ptabela = 10, .perdesc = 10});
}

QStringList DifferingParts(const QString& first, const QString& second)
{
    // Empties only the text of the two date elements and keeps their tags. A part missing from one
    // archive reads as None there, so its name is printed too.
    static const char* const script = R"(
import re, sys, zipfile
def parts(path):
    with zipfile.ZipFile(path) as book:
        out = {}
        for name in book.namelist():
            data = book.read(name)
            if name == 'docProps/core.xml':
                data = re.sub(rb'(<dcterms:(created|modified)[^>]*>)[^<]*', rb'\1', data)
            out[name] = data
        return out
a, b = parts(sys.argv[1]), parts(sys.argv[2])
for name in sorted(set(a) | set(b)):
    if a.get(name) != b.get(name):
        print(name)
)";
    const ChildOutcome python =
        RunChild({QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), QString::fromUtf8(script), first, second});
    if (!python.Succeeded()) {
        ADD_FAILURE() << "cannot compare the archives: " << python.err.toStdString();
        // A non-empty answer, so that a failed comparison is not taken for equal archives.
        return {QStringLiteral("?")};
    }
    return QString::fromUtf8(python.out).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace nuvexo::testing
