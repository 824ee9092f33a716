// A stand-in for the Oracle client library, for tests on machines without an Oracle server.
// It exports the OCI entry points the driver calls, with the documented signatures, and serves
// results scripted through the ocistandin_* functions. It keeps the rules a real client keeps
// where a driver could break them: handles must be live, a NULL needs an indicator, a value must
// fit its define, a LOB is read through a locator allocated and filled by a fetch, a piece at a
// time in order, and it counts every handle and descriptor still allocated. Like a client in
// threaded mode it may be called from several threads at once: one lock guards its state, and it
// counts the calls made from another thread on an environment created without OCI_THREADED.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using sword = int;
using ub4 = std::uint32_t;
using sb4 = std::int32_t;
using ub2 = std::uint16_t;
using sb2 = std::int16_t;
using sb1 = std::int8_t;
using ub1 = std::uint8_t;
using ub8 = std::uint64_t;
using text = unsigned char;

constexpr sword kSuccess = 0;
constexpr sword kSuccessWithInfo = 1;
constexpr sword kNoData = 100;
constexpr sword kError = -1;
constexpr sword kInvalidHandle = -2;
constexpr sword kNeedData = 99;

constexpr ub4 kEnv = 1, kErr = 2, kSvc = 3, kStmt = 4, kServer = 8, kUserSession = 9, kParam = 53;
constexpr ub4 kThreaded = 0x1;
constexpr ub4 kAttrServer = 6, kAttrServerStatus = 143, kAttrCallTimeout = 531;
constexpr ub4 kAttrSession = 7, kAttrUsername = 22, kAttrPassword = 23, kAttrSendTimeout = 435,
              kAttrReceiveTimeout = 436;
constexpr ub4 kCredRdbms = 1;
constexpr ub4 kLob = 50;          // the LOB locator descriptor
constexpr ub4 kDynamicFetch = 2;  // a define whose buffers a callback hands out
constexpr sb4 kContinue = -24200; // a define callback's "go on"
constexpr ub1 kOnePiece = 0, kFirstPiece = 1, kNextPiece = 2;
constexpr ub2 kClob = 112, kBlob = 113, kLong = 8, kLongRaw = 24, kSqltChr = 1, kSqltBin = 23;

using DefineCallback = sb4 (*)(void*, void*, ub4, void**, ub4**, ub1*, void**, ub2**);

struct Column {
    std::string name;
    ub2 type = 0;
    ub2 size = 0; // characters for text (the client reports bytes), bytes otherwise
};

using Row = std::vector<std::optional<std::string>>;

struct Result {
    std::string match; // served for every statement whose text contains it
    std::vector<Column> columns;
    std::vector<Row> rows;
    int executeErrorCode = 0;
    std::string executeError;
    // A row that fails: at a fetch, or at the execute when it is among the rows prefetched.
    long failingRow = -1;
    int rowErrorCode = 0;
    std::string rowError;
    bool rowErrorEndsSession = false;
    mutable long served = 0; // rows handed to fetches
};

struct Define {
    char* buffer = nullptr;
    sb4 size = 0;
    ub2 type = 0;
    sb2* indicators = nullptr;
    ub2* lengths = nullptr;
    ub2* codes = nullptr;
    ub4 mode = 0;
    void* context = nullptr; // of a dynamic define: the callback and what it is handed
    DefineCallback callback = nullptr;
};

// A bound buffer; like a real client, the stand-in reads it only when the statement executes.
struct BindSlot {
    const void* value = nullptr;
    sb4 size = 0;
    ub2 type = 0;
    const sb2* indicator = nullptr;
};

struct Env;

struct Handle {
    Handle(ub4 t, Env* e) : type(t), env(e) {}
    virtual ~Handle() = default;
    ub4 type;
    Env* env; // the environment it was allocated in; itself for an environment
    std::string errorText;
    sb4 errorCode = 0;
};

struct Env : Handle {
    explicit Env(ub4 m) : Handle(kEnv, this), mode(m) {}
    ub4 mode;
    std::thread::id creator = std::this_thread::get_id();
};

struct Session;

// A server handle: attached to a database by OCIServerAttach, then set on a service context.
struct Server : Handle {
    explicit Server(Env* e) : Handle(kServer, e) {}
    Session* session = nullptr; // the service context it is set on
    bool attached = false;
    ub4 receiveTimeoutMs = 0; // a listener that never answers is waited on in a receive
};

// A user session handle: the credentials set on it, then begun on a service context.
struct UserSession : Handle {
    explicit UserSession(Env* e) : Handle(kUserSession, e) {}
    std::string user, password;
    bool begun = false;
};

struct LobLocator;

struct Session : Handle {
    explicit Session(Env* e) : Handle(kSvc, e) {}
    // A LOB read in pieces under way: the locator and its bytes still to come.
    LobLocator* reading = nullptr;
    std::size_t readAt = 0, readEnd = 0;
    bool ended = false;             // the server ended it: every later call fails with ORA-03114
    bool quietly = false;           // ended, and the server handle still reads as connected
    bool readOnly = false;          // in a read-only transaction
    std::uint64_t flashbackScn = 0; // in flashback mode at this SCN; 0 when not
    long roundTrips = 0;            // as V$MYSTAT counts them
    Server* server = nullptr;       // set as its attribute
    UserSession* user = nullptr;    // the same
    bool begun = false;             // a user session began on it: statements may run
    ub4 callTimeoutMs = 0;
};

struct Statement : Handle {
    Statement(Env* e, Session* s) : Handle(kStmt, e), session(s) {}
    Session* session;
    const Result* result = nullptr;
    bool executed = false;
    bool failed = false; // a fetch failed: the cursor is over
    ub4 prefetchRows = 1;
    std::vector<std::size_t> rows; // the result's rows this execute serves, by index
    std::size_t nextRow = 0;       // into rows
    ub4 rowsFetched = 0;
    std::vector<Define> defines; // by position - 1
    std::string text;
    std::map<std::string, BindSlot> binds; // by placeholder, upper case, without its colon
    std::unique_ptr<Result> own;           // a result the stand-in serves itself
    std::size_t buffered = 0;              // rows that came with the last round trip, not yet fetched
};

// A LOB locator: empty until a fetch puts a value in it.
struct LobLocator : Handle {
    explicit LobLocator(Env* e) : Handle(kLob, e) {}
    bool filled = false;
    bool binary = false;
    bool temporary = false;     // a LOB the statement made: it holds server space until freed
    Session* session = nullptr; // of the fetch that filled it
    std::string value;
};

// A temporary LOB's locator filled again or freed before the LOB was: its space stays taken until
// the session ends.
void forgetTemporary(LobLocator& lob);

struct Param : Handle {
    explicit Param(Env* e) : Handle(kParam, e) {}
    const Column* column = nullptr;
};

struct State {
    std::optional<std::string> server, user, password; // the one account that logs on, when set
    int endSessionCode = 0;                            // the next execute ends the session with this error
    std::string endSessionError;
    int quietEndCode = 0; // the next fetch ends the session with this error, its server handle still connected
    std::string quietEndError;
    bool charSizeOfOtherColumn = false; // OCI_ATTR_CHAR_SIZE asked of a column that is not text
    std::vector<Result> results;
    std::set<Handle*> live;
    int invalidCalls = 0;
    int unthreadedCalls = 0; // from another thread on an environment without OCI_THREADED
    int fetchCalls = 0;
    int executeCalls = 0;
    ub4 prefetchRows = 0;
    ub4 envMode = 0xFFFFFFFF; // of the environment created last
    ub2 charset = 0, ncharset = 0;
    int clientMajor = 19;
    int stallNextExecutes = 0; // executes that hang until the call time-out ends them
    int stallExecuteCode = 3156;
    int executesBeforeStall = 0, fetchesBeforeStall = 0; // calls that pass before the stalls begin
    int stallNextFetches = 0;                            // the same for fetches
    int stallFetchCode = 3156;
    int hangNextLogons = 0;                // attaches that hang unless the connect identifier bounds them
    int hangNextAuthentications = 0;       // session begins that hang unless a time-out bounds them
    int passwordGuarded = -1;              // whether the last logon's password lay in guarded memory
    const void* passwordAddress = nullptr; // where the last password set on a user session lay
    ub4 receiveTimeoutAtAttach = 0;        // the receive time-out of the last server attached
    std::uint64_t currentScn = 7000000;
    std::uint64_t oldestScn = 0;             // the undo kept reaches no further back
    bool denyFlashback = false;              // the account lacks EXECUTE on DBMS_FLASHBACK
    bool serveRoundTrips = false;            // V$MYSTAT readable
    std::map<std::uint64_t, int> sessionsAt; // flashback mode entered, by SCN
    std::map<std::uint64_t, int> queriesAt;  // queries executed, by their session's SCN (0: none)
    int logonWarningCode = 0;                // the next logon succeeds with this warning
    std::string logonWarning;
    int logons = 0;
    ub4 lastCallTimeoutMs = 0;
    // The connection is lost at the loseEvery-th fetch from the scripting call, and again that many
    // fetches after each loss, loseTimes times in all.
    int loseEvery = 0, loseCountdown = 0, loseTimes = 0;
    int readOnlyTransactions = 0; // begun
    int rollbacks = 0;
    int queriesInReadOnly = 0; // queries executed inside a read-only transaction
    int queries = 0;
    std::string lastStatement, logonServer, logonUser;
    std::map<std::string, std::string> lastBinds; // of the statement executed last
    std::string boundValue;                       // the text ocistandin_bound_value hands out
    int lobReads = 0;                             // OCILobRead2 calls
    int lobLengths = 0;                           // OCILobGetLength2 calls
    int splitCharacters = 0;                      // LOB pieces that ended inside a UTF-8 character
    int definePieces = 0;                         // pieces handed to define callbacks
    bool temporaryLobs = false;                   // the LOBs fetched are temporary
    int temporariesFreed = 0;
    int temporariesLeaked = 0; // left to the session's end
    int failLobReadAfter = -1; // LOB reads that pass before one fails
    int failLobReadCode = 0;
    std::string failLobReadError;
};

