#include "snapshot/SaleSnapshot.h"

#include "platform/Error.h"

namespace nuvexo {

namespace {

// Runs one step; an Error's text goes to the sink and stops the caller.
bool runStep(const std::function<void()>& step, const MessageSink& showMessage)
{
    try {
        step();
        return true;
    } catch (const Error& error) {
        showMessage(error.message());
    } catch (const std::exception& error) {
        showMessage(QString::fromUtf8(error.what()));
    }
    return false;
}

} // namespace

bool LoadSaleSnapshot(TdmDados& dados, const MessageSink& showMessage)
{
    bool loaded = false;
    const bool completed = runStep(
        [&] {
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
        },
        showMessage);
    return completed && loaded;
}

void ReleaseSaleSnapshot(TdmDados& dados, const MessageSink& showMessage)
{
    runStep(
        [&] {
            dados.cdsQXPEDCECF.Close();
            dados.cdsQXPEDIECF.Close();
            dados.cdsQXPEDIECFCESTA.Close();
            dados.cdsCMV.Close();
            dados.cdsQXPRESTECF.Close();
            DadosConsolidados = false;
        },
        showMessage);
}

} // namespace nuvexo
