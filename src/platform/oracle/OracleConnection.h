#pragma once

#include "platform/database/Database.h"

namespace nuvexo {

// Connects through the Oracle client's OCI library, loaded at run time. Throws Error with the
// client's message, or one that says which library is missing and how to install it.
std::unique_ptr<DbConnection> OpenOracle(const QString& server, const QString& user, const QString& password);

// The same through a given OCI library file (the tests' stand-in client).
std::unique_ptr<DbConnection> OpenOracleWithLibrary(const QString& libraryPath, const QString& server,
                                                    const QString& user, const QString& password);

} // namespace nuvexo
