#pragma once

#include "platform/database/RecordSet.h"
#include "platform/session/DbSession.h"

#include <QString>
#include <functional>
#include <memory>

namespace nuvexo {

// Runs its query for its record set and hands the rows over as the database delivers them
// (TDataSetProvider): the record set binds each row as it comes, and no second copy of a large
// sale's rows is ever held.
class Provider {
public:
    Provider(QString name, Query& query) : name_(std::move(name)), query_(query) {}
    const QString& Name() const { return name_; }
    std::unique_ptr<RowCursor> GetData() { return query_.OpenCursor(); }

private:
    QString name_;
    Query& query_;
};

// The data module: the session, the five sale queries, their providers and record sets.
class TdmDados {
public:
    TdmDados();
    TdmDados(const TdmDados&) = delete;
    TdmDados& operator=(const TdmDados&) = delete;

    DbSession dbLogin;

    Query qryQXPEDCECF;
    Query qryQXPRESTECF;
    Query qryCMV;
    Query qryQXPEDIECF;
    Query qryQXPEDIECFCESTA;

    Provider dspQXPEDECF; // the design spells the header's provider without the C after PED
    Provider dspQXPRESTECF;
    Provider dspCMV;
    Provider dspQXPEDIECF;
    Provider dspQXPEDIECFCESTA;

    RecordSet cdsQXPEDCECF;
    RecordSet cdsQXPRESTECF;
    RecordSet cdsCMV;
    RecordSet cdsQXPEDIECF;
    RecordSet cdsQXPEDIECFCESTA;

    void cdsQXPEDIECFCESTAAfterOpen(RecordSet& dataSet);

    // The basket flag is on while the loaded sale has basket components. The window mirrors it in
    // its hidden check box cbCesta, and BasketFlagChanged tells it of every change.
    bool BasketFlag() const { return basketFlag_; }
    void SetBasketFlag(bool on);
    std::function<void(bool)> BasketFlagChanged;

private:
    bool basketFlag_ = false;
};

// Set by a completed validation run, cleared by the release of the snapshot and by the window.
extern bool DadosConsolidados;

} // namespace nuvexo
