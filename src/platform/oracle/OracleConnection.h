#pragma once

#include "platform/database/Database.h"

namespace nuvexo {

class GuardedSecret;

// Connects through the Oracle client's OCI library, loaded at run time, the password handed to the
// client from its guarded memory. Throws Error with the client's message, or one that says which
// library is missing and how to install it.
std::unique_ptr<DbConnection> OpenOracle(const QString& server, const QString& user, const GuardedSecret& password);

// The same through a given OCI library file (the tests' stand-in client).
std::unique_ptr<DbConnection> OpenOracleWithLibrary(const QString& libraryPath, const QString& server,
                                                    const QString& user, const GuardedSecret& password);

// While one lives, every logon this thread makes to Oracle is bounded by that many seconds (none for
// 0): the connect identifier's time-out (ConnectIdentifierWithTimeout), the server handle's network
// time-outs for the attach (clients 12.2 and later; the only bound a tnsnames.ora alias can be
// given) and the call time-out for the authentication (clients 18 and later). The client gives up
// with its own error instead of waiting on a server that does not answer; no thread is left waiting.
class OracleLogonTimeout {
public:
    explicit OracleLogonTimeout(int seconds);
    ~OracleLogonTimeout();
    OracleLogonTimeout(const OracleLogonTimeout&) = delete;
    OracleLogonTimeout& operator=(const OracleLogonTimeout&) = delete;

private:
    int before_;
};

// A connect identifier that bounds the connection's making by seconds, by the client's documented
// means: "(CONNECT_TIMEOUT=n)" in each DESCRIPTION of a connect descriptor; "?connect_timeout=n" (or
// "&...") after an Easy Connect identifier, for a client of release 19 or later. An identifier that
// names its own CONNECT_TIMEOUT, a name from tnsnames.ora (whose entry gives its own) and an older
// client's Easy Connect are left as they are.
QString ConnectIdentifierWithTimeout(const QString& identifier, int seconds, int clientMajor);

} // namespace nuvexo
