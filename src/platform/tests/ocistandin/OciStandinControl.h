#pragma once

#include <dlfcn.h>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace nuvexo::testing {

// The stand-in Oracle client's own scripting functions. It is the same library file the driver
// loads (dlopen hands both the same copy), so what a test scripts here is what the driver sees.
class OciStandin {
public:
    // Built beside the tests; NUVEXO_BIN_DIR is the tests' path to the built programs.
    static std::string Path() { return NUVEXO_BIN_DIR "/../tests/libocistandin.so"; }

    OciStandin()
    {
        library_ = dlopen(Path().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library_)
            throw std::runtime_error(dlerror());
        resolve("ocistandin_reset", reset_);
        resolve("ocistandin_set_account", setAccount_);
        resolve("ocistandin_add_result", addResult_);
        resolve("ocistandin_add_column", addColumn_);
        resolve("ocistandin_add_row", addRow_);
        resolve("ocistandin_fail_execute", failExecute_);
        resolve("ocistandin_fail_row", failRow_);
        resolve("ocistandin_fail_row_of", failRowOf_);
        resolve("ocistandin_end_session", endSession_);
        resolve("ocistandin_stall_executes", stallExecutes_);
        resolve("ocistandin_logon_warning", logonWarning_);
        resolve("ocistandin_lose_connection", loseConnection_);
        resolve("ocistandin_set_client_version", setClientVersion_);
        resolve("ocistandin_char_size_of_other_column", charSizeOfOtherColumn_);
        resolve("ocistandin_live_handles", liveHandles_);
        resolve("ocistandin_live_statements", liveStatements_);
        resolve("ocistandin_invalid_calls", invalidCalls_);
        resolve("ocistandin_unthreaded_calls", unthreadedCalls_);
        resolve("ocistandin_fetch_calls", fetchCalls_);
        resolve("ocistandin_execute_calls", executeCalls_);
        resolve("ocistandin_logons", logons_);
        resolve("ocistandin_transactions", transactions_);
        resolve("ocistandin_prefetch_rows", prefetchRows_);
        resolve("ocistandin_env_mode", envMode_);
        resolve("ocistandin_call_timeout_ms", callTimeoutMs_);
        resolve("ocistandin_env_charset", envCharset_);
        resolve("ocistandin_env_ncharset", envNcharset_);
        resolve("ocistandin_last_statement", lastStatement_);
        resolve("ocistandin_logon_server", logonServer_);
        resolve("ocistandin_logon_user", logonUser_);
        resolve("ocistandin_bind_count", bindCount_);
        resolve("ocistandin_bound_value", boundValue_);
        resolve("ocistandin_end_session_quietly", endSessionQuietly_);
        resolve("ocistandin_time_out", timeOut_);
        resolve("ocistandin_hang_logons", hangLogons_);
        resolve("ocistandin_set_scn", setScn_);
        resolve("ocistandin_deny_flashback", denyFlashback_);
        resolve("ocistandin_sessions_at_scn", sessionsAtScn_);
        resolve("ocistandin_queries_at_scn", queriesAtScn_);
        resolve("ocistandin_serve_round_trips", serveRoundTrips_);
        resolve("ocistandin_rows_served", rowsServed_);
        resolve("ocistandin_password_guarded", passwordGuarded_);
        resolve("ocistandin_hang_authentications", hangAuthentications_);
        resolve("ocistandin_password_address", passwordAddress_);
        resolve("ocistandin_receive_timeout_at_attach", receiveTimeoutAtAttach_);
        resolve("ocistandin_fail_lob_read", failLobRead_);
        resolve("ocistandin_live_lob_locators", liveLobLocators_);
        resolve("ocistandin_lob_calls", lobCalls_);
        resolve("ocistandin_temporary_lobs", temporaryLobs_);
        reset_();
    }
    ~OciStandin() { dlclose(library_); }
    OciStandin(const OciStandin&) = delete;
    OciStandin& operator=(const OciStandin&) = delete;