State& state()
{
    static State s;
    return s;
}

// Every entry point, the scripting ones too, holds this while it runs.
std::recursive_mutex& lock()
{
    static std::recursive_mutex m;
    return m;
}
#define STANDIN_GUARD const std::lock_guard<std::recursive_mutex> guard(lock())

template <typename T = Handle> T* live(const void* handle, ub4 type)
{
    auto* h = static_cast<Handle*>(const_cast<void*>(handle));
    if (!h || !state().live.count(h) || h->type != type) {
        ++state().invalidCalls;
        return nullptr;
    }
    if (!(h->env->mode & kThreaded) && h->env->creator != std::this_thread::get_id())
        ++state().unthreadedCalls;
    return static_cast<T*>(h);
}

template <typename T, typename... Args> T* allocate(Args&&... args)
{
    T* h = new T(std::forward<Args>(args)...);
    state().live.insert(h);
    return h;
}

void release(Handle* h)
{
    state().live.erase(h);
    delete h;
}

sword fail(Handle* err, sb4 code, const std::string& message)
{
    err->errorCode = code;
    err->errorText = message;
    return kError;
}

bool isNumeric(ub2 type)
{
    return type == 2 || type == 100 || type == 101;
}

// "int:5", "double:2.5", "text:abc" or "null"; empty for a type the stand-in does not take.
std::string render(const BindSlot& slot)
{
    if (slot.indicator && *slot.indicator == -1)
        return "null";
    if (slot.type == 3 && slot.size == 8) {
        std::int64_t number = 0;
        std::memcpy(&number, slot.value, sizeof number);
        return "int:" + std::to_string(number);
    }
    if (slot.type == 22 && slot.size == 8) {
        double number = 0;
        std::memcpy(&number, slot.value, sizeof number);
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", number);
        return std::string("double:") + text;
    }
    if (slot.type == 1 && slot.size >= 0)
        return "text:" + std::string(static_cast<const char*>(slot.value), static_cast<std::size_t>(slot.size));
    return {};
}

bool isNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
}

// The ":NAME" placeholders of a statement text, in upper case, outside quotes and comments.
std::set<std::string> placeholders(const std::string& sql)
{
    std::set<std::string> names;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            const std::size_t end = sql.find(c, i + 1);
            i = end == std::string::npos ? sql.size() : end;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            const std::size_t end = sql.find('\n', i);
            i = end == std::string::npos ? sql.size() : end;
        } else if (c == ':' && i + 1 < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i + 1]))) {
            std::size_t end = i + 1;
            std::string name;
            while (end < sql.size() && isNameChar(sql[end]))
                name += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[end++])));
            names.insert(name);
            i = end - 1;
        }
    }
    return names;
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The client's own NUMBER-to-double conversion as documented: the significand times a power of
// ten that is itself a rounded double, which can land a step away from the nearest double
// (38.73 gives 38.730000000000004). exact is the nearest, used when the text is no plain decimal.
double clientNumberToDouble(const std::string& text, double exact)
{
    std::uint64_t significand = 0;
    int digits = 0, exponent = 0;
    bool point = false;
    for (std::size_t at = text[0] == '-' ? 1 : 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9' && digits < 19) {
            significand = significand * 10 + static_cast<std::uint64_t>(c - '0');
            digits += significand != 0;
            exponent -= point;
        } else {
            return exact;
        }
    }
    const double magnitude = static_cast<double>(significand) * std::pow(10.0, exponent);
    return text[0] == '-' ? -magnitude : magnitude;
}

sword notConnected(Handle* err)
{
    return fail(err, 3114, "ORA-03114: not connected to ORACLE\n");
}

// A call on a session whose LOB read in pieces is still under way.
sword lobReadUnderWay(Handle* err)
{
    return fail(err, 24804,
                "ORA-24804: Lob read/write functions called while another OCI LOB read/write streaming is in "
                "progress\n");
}

// A locator that no fetch filled, or not a locator at all.
sword invalidLocator(Handle* err)
{
    return fail(err, 22275, "ORA-22275: invalid LOB locator specified\n");
}

sword illegalLobParameter(Handle* err)
{
    return fail(err, 24801, "ORA-24801: illegal parameter value in OCI lob function\n");
}

// A call that hangs until the call time-out ends it; the client's texts for the three codes.
sword timedOut(Handle* err, const Session& session, int code)
{
    if (session.callTimeoutMs == 0)
        return fail(err, 99999, "stand-in: the call hung and no call time-out ended it\n");
    if (code == 3136)
        return fail(err, code, "ORA-03136: inbound connection timed out\n");
    if (code == 12161)
        return fail(err, code, "ORA-12161: TNS:internal error: partial data received\n");
    return fail(err, 3156, "ORA-03156: OCI call timed out\n");
}

// A number's text (C notation) in Oracle's NUMBER format: an exponent byte, then base-100 digits,
// each plus one when positive, 101 minus it when negative with 102 after fewer than 20 digits.
// Empty for a text that is no number or needs more than 20 digits.
std::string numberBytes(const std::string& text)
{
    std::size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    if (negative || (at < text.size() && text[at] == '+'))
        ++at;
    std::string digits;
    int exponent = 0; // of the last digit
    bool point = false, any = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            any = true;
            if (!(digits.empty() && c == '0'))
                digits.push_back(c);
            if (point)
                --exponent;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any)
        return {};
    if (at < text.size()) {
        if (text[at] != 'e' && text[at] != 'E')
            return {};
        char* end = nullptr;
        exponent += static_cast<int>(std::strtol(text.c_str() + at + 1, &end, 10));
        if (*end)
            return {};
    }
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    if (digits.empty())
        return std::string(1, '\x80');
    if (exponent % 2 != 0) { // pair the digits on even powers of ten
        digits.push_back('0');
        --exponent;
    }
    if (digits.size() % 2 != 0)
        digits.insert(digits.begin(), '0');
    const int pairs = static_cast<int>(digits.size() / 2);
    if (pairs > 20)
        return {};
    const int power = exponent / 2 + pairs - 1; // of the leading base-100 digit
    std::string bytes(1, static_cast<char>(negative ? 62 - power : 193 + power));
    for (int i = 0; i < pairs; ++i) {
        int digit = (digits[2 * i] - '0') * 10 + (digits[2 * i + 1] - '0');
        bytes.push_back(static_cast<char>(negative ? 101 - digit : digit + 1));
    }
    if (negative && pairs < 20)
        bytes.push_back(static_cast<char>(102));
    return bytes;
}

// The characters of a UTF-8 text.
std::size_t characters(const std::string& text)
{
    std::size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

// The value of an integer bind of the statement ("int:N"), if it has one.
std::optional<long long> integerBind(const Statement& st, const char* name)
{
    const auto found = st.binds.find(name);
    if (found == st.binds.end())
        return std::nullopt;
    const std::string value = render(found->second);
    if (value.rfind("int:", 0) != 0)
        return std::nullopt;
    return std::stoll(value.substr(4));
}

bool containsNoCase(const std::string& text, const char* what)
{
    return upper(text).find(upper(what)) != std::string::npos;
}

bool startsWithNoCase(const std::string& text, const char* what)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && upper(text.substr(first)).rfind(upper(what), 0) == 0;
}

