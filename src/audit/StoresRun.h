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

// The most database sessions a chain's run keeps open at once over all its stores (the stores
// audited at once times the connections of each): four per core, at most 64. Beyond that the
// stores' sessions only wait on one another and on the servers, and hold threads, memory and files.
int SessionCeiling();

// How many stores are audited at once and how many connections each may open, so that the run stays
// within the ceiling: storeJobs (the run's wish) lowered to the stores there are and to the
// ceiling, each store then given its share of the ceiling.
struct StoreSessions {
    int storeJobs = 1;
    int jobsPerStore = 1;
};
StoreSessions PlanStoreSessions(int storeJobs, std::size_t stores);

// The line that tells the operator the run was lowered to the ceiling, for the store jobs wished
// (--store-jobs; 0 without), the stores and the most jobs any store wished (its own, or --jobs; 0
// when none did); empty when nothing was lowered.
QString SessionsLowered(int storeJobs, std::size_t stores, int mostJobs, const StoreSessions& plan);

// Audits every store, up to storeJobs of them at once, each in a thread of its own through
// auditStore(index, sink), which feeds that store's sink as a single run feeds its report. The
// report gets the stores in their order, each whole: the store being reported is handed on sale by
// sale as it is audited, and a store audited ahead of its turn waits, holding at most a bounded
// number of sales, until the stores before it are done. A store whose audit throws ends with
// LoadFailed and the error's message; the others go on.
void AuditStores(const std::vector<StoreHeading>& stores, int storeJobs,
                 const std::function<void(std::size_t index, AuditSink& sink)>& auditStore, StoresReport& report);

} // namespace nuvexo
