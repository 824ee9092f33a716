// The data module: the session, the five sale queries, their providers and record sets.
#include "snapshot/uDmDados.h"

#include "snapshot/SaleQueries.h"
#include "snapshot/SqlDialects.h"

namespace nuvexo {

bool DadosConsolidados = false;

namespace {

// The four helpers below differ in kind and size; numbers carry size 0, and a field may be null
// unless the caller says otherwise.
FieldDef floatField(const char* name, bool notNull = false)
{
    return {QString::fromLatin1(name), FieldKind::Float, 0, notNull};
}
FieldDef integerField(const char* name, bool notNull = false)
{
    return {QString::fromLatin1(name), FieldKind::Integer, 0, notNull};
}
FieldDef stringField(const char* name, int size, bool notNull = false)
{
    return {QString::fromLatin1(name), FieldKind::String, size, notNull};
}
FieldDef fixedStringField(const char* name, int size, bool notNull = false)
{
    return {QString::fromLatin1(name), FieldKind::FixedString, size, notNull};
}

// No field is marked as required here, unlike in the other four lists.
std::vector<FieldDef> headerFields()
{
    return {floatField("ID"),
            floatField("DADOSID"),
            floatField("VLTOTAL"),
            floatField("VLTABELA"),
            floatField("VLATEND"),
            floatField("VLCUSTOFIN"),
            floatField("VLCUSTOREAL"),
            floatField("VLCUSTOREP"),
            floatField("VLCUSTOCONT"),
            integerField("NUMITENS"),
            floatField("VLSUBTOTAL"),
            floatField("VLDESCONTO"),
            integerField("NUMCAIXAFISCAL")};
}

std::vector<FieldDef> receivablesFields()
{
    // The two leading fields are one-character strings here, while the header, the items and the
    // basket declare them as floats.
    return {fixedStringField("ID", 1), fixedStringField("DADOSID", 1), floatField("VALOR", true)};
}

// TIPOMERC is the second column of the statement and the last declared field.
std::vector<FieldDef> costRuleFields()
{
    // Because of that difference, a position in this list is not a column position in the
    // statement. MARGEM_VENDA is text, unlike the amounts around it.
    return {integerField("CODPROD", true), floatField("PRECO", true),     stringField("MARGEM_VENDA", 41),
            floatField("CUSTO_COMPRA"),    floatField("IMP_EST"),         floatField("COMISSAO"),
            floatField("IMP_FED"),         floatField("CMV_FIN_ROTINA"),  floatField("CMV_FIN"),
            floatField("CMV_REAL_ROTINA"), floatField("CMV_REAL"),        floatField("CMV_REP_ROTINA"),
            floatField("CMV_REP"),         floatField("CMV_CONT_ROTINA"), floatField("CMV_CONT"),
            stringField("TIPOMERC", 2)};
}

std::vector<FieldDef> itemFields()
{
    return {floatField("ID"),           floatField("DADOSID"),
            floatField("NUMSEQ", true), integerField("CODPROD", true),
            floatField("VLCUSTOFIN"),   floatField("VLCUSTOREAL"),
            floatField("VLCUSTOREP"),   floatField("VLCUSTOCONT"),
            floatField("VLSUBTOTITEM"), floatField("QT", true),
            floatField("PVENDA", true), floatField("PTABELA", true),
            floatField("PORIGINAL"),    floatField("PERDESC")};
}

std::vector<FieldDef> basketFields()
{
    // VLCUSTOFIN and VLCUSTOREAL are required here but may be null in the item list.
    return {floatField("ID"),
            floatField("DADOSID"),
            floatField("NUMSEQ", true),
            integerField("CODPROD", true),
            integerField("CODPRODMP", true),
            floatField("VLCUSTOFIN", true),
            floatField("VLCUSTOREAL", true),
            floatField("VLCUSTOREP"),
            floatField("VLCUSTOCONT"),
            floatField("QTMP"),
            floatField("PVENDA", true),
            floatField("PTABELA", true),
            floatField("VLSUBTOTITEM")};
}

} // namespace

// Members are built in the order the class declares them: the session, then the queries that take
// it, then the providers, which keep references to the queries. Moving a declaration in the header
// can break this chain. Each query gets a pointer to a member of DialectTexts rather than a
// finished text, so its SQL can be chosen by dialect later.
TdmDados::TdmDados()
    : qryQXPEDCECF(QStringLiteral("qryQXPEDCECF"), dbLogin, sql::StatementTexts(&sql::DialectTexts::header)),
      qryQXPRESTECF(QStringLiteral("qryQXPRESTECF"), dbLogin, sql::StatementTexts(&sql::DialectTexts::receivables)),
      qryCMV(QStringLiteral("qryCMV"), dbLogin, sql::StatementTexts(&sql::DialectTexts::costRules)),
      qryQXPEDIECF(QStringLiteral("qryQXPEDIECF"), dbLogin, sql::StatementTexts(&sql::DialectTexts::items)),
      qryQXPEDIECFCESTA(QStringLiteral("qryQXPEDIECFCESTA"), dbLogin, sql::StatementTexts(&sql::DialectTexts::basket)),
      dspQXPEDECF(QStringLiteral("dspQXPEDECF"), qryQXPEDCECF),
      dspQXPRESTECF(QStringLiteral("dspQXPRESTECF"), qryQXPRESTECF), dspCMV(QStringLiteral("dspCMV"), qryCMV),
      dspQXPEDIECF(QStringLiteral("dspQXPEDIECF"), qryQXPEDIECF),
      dspQXPEDIECFCESTA(QStringLiteral("dspQXPEDIECFCESTA"), qryQXPEDIECFCESTA),
      cdsQXPEDCECF(QStringLiteral("cdsQXPEDCECF"), headerFields()),
      cdsQXPRESTECF(QStringLiteral("cdsQXPRESTECF"), receivablesFields()),
      cdsCMV(QStringLiteral("cdsCMV"), costRuleFields()), cdsQXPEDIECF(QStringLiteral("cdsQXPEDIECF"), itemFields()),
      cdsQXPEDIECFCESTA(QStringLiteral("cdsQXPEDIECFCESTA"), basketFields())
{
    // The providers are called when a set needs its rows, not here, so building the module runs no
    // query. The lambdas hold this object's address, which is one reason it must not be copied.
    cdsQXPEDCECF.SetProvider([this] { return dspQXPEDECF.GetData(); });
    cdsQXPRESTECF.SetProvider([this] { return dspQXPRESTECF.GetData(); });
    cdsCMV.SetProvider([this] { return dspCMV.GetData(); });
    cdsQXPEDIECF.SetProvider([this] { return dspQXPEDIECF.GetData(); });
    cdsQXPEDIECFCESTA.SetProvider([this] { return dspQXPEDIECFCESTA.GetData(); });
    // Only the basket has a handler, since the flag depends on its rows alone.
    cdsQXPEDIECFCESTA.AfterOpen = [this](RecordSet& dataSet) { cdsQXPEDIECFCESTAAfterOpen(dataSet); };
}

void TdmDados::cdsQXPEDIECFCESTAAfterOpen(RecordSet&)
{
    // One basket row is enough to turn the flag on, and an empty basket turns it off. This runs on
    // opening, so a load that stops before the basket leaves the flag as it was.
    SetBasketFlag(!cdsQXPEDIECFCESTA.IsEmpty());
}

void TdmDados::SetBasketFlag(bool on)
{
    // Setting the value it already has tells nobody. This also ends the round trip when a listener
    // answers a change by setting the same value again.
    if (basketFlag_ == on)
        return;
    // Stored before the call, so a listener that asks for the flag sees the new value.
    basketFlag_ = on;
    // The callback is optional, and calling an empty std::function would throw.
    if (BasketFlagChanged)
        BasketFlagChanged(on);
}

} // namespace nuvexo