// Whether the memory at address lies in a mapping that a page no one may touch follows, as
// libsodium fences what it guards; an ordinary heap block has none.
bool inGuardedMemory(const void* address)
{
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return false;
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    char line[512];
    std::uintptr_t regionEnd = 0;
    bool found = false, guarded = false;
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long start = 0, end = 0;
        char perms[8] = {};
        if (std::sscanf(line, "%lx-%lx %7s", &start, &end, perms) != 3)
            continue;
        if (found) {
            guarded = start == regionEnd && std::strncmp(perms, "---", 3) == 0;
            break;
        }
        if (at >= start && at < end) {
            found = std::strstr(line, "[heap]") == nullptr;
            regionEnd = end;
            if (!found)
                break;
        }
    }
    std::fclose(maps);
    return guarded;
}

void forgetTemporary(LobLocator& lob)
{
    if (lob.temporary && lob.session && state().live.count(lob.session) && !lob.session->ended)
        ++state().temporariesLeaked;
    lob.temporary = false;
}

// A CLOB's length as the client gives it: in UTF-16 code units, a character beyond the BMP taking two.
std::size_t utf16Units(const std::string& text)
{
    std::size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
    return count;
}

// The byte at which the UTF-16 unit of that index (from 0) begins; the text's size past its end.
std::size_t byteOfUnit(const std::string& text, std::size_t unit)
{
    std::size_t at = 0;
    while (at < text.size() && unit > 0) {
        const auto c = static_cast<unsigned char>(text[at]);
        unit -= std::min<std::size_t>(unit, c >= 0xF0 ? 2 : 1);
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return at;
}

// The rows a statement of the sale statements' kind serves: those of the sale bound as NUMPEDECF,
// or of the part bound as BLOCO, PARTES and PARTE, and after the sale bound as DEPOIS, each row's
// sale being its first column. Every row for any other statement.
std::vector<std::size_t> rowsServed(const Statement& st)
{
    const std::optional<long long> sale = integerBind(st, "NUMPEDECF");
    const std::optional<long long> block = integerBind(st, "BLOCO");
    const std::optional<long long> parts = integerBind(st, "PARTES");
    const std::optional<long long> part = integerBind(st, "PARTE");
    const std::optional<long long> after = integerBind(st, "DEPOIS");
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < st.result->rows.size(); ++i) {
        const Row& row = st.result->rows[i];
        const std::optional<long long> number =
            row.empty() || !row[0] ? std::nullopt : std::optional<long long>(std::atoll(row[0]->c_str()));
        if (number && sale && *number != *sale)
            continue;
        if (number && block && parts && part && *block > 0 && *parts > 0 &&
            ((*number / *block) % *parts + *parts) % *parts != *part)
            continue;
        if (number && after && *number <= *after)
            continue;
        rows.push_back(i);
    }
    return rows;
}

} // namespace

// ---- scripting, called by the tests ----

STANDIN_EXPORT void ocistandin_reset()
{
    STANDIN_GUARD;
    for (Handle* h : state().live)
        delete h;
    state() = State{};
}

STANDIN_EXPORT void ocistandin_set_account(const char* server, const char* user, const char* password)
{
    STANDIN_GUARD;
    state().server = server;
    state().user = user;
    state().password = password;
}

STANDIN_EXPORT void ocistandin_add_result(const char* match)
{
    STANDIN_GUARD;
    state().results.push_back(Result{});
    state().results.back().match = match;
}

// Applies to the result added last.
STANDIN_EXPORT void ocistandin_add_column(const char* name, unsigned short type, unsigned short size)
{
    STANDIN_GUARD;
    state().results.back().columns.push_back(Column{name, type, size});
}

// One value per column of the result added last; a null pointer is a NULL.
STANDIN_EXPORT void ocistandin_add_row(const char* const* values)
{
    STANDIN_GUARD;
    Result& result = state().results.back();
    Row row;
    for (std::size_t i = 0; i < result.columns.size(); ++i)
        row.push_back(values[i] ? std::optional<std::string>(values[i]) : std::nullopt);
    result.rows.push_back(std::move(row));
}

STANDIN_EXPORT void ocistandin_fail_execute(int code, const char* message)
{
    STANDIN_GUARD;
    state().results.back().executeErrorCode = code;
    state().results.back().executeError = message;
}

// The result's row of that index (from 0, as added) fails with the error when it is served;
// endsSession: the session is over after it, as when the connection is lost.
// The same for the result added with that match.
STANDIN_EXPORT void ocistandin_fail_row_of(const char* match, long row, int code, const char* message, int endsSession)
{
    STANDIN_GUARD;
    for (Result& result : state().results)
        if (result.match == match) {
            result.failingRow = row;
            result.rowErrorCode = code;
            result.rowError = message;
            result.rowErrorEndsSession = endsSession != 0;
        }
}

STANDIN_EXPORT void ocistandin_fail_row(long row, int code, const char* message, int endsSession)
{
    STANDIN_GUARD;
    Result& result = state().results.back();
    result.failingRow = row;
    result.rowErrorCode = code;
    result.rowError = message;
    result.rowErrorEndsSession = endsSession != 0;
}

// The next statement executed ends the session with this error, as a server that goes away does.
STANDIN_EXPORT void ocistandin_end_session(int code, const char* message)
{
    STANDIN_GUARD;
    state().endSessionCode = code;
    state().endSessionError = message;
}

// The next fetch fails with this error and the session is over, while the server handle goes on
// reading as connected: only the error's code says so, and no later call of the driver's own.
STANDIN_EXPORT void ocistandin_end_session_quietly(int code, const char* message)
{
    STANDIN_GUARD;
    state().quietEndCode = code;
    state().quietEndError = message;
}

// After `after` executes ("execute") or fetches ("fetch") from now, the next count hang until the
// call time-out ends them with ORA-code (3136, 3156 or 12161); without a time-out the stand-in
// reports the hang as its own error.
STANDIN_EXPORT void ocistandin_time_out(const char* call, int after, int count, int code)
{
    STANDIN_GUARD;
    if (std::strcmp(call, "fetch") == 0) {
        state().fetchesBeforeStall = after;
        state().stallNextFetches = count;
        state().stallFetchCode = code;
    } else {
        state().executesBeforeStall = after;
        state().stallNextExecutes = count;
        state().stallExecuteCode = code;
    }
}

// The next count attaches hang, as on a listener that takes the connection and never answers: the
// client gives up with ORA-12170 when the connect identifier carries a CONNECT_TIMEOUT, or with
// ORA-12609 when the server handle has a receive time-out; the stand-in reports the hang as its own
// error otherwise.
STANDIN_EXPORT void ocistandin_hang_logons(int count)
{
    STANDIN_GUARD;
    state().hangNextLogons = count;
}

// The next count session begins hang, as on a server that takes the logon and never answers it:
// the call time-out on the service context ends them with ORA-03156, or else the server handle's
// receive time-out with ORA-12609; without either the stand-in reports the hang as its own error.
STANDIN_EXPORT void ocistandin_hang_authentications(int count)
{
    STANDIN_GUARD;
    state().hangNextAuthentications = count;
}

// Where the last password set on a user session lay (null before any), and the receive time-out the
// last attached server handle had as it attached.
STANDIN_EXPORT const void* ocistandin_password_address()
{
    STANDIN_GUARD;
    return state().passwordAddress;
}
STANDIN_EXPORT unsigned ocistandin_receive_timeout_at_attach()
{
    STANDIN_GUARD;
    return state().receiveTimeoutAtAttach;
}

// The database's SCN (what DBMS_FLASHBACK.GET_SYSTEM_CHANGE_NUMBER gives, one more each time it is
// read), the oldest SCN the undo kept still reaches, and whether the account may use the package.
STANDIN_EXPORT void ocistandin_set_scn(unsigned long long current, unsigned long long oldest)
{
    STANDIN_GUARD;
    state().currentScn = current;
    state().oldestScn = oldest;
}
STANDIN_EXPORT void ocistandin_deny_flashback()
{
    STANDIN_GUARD;
    state().denyFlashback = true;
}
// Sessions that entered flashback mode at scn, and queries executed on sessions at scn (0: on
// sessions not in flashback mode).
STANDIN_EXPORT int ocistandin_sessions_at_scn(unsigned long long scn)
{
    STANDIN_GUARD;
    return state().sessionsAt[scn];
}
STANDIN_EXPORT int ocistandin_queries_at_scn(unsigned long long scn)
{
    STANDIN_GUARD;
    return state().queriesAt[scn];
}
// V$MYSTAT's round trips readable: a session's count of executes and of fetches that the rows the
// last round trip brought could not answer.
STANDIN_EXPORT void ocistandin_serve_round_trips()
{
    STANDIN_GUARD;
    state().serveRoundTrips = true;
}
// Rows fetched from the results added with that match.
STANDIN_EXPORT long ocistandin_rows_served(const char* match)
{
    STANDIN_GUARD;
    long rows = 0;
    for (const Result& result : state().results)
        if (result.match == match)
            rows += result.served;
    return rows;
}
// 1 when the last logon's password lay in guarded memory, 0 when not, -1 before any logon.
STANDIN_EXPORT int ocistandin_password_guarded()
{
    STANDIN_GUARD;
    return state().passwordGuarded;
}

