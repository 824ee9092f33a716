#pragma once

#include "audit/AuditReport.h"
#include "audit/StoresReport.h"

#include <QString>

#include <functional>
#include <vector>

namespace nuvexo {

// A store as the report names it.
struct StoreHeading {
    QString name;
    QString server;
};

// Audits every store, up to storeJobs of them at once, each in a thread of its own through
// auditStore(index, sink), which feeds that store's sink as a single run feeds its report. The
// report gets the stores in their order, each whole: the store being reported is handed on sale by
// sale as it is audited, and a store audited ahead of its turn waits, holding at most a bounded
// number of sales, until the stores before it are done. A store whose audit throws ends with
// LoadFailed and the error's message; the others go on.
void AuditStores(const std::vector<StoreHeading>& stores, int storeJobs,
                 const std::function<void(std::size_t index, AuditSink& sink)>& auditStore, StoresReport& report);

} // namespace nuvexo
