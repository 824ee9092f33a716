#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace nuvexo {

// One divergence of a validation run with the figures behind it: what the check compared, and the row.
struct Finding {
    QString check;                                    // the check's method name, e.g. "ValidaPerDesc"
    QString message;                                  // the listed message exactly (without its leading CR)
    std::optional<double> expected;                   // the value the check worked out / the reference side
    std::optional<double> found;                      // the stored value it was compared with
    std::optional<double> difference;                 // found - expected, formed in extended precision
    bool toleranceApplied = false;                    // the verdict needed the tolerance stage, not only the exact test
    std::optional<qint64> numseq, codprod, codprodmp; // the row concerned, where the check names one
};

} // namespace nuvexo