// After `after` LOB reads from now, the next one fails with this error, ending the read under way.
STANDIN_EXPORT void ocistandin_fail_lob_read(int after, int code, const char* message)
{
    STANDIN_GUARD;
    state().failLobReadAfter = after;
    state().failLobReadCode = code;
    state().failLobReadError = message;
}
// The LOBs fetched from now on are temporary, as those a statement makes (TO_CLOB, a function's).
STANDIN_EXPORT void ocistandin_temporary_lobs()
{
    STANDIN_GUARD;
    state().temporaryLobs = true;
}
STANDIN_EXPORT int ocistandin_live_lob_locators()
{
    STANDIN_GUARD;
    int count = 0;
    for (Handle* h : state().live)
        count += h->type == kLob;
    return count;
}
// "reads/lengths/split/pieces/freed/leaked": LOB reads and length requests, LOB pieces that ended
// inside a character, pieces handed to define callbacks, and temporary LOBs freed and left taken.
STANDIN_EXPORT const char* ocistandin_lob_calls()
{
    STANDIN_GUARD;
    static std::string text;
    text = std::to_string(state().lobReads) + "/" + std::to_string(state().lobLengths) + "/" +
           std::to_string(state().splitCharacters) + "/" + std::to_string(state().definePieces) + "/" +
           std::to_string(state().temporariesFreed) + "/" + std::to_string(state().temporariesLeaked);
    return text.c_str();
}

// The next executes hang, as on a connection that died without a word, until the call time-out
// ends them with ORA-03156; without a time-out the stand-in reports the hang as an error of its own.
STANDIN_EXPORT void ocistandin_stall_executes(int count)
{
    STANDIN_GUARD;
    state().stallNextExecutes = count;
    state().executesBeforeStall = 0;
}

// The connection is lost (ORA-03113) at the fetch-th fetch from now, and again that many fetches
// later, times times in all.
STANDIN_EXPORT void ocistandin_lose_connection(int fetches, int times)
{
    STANDIN_GUARD;
    state().loseEvery = state().loseCountdown = fetches;
    state().loseTimes = times;
}

// The next logon succeeds with this warning (OCI_SUCCESS_WITH_INFO).
STANDIN_EXPORT void ocistandin_logon_warning(int code, const char* message)
{
    STANDIN_GUARD;
    state().logonWarningCode = code;
    state().logonWarning = message;
}

// The release OCIClientVersion reports; before 18 there is no call time-out.
STANDIN_EXPORT void ocistandin_set_client_version(int major)
{
    STANDIN_GUARD;
    state().clientMajor = major;
}

STANDIN_EXPORT int ocistandin_char_size_of_other_column()
{
    STANDIN_GUARD;
    return state().charSizeOfOtherColumn;
}

STANDIN_EXPORT int ocistandin_live_handles()
{
    STANDIN_GUARD;
    return static_cast<int>(state().live.size());
}

STANDIN_EXPORT int ocistandin_live_statements()
{
    STANDIN_GUARD;
    int count = 0;
    for (Handle* h : state().live)
        count += h->type == kStmt;
    return count;
}

STANDIN_EXPORT int ocistandin_invalid_calls()
{
    STANDIN_GUARD;
    return state().invalidCalls;
}
STANDIN_EXPORT int ocistandin_unthreaded_calls()
{
    STANDIN_GUARD;
    return state().unthreadedCalls;
}
STANDIN_EXPORT int ocistandin_fetch_calls()
{
    STANDIN_GUARD;
    return state().fetchCalls;
}
STANDIN_EXPORT int ocistandin_execute_calls()
{
    STANDIN_GUARD;
    return state().executeCalls;
}
// "begun/rolled back/queries in them/queries": the read-only transactions and the queries.
STANDIN_EXPORT const char* ocistandin_transactions()
{
    STANDIN_GUARD;
    static std::string text;
    text = std::to_string(state().readOnlyTransactions) + "/" + std::to_string(state().rollbacks) + "/" +
           std::to_string(state().queriesInReadOnly) + "/" + std::to_string(state().queries);
    return text.c_str();
}
STANDIN_EXPORT int ocistandin_logons()
{
    STANDIN_GUARD;
    return state().logons;
}
STANDIN_EXPORT unsigned ocistandin_prefetch_rows()
{
    STANDIN_GUARD;
    return state().prefetchRows;
}
STANDIN_EXPORT unsigned ocistandin_env_mode()
{
    STANDIN_GUARD;
    return state().envMode;
}
STANDIN_EXPORT unsigned ocistandin_call_timeout_ms()
{
    STANDIN_GUARD;
    return state().lastCallTimeoutMs;
}
STANDIN_EXPORT unsigned ocistandin_env_charset()
{
    STANDIN_GUARD;
    return state().charset;
}
STANDIN_EXPORT unsigned ocistandin_env_ncharset()
{
    STANDIN_GUARD;
    return state().ncharset;
}
STANDIN_EXPORT const char* ocistandin_last_statement()
{
    STANDIN_GUARD;
    return state().lastStatement.c_str();
}
STANDIN_EXPORT const char* ocistandin_logon_server()
{
    STANDIN_GUARD;
    return state().logonServer.c_str();
}
STANDIN_EXPORT const char* ocistandin_logon_user()
{
    STANDIN_GUARD;
    return state().logonUser.c_str();
}
STANDIN_EXPORT int ocistandin_bind_count()
{
    STANDIN_GUARD;
    return static_cast<int>(state().lastBinds.size());
}

// "int:5", "double:2.5", "text:abc" or "null" for a placeholder of the statement executed last;
// empty text when it had no such bind.
STANDIN_EXPORT const char* ocistandin_bound_value(const char* name)
{
    STANDIN_GUARD;
    const auto found = state().lastBinds.find(upper(name));
    state().boundValue = found == state().lastBinds.end() ? std::string() : found->second;
    return state().boundValue.c_str();
}

// ---- the client's entry points ----

STANDIN_EXPORT void OCIClientVersion(int* major, int* minor, int* update, int* patch, int* portUpdate)
{
    STANDIN_GUARD;
    *major = state().clientMajor;
    *minor = 0;
    *update = *patch = *portUpdate = 0;
}

STANDIN_EXPORT sword OCIEnvNlsCreate(void** env, ub4 mode, void*, void*, void*, void*, std::size_t, void**, ub2 charset,
                                     ub2 ncharset)
{
    STANDIN_GUARD;
    state().charset = charset;
    state().ncharset = ncharset;
    state().envMode = mode;
    *env = allocate<Env>(mode);
    return kSuccess;
}

STANDIN_EXPORT sword OCIHandleAlloc(const void* parent, void** handle, ub4 type, std::size_t, void**)
{
    STANDIN_GUARD;
    auto* env = live<Env>(parent, kEnv);
    if (!env)
        return kInvalidHandle;
    if (type == kSvc)
        *handle = allocate<Session>(env);
    else if (type == kServer)
        *handle = allocate<Server>(env);
    else if (type == kUserSession)
        *handle = allocate<UserSession>(env);
    else
        *handle = allocate<Handle>(type, env);
    return kSuccess;
}

STANDIN_EXPORT sword OCIHandleFree(void* handle, ub4 type)
{
    STANDIN_GUARD;
    Handle* h = live(handle, type);
    if (!h)
        return kInvalidHandle;
    // A service context freed before its server handle leaves the server handle on its own.
    for (Handle* other : state().live)
        if (other->type == kServer && static_cast<Server*>(other)->session == h)
            static_cast<Server*>(other)->session = nullptr;
    release(h);
    return kSuccess;
}

// Only LOB locators; a parameter descriptor comes from OCIParamGet.
STANDIN_EXPORT sword OCIDescriptorAlloc(const void* parent, void** descriptor, ub4 type, std::size_t, void**)
{
    STANDIN_GUARD;
    auto* env = live<Env>(parent, kEnv);
    if (!env)
        return kInvalidHandle;
    if (type != kLob)
        return kError;
    *descriptor = allocate<LobLocator>(env);
    return kSuccess;
}

// A locator freed while a read of it is under way is a misuse: the read goes on with a freed locator.
STANDIN_EXPORT sword OCIDescriptorFree(void* descriptor, ub4 type)
{
    STANDIN_GUARD;
    if (type == kLob && state().live.count(static_cast<Handle*>(descriptor)))
        forgetTemporary(*static_cast<LobLocator*>(descriptor));
    if (type == kLob && live<LobLocator>(descriptor, kLob))
        for (Handle* h : state().live)
            if (h->type == kSvc && static_cast<Session*>(h)->reading == descriptor) {
                ++state().invalidCalls;
                static_cast<Session*>(h)->reading = nullptr;
            }
    return OCIHandleFree(descriptor, type);
}

