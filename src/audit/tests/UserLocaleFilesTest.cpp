// The files the audit command writes are the same bytes in the users' own locale (pt_BR.UTF-8,
// comma decimals) as in the C locale: both workbooks and the JSON document. The programs run as
// built, so that the toolkit sets the C library's locale from the environment as it does for users.
#include "checks/FindingFields.h"
#include "testsupport/core/QtPrinters.h"
#include "testsupport/core/StoreFixture.h"
#include "testsupport/core/UserLocale.h"
#include "testsupport/core/WorkbookReader.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// The status stays -1 until a run has filled it, and both streams are held as text decoded from
// UTF-8.
struct ProgramRun {
    int status = -1;
    QString out, err;
};

// Runs nuvexo-audit with the locale variables of the run: the C locale when locpath is empty.
ProgramRun runAudit(const QStringList& args, const QString& home, const QString& locpath)
{
    // Starting from the system environment keeps what the program needs to start, and the lines
    // below replace only the home folders and the locale. The home, config and cache folders all
    // lie under the given home, so runs share saved state only when they are given the same one.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    // Cleared first, because an inherited LOCPATH would otherwise stay in the C runs, which set
    // none, and a leftover LANGUAGE or LC_NUMERIC would make the result depend on who runs the
    // test.
    for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_NUMERIC", "LC_CTYPE", "LOCPATH"})
        env.remove(QString::fromLatin1(name));
    const QString locale = locpath.isEmpty() ? QStringLiteral("C.UTF-8") : BuiltLocale::kName;
    if (!locpath.isEmpty())
        env.insert(QStringLiteral("LOCPATH"), locpath);
    env.insert(QStringLiteral("LANG"), locale);
    env.insert(QStringLiteral("LC_ALL"), locale);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(NUVEXO_BIN_DIR "/nuvexo-audit"), args);
    // With standard input closed, a program that reads it gets end of file instead of waiting
    // until the time limit.
    process.closeWriteChannel();
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function must
    // return one. After two minutes the failure is recorded and the test goes on with whatever the
    // process has given so far.
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

TEST(UserLocaleFiles, BothWorkbooksAndTheJsonDocumentAreTheSameBytesInPortugueseAsInC)
{
    // Kept in scope for the whole test, as the Portuguese runs use its path.
    const BuiltLocale portuguese;
    ASSERT_TRUE(portuguese.Built()) << "localedef failed: " << portuguese.Error().toStdString();

    // Sale 1 exported, sale 2 audited with the figures of its findings.
    StoreFixture store;
    AddSalesWithAndWithoutDecimals(store);

    struct Written {
        ProgramRun report, exported, snapshot;
        QString reportPath, exportPath;
    };
    // Runs the three commands in one locale. Each locale has its own folder and home but the same
    // store, so differences between the two results come from the locale or the paths alone.
    auto writeAll = [&](const QString& name, const QString& locpath) {
        const QString folder = store.Folder() + u'/' + name;
        EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("/home")));
        Written w;
        w.reportPath = folder + QStringLiteral("/auditoria.xlsx");
        w.exportPath = folder + QStringLiteral("/ddt.xlsx");
        const QString home = folder + QStringLiteral("/home");
        // One run gives both forms of the audit: the JSON on standard output and the workbook at
        // the report path. The figures of the two can therefore be compared further down.
        w.report = runAudit({QStringLiteral("--server"), store.ConnectId(), QStringLiteral("--all"),
                             QStringLiteral("--date"), StoreFixture::Today(), QStringLiteral("--format"),
                             QStringLiteral("json"), QStringLiteral("--report"), w.reportPath},
                            home, locpath);
        w.exported = runAudit({QStringLiteral("--server"), store.ConnectId(), QStringLiteral("--sale"),
                               QStringLiteral("1"), QStringLiteral("--export"), w.exportPath},
                              home, locpath);
        w.snapshot = runAudit({QStringLiteral("--server"), store.ConnectId(), QStringLiteral("--sale"),
                               QStringLiteral("2"), QStringLiteral("--snapshot")},
                              home, locpath);
        return w;
    };
    // The empty path selects C.UTF-8 in runAudit.
    const Written c = writeAll(QStringLiteral("c"), {});
    const Written pt = writeAll(QStringLiteral("pt"), portuguese.Path());

    // The runs did run in their locales: the loaded rows show the user's decimal separator.
    EXPECT_TRUE(c.snapshot.out.contains(QStringLiteral("18.37"))) << c.snapshot.out.toStdString();
    // Without this check the comparisons below would also pass if the Portuguese locale had not
    // taken effect, since both runs would then be C runs.
    EXPECT_TRUE(pt.snapshot.out.contains(QStringLiteral("18,37"))) << pt.snapshot.out.toStdString();

    for (const Written* w : {&c, &pt}) {
        // The audit is expected to end with 1 although it wrote its files; the export ends with 0.
        EXPECT_EQ(w->report.status, 1) << w->report.err.toStdString();
        EXPECT_EQ(w->exported.status, 0) << w->exported.err.toStdString();
    }
    EXPECT_EQ(pt.report.out, c.report.out);
    EXPECT_EQ(DifferingParts(c.reportPath, pt.reportPath), QStringList());
    EXPECT_EQ(DifferingParts(c.exportPath, pt.exportPath), QStringList());

    // openpyxl reads the Portuguese files, and every figure of the audit workbook is the double
    // the JSON document gives.
    const QJsonObject document = QJsonDocument::fromJson(pt.report.out.toUtf8()).object();
    const QJsonArray sales = document[QStringLiteral("sales")].toArray();
    // An ASSERT, because the second sale is indexed next and its findings drive the rest of the
    // test.
    ASSERT_EQ(sales.size(), 2);
    const QJsonArray findings = sales[1].toObject()[QStringLiteral("findings")].toArray();
    ASSERT_FALSE(findings.isEmpty());
    const std::vector<ReadSheet> report = ReadWorkbook(pt.reportPath);
    ASSERT_EQ(SheetNames(report), (QStringList{QStringLiteral("Resumo"), QStringLiteral("Divergências"),
                                               QStringLiteral("Vendas"), QStringLiteral("Explicações")}));
    // Row 1 holds the headings, so finding f stands in row 2 + f: three findings need four rows,
    // with the figures in rows 2 to 4.
    ASSERT_EQ(report[1].RowCount(), 1 + findings.size());
    for (int f = 0; f < findings.size(); ++f) {
        const QJsonObject finding = findings[f].toObject();
        // The column moves on with each key, so the order of the keys must match the sheet:
        // expected in 9, found in 10, difference in 11.
        int column = 9; // Esperado, Encontrado, Diferença
        for (const char* key : {"expected", "found", "difference"}) {
            const ReadCell* cell = report[1].At(2 + f, column++);
            ASSERT_NE(cell, nullptr) << key;
            // "n" is the cell type of a number in the workbook format; a figure stored as text
            // would have another type.
            EXPECT_EQ(cell->type, QStringLiteral("n")) << key;
            bool isNumber = false;
            // The workbook's difference is the exact one of the two figures, as a number.
            Finding figures;
            figures.expected = finding[QStringLiteral("expected")].toDouble();
            figures.found = finding[QStringLiteral("found")].toDouble();
            // Expected and found are taken straight from the document, while the difference is
            // worked out again from those two and not read from the document's own member.
            const double shown = std::strcmp(key, "difference") == 0 ? ExactDifferenceText(figures)->toDouble()
                                                                     : finding[QString::fromLatin1(key)].toDouble();
            EXPECT_EQ(cell->text.toDouble(&isNumber), shown) << key;
            EXPECT_TRUE(isNumber) << key << ": " << cell->text.toStdString();
        }
    }
    // Opening the export is enough here, as its parts have already been compared with those of the
    // C run.
    EXPECT_FALSE(ReadWorkbook(pt.exportPath).empty());
}

