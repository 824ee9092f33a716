/*
 * Pins five Oracle statement texts by digest, then checks that the queries of TdmDados return
 * those same texts. One table drives both tests: it pairs each function that lists a text's lines
 * with the query member that carries it. A last test spells out a few lines, because a digest
 * mismatch tells only that something differs, not where.
 */
#include "snapshot/SaleQueries.h"
#include "snapshot/uDmDados.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace nuvexo;

namespace {

// The separator goes between lines only, so n lines hold n - 1 breaks and the text ends without
// one.
QString joined(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

struct OracleText {
    const char* name;
    QStringList (*lines)();
    // A pointer to member, so the table needs no data module: a test applies it to its own
    // instance.
    Query TdmDados::*query;
    const char* sha256; // of the lines joined with CR LF, in UTF-8
};

const OracleText kOracleTexts[] = {
    {"header", sql::HeaderOracle, &TdmDados::qryQXPEDCECF,
     "485ee8dddd69f49c122004b5a66e3a6f5e2318747df5a9614a097c1eae3eca2b"},
    {"receivables", sql::ReceivablesOracle, &TdmDados::qryQXPRESTECF,
     "cf07a254f67fdabf42aebdc8f5870b6eb0913f3c34c0de6f1cfb3e0376841c74"},
    {"items", sql::ItemsOracle, &TdmDados::qryQXPEDIECF,
     "7c6cb51e6b3e90fecbac90960eae378b8243ee926c7bd2210135cb8bbbacb12c"},
    {"basket", sql::BasketOracle, &TdmDados::qryQXPEDIECFCESTA,
     "4fb1984501035be4617366c0b97679beb818dba7019523702e45e279786ef282"},
    {"cost rules", sql::CostRulesOracle, &TdmDados::qryCMV,
     "edfd0be76a9e88ed58daa53c3382a6326542e38f90c34ee2ff4ffb587b3d344f"},
};

// The store's database runs these texts unchanged, down to trailing blanks and comments.
TEST(OracleTexts, AreTheStoresStatementsByteForByte)
{
    for (const OracleText& text : kOracleTexts) {
        SCOPED_TRACE(text.name);
        // toHex gives lower-case digits, so the table's digests must be lower case too.
        const QByteArray digest =
            QCryptographicHash::hash(joined(text.lines()).toUtf8(), QCryptographicHash::Sha256).toHex();
        EXPECT_EQ(digest.toStdString(), text.sha256);
    }
}

TEST(OracleTexts, TheDataModuleQueriesCarryThemJoinedWithCrLf)
{
    TdmDados dados;
    for (const OracleText& text : kOracleTexts) {
        SCOPED_TRACE(text.name);
        const QString sql = (dados.*text.query).SQL(SqlDialect::Oracle);
        EXPECT_EQ(sql, joined(text.lines()));
        // A "--" comment runs to the end of its line: every break must be CR LF, none bare.
        EXPECT_EQ(sql.count(QStringLiteral("\r\n")), text.lines().size() - 1);
        // Equal counts show that each LF belongs to a CR LF: three lines give 2 and 2, but a bare
        // LF inside one gives 2 and 3.
        EXPECT_EQ(sql.count(QLatin1Char('\n')), text.lines().size() - 1);
    }
}

TEST(OracleTexts, ReadableLandmarks)
{
    EXPECT_EQ(sql::HeaderOracle().first(), QStringLiteral("SELECT ROWNUM as ID,"));
    // The blank after the comma is part of the digested text.
    EXPECT_EQ(sql::HeaderOracle().at(1), QStringLiteral("       ROWNUM as DADOSID, "));
    EXPECT_EQ(sql::ItemsOracle().last(), QStringLiteral(" ORDER BY ID;"));
    EXPECT_TRUE(sql::BasketOracle().last().endsWith(QLatin1Char(';')));
    // Unlike the items and basket texts, this one has no closing semicolon; adding one changes its
    // digest.
    EXPECT_FALSE(joined(sql::HeaderOracle()).endsWith(QLatin1Char(';')));
    EXPECT_TRUE(sql::CostRulesOracle().contains(QStringLiteral("\t   ")));
    EXPECT_EQ(sql::CostRulesOracle().last(), QStringLiteral("   AND P.CODPROD = C.CODPRODMP(+)"));
    EXPECT_TRUE(joined(sql::CostRulesOracle()).contains(QStringLiteral("--------------- Início CustoFin")));
}

} // namespace