STANDIN_EXPORT sword OCIErrorGet(void* handle, ub4 record, text*, sb4* code, text* buffer, ub4 size, ub4 type)
{
    STANDIN_GUARD;
    Handle* h = live(handle, type);
    if (!h)
        return kInvalidHandle;
    if (record != 1 || h->errorText.empty() || size == 0)
        return kNoData;
    *code = h->errorCode;
    const std::size_t n = std::min<std::size_t>(h->errorText.size(), size - 1);
    std::memcpy(buffer, h->errorText.data(), n);
    buffer[n] = 0;
    return kSuccess;
}

// Attaches the server handle to the database the identifier names; the logon's first step.
STANDIN_EXPORT sword OCIServerAttach(void* server, void* err, const text* identifier, sb4 identifierLen, ub4 mode)
{
    STANDIN_GUARD;
    auto* srv = live<Server>(server, kServer);
    Handle* e = live(err, kErr);
    if (!srv || !e || identifierLen < 0)
        return kInvalidHandle;
    if (mode != 0)
        return fail(e, 24300, "ORA-24300: bad value for mode\n");
    if (srv->attached)
        return fail(e, 24309, "ORA-24309: already connected to a server\n");
    State& s = state();
    s.logonServer.assign(reinterpret_cast<const char*>(identifier), static_cast<std::size_t>(identifierLen));
    s.receiveTimeoutAtAttach = srv->receiveTimeoutMs;
    if (s.hangNextLogons > 0) {
        --s.hangNextLogons;
        if (containsNoCase(s.logonServer, "CONNECT_TIMEOUT="))
            return fail(e, 12170, "ORA-12170: TNS:Connect timeout occurred\n");
        if (srv->receiveTimeoutMs > 0)
            return fail(e, 12609, "ORA-12609: TNS: Receive timeout occurred\n");
        return fail(e, 99999, "stand-in: the logon hung and nothing ended it\n");
    }
    if (s.server && *s.server != s.logonServer)
        return fail(e, 12154, "ORA-12154: TNS:could not resolve the connect identifier specified\n");
    srv->attached = true;
    return kSuccess;
}

STANDIN_EXPORT sword OCIServerDetach(void* server, void* err, ub4)
{
    STANDIN_GUARD;
    auto* srv = live<Server>(server, kServer);
    Handle* e = live(err, kErr);
    if (!srv || !e)
        return kInvalidHandle;
    if (!srv->attached)
        return fail(e, 24324, "ORA-24324: service handle not initialized\n");
    srv->attached = false;
    return kSuccess;
}

// Begins the user session on a service context that holds an attached server and that session, with
// the user name and password set on it.
STANDIN_EXPORT sword OCISessionBegin(void* svc, void* err, void* session, ub4 credentials, ub4)
{
    STANDIN_GUARD;
    auto* context = live<Session>(svc, kSvc);
    Handle* e = live(err, kErr);
    auto* user = live<UserSession>(session, kUserSession);
    if (!context || !e || !user)
        return kInvalidHandle;
    if (!context->server || !context->server->attached)
        return fail(e, 24327, "ORA-24327: need explicit attach before authenticating a user\n");
    if (context->user != user)
        return fail(e, 24313, "ORA-24313: user already authenticated\n");
    if (credentials != kCredRdbms)
        return fail(e, 1017, "ORA-01017: invalid username/password; logon denied\n");
    if (user->begun || context->begun)
        return fail(e, 24313, "ORA-24313: user already authenticated\n");
    State& s = state();
    s.logonUser = user->user;
    if (s.hangNextAuthentications > 0) {
        --s.hangNextAuthentications;
        if (context->callTimeoutMs > 0)
            return fail(e, 3156, "ORA-03156: OCI call timed out\n");
        if (context->server->receiveTimeoutMs > 0)
            return fail(e, 12609, "ORA-12609: TNS: Receive timeout occurred\n");
        return fail(e, 99999, "stand-in: the logon hung and nothing ended it\n");
    }
    if ((s.user && *s.user != user->user) || (s.password && *s.password != user->password))
        return fail(e, 1017,
                    "ORA-01017: invalid username/password; logon denied\n"
                    "Help: https://docs.oracle.com/error-help/db/ora-01017/\n");
    user->begun = context->begun = true;
    context->server->session = context;
    ++s.logons;
    if (s.logonWarningCode) {
        e->errorCode = std::exchange(s.logonWarningCode, 0);
        e->errorText = s.logonWarning;
        return kSuccessWithInfo;
    }
    return kSuccess;
}

// An ended session is released all the same, with the error a real client gives.
STANDIN_EXPORT sword OCISessionEnd(void* svc, void* err, void* session, ub4)
{
    STANDIN_GUARD;
    auto* context = live<Session>(svc, kSvc);
    Handle* e = live(err, kErr);
    auto* user = live<UserSession>(session, kUserSession);
    if (!context || !e || !user)
        return kInvalidHandle;
    if (!user->begun || context->user != user)
        return fail(e, 24313, "ORA-24313: user not authenticated\n");
    user->begun = context->begun = false;
    return context->ended ? notConnected(e) : kSuccess;
}

STANDIN_EXPORT sword OCIStmtPrepare2(void* svc, void** stmt, void* err, const text* sql, ub4 sqlLen, const text*, ub4,
                                     ub4, ub4)
{
    STANDIN_GUARD;
    auto* session = live<Session>(svc, kSvc);
    Handle* e = live(err, kErr);
    if (!session || !e)
        return kInvalidHandle;
    if (session->ended || !session->begun)
        return notConnected(e);
    auto* st = allocate<Statement>(session->env, session);
    st->text.assign(reinterpret_cast<const char*>(sql), sqlLen);
    if (!startsWithNoCase(st->text, "CALL DBMS_FLASHBACK."))
        state().lastStatement = st->text;
    for (const Result& result : state().results)
        if (st->text.find(result.match) != std::string::npos) {
            st->result = &result;
            break;
        }
    auto serveOwn = [st](const char* column, ub2 type, std::string value) {
        st->own = std::make_unique<Result>();
        st->own->columns.push_back(Column{column, type, 22});
        st->own->rows.push_back(Row{std::move(value)});
        st->result = st->own.get();
    };
    if (!st->result && !state().denyFlashback && containsNoCase(st->text, "DBMS_FLASHBACK.GET_SYSTEM_CHANGE_NUMBER"))
        serveOwn("SCN", 1, std::to_string(state().currentScn++));
    if (!st->result && state().serveRoundTrips && containsNoCase(st->text, "V$MYSTAT"))
        serveOwn("VALOR", 2, std::to_string(session->roundTrips + 1)); // the execute that reads it is one
    *stmt = st;
    return kSuccess;
}

STANDIN_EXPORT sword OCIStmtRelease(void* stmt, void* err, const text*, ub4, ub4)
{
    STANDIN_GUARD;
    Handle* st = live(stmt, kStmt);
    if (!st || !live(err, kErr))
        return kInvalidHandle;
    release(st); // its defines go with it
    return kSuccess;
}

STANDIN_EXPORT sword OCIAttrSet(void* handle, ub4 type, void* value, ub4 size, ub4 attribute, void* err)
{
    STANDIN_GUARD;
    Handle* h = live(handle, type);
    Handle* e = live(err, kErr);
    if (!h || !e)
        return kInvalidHandle;
    if (type == kStmt && attribute == 11) {
        static_cast<Statement*>(h)->prefetchRows = *static_cast<ub4*>(value);
        state().prefetchRows = *static_cast<ub4*>(value);
    } else if (type == kSvc && attribute == kAttrCallTimeout) {
        if (state().clientMajor < 18)
            return fail(e, 24315, "ORA-24315: illegal attribute type\n");
        static_cast<Session*>(h)->callTimeoutMs = *static_cast<ub4*>(value);
        state().lastCallTimeoutMs = *static_cast<ub4*>(value);
    } else if (type == kSvc && attribute == kAttrServer) {
        auto* server = live<Server>(value, kServer);
        if (!server)
            return kInvalidHandle;
        static_cast<Session*>(h)->server = server;
        server->session = static_cast<Session*>(h);
    } else if (type == kSvc && attribute == kAttrSession) {
        auto* user = live<UserSession>(value, kUserSession);
        if (!user)
            return kInvalidHandle;
        static_cast<Session*>(h)->user = user;
    } else if (type == kUserSession && (attribute == kAttrUsername || attribute == kAttrPassword)) {
        std::string text(static_cast<const char*>(value), size);
        if (attribute == kAttrUsername) {
            static_cast<UserSession*>(h)->user = std::move(text);
        } else {
            static_cast<UserSession*>(h)->password = std::move(text);
            state().passwordAddress = value;
            state().passwordGuarded = inGuardedMemory(value) ? 1 : 0;
        }
    } else if (type == kServer && (attribute == kAttrSendTimeout || attribute == kAttrReceiveTimeout)) {
        if (state().clientMajor < 12)
            return fail(e, 24315, "ORA-24315: illegal attribute type\n");
        if (attribute == kAttrReceiveTimeout)
            static_cast<Server*>(h)->receiveTimeoutMs = *static_cast<ub4*>(value);
    } else if (type == kSvc || type == kServer || type == kUserSession) {
        return fail(e, 24315, "ORA-24315: illegal attribute type\n");
    }
    return kSuccess;
}

