#pragma once

#include "platform/database/RecordSet.h"
#include "snapshot/uDmDados.h"
#include "testsupport/core/StoreFixture.h"

#include <QStringList>
#include <optional>
#include <vector>

namespace nuvexo::testing {

// Connects the data module's session to the store.
void ConnectTo(TdmDados& dados, const StoreFixture& store);

// One field over every row of an open record set, from the first row on; nulls stay nulls.
std::vector<std::optional<double>> NumbersOf(RecordSet& set, const QString& field);
QStringList TextsOf(RecordSet& set, const QString& field);

// A sale's rows as the statements of one sale deliver them: its leading NUMPEDECF left out.
ResultSet RowsOf(const ColumnRows& rows);

} // namespace nuvexo::testing
