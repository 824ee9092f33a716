/*
 * Stores a one-item sale in a fixture database, audits it through the command's arguments and
 * looks for the cost message in the output. The sale is built twice, differing only in the stored
 * cost, so the message can be due to that one double step alone.
 */
#include "testsupport/audit/AuditSupport.h"
#include "testsupport/core/StoreFixture.h"

#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// The cost rule's verdict when the routine stored the cost one double step away from the exact
// rule: CMV_FIN is 11.79 + 0.80000000000000004 + 0.20000000000000001 = 12.79000000000000005,
// which reads as the double 12.790000000000001.
TEST(ExactCostRules, TheStoredCostIsComparedWithTheExactRule)
{
    const QString custofinMessage = QStringLiteral("Divergência na regra do CMV, CUSTOFIN do produto 501");
    const std::pair<double, bool> cases[] = {{12.790000000000001, false}, {12.79, true}};
    for (const auto& [stored, due] : cases) {
        StoreFixture store;
        // This price yields the two inexact terms: 12 percent of it (codicmtab) is
        // 0.80000000000000004 and 3 percent (percom) is 0.20000000000000001. A rounder price could
        // lose the difference between the two stored costs.
        const double price = 6.666666666666667;
        store.AddHeader({.vltotal = price, .vltabela = price, .vlatend = price, .vlsubtotal = price});
        store.AddReceivable(1, price);
        store.AddProduct(501, QStringLiteral("PA"));
        store.AddStock({.codprod = 501, .custofin = 11.79});
        store.AddItem({.codprod = 501,
                       .vlcustofin = stored,
                       .vlcustoreal = 1,
                       .vlsubtotitem = price,
                       .qt = 1,
                       .pvenda = price,
                       .ptabela = price,
                       .perdesc = 0,
                       .codicmtab = 12,
                       .percom = 3,
                       .txvenda = 0});
        const AuditRun run = Audit({QStringLiteral("--server"), store.ConnectId()});
        // Without this, a run that failed early would also lack the message and pass the first
        // case.
        EXPECT_EQ(run.err, QString()) << stored;
        EXPECT_EQ(run.OutLines().contains(custofinMessage), due) << stored << ": " << run.out.toStdString();
    }
}

} // namespace