    // Forgets every result, account and count scripted so far (all handles must be freed).
    void Reset() { reset_(); }
    // Only this server, user and password log on (ORA-12154 or ORA-01017 otherwise).
    void SetAccount(const char* server, const char* user, const char* password) { setAccount_(server, user, password); }
    // Starts the result served for statements containing match; the calls below add to it.
    void AddResult(const char* match = "") { addResult_(match); }
    // type: 1 VARCHAR2, 2 NUMBER, 12 DATE, 96 CHAR, ...; size in characters for text (a CHAR's values
    // come blank-padded to it, and the describe reports four bytes a character, as AL32UTF8 does).
    // 112 CLOB and 113 BLOB are served through LOB locators, 8 LONG and 24 LONG RAW in pieces.
    void AddColumn(const char* name, unsigned short type, unsigned short size = 22) { addColumn_(name, type, size); }
    // Values as text (numbers in C notation, served in NUMBER's own format to a define of
    // SQLT_VNU); nullptr is a NULL.
    void AddRow(std::initializer_list<const char*> values)
    {
        std::vector<const char*> row(values);
        addRow_(row.data());
    }
    void AddRow(const std::vector<const char*>& values) { addRow_(values.data()); }
    void FailExecute(int code, const char* message) { failExecute_(code, message); }
    // The row of that index (from 0, in the order added) fails with this error when it is served: at
    // the fetch that reaches it, or at the execute when it is among the rows the execute prefetches.
    // endsSession: the session is over after it, as when the connection is lost then.
    void FailRow(long row, int code, const char* message, bool endsSession = false)
    {
        failRow_(row, code, message, endsSession ? 1 : 0);
    }
    // The same for the result added with that match.
    void FailRowOf(const char* match, long row, int code, const char* message, bool endsSession = false)
    {
        failRowOf_(match, row, code, message, endsSession ? 1 : 0);
    }
    // The next execute fails with this error and the session is over: later calls on it give
    // ORA-03114, and the server handle's status reads as not connected.
    void EndSession(int code, const char* message) { endSession_(code, message); }
    // The next count executes hang until the call time-out ends them with ORA-03156.
    void StallExecutes(int count) { stallExecutes_(count); }
    // The same, after `after` calls of that kind ("execute" or "fetch") from now, for the next count
    // of them, with ORA-code: 3136, 3156 or 12161. Without a call time-out the stand-in fails the
    // call with an error of its own.
    void TimeOut(const char* call, int after, int count, int code) { timeOut_(call, after, count, code); }
    // The next fetch fails with this error and ends the session, but the server handle goes on
    // reading as connected: only the code tells.
    void EndSessionQuietly(int code, const char* message) { endSessionQuietly_(code, message); }
    // The next count logons hang as they attach to the server: ORA-12170 when the connect identifier
    // carries a CONNECT_TIMEOUT, ORA-12609 when the server handle has a receive time-out, an error of
    // the stand-in's own otherwise.
    void HangLogons(int count) { hangLogons_(count); }
    // The next count logons hang as the session begins: ORA-03156 under a call time-out, ORA-12609
    // under the server handle's receive time-out, an error of the stand-in's own otherwise.
    void HangAuthentications(int count) { hangAuthentications_(count); }
    // Where the last password set on a user session lay; null before any.
    const void* PasswordAddress() const { return passwordAddress_(); }
    // The receive time-out, in milliseconds, that the last server handle attached had as it attached.
    unsigned ReceiveTimeoutAtAttach() const { return receiveTimeoutAtAttach_(); }
    // The SCN DBMS_FLASHBACK.GET_SYSTEM_CHANGE_NUMBER gives next (7000000 unless set; one more at each
    // read), and the oldest SCN flashback mode may take (ORA-08181 before it).
    void SetScn(unsigned long long current, unsigned long long oldest = 0) { setScn_(current, oldest); }
    // The account lacks EXECUTE on DBMS_FLASHBACK.
    void DenyFlashback() { denyFlashback_(); }
    // Sessions that entered flashback mode at scn; queries executed on a session at scn (0: on a
    // session not in flashback mode).
    int SessionsAtScn(unsigned long long scn) const { return sessionsAtScn_(scn); }
    int QueriesAtScn(unsigned long long scn) const { return queriesAtScn_(scn); }
    // V$MYSTAT readable: a session's executes and the fetches its prefetched rows did not answer.
    void ServeRoundTrips() { serveRoundTrips_(); }
    // Rows fetched from the results added with that match.
    long RowsServed(const char* match) const { return rowsServed_(match); }
    // Whether the last logon's password lay in guarded memory: 1, 0, or -1 before any logon.
    int PasswordGuarded() const { return passwordGuarded_(); }
    // The connection is lost with ORA-03113 at the fetches-th fetch from now, and again that many
    // fetches after each loss, times times in all.
    void LoseConnection(int fetches, int times) { loseConnection_(fetches, times); }
    // The next logon succeeds with this warning.
    void LogonWarning(int code, const char* message) { logonWarning_(code, message); }
    // The client release OCIClientVersion reports (19 unless set); before 18 it has no call time-out.
    void SetClientVersion(int major) { setClientVersion_(major); }
    // Whether the driver asked OCI_ATTR_CHAR_SIZE of a column that is not text.
    bool AskedCharSizeOfOtherColumn() const { return charSizeOfOtherColumn_() != 0; }

    // After `after` LOB reads from now, the next one fails with this error.
    void FailLobRead(int after, int code, const char* message) { failLobRead_(after, code, message); }
    // LOB locators allocated and not yet freed.
    int LiveLobLocators() const { return liveLobLocators_(); }
    // "R/L/S/P/F/T": LOB reads (one a piece) and length requests, LOB pieces that ended inside a
    // UTF-8 character, pieces of LONG values handed to define callbacks, and temporary LOBs freed
    // and left taken when their locator was filled again or freed.
    std::string LobCalls() const { return lobCalls_(); }
    // The LOBs fetched from now on are temporary, as those a statement makes.
    void TemporaryLobs() { temporaryLobs_(); }

