#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

namespace nuvexo {

struct Explanation;

// One divergence of a validation run with the figures behind it: what the check compared, and the row.
// Its fields as the outputs show them are listed in checks/FindingFields.h.
struct Finding {
    QString check;                                    // the check's method name, e.g. "ValidaPerDesc"
    QString message;                                  // the listed message exactly (without its leading CR)
    std::optional<double> expected;                   // the value the check worked out / the reference side
    std::optional<double> found;                      // the stored value it was compared with
    std::optional<double> difference;                 // found - expected, formed in extended precision
    bool toleranceApplied = false;                    // the verdict needed the tolerance stage, not only the exact test
    std::optional<qint64> numseq, codprod, codprodmp; // the row concerned, where the check names one
    // How the check arrived at expected, recorded as it computed it; shared, as the lists copy findings.
    std::shared_ptr<const Explanation> explanation = nullptr;
};

} // namespace nuvexo
