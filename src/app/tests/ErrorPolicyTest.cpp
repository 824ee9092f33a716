/*
 * Makes the database fail with an exception foreign to the program and checks that the operator is
 * told of it. Two connection factories plant the fault: one throws in place of returning a
 * connection, the other returns a connection whose statements throw. Both tests send the fault
 * through a nuvexo-audit run, judged by exit status and error output, and through the main window,
 * judged by its message boxes. The second also calls the load directly and takes its message as
 * the text expected from the other two.
 */
#include "platform/database/Database.h"
#include "snapshot/SaleSnapshot.h"
#include "testsupport/audit/AuditSupport.h"
#include "testsupport/core/QtPrinters.h"
#include "testsupport/gui/WindowHarness.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

const QString kNoSaleText =
    QStringLiteral("Não existem dados a serem validados!\rRealize uma venda na 5183 e processe novamente.");

// A driver whose every statement fails as a library does, with an exception that is not ours.
class FailingConnection final : public DbConnection {
public:
    SqlDialect Dialect() const override { return SqlDialect::Oracle; }
    ResultSet Execute(const QString&) override { throw std::runtime_error("end of file on communication channel"); }
    std::unique_ptr<RowCursor> OpenCursor(const QString&, const BindVariables&) override
    {
        throw std::runtime_error("end of file on communication channel");
    }
};

ConnectionFactory refusing()
{
    // Throws before there is a connection, so the fault belongs to the connect and no statement is
    // reached.
    return [](const QString&, const QString&, const GuardedSecret&) -> std::unique_ptr<DbConnection> {
        throw std::runtime_error("client library crashed");
    };
}

ConnectionFactory failing()
{
    // Here the connect succeeds and the first statement or cursor is what throws.
    return [](const QString&, const QString&, const GuardedSecret&) -> std::unique_ptr<DbConnection> {
        return std::make_unique<FailingConnection>();
    };
}

const QStringList kServerArgs{QStringLiteral("--server"), QStringLiteral("LOJA12")};

TEST(ErrorPolicy, AnyExceptionOfTheConnectIsReportedAndTheAuditExitsThree)
{
    const AuditRun run = Audit(kServerArgs, {}, refusing());
    EXPECT_EQ(run.status, AuditLoadFailed);
    EXPECT_EQ(run.err, QStringLiteral("nuvexo-audit: Erro inesperado: client library crashed\n"));

    WindowHarness h;
    h.Show();
    h.Dados().dbLogin.SetConnectionFactory(refusing());
    h.Connect(QStringLiteral("LOJA12"));
    EXPECT_EQ(h.Boxes().Log(), QStringList{QStringLiteral("information: Erro inesperado: client library crashed")});
    EXPECT_EQ(h.Find<QLabel>(QStringLiteral("lblFeedback"))->text(),
              QStringLiteral("Não foi possível realizar a conexão."));
    EXPECT_FALSE(h.Dados().dbLogin.Connected());
}

TEST(ErrorPolicy, AnyExceptionOfTheLoadIsAFailedLoadNeverANoSale)
{
    TdmDados dados;
    dados.dbLogin.SetConnectionFactory(failing());
    // Marked connected by hand, as this part has no window to log in through.
    dados.dbLogin.SetConnected(true);
    const SnapshotLoad load = LoadSaleSnapshot(dados);
    EXPECT_EQ(load.outcome, SnapshotLoad::Outcome::Failed);
    EXPECT_EQ(load.message, QStringLiteral("Erro inesperado: end of file on communication channel"));

    const AuditRun run = Audit(kServerArgs, {}, failing());
    EXPECT_EQ(run.status, AuditLoadFailed);
    EXPECT_EQ(run.err, QStringLiteral("nuvexo-audit: ") + load.message + u'\n');

    WindowHarness h;
    h.Show();
    h.Dados().dbLogin.SetConnectionFactory(failing());
    h.Connect(QStringLiteral("LOJA12"));
    // Drops what was logged so far, so that the log compared below holds just what the click
    // brings up.
    h.Boxes().Forget();
    h.Click(h.Find<QPushButton>(QStringLiteral("btnExecutar")));
    // Order counts in this comparison: the failure comes first, the no-sale text second.
    EXPECT_EQ(h.Boxes().Log(), (QStringList{QStringLiteral("information: ") + load.message,
                                            QStringLiteral("information: ") + kNoSaleText}));
}

} // namespace
