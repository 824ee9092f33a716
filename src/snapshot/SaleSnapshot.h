#pragma once

#include "snapshot/uDmDados.h"

#include <QDate>
#include <QString>
#include <optional>

namespace nuvexo {

// What a load of the snapshot came to; message is the failure's text for the operator.
struct SnapshotLoad {
    enum class Outcome { Loaded, NoSale, Failed };
    Outcome outcome = Outcome::Failed;
    QString message;

    bool Loaded() const { return outcome == Outcome::Loaded; }
};

// Loads the snapshot (the window's PrepararDados): header first; no header row closes it
// again and gives NoSale; then items, basket (and the basket flag), cost rules and
// receivables. Open sets are left as they are. An error stops the load: the earlier sets stay
// open and the result is Failed with the error's text. On a SQLite copy, no header row while
// some DATA is not a date in a form the store may use is Failed as well, naming the value and the
// day read (today without one).
SnapshotLoad LoadSaleSnapshot(TdmDados& dados, const std::optional<QDate>& day = std::nullopt);

// Releases the snapshot (the window's FecharCDS): closes the five sets in order, then clears
// DadosConsolidados. An error stops it; its text is the result.
std::optional<QString> ReleaseSaleSnapshot(TdmDados& dados);

} // namespace nuvexo
