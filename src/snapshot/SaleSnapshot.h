#pragma once

#include "snapshot/uDmDados.h"

#include <QString>
#include <functional>

namespace nuvexo {

// How the load and the release show an error's text (the window: its information box).
using MessageSink = std::function<void(const QString&)>;

// Loads the snapshot (the window's PrepararDados): header first; no header row closes it
// again and returns false without a message; then items, basket (and the basket flag), cost
// rules and receivables. Open sets are left as they are. An error stops the load: its text
// goes to showMessage, the earlier sets stay open, and the result is false.
bool LoadSaleSnapshot(TdmDados& dados, const MessageSink& showMessage);

// Releases the snapshot (the window's FecharCDS): closes the five sets in order, then clears
// DadosConsolidados. An error stops it and goes to showMessage.
void ReleaseSaleSnapshot(TdmDados& dados, const MessageSink& showMessage);

} // namespace nuvexo
