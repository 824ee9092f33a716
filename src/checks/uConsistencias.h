#pragma once

#include "checks/Finding.h"
#include "platform/database/ResultSet.h"
#include "snapshot/uDmDados.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace nuvexo {

// The inconsistency list of one run (slInconsistencias): each entry a CR and one message, and beside
// each entry the finding it came from.
class InconsistencyList {
public:
    // An entry without figures: its finding carries the message alone.
    void Add(const QString& message);
    void Add(Finding finding);
    const QStringList& Entries() const { return entries_; }
    // One per entry, in the same order.
    const std::vector<Finding>& Findings() const { return findings_; }
    bool IsEmpty() const { return entries_.isEmpty(); }
    // Every entry followed by CR LF.
    QString Text() const;
    // The messages without their leading CR.
    QStringList Messages() const;

private:
    QStringList entries_;
    std::vector<Finding> findings_;
};

struct CheckEntry;
struct Explanation;
enum class CheckTolerance;

// The ten consistency checks over the record sets of the data module. Each appends every
// divergence it finds to the list, in the order it finds them, with the derivation of its expected
// value (Finding::explanation). A check runs through Run, which names its findings after it. Given
// the loaded sale's NUMPEDECF, ValidaCustos reads the inputs of a diverging cost rule again on the
// data module's session, for the rule's terms.
class TConsistencia {
public:
    TConsistencia(TdmDados& dados, InconsistencyList& list, std::optional<qint64> sale = std::nullopt)
        : dm_(dados), list_(list), sale_(sale)
    {}

    void Run(const CheckEntry& check);
    // The check of kChecks whose method this is.
    void Run(void (TConsistencia::*method)());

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
    // The two-stage comparison of a sum with a field of the set's current record; a finding against the
    // item set names its current item. On a divergence, terms walks the sum again recording its terms.
    void compareTotal(double computed, const RecordSet& set, const QString& field, const QString& message,
                      const std::function<void(Explanation&)>& terms);
    // Each record's quantity x PVENDA, unrounded, against its VLSUBTOTITEM; the message goes on with
    // the product's code, ". Seq " and NUMSEQ. The product field is CODPROD or CODPRODMP.
    void compareSubtotals(RecordSet& set, const QString& quantityField, const QString& productField,
                          const QString& message);
    // The four cost sums of quantity x VLCUSTOFIN, VLCUSTOREAL, VLCUSTOCONT and VLCUSTOREP over the
    // set, each compared with the record's field of that name; over names the set's rows.
    void compareCosts(RecordSet& set, const QString& quantity, const RecordSet& record, const QString (&messages)[4],
                      const QString& over);
    // Lists the finding under the name of the check that is running; its explanation, when recorded,
    // takes the finding's figures and the check's tolerance.
    void ListInconsistencias(Finding finding, std::shared_ptr<Explanation> explanation = nullptr);
    // The cost-rule inputs of the products of the sale, read for the cost rules that diverge (none
    // without the sale's number; no rows where the read fails).
    std::optional<ResultSet> costRuleInputs(const std::vector<qint64>& products);

    TdmDados& dm_;
    InconsistencyList& list_;
    std::optional<qint64> sale_;
    QString current_; // the running check's name
    CheckTolerance tolerance_{};
};

// How a check decides that two figures diverge: any difference, or a difference beyond 0.21.
enum class CheckTolerance { Exact, UpTo021 };

// One of the ten checks: the name its findings carry (its method's), the method, whether it runs
// only while the basket flag is on, how it compares, and what it does in plain Portuguese, for an
// auditor (the window's tooltips, the workbook's summary, --list-checks, the manual).
struct CheckEntry {
    const char* name;
    void (TConsistencia::*method)();
    bool basketOnly;
    CheckTolerance tolerance;
    const char* description;
};

// The check of that name (as its findings name it), or nullptr.
const CheckEntry* CheckNamed(const QString& name);

// The ten checks in the fixed order of a validation run.
extern const std::array<CheckEntry, 10> kChecks;

// The validation run: the checks of kChecks in their order, the three basket checks only while
// the basket flag is on. Returns true when the list's text is not empty. A check's
// Error goes on to the caller. sale is the loaded sale's NUMPEDECF, where it is known.
bool ValidaInconsistencias(TdmDados& dados, InconsistencyList& list, std::optional<qint64> sale = std::nullopt);

// Whether the checks record explanations: unless NUVEXO_NO_EXPLANATIONS is set in the environment
// (read once), which the bench uses to measure what recording costs.
bool ExplanationsRecorded();

// The ten checks' names in their run order, as the findings name them.
const QStringList& CheckNames();

} // namespace nuvexo