    int LiveHandles() const { return liveHandles_(); }
    int LiveStatements() const { return liveStatements_(); }
    int InvalidCalls() const { return invalidCalls_(); } // calls with a freed or unknown handle
    // Calls from another thread than the creator's on an environment created without OCI_THREADED.
    int UnthreadedCalls() const { return unthreadedCalls_(); }
    int FetchCalls() const { return fetchCalls_(); }
    int ExecuteCalls() const { return executeCalls_(); }
    int Logons() const { return logons_(); }
    // "B/R/Q/A": read-only transactions begun and rolled back, queries executed inside one, and
    // all queries executed.
    std::string Transactions() const { return transactions_(); }
    unsigned PrefetchRows() const { return prefetchRows_(); }
    unsigned EnvMode() const { return envMode_(); }             // of the environment created last
    unsigned CallTimeoutMs() const { return callTimeoutMs_(); } // set last on a session
    unsigned EnvCharset() const { return envCharset_(); }
    unsigned EnvNcharset() const { return envNcharset_(); }
    // Of the statements prepared, the last but the stand-in's own flashback calls, which a period
    // makes around its statements.
    std::string LastStatement() const { return lastStatement_(); }
    std::string LogonServer() const { return logonServer_(); }
    std::string LogonUser() const { return logonUser_(); }
    // The binds of the statement executed last (the flashback calls left out), as the client read them at execute:
    // "int:5", "double:2.5", "text:abc" or "null" by placeholder name; empty for a name not bound.
    int BindCount() const { return bindCount_(); }
    std::string BoundValue(const char* name) const { return boundValue_(name); }

private:
    template <typename Fn> void resolve(const char* name, Fn& target)
    {
        target = reinterpret_cast<Fn>(dlsym(library_, name));
        if (!target)
            throw std::runtime_error(std::string("stand-in client lacks ") + name);
    }

    void* library_ = nullptr;
    void (*reset_)() = nullptr;
    void (*setAccount_)(const char*, const char*, const char*) = nullptr;
    void (*addResult_)(const char*) = nullptr;
    void (*addColumn_)(const char*, unsigned short, unsigned short) = nullptr;
    void (*addRow_)(const char* const*) = nullptr;
    void (*failExecute_)(int, const char*) = nullptr;
    void (*failRow_)(long, int, const char*, int) = nullptr;
    void (*failRowOf_)(const char*, long, int, const char*, int) = nullptr;
    void (*endSession_)(int, const char*) = nullptr;
    void (*stallExecutes_)(int) = nullptr;
    void (*logonWarning_)(int, const char*) = nullptr;
    void (*loseConnection_)(int, int) = nullptr;
    void (*setClientVersion_)(int) = nullptr;
    int (*charSizeOfOtherColumn_)() = nullptr;
    int (*liveHandles_)() = nullptr;
    int (*liveStatements_)() = nullptr;
    int (*invalidCalls_)() = nullptr;
    int (*unthreadedCalls_)() = nullptr;
    int (*fetchCalls_)() = nullptr;
    int (*executeCalls_)() = nullptr;
    int (*logons_)() = nullptr;
    const char* (*transactions_)() = nullptr;
    unsigned (*prefetchRows_)() = nullptr;
    unsigned (*envMode_)() = nullptr;
    unsigned (*callTimeoutMs_)() = nullptr;
    unsigned (*envCharset_)() = nullptr;
    unsigned (*envNcharset_)() = nullptr;
    const char* (*lastStatement_)() = nullptr;
    const char* (*logonServer_)() = nullptr;
    const char* (*logonUser_)() = nullptr;
    int (*bindCount_)() = nullptr;
    const char* (*boundValue_)(const char*) = nullptr;
    void (*endSessionQuietly_)(int, const char*) = nullptr;
    void (*timeOut_)(const char*, int, int, int) = nullptr;
    void (*hangLogons_)(int) = nullptr;
    void (*setScn_)(unsigned long long, unsigned long long) = nullptr;
    void (*denyFlashback_)() = nullptr;
    int (*sessionsAtScn_)(unsigned long long) = nullptr;
    int (*queriesAtScn_)(unsigned long long) = nullptr;
    void (*serveRoundTrips_)() = nullptr;
    long (*rowsServed_)(const char*) = nullptr;
    int (*passwordGuarded_)() = nullptr;
    void (*hangAuthentications_)(int) = nullptr;
    const void* (*passwordAddress_)() = nullptr;
    unsigned (*receiveTimeoutAtAttach_)() = nullptr;
    void (*failLobRead_)(int, int, const char*) = nullptr;
    int (*liveLobLocators_)() = nullptr;
    const char* (*lobCalls_)() = nullptr;
    void (*temporaryLobs_)() = nullptr;
};

} // namespace nuvexo::testing
