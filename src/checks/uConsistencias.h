#pragma once

#include "snapshot/uDmDados.h"

#include <QString>
#include <QStringList>

namespace nuvexo {

// The inconsistency list of one run (slInconsistencias): each entry a CR and one message.
class InconsistencyList {
public:
    void Add(const QString& message) { entries_.append(QStringLiteral("\r") + message); }
    const QStringList& Entries() const { return entries_; }
    bool IsEmpty() const { return entries_.isEmpty(); }
    // Every entry followed by CR LF.
    QString Text() const;
    // The messages without their leading CR.
    QStringList Messages() const;

private:
    QStringList entries_;
};

// The ten consistency checks over the record sets of the data module. Each appends every
// divergence it finds to the list, in the order it finds them.
class TConsistencia {
public:
    TConsistencia(TdmDados& dados, InconsistencyList& list) : dm_(dados), list_(list) {}

    void ValidaCustos();
    void ComparaPVendaEmVlSubTotItem();
    void ComparaContasAReceber();
    void ComparaPrecos();
    void ComparaCustos();
    void ValidaPerDesc();
    void ComparaVlSubTotal();
    void ComparaPVendaEmVlSubTotItemCesta();
    void ComparaPrecosCesta();
    void ComparaCustosCesta();

private:
    bool ToleranciaExcedida(double a, double b) const;
    // The two-stage comparison: an exact test (equal or unordered: none), then the tolerance.
    bool diverges(double computed, double stored) const;
    // The two-stage comparison of a sum with a field of the set's current record.
    void compareTotal(double computed, const RecordSet& set, const char* field, const QString& message);
    // Each record's quantity x PVENDA, unrounded, against its VLSUBTOTITEM; the message goes on with
    // the product's code, ". Seq " and NUMSEQ.
    void compareSubtotals(RecordSet& set, const char* quantityField, const char* productField,
                          const QString& message);
    void ListInconsistencias(const QString& message) { list_.Add(message); }

    TdmDados& dm_;
    InconsistencyList& list_;
};

// The validation run: the ten checks in their fixed order, the three basket checks only
// while the basket flag is on. Returns true when the list's text is not empty. A check's
// Error goes on to the caller.
bool ValidaInconsistencias(TdmDados& dados, InconsistencyList& list);

} // namespace nuvexo