STANDIN_EXPORT sword OCIStmtExecute(void* svc, void* stmt, void* err, ub4 iters, ub4, const void*, void*, ub4)
{
    STANDIN_GUARD;
    auto* st = live<Statement>(stmt, kStmt);
    Handle* e = live(err, kErr);
    auto* session = live<Session>(svc, kSvc);
    if (!session || !st || !e)
        return kInvalidHandle;
    ++state().executeCalls;
    if (session->ended)
        return notConnected(e);
    if (session->reading)
        return lobReadUnderWay(e);
    ++session->roundTrips;
    if (state().endSessionCode) {
        session->ended = true;
        const int code = std::exchange(state().endSessionCode, 0);
        return fail(e, code, state().endSessionError);
    }
    if (state().stallNextExecutes > 0 && state().executesBeforeStall-- <= 0) {
        --state().stallNextExecutes;
        return timedOut(e, *session, state().stallExecuteCode);
    }
    for (const std::string& name : placeholders(st->text))
        if (!st->binds.count(name))
            return fail(e, 1008, "ORA-01008: not all variables bound\n");
    if (startsWithNoCase(st->text, "CALL DBMS_FLASHBACK.")) {
        if (iters != 1)
            return fail(e, 24333, "ORA-24333: zero iteration count\n");
        if (state().denyFlashback)
            return fail(e, 6576, "ORA-06576: not a valid function or procedure name\n");
        if (containsNoCase(st->text, "DBMS_FLASHBACK.DISABLE()")) {
            session->flashbackScn = 0;
            return kSuccess;
        }
        const std::optional<long long> scn = integerBind(*st, "SCN");
        if (!containsNoCase(st->text, "ENABLE_AT_SYSTEM_CHANGE_NUMBER(:SCN)") || !scn)
            return fail(e, 6553, "PLS-00306: wrong number or types of arguments in call\n");
        if (session->readOnly)
            return fail(e, 8183, "ORA-08183: User cannot enable Flashback within an uncommitted transaction\n");
        if (session->flashbackScn)
            return fail(e, 8184, "ORA-08184: attempting to re-enable Flashback while in Flashback mode\n");
        if (*scn <= 0 || static_cast<std::uint64_t>(*scn) < state().oldestScn ||
            static_cast<std::uint64_t>(*scn) >= state().currentScn)
            return fail(e, 8181, "ORA-08181: specified number is not a valid system change number\n");
        session->flashbackScn = static_cast<std::uint64_t>(*scn);
        ++state().sessionsAt[session->flashbackScn];
        return kSuccess;
    }
    state().lastBinds.clear();
    for (const auto& [name, slot] : st->binds) {
        const std::string value = render(slot);
        if (value.empty())
            return fail(e, 932, "ORA-00932: inconsistent datatypes\n");
        state().lastBinds[name] = value;
    }
    if (st->text == "SET TRANSACTION READ ONLY") {
        if (iters != 1)
            return fail(e, 24333, "ORA-24333: zero iteration count\n");
        if (session->flashbackScn)
            return fail(e, 8182, "ORA-08182: operation not supported while in Flashback mode\n");
        if (session->readOnly)
            return fail(e, 1453, "ORA-01453: SET TRANSACTION must be first statement of transaction\n");
        session->readOnly = true;
        ++state().readOnlyTransactions;
        return kSuccess;
    }
    if (!st->result && state().denyFlashback && containsNoCase(st->text, "DBMS_FLASHBACK."))
        return fail(e, 904, "ORA-00904: \"DBMS_FLASHBACK\".\"GET_SYSTEM_CHANGE_NUMBER\": invalid identifier\n");
    if (!st->result)
        return fail(e, 942, "ORA-00942: table or view does not exist\n");
    if (st->result->executeErrorCode)
        return fail(e, st->result->executeErrorCode, st->result->executeError);
    const bool query = st->text.find("SELECT") != std::string::npos || st->text.find("select") != std::string::npos;
    if (query && iters != 0)
        return fail(e, 24333, "ORA-24333: zero iteration count\n");
    ++state().queries;
    state().queriesInReadOnly += session->readOnly;
    ++state().queriesAt[session->flashbackScn];
    st->rows = rowsServed(*st);
    st->nextRow = 0;
    st->failed = false;
    st->buffered = std::min<std::size_t>(st->prefetchRows, st->rows.size());
    // The execute brings the first rows with it: a failing row among them fails the execute.
    const Result& result = *st->result;
    const std::size_t prefetched = std::min<std::size_t>(st->prefetchRows, st->rows.size());
    if (std::find(st->rows.begin(), st->rows.begin() + static_cast<long>(prefetched),
                  static_cast<std::size_t>(result.failingRow)) != st->rows.begin() + static_cast<long>(prefetched)) {
        if (result.rowErrorEndsSession)
            session->ended = true;
        return fail(e, result.rowErrorCode, result.rowError);
    }
    st->executed = true;
    st->defines.assign(result.columns.size(), Define{});
    return kSuccess;
}

STANDIN_EXPORT sword OCIServerVersion(void* handle, void* err, text* buffer, ub4 size, unsigned char type)
{
    STANDIN_GUARD;
    auto* session = live<Session>(handle, kSvc);
    Handle* e = live(err, kErr);
    if (type != kSvc || !session || !e)
        return kInvalidHandle;
    if (session->ended)
        return notConnected(e);
    const std::string version = "Oracle Database 19c Standard Edition 2 Release 19.0.0.0.0 - Production\nVersion "
                                "19.3.0.0.0";
    const std::size_t n = std::min<std::size_t>(version.size(), size - 1);
    std::memcpy(buffer, version.data(), n);
    buffer[n] = 0;
    return kSuccess;
}

STANDIN_EXPORT sword OCITransRollback(void* svc, void* err, ub4)
{
    STANDIN_GUARD;
    auto* session = live<Session>(svc, kSvc);
    Handle* e = live(err, kErr);
    if (!session || !e)
        return kInvalidHandle;
    if (session->ended)
        return notConnected(e);
    session->readOnly = false;
    ++state().rollbacks;
    return kSuccess;
}

STANDIN_EXPORT sword OCIParamGet(const void* handle, ub4 type, void* err, void** param, ub4 position)
{
    STANDIN_GUARD;
    auto* st = live<Statement>(handle, kStmt);
    Handle* e = live(err, kErr);
    if (type != kStmt || !st || !e)
        return kInvalidHandle;
    if (!st->executed || position < 1 || position > st->result->columns.size())
        return fail(e, 24334, "ORA-24334: no descriptor for this position\n");
    auto* p = allocate<Param>(st->env);
    p->column = &st->result->columns[position - 1];
    *param = p;
    return kSuccess;
}

