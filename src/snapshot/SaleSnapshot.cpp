// Loads a sale's five record sets, header first, and releases them.
#include "snapshot/SaleSnapshot.h"

#include "platform/system/Error.h"
#include "snapshot/SaleQueries.h"
#include "snapshot/SqlDialects.h"

#include <functional>

namespace nuvexo {

namespace {

// Runs one step; the text of what stopped it, or nothing when it ran to its end.
std::optional<QString> runStep(const std::function<void()>& step)
{
    try {
        step();
        return std::nullopt;
    } catch (const std::exception& error) {
        return OperatorMessage(error);
    }
}

// A SQLite copy whose dates are in a form that no day matches would read as "no sale today" for
// ever; say which value stands in the way instead.
void rejectUnreadableDates(DbSession& session, const std::optional<QDate>& day)
{
    const QStringList statement = sql::TextsOf(session.Dialect()).unreadableDate();
    if (statement.isEmpty())
        return;
    const ResultSet found = session.Execute(statement.join(QStringLiteral("\r\n")));
    if (found.rows.empty())
        return;
    const DbValue& value = found.rows.front().front();
    const QString text = std::holds_alternative<QString>(value) ? std::get<QString>(value) : QString();
    throw Error(
        QStringLiteral("Nenhuma venda %1 foi encontrada, e a coluna DATA da tabela QXPEDCECF guarda "
                       "valores que não são datas, como \"%2\". As datas devem estar na forma "
                       "AAAA-MM-DD, AAAA-MM-DD HH:MM:SS, AAAA-MM-DDTHH:MM:SS (com ou sem fração de "
                       "segundo) ou ser o número do dia juliano.")
            .arg(day ? QStringLiteral("de ") + day->toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("de hoje"),
                 EscapedStoreValue(text)));
}

} // namespace

SnapshotLoad LoadSaleSnapshot(TdmDados& dados, const std::optional<QDate>& day)
{
    bool loaded = false;
    const std::optional<QString> failure = runStep([&] {
        dados.cdsQXPEDCECF.Open();
        if (dados.cdsQXPEDCECF.IsEmpty()) {
            dados.cdsQXPEDCECF.Close();
            rejectUnreadableDates(dados.dbLogin, day);
            return;
        }
        dados.cdsQXPEDIECF.Open();
        dados.cdsQXPEDIECFCESTA.Open(); // its after-open handler sets the basket flag when it really opens
        dados.SetBasketFlag(!dados.cdsQXPEDIECFCESTA.IsEmpty());
        dados.cdsCMV.Open();
        dados.cdsQXPRESTECF.Open();
        loaded = true;
    });
    if (failure)
        return {SnapshotLoad::Outcome::Failed, *failure};
    return {loaded ? SnapshotLoad::Outcome::Loaded : SnapshotLoad::Outcome::NoSale, QString()};
}

std::optional<QString> ReleaseSaleSnapshot(TdmDados& dados)
{
    return runStep([&] {
        dados.cdsQXPEDCECF.Close();
        dados.cdsQXPEDIECF.Close();
        dados.cdsQXPEDIECFCESTA.Close();
        dados.cdsCMV.Close();
        dados.cdsQXPRESTECF.Close();
        DadosConsolidados = false;
    });
}

} // namespace nuvexo