TEST(UserLocaleFiles, ARunOverStoresAndItsMergeAreTheSameBytesInPortugueseAsInC)
{
    const BuiltLocale portuguese;
    ASSERT_TRUE(portuguese.Built()) << "localedef failed: " << portuguese.Error().toStdString();
    StoreFixture store;
    // The figures have decimals so that a separator taken from the locale would show in the
    // output.
    store.AddOneItemSale({.vltotal = 18.37, .vlatend = 18.37, .receivable = 18.37});

    struct Written {
        ProgramRun lines, merged;
        QString reportPath;
    };
    // The steps depend on each other: the store is saved, the run over the stores prints its
    // lines, the lines go to a file, and the merge turns that file into the workbook.
    auto writeAll = [&](const QString& name, const QString& locpath) {
        const QString folder = store.Folder() + u'/' + name;
        const QString home = folder + QStringLiteral("/home");
        EXPECT_TRUE(QDir().mkpath(home));
        Written w;
        w.reportPath = folder + QStringLiteral("/lojas.xlsx");
        // Must come before the run over the stores and use the same home, because that run is
        // given no server of its own.
        EXPECT_EQ(runAudit({QStringLiteral("--save-store"), QStringLiteral("Loja 1"), QStringLiteral("--server"),
                            store.ConnectId()},
                           home, locpath)
                      .status,
                  0);
        w.lines = runAudit({QStringLiteral("--stores"), QStringLiteral("--all"), QStringLiteral("--date"),
                            StoreFixture::Today(), QStringLiteral("--format"), QStringLiteral("jsonl")},
                           home, locpath);
        const QString lines = folder + QStringLiteral("/lojas.jsonl");
        QFile file(lines);
        // The size is compared in UTF-8 bytes, not characters, since an accented letter takes more
        // than one byte. The file is opened without the Text flag, so line ends are written as
        // they came.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(w.lines.out.toUtf8()) == w.lines.out.toUtf8().size());
        // Closing flushes the buffered bytes, which the merge needs because it reads the file from
        // another process.
        file.close();
        w.merged =
            runAudit({QStringLiteral("--merge"), QStringLiteral("--report"), w.reportPath, lines}, home, locpath);
        return w;
    };
    const Written c = writeAll(QStringLiteral("c"), {});
    const Written pt = writeAll(QStringLiteral("pt"), portuguese.Path());
    for (const Written* w : {&c, &pt}) {
        EXPECT_EQ(w->lines.status, 1) << w->lines.err.toStdString();
        EXPECT_EQ(w->merged.status, 1) << w->merged.err.toStdString();
    }
    // Checks the decimal point itself, which the equality below could not do if both outputs
    // lacked the figure.
    EXPECT_TRUE(pt.lines.out.contains(QStringLiteral("\"found\":18.37"))) << pt.lines.out.toStdString();
    EXPECT_EQ(pt.lines.out, c.lines.out);
    EXPECT_EQ(pt.merged.out, c.merged.out);
    EXPECT_EQ(DifferingParts(c.reportPath, pt.reportPath), QStringList());
}

} // namespace