STANDIN_EXPORT sword OCIAttrGet(const void* handle, ub4 type, void* value, ub4* size, ub4 attribute, void* err)
{
    STANDIN_GUARD;
    Handle* e = live(err, kErr);
    Handle* h = live(handle, type);
    if (!h || !e)
        return kInvalidHandle;
    if (type == kStmt) {
        auto* st = static_cast<Statement*>(h);
        if (attribute == 18 && st->executed)
            *static_cast<ub4*>(value) = static_cast<ub4>(st->result->columns.size());
        else if (attribute == 24) // 1 SELECT, 10 CALL, 0 for the others here
            *static_cast<ub2*>(value) =
                startsWithNoCase(st->text, "CALL")                                                             ? 10
                : st->text.find("SELECT") != std::string::npos || st->text.find("select") != std::string::npos ? 1
                                                                                                               : 0;
        else if (attribute == 197)
            *static_cast<ub4*>(value) = st->rowsFetched;
        else
            return fail(e, 24315, "ORA-24315: illegal attribute type\n");
        return kSuccess;
    }
    if (type == kSvc && attribute == kAttrServer) {
        *static_cast<void**>(value) = static_cast<Session*>(h)->server;
        return kSuccess;
    }
    if (type == kSvc && attribute == kAttrCallTimeout) {
        *static_cast<ub4*>(value) = static_cast<Session*>(h)->callTimeoutMs;
        return kSuccess;
    }
    if (type == kServer && attribute == kAttrServerStatus) {
        const auto* server = static_cast<Server*>(h);
        const Session* owner = server->session;
        *static_cast<ub4*>(value) = !server->attached || (owner && owner->ended && !owner->quietly) ? 0 : 1;
        return kSuccess;
    }
    if (type != kParam)
        return fail(e, 24315, "ORA-24315: illegal attribute type\n");
    const Column& c = *static_cast<Param*>(h)->column;
    const bool textual = c.type == 1 || c.type == 96;
    switch (attribute) {
    case 1: // bytes: a text column of n characters takes up to 4 n in AL32UTF8
        *static_cast<ub2*>(value) = isNumeric(c.type) ? 22 : textual ? static_cast<ub2>(c.size * 4) : c.size;
        break;
    case 2:
        *static_cast<ub2*>(value) = c.type;
        break;
    case 4:
        *static_cast<const char**>(value) = c.name.c_str();
        *size = static_cast<ub4>(c.name.size());
        break;
    case 5:
        *static_cast<sb2*>(value) = 0;
        break;
    case 6:
        *static_cast<sb1*>(value) = isNumeric(c.type) ? -127 : 0;
        break;
    case 32: // the charset form: implicit for every character type, none for the others
        *static_cast<ub1*>(value) = textual || c.type == kClob || c.type == kLong ? 1 : 0;
        break;
    case 286:
        state().charSizeOfOtherColumn |= !textual;
        *static_cast<ub2*>(value) = textual ? c.size : 0;
        break;
    default:
        return fail(e, 24315, "ORA-24315: illegal attribute type\n");
    }
    return kSuccess;
}

STANDIN_EXPORT sword OCIDefineByPos(void* stmt, void** define, void* err, ub4 position, void* buffer, sb4 size,
                                    ub2 type, void* indicator, ub2* lengths, ub2* codes, ub4 mode)
{
    STANDIN_GUARD;
    auto* st = live<Statement>(stmt, kStmt);
    Handle* e = live(err, kErr);
    if (!st || !e)
        return kInvalidHandle;
    if (!st->executed || position < 1 || position > st->defines.size())
        return fail(e, 24334, "ORA-24334: no descriptor for this position\n");
    if (mode != 0 && mode != kDynamicFetch)
        return fail(e, 24302, "ORA-24302: host variable mode not valid\n");
    if (mode == 0 && (!buffer || size <= 0))
        return fail(e, 24305, "ORA-24305: bad bind or define context\n");
    if ((type == kClob || type == kBlob) && size != static_cast<sb4>(sizeof(void*)))
        return invalidLocator(e);
    st->defines[position - 1] =
        Define{static_cast<char*>(buffer), size, type, static_cast<sb2*>(indicator), lengths, codes, mode};
    *define = &st->defines[position - 1];
    return kSuccess;
}

// Only for a define made in OCI_DYNAMIC_FETCH mode, found among the live statements' defines.
STANDIN_EXPORT sword OCIDefineDynamic(void* define, void* err, void* context, DefineCallback callback)
{
    STANDIN_GUARD;
    Handle* e = live(err, kErr);
    if (!e)
        return kInvalidHandle;
    for (Handle* h : state().live)
        if (h->type == kStmt)
            for (Define& d : static_cast<Statement*>(h)->defines)
                if (&d == define) {
                    if (d.mode != kDynamicFetch || !callback)
                        return fail(e, 24305, "ORA-24305: bad bind or define context\n");
                    d.context = context;
                    d.callback = callback;
                    return kSuccess;
                }
    ++state().invalidCalls;
    return kInvalidHandle;
}

STANDIN_EXPORT sword OCILobGetLength2(void* svc, void* err, void* locator, ub8* length)
{
    STANDIN_GUARD;
    auto* session = live<Session>(svc, kSvc);
    Handle* e = live(err, kErr);
    auto* lob = live<LobLocator>(locator, kLob);
    if (!session || !e || !lob)
        return kInvalidHandle;
    ++state().lobLengths;
    if (session->ended)
        return notConnected(e);
    if (session->reading)
        return lobReadUnderWay(e);
    if (!lob->filled)
        return invalidLocator(e);
    *length = lob->binary ? lob->value.size() : utf16Units(lob->value);
    return kSuccess;
}

STANDIN_EXPORT sword OCILobIsTemporary(void* env, void* err, void* locator, int* isTemporary)
{
    STANDIN_GUARD;
    Handle* e = live(err, kErr);
    auto* lob = live<LobLocator>(locator, kLob);
    if (!live(env, kEnv) || !e || !lob)
        return kInvalidHandle;
    if (!lob->filled)
        return invalidLocator(e);
    *isTemporary = lob->temporary ? 1 : 0;
    return kSuccess;
}

STANDIN_EXPORT sword OCILobFreeTemporary(void* svc, void* err, void* locator)
{
    STANDIN_GUARD;
    auto* session = live<Session>(svc, kSvc);
    Handle* e = live(err, kErr);
    auto* lob = live<LobLocator>(locator, kLob);
    if (!session || !e || !lob)
        return kInvalidHandle;
    if (session->ended)
        return notConnected(e);
    if (session->reading)
        return lobReadUnderWay(e);
    if (!lob->temporary)
        return invalidLocator(e);
    lob->temporary = false;
    ++state().temporariesFreed;
    return kSuccess;
}

// Polling only: the first piece gives the offset (from 1) and the amount, in characters (UTF-16
// units) for a CLOB and bytes for a BLOB, 0 for all there is; each next piece continues the read
// under way, NEED_DATA until the last. A piece may end inside a UTF-8 character.
STANDIN_EXPORT sword OCILobRead2(void* svc, void* err, void* locator, ub8* byteAmount, ub8* charAmount, ub8 offset,
                                 void* buffer, ub8 bufferLength, ub1 piece, void*, void* callback, ub2 charset,
                                 ub1 charsetForm)
{
    STANDIN_GUARD;
    auto* session = live<Session>(svc, kSvc);
    Handle* e = live(err, kErr);
    auto* lob = live<LobLocator>(locator, kLob);
    if (!session || !e || !lob)
        return kInvalidHandle;
    ++state().lobReads;
    if (session->ended)
        return notConnected(e);
    if (!lob->filled)
        return invalidLocator(e);
    if (callback || !buffer || bufferLength == 0 || !byteAmount || !charAmount)
        return illegalLobParameter(e);
    if (!lob->binary && ((charset != 0 && charset != 873) || charsetForm != 1))
        return fail(e, 24806, "ORA-24806: LOB form mismatch\n");
    if (state().failLobReadAfter >= 0 && state().failLobReadAfter-- == 0) {
        session->reading = nullptr;
        return fail(e, state().failLobReadCode, state().failLobReadError);
    }
    if (piece == kNextPiece) {
        if (session->reading != lob)
            return illegalLobParameter(e);
    } else if (piece == kFirstPiece || piece == kOnePiece) {
        if (session->reading)
            return lobReadUnderWay(e);
        const std::size_t length = lob->binary ? lob->value.size() : utf16Units(lob->value);
        if (offset < 1)
            return illegalLobParameter(e);
        if (offset > length) {
            *byteAmount = *charAmount = 0;
            return kNoData;
        }
        const ub8 wanted = lob->binary ? *byteAmount : *charAmount;
        const ub8 amount = wanted == 0 ? length - (offset - 1) : wanted;
        if (offset - 1 + amount > length)
            return illegalLobParameter(e);
        session->reading = lob;
        session->readAt = lob->binary ? offset - 1 : byteOfUnit(lob->value, offset - 1);
        session->readEnd = lob->binary ? offset - 1 + amount : byteOfUnit(lob->value, offset - 1 + amount);
    } else {
        return illegalLobParameter(e);
    }
    const std::size_t n = std::min<std::size_t>(bufferLength, session->readEnd - session->readAt);
    std::memcpy(buffer, lob->value.data() + session->readAt, n);
    *byteAmount = n;
    *charAmount = lob->binary ? 0 : characters(lob->value.substr(session->readAt, n));
    session->readAt += n;
    if (session->readAt < session->readEnd && (static_cast<unsigned char>(lob->value[session->readAt]) & 0xC0) == 0x80)
        ++state().splitCharacters;
    if (session->readAt == session->readEnd || piece == kOnePiece) {
        session->reading = nullptr;
        return kSuccess;
    }
    return kNeedData;
}

