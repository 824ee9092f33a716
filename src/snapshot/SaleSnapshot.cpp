#include "snapshot/SaleSnapshot.h"

#include "platform/Error.h"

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

} // namespace

SnapshotLoad LoadSaleSnapshot(TdmDados& dados)
{
    bool loaded = false;
    const std::optional<QString> failure = runStep([&] {
        dados.cdsQXPEDCECF.Open();
        if (dados.cdsQXPEDCECF.IsEmpty()) {
            dados.cdsQXPEDCECF.Close();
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