STANDIN_EXPORT sword OCIStmtFetch2(void* stmt, void* err, ub4 rows, ub2, sb4, ub4)
{
    STANDIN_GUARD;
    auto* st = live<Statement>(stmt, kStmt);
    Handle* e = live(err, kErr);
    if (!st || !e)
        return kInvalidHandle;
    ++state().fetchCalls;
    st->rowsFetched = 0;
    if (!st->executed)
        return fail(e, 24374, "ORA-24374: define not done before fetch or execute and fetch\n");
    if (st->session->ended)
        return notConnected(e);
    if (st->failed)
        return fail(e, 1002, "ORA-01002: fetch out of sequence\n");
    if (st->session->reading)
        return lobReadUnderWay(e);
    if (state().quietEndCode) {
        st->session->ended = st->session->quietly = true;
        return fail(e, std::exchange(state().quietEndCode, 0), state().quietEndError);
    }
    if (state().stallNextFetches > 0 && state().fetchesBeforeStall-- <= 0) {
        --state().stallNextFetches;
        return timedOut(e, *st->session, state().stallFetchCode);
    }
    // Rows the last round trip brought answer a fetch without another; the end of the rows too.
    const std::size_t left = st->rows.size() - std::min(st->nextRow, st->rows.size());
    if (st->buffered < std::min<std::size_t>(rows, left)) {
        ++st->session->roundTrips;
        st->buffered = std::min<std::size_t>(std::max<std::size_t>(rows, st->prefetchRows), left);
    }
    if (state().loseTimes > 0 && --state().loseCountdown == 0) {
        state().loseCountdown = state().loseEvery;
        --state().loseTimes;
        st->session->ended = true;
        return fail(e, 3113, "ORA-03113: end-of-file on communication channel\n");
    }
    const Result& result = *st->result;
    sword status = kSuccess;
    for (ub4 slot = 0; slot < rows; ++slot, ++st->nextRow) {
        if (st->nextRow >= st->rows.size())
            return kNoData;
        if (static_cast<long>(st->rows[st->nextRow]) == result.failingRow) {
            st->failed = true;
            if (result.rowErrorEndsSession)
                st->session->ended = true;
            return fail(e, result.rowErrorCode, result.rowError);
        }
        const Row& row = result.rows[st->rows[st->nextRow]];
        ++result.served;
        if (st->buffered > 0)
            --st->buffered;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const Define& d = st->defines[c];
            const ub2 columnType = result.columns[c].type;
            if (d.mode == kDynamicFetch) {
                // LONG as text, LONG RAW as bytes, in the pieces the callback makes room for.
                if (!d.callback)
                    return fail(e, 24305, "ORA-24305: bad bind or define context\n");
                if (!(d.type == kSqltChr && columnType == kLong) && !(d.type == kSqltBin && columnType == kLongRaw))
                    return fail(e, 932, "ORA-00932: inconsistent datatypes\n");
                const std::string value = row[c].value_or(std::string());
                std::size_t at = 0;
                for (ub1 piece = kFirstPiece;; piece = kNextPiece) {
                    void* buffer = nullptr;
                    ub4* length = nullptr;
                    void* indicator = nullptr;
                    ub2* code = nullptr;
                    ub1 which = piece;
                    if (d.callback(d.context, const_cast<Define*>(&d), slot, &buffer, &length, &which, &indicator,
                                   &code) != kContinue ||
                        !buffer || !length || (*length == 0 && row[c]))
                        return fail(e, 24343, "ORA-24343: user defined callback error\n");
                    if (!row[c]) {
                        if (!indicator)
                            return fail(e, 1405, "ORA-01405: fetched column value is NULL\n");
                        *static_cast<sb2*>(indicator) = -1;
                        *length = 0;
                        break;
                    }
                    ++state().definePieces;
                    const std::size_t n = std::min<std::size_t>(*length, value.size() - at);
                    std::memcpy(buffer, value.data() + at, n);
                    *length = static_cast<ub4>(n);
                    at += n;
                    if (at == value.size()) {
                        if (indicator)
                            *static_cast<sb2*>(indicator) = 0;
                        if (code)
                            *code = 0;
                        break;
                    }
                }
                continue;
            }
            if (!d.buffer)
                continue; // not defined: not fetched
            char* target = d.buffer + static_cast<std::size_t>(d.size) * slot;
            auto setIndicator = [&](sb2 value) {
                if (d.indicators)
                    d.indicators[slot] = value;
            };
            auto setCode = [&](ub2 value) {
                if (d.codes)
                    d.codes[slot] = value;
            };
            if (!row[c]) {
                if (!d.indicators)
                    return fail(e, 1405, "ORA-01405: fetched column value is NULL\n");
                setIndicator(-1);
                setCode(1405);
                continue;
            }
            if (d.type == kClob || d.type == kBlob) {
                if (columnType != d.type)
                    return fail(e, 932, "ORA-00932: inconsistent datatypes\n");
                void* locator = *reinterpret_cast<void**>(target);
                auto* lob = live<LobLocator>(locator, kLob);
                if (!lob)
                    return invalidLocator(e);
                forgetTemporary(*lob);
                lob->filled = true;
                lob->temporary = state().temporaryLobs;
                lob->session = st->session;
                lob->binary = d.type == kBlob;
                lob->value = *row[c];
                setIndicator(0);
                setCode(0);
                continue;
            }
            std::string value = *row[c];
            if (result.columns[c].type == 96) // CHAR comes blank-padded to its length
                value.append(
                    result.columns[c].size > characters(value) ? result.columns[c].size - characters(value) : 0, ' ');
            if (d.type == 22) {
                if (!isNumeric(result.columns[c].type) && result.columns[c].type != 1 && result.columns[c].type != 96)
                    return fail(e, 932, "ORA-00932: inconsistent datatypes\n");
                char* end = nullptr;
                double number = std::strtod(value.c_str(), &end);
                if (value.empty() || *end)
                    return fail(e, 1722, "ORA-01722: invalid number\n");
                if (result.columns[c].type == 2)
                    number = clientNumberToDouble(value, number);
                if (d.size < static_cast<sb4>(sizeof number))
                    return fail(e, 1406, "ORA-01406: fetched column value was truncated\n");
                std::memcpy(target, &number, sizeof number);
                setIndicator(0);
                setCode(0);
            } else if (d.type == 6) { // SQLT_VNU: a length byte, then the NUMBER's bytes
                if (!isNumeric(result.columns[c].type))
                    return fail(e, 932, "ORA-00932: inconsistent datatypes\n");
                const std::string bytes = numberBytes(value);
                if (bytes.empty())
                    return fail(e, 1722, "ORA-01722: invalid number\n");
                if (d.size < 22)
                    return fail(e, 1406, "ORA-01406: fetched column value was truncated\n");
                target[0] = static_cast<char>(bytes.size());
                std::memcpy(target + 1, bytes.data(), bytes.size());
                if (d.lengths)
                    d.lengths[slot] = static_cast<ub2>(bytes.size() + 1);
                setIndicator(0);
                setCode(0);
            } else if (d.type == 5) {
                const std::size_t room = d.size > 0 ? static_cast<std::size_t>(d.size) - 1 : 0;
                const std::size_t n = std::min(room, value.size());
                std::memcpy(target, value.data(), n);
                target[n] = 0;
                if (d.lengths)
                    d.lengths[slot] = static_cast<ub2>(n);
                const bool cut = n < value.size();
                // An indicator says a cut value's length up to what an sb2 holds, -2 beyond.
                setIndicator(!cut ? 0 : value.size() > 32767 ? -2 : static_cast<sb2>(value.size()));
                setCode(cut ? 1406 : 0);
                if (cut)
                    status = kSuccessWithInfo;
            } else {
                return fail(e, 932, "ORA-00932: inconsistent datatypes\n");
            }
        }
        ++st->rowsFetched;
    }
    return status;
}

// Refuses a name that the text lacks, as a real client does; execute then requires a value for every
// placeholder of the text.
STANDIN_EXPORT sword OCIBindByName(void* stmt, void** bind, void* err, const text* placeholder, sb4 placeholderLen,
                                   void* value, sb4 valueSize, ub2 type, void* indicator, ub2*, ub2*, ub4, ub4*, ub4)
{
    STANDIN_GUARD;
    auto* st = live<Statement>(stmt, kStmt);
    Handle* e = live(err, kErr);
    if (!st || !e)
        return kInvalidHandle;
    const std::string written(reinterpret_cast<const char*>(placeholder), static_cast<std::size_t>(placeholderLen));
    if (written.size() < 2 || written[0] != ':' || !placeholders(st->text).count(upper(written.substr(1))))
        return fail(e, 1036, "ORA-01036: illegal variable name/number\n");
    st->binds[upper(written.substr(1))] = BindSlot{value, valueSize, type, static_cast<const sb2*>(indicator)};
    *bind = st; // bind handles go with their statement
    return kSuccess;
}
