// The Oracle driver: a connection through the client library, its statements, bound values and rows.
#include "platform/oracle/OracleConnection.h"

#include "platform/database/ColumnRows.h"
#include "platform/numbers/OracleNumber.h"
#include "platform/oracle/OciClient.h"
#include "platform/secrets/GuardedSecret.h"
#include "platform/system/Error.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace nuvexo {
namespace {

using namespace oci;

constexpr ub4 kFetchBatchRows = 200;
constexpr ub4 kErrorBufferSize = 3072;
// Room for an Other column's text (a DATE or TIMESTAMP in the session's format, or more where the
// describe says so), up to the most a define holds. A LOB or LONG is read whole instead, a piece at
// a time; only a LOB longer than what the program holds of one value is refused, by name.
constexpr sb4 kOtherColumnBytes = 256;
constexpr sb4 kLargestDefineBytes = 65535;
constexpr ub4 kPieceBytes = 65536;
constexpr ub8 kLargestLobLength = ub8{1} << 28; // characters of a CLOB, bytes of a BLOB

// The errors with which the client reports that the database has ended the session or lost
// contact with it: the session is of no further use. The same list as Oracle's own ODPI-C keeps.
bool endsTheSession(sb4 code)
{
    switch (code) {
    case 22:    // invalid session ID; access denied
    case 28:    // your session has been killed
    case 31:    // your session has been marked for kill
    case 45:    // your session has been terminated with no replay
    case 378:   // buffer pools cannot be created as specified
    case 602:   // internal programming exception
    case 603:   // ORACLE server session terminated by fatal error
    case 609:   // could not attach to incoming connection
    case 1012:  // not logged on
    case 1041:  // internal error. hostdef extension doesn't exist
    case 1043:  // user side memory corruption
    case 1089:  // immediate shutdown or close in progress
    case 1092:  // ORACLE instance terminated. Disconnection forced
    case 2396:  // exceeded maximum idle time
    case 3113:  // end-of-file on communication channel
    case 3114:  // not connected to ORACLE
    case 3122:  // attempt to close ORACLE-side window on user side
    case 3135:  // connection lost contact
    case 12153: // TNS:not connected
    case 12537: // TNS:connection closed
    case 12547: // TNS:lost contact
    case 12570: // TNS:packet reader failure
    case 12571: // TNS:packet writer failure
    case 12583: // TNS:no reader
    case 27146: // post/wait initialization failed
    case 28511: // lost RPC connection
    case 56600: // an illegal OCI function call was issued
        return true;
    default:
        return false;
    }
}

// The errors of a call that the call time-out ended, as Oracle's own ODPI-C counts them: ORA-03136
// (inbound connection timed out), ORA-03156 (OCI call timed out) and ORA-12161 (TNS: partial data
// received). What the call was fetching is lost and the session is not where the driver left it:
// it is of no further use, as after a lost connection.
bool timedOut(sb4 code)
{
    return code == 3136 || code == 3156 || code == 12161;
}

thread_local int logonTimeoutSeconds = 0;

bool startsWithText(const QString& text, const char* prefix)
{
    return text.trimmed().startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// The client's message without its trailing line breaks and without the "Help:" line that
// newer clients append; the error's code, when the client gave one, in code.
QString clientMessage(const Api& api, void* handle, ub4 handleType, sword status, sb4* errorCode = nullptr)
{
    if (status == INVALID_HANDLE)
        return QStringLiteral("O cliente Oracle recebeu um identificador inválido (OCI_INVALID_HANDLE).");
    if (status != ERROR && status != SUCCESS_WITH_INFO)
        return QStringLiteral("O cliente Oracle devolveu o estado %1.").arg(status);
    text buffer[kErrorBufferSize] = {};
    sb4 code = 0;
    if (api.OCIErrorGet(handle, 1, nullptr, &code, buffer, kErrorBufferSize, handleType) != SUCCESS)
        return QStringLiteral("O cliente Oracle informou um erro sem mensagem.");
    if (errorCode)
        *errorCode = code;
    const auto* chars = reinterpret_cast<const char*>(buffer);
    QString message = QString::fromUtf8(chars, static_cast<qsizetype>(strnlen(chars, kErrorBufferSize)));
    auto trimEnd = [&message] {
        while (!message.isEmpty() && message.back().isSpace())
            message.chop(1);
    };
    trimEnd();
    const qsizetype lastBreak = message.lastIndexOf(QLatin1Char('\n'));
    if (lastBreak >= 0 && message.mid(lastBreak + 1).trimmed().startsWith(QLatin1String("Help:"))) {
        message.truncate(lastBreak);
        trimEnd();
    }
    return message;
}

QString typeNameOf(ub2 type)
{
    switch (type) {
    case SQLT_CHR:
        return QStringLiteral("VARCHAR2");
    case SQLT_NUM:
        return QStringLiteral("NUMBER");
    case SQLT_AFC:
        return QStringLiteral("CHAR");
    case SQLT_IBFLOAT:
        return QStringLiteral("BINARY_FLOAT");
    case SQLT_IBDOUBLE:
        return QStringLiteral("BINARY_DOUBLE");
    case SQLT_DAT:
        return QStringLiteral("DATE");
    case SQLT_TIMESTAMP:
        return QStringLiteral("TIMESTAMP");
    case SQLT_CLOB:
        return QStringLiteral("CLOB");
    case SQLT_BLOB:
        return QStringLiteral("BLOB");
    case SQLT_LNG:
        return QStringLiteral("LONG");
    case SQLT_LBI:
        return QStringLiteral("LONG RAW");
    default:
        return QStringLiteral("Oracle type %1").arg(type);
    }
}

// An error the client reported, read at once: a later call on the same error handle replaces it.
struct ClientError {
    QString message;
    sb4 code = 0;
};

// The LOB locators of one column, one for each batch row, which every fetch fills again; freed
// with the column however its cursor ends.
class LobLocators {
public:
    LobLocators() = default;
    LobLocators(LobLocators&& other) noexcept { swap(other); }
    LobLocators& operator=(LobLocators&& other) noexcept
    {
        swap(other);
        return *this;
    }
    ~LobLocators()
    {
        for (void* locator : locators_)
            if (locator)
                api_->OCIDescriptorFree(locator, DTYPE_LOB);
    }

    // Throws the environment's error when the client has no room for one more.
    void Allocate(const Api& api, void* env, ub4 count);
    void** Data() { return locators_.data(); }
    void* At(ub4 row) const { return locators_[row]; }

private:
    void swap(LobLocators& other) noexcept
    {
        std::swap(api_, other.api_);
        std::swap(locators_, other.locators_);
    }

    const Api* api_ = nullptr;
    std::vector<void*> locators_;
};

// One row's LONG or LONG RAW value as the client writes it, a piece at a time: the bytes before
// the last piece, and the room given for it, which the client leaves at what it wrote.
struct PieceRow {
    QByteArray bytes;
    qsizetype lastStart = 0;
    ub4 lastLength = 0;

    QByteArray Value() const { return bytes.left(lastStart + lastLength); }
    void Forget()
    {
        bytes.resize(0);
        lastStart = 0;
        lastLength = 0;
    }
};

// How a column's values arrive: in its own buffer, through a LOB locator, or in pieces.
enum class ColumnRead { InBuffer, ByLocator, InPieces };

// One described column and the buffers its values are fetched into, one slot per batch row.
struct ColumnBuffer {
    ResultColumn column;
    bool blankPadded = false; // CHAR: the client fills each value with blanks to the column's length
    ub2 defineType = SQLT_STR;
    sb4 width = 0; // bytes per row
    std::vector<char> data;
    std::vector<sb2> indicators;
    std::vector<ub2> returnCodes;
    ColumnRead read = ColumnRead::InBuffer;
    bool binary = false;              // BLOB and LONG RAW: bytes, not text in the client's character set
    ub1 charsetForm = SQLCS_IMPLICIT; // of a CLOB: its own character set or the national one (NCLOB)
    LobLocators locators;
    std::vector<PieceRow> pieces;
};

void LobLocators::Allocate(const Api& api, void* env, ub4 count)
{
    api_ = &api;
    locators_.assign(count, nullptr);
    for (void*& locator : locators_) {
        const sword status = api.OCIDescriptorAlloc(env, &locator, DTYPE_LOB, 0, nullptr);
        if (status != SUCCESS) {
            locator = nullptr;
            throw Error(clientMessage(api, env, HTYPE_ENV, status));
        }
    }
}

// The client's call for room for the next piece of a row's LONG or LONG RAW value, while it
// fetches: the piece goes after the pieces of the row so far. No exception may cross the client.
sb4 roomForNextPiece(void* context, void*, ub4 row, void** buffer, ub4** length, ub1*, void** indicator,
                     ub2** returnCode)
{
    auto& column = *static_cast<ColumnBuffer*>(context);
    if (row >= column.pieces.size())
        return ERROR;
    PieceRow& value = column.pieces[row];
    try {
        value.lastStart += value.lastLength;
        value.bytes.resize(value.lastStart + kPieceBytes);
    } catch (...) {
        return ERROR;
    }
    value.lastLength = kPieceBytes;
    *buffer = value.bytes.data() + value.lastStart;
    *length = &value.lastLength;
    *indicator = &column.indicators[row];
    *returnCode = &column.returnCodes[row];
    return CONTINUE;
}

class OracleConnection final : public DbConnection {
public:
    explicit OracleConnection(const Api& api) : api_(api) {}
    ~OracleConnection() override { release(); }

    // The logon in the documented steps: attach to the server, then begin the user session on a
    // service context that holds both. Bounded by the logon time-out: the server handle's network
    // time-outs (and the connect identifier's CONNECT_TIMEOUT) bound the attach, whatever names the
    // server, a tnsnames.ora alias included; the call time-out, set before the session begins,
    // bounds the authentication.
    void Logon(const QString& server, const QString& user, const GuardedSecret& password)
    {
        void* env = nullptr;
        // Threaded: the jobs of a period each run their own session from a thread of their own.
        sword status = api_.OCIEnvNlsCreate(&env, THREADED_MODE, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                            CHARSET_AL32UTF8, CHARSET_AL32UTF8);
        env_ = env;
        if (status != SUCCESS && status != SUCCESS_WITH_INFO) {
            const QString message =
                env_ ? clientMessage(api_, env_, HTYPE_ENV, status)
                     : QStringLiteral("O cliente Oracle não conseguiu criar o seu ambiente (estado %1).").arg(status);
            release();
            throw Error(message);
        }
        err_ = allocateHandle(HTYPE_ERROR);
        server_ = allocateHandle(HTYPE_SERVER);
        svc_ = allocateHandle(HTYPE_SVCCTX);
        session_ = allocateHandle(HTYPE_SESSION);

        int major = 0, minor = 0, update = 0, patch = 0, portUpdate = 0;
        api_.OCIClientVersion(&major, &minor, &update, &patch, &portUpdate);
        const int seconds = std::max(logonTimeoutSeconds, 0);
        const bool netTimeouts = major > kFirstClientWithNetTimeouts ||
                                 (major == kFirstClientWithNetTimeouts && minor >= kFirstMinorWithNetTimeouts);
        // The network time-outs are a bound more, not a condition of the logon: a client that
        // refuses them on a server handle not yet attached gets them once it is.
        const ub4 netMilliseconds = seconds > 0 && netTimeouts ? static_cast<ub4>(seconds) * 1000 : 0;
        const bool attachBounded = netMilliseconds > 0 && setNetTimeouts(netMilliseconds);
        const QByteArray serverBytes = ConnectIdentifierWithTimeout(server, seconds, major).toUtf8();
        status =
            api_.OCIServerAttach(server_, err_, bytes(serverBytes), static_cast<sb4>(serverBytes.size()), DEFAULT_MODE);
        if (status != SUCCESS && status != SUCCESS_WITH_INFO)
            failLogon(status, seconds);
        attached_ = true;
        if (netMilliseconds > 0 && !attachBounded)
            setNetTimeouts(netMilliseconds);
        logonStep(api_.OCIAttrSet(svc_, HTYPE_SVCCTX, server_, 0, ATTR_SERVER, err_));
        if (seconds > 0 && major >= kFirstClientWithCallTimeout) {
            ub4 milliseconds = static_cast<ub4>(seconds) * 1000;
            logonStep(api_.OCIAttrSet(svc_, HTYPE_SVCCTX, &milliseconds, sizeof milliseconds, ATTR_CALL_TIMEOUT, err_));
        }
        const QByteArray userBytes = user.toUtf8();
        if (!userBytes.isEmpty())
            logonStep(api_.OCIAttrSet(session_, HTYPE_SESSION, const_cast<char*>(userBytes.constData()),
                                      length(userBytes), ATTR_USERNAME, err_));
        logonStep(api_.OCIAttrSet(svc_, HTYPE_SVCCTX, session_, 0, ATTR_SESSION, err_));
        // The client reads the password straight from the guarded memory, readable only while the
        // session begins; no copy of it is made on the way.
        password.WithSecretBytes([&](std::string_view secret) {
            if (!secret.empty())
                status = api_.OCIAttrSet(session_, HTYPE_SESSION, const_cast<char*>(secret.data()),
                                         static_cast<ub4>(secret.size()), ATTR_PASSWORD, err_);
            if (status == SUCCESS || status == SUCCESS_WITH_INFO)
                status = api_.OCISessionBegin(svc_, err_, session_, CRED_RDBMS, DEFAULT_MODE);
        });
        if (status != SUCCESS && status != SUCCESS_WITH_INFO)
            failLogon(status, seconds);
        sessionBegun_ = true;
        // A logon that succeeds with a warning (the password expires in a few days) still connects.
        if (status == SUCCESS_WITH_INFO)
            logonWarning_ = clientMessage(api_, err_, HTYPE_ERROR, status);
        // From here each call has the call time-out alone: a network time-out would cut a long
        // query's wait for its first rows without the call time-out's clean break.
        if (netMilliseconds > 0)
            setNetTimeouts(0);
    }

    QString LogonWarning() const override { return logonWarning_; }

    // Clients before 18 have no call time-out; they wait as long as the network lets them.
    void SetCallTimeout(int seconds) override
    {
        int major = 0, minor = 0, update = 0, patch = 0, portUpdate = 0;
        api_.OCIClientVersion(&major, &minor, &update, &patch, &portUpdate);
        if (major < kFirstClientWithCallTimeout)
            return;
        ub4 milliseconds = static_cast<ub4>(std::max(seconds, 0)) * 1000;
        check(api_.OCIAttrSet(svc_, HTYPE_SVCCTX, &milliseconds, sizeof milliseconds, ATTR_CALL_TIMEOUT, err_));
        callTimeoutSeconds_ = seconds;
    }

    // Oracle's read-only transaction: every query until its end sees the database as at its start.
    // A session in flashback mode already reads one moment, and writes nothing; Oracle refuses it a
    // read-only transaction (ORA-08182).
    void BeginConsistentRead() override
    {
        if (readsAtOneMoment_)
            return;
        static const QByteArray kReadOnly = QByteArrayLiteral("SET TRANSACTION READ ONLY");
        void* stmt = nullptr;
        check(api_.OCIStmtPrepare2(svc_, &stmt, err_, bytes(kReadOnly), length(kReadOnly), nullptr, 0, NTV_SYNTAX,
                                   DEFAULT_MODE));
        ++serverCalls_;
        const sword status = api_.OCIStmtExecute(svc_, stmt, err_, 1, 0, nullptr, nullptr, DEFAULT_MODE);
        std::optional<ClientError> error;
        if (status != SUCCESS && status != SUCCESS_WITH_INFO)
            error = errorOf(status);
        api_.OCIStmtRelease(stmt, err_, nullptr, 0, DEFAULT_MODE);
        if (error)
            throw Error(error->message);
    }

    void EndConsistentRead() override
    {
        if (!readsAtOneMoment_)
            check(api_.OCITransRollback(svc_, err_, DEFAULT_MODE));
    }

    std::vector<std::pair<QString, QString>> Facts() const override
    {
        int major = 0, minor = 0, update = 0, patch = 0, portUpdate = 0;
        api_.OCIClientVersion(&major, &minor, &update, &patch, &portUpdate);
        std::vector<std::pair<QString, QString>> facts{
            {QStringLiteral("Cliente Oracle"),
             QStringLiteral("%1.%2.%3.%4.%5").arg(major).arg(minor).arg(update).arg(patch).arg(portUpdate)},
            {QStringLiteral("Conjunto de caracteres do cliente"), QStringLiteral("AL32UTF8")},
            {QStringLiteral("Tempo limite de chamada"),
             callTimeoutSeconds_ > 0 ? QStringLiteral("%1 s").arg(callTimeoutSeconds_)
             : major < kFirstClientWithCallTimeout
                 ? QStringLiteral("nenhum (o cliente %1 não tem; só o 18 e os mais novos)").arg(major)
                 : QStringLiteral("nenhum")}};
        text version[kErrorBufferSize] = {};
        ++serverCalls_;
        const sword status = api_.OCIServerVersion(svc_, err_, version, kErrorBufferSize, HTYPE_SVCCTX);
        const auto* chars = reinterpret_cast<const char*>(version);
        facts.insert(facts.begin() + 1,
                     {QStringLiteral("Servidor Oracle"),
                      status == SUCCESS
                          ? QString::fromUtf8(chars, static_cast<qsizetype>(strnlen(chars, kErrorBufferSize))).trimmed()
                          : clientMessage(api_, err_, HTYPE_ERROR, status)});
        return facts;
    }

    std::optional<std::uint64_t> ServerCalls() const override { return serverCalls_; }

    SqlDialect Dialect() const override { return SqlDialect::Oracle; }
    int DefaultJobs() const override { return 1; } // the store's server serves its tills first
    bool IsOpen() const override { return !ended_; }

    // The five statements take the cursor's way, without binds: one fetch loop for every statement.
    ResultSet Execute(const QString& sql) override { return FetchAll(sql, {}); }

    std::unique_ptr<RowCursor> OpenCursor(const QString& sql, const BindVariables& binds) override
    {
        const QByteArray sqlBytes = sql.toUtf8();
        void* stmt = nullptr;
        check(api_.OCIStmtPrepare2(svc_, &stmt, err_, bytes(sqlBytes), length(sqlBytes), nullptr, 0, NTV_SYNTAX,
                                   DEFAULT_MODE));
        auto cursor = std::make_unique<Cursor>(*this, stmt);
        cursor->Bind(binds);
        ub2 statementType = 0;
        check(api_.OCIAttrGet(stmt, HTYPE_STMT, &statementType, nullptr, ATTR_STMT_TYPE, err_));
        if (statementType == STMT_CALL) {
            // A procedure's CALL runs once, with no rows to hand out. Any other statement runs as a
            // query does, without iterations, which the client refuses for all but a query
            // (ORA-24333): no statement of this driver writes.
            ++serverCalls_;
            const sword status = api_.OCIStmtExecute(svc_, stmt, err_, 1, 0, nullptr, nullptr, DEFAULT_MODE);
            if (status != SUCCESS && status != SUCCESS_WITH_INFO)
                throw Error(errorOf(status).message);
            if (startsWithText(sql, "CALL DBMS_FLASHBACK.ENABLE"))
                readsAtOneMoment_ = true;
            else if (startsWithText(sql, "CALL DBMS_FLASHBACK.DISABLE"))
                readsAtOneMoment_ = false;
            cursor->HasNoRows();
            return cursor;
        }
        ub4 prefetch = kFetchBatchRows;
        check(api_.OCIAttrSet(stmt, HTYPE_STMT, &prefetch, sizeof prefetch, ATTR_PREFETCH_ROWS, err_));
        ++serverCalls_;
        const sword status = api_.OCIStmtExecute(svc_, stmt, err_, 0, 0, nullptr, nullptr, DEFAULT_MODE);
        if (status != SUCCESS && status != SUCCESS_WITH_INFO) {
            // The execute brings the first rows with it, and one of them may be the one that
            // failed, the rows before it lost. Executed again without prefetching, the statement's
            // own errors come back at once, and a row's error at the fetch that reaches it, after
            // the rows before it.
            const ClientError error = errorOf(status);
            if (ended_) // a time-out among them: waiting again for the same rows would double the wait
                throw Error(error.message);
            prefetch = 0;
            check(api_.OCIAttrSet(stmt, HTYPE_STMT, &prefetch, sizeof prefetch, ATTR_PREFETCH_ROWS, err_));
            ++serverCalls_;
            check(api_.OCIStmtExecute(svc_, stmt, err_, 0, 0, nullptr, nullptr, DEFAULT_MODE));
        }
        cursor->Define();
        return cursor;
    }

private:
    // One statement's rows, fetched a batch at a time into its defines and handed out row by row.
    // It lives no longer than its connection.
    class Cursor final : public RowCursor {
    public:
        Cursor(const OracleConnection& connection, void* stmt) : connection_(connection), stmt_(stmt) {}
        ~Cursor() override
        {
            freeTemporaryLobs();
            connection_.api_.OCIStmtRelease(stmt_, connection_.err_, nullptr, 0, DEFAULT_MODE);
        }

        // Each value goes in its own buffer, bound by name: the client sends it beside the text.
        void Bind(const BindVariables& binds)
        {
            bound_.resize(binds.size()); // no reallocation after this: the client keeps the addresses
            for (std::size_t i = 0; i < binds.size(); ++i) {
                BoundValue& slot = bound_[i];
                const BindVariable& bind = binds[i];
                slot.placeholder = ':' + bind.name.toUtf8();
                void* value = nullptr;
                sb4 size = 0;
                ub2 type = SQLT_CHR;
                if (const auto* integer = std::get_if<std::int64_t>(&bind.value)) {
                    slot.integer = *integer;
                    value = &slot.integer;
                    size = sizeof slot.integer;
                    type = SQLT_INT;
                } else if (const auto* number = std::get_if<double>(&bind.value)) {
                    slot.number = *number;
                    value = &slot.number;
                    size = sizeof slot.number;
                    type = SQLT_BDOUBLE;
                } else if (const auto* text = std::get_if<QString>(&bind.value)) {
                    slot.text = text->toUtf8();
                    value = slot.text.data();
                    size = static_cast<sb4>(slot.text.size());
                } else {
                    slot.indicator = IND_NULL;
                }
                void* handle = nullptr; // freed with the statement
                connection_.check(
                    connection_.api_.OCIBindByName(stmt_, &handle, connection_.err_, bytes(slot.placeholder),
                                                   static_cast<sb4>(slot.placeholder.size()), value, size, type,
                                                   &slot.indicator, nullptr, nullptr, 0, nullptr, DEFAULT_MODE));
            }
        }

        void Define()
        {
            buffers_ = connection_.describe(stmt_);
            for (std::size_t i = 0; i < buffers_.size(); ++i)
                connection_.define(stmt_, static_cast<ub4>(i + 1), buffers_[i]);
            for (const ColumnBuffer& buffer : buffers_)
                columns_.push_back(buffer.column);
        }

        void HasNoRows() { finished_ = true; }

        const std::vector<ResultColumn>& Columns() const override { return columns_; }

        bool Fetch(std::vector<DbValue>& row) override
        {
            if (!nextRow())
                return false;
            const ub4 at = next_++; // a row that fails is not read again
            std::vector<DbValue> values;
            values.reserve(buffers_.size());
            for (const ColumnBuffer& buffer : buffers_)
                connection_.readValue(
                    buffer, at, [&values](auto&& value) { values.emplace_back(std::forward<decltype(value)>(value)); });
            row = std::move(values);
            return true;
        }

        // Each value goes from the defines into its column; a row that fails at a value leaves
        // none of its values behind.
        bool FetchInto(ColumnRows& rows) override
        {
            if (!nextRow())
                return false;
            const ub4 at = next_++;
            rows.AppendRowBy(buffers_.size(), [&](std::size_t c) {
                connection_.readValue(buffers_[c], at, AppendTo{rows, c});
            });
            return true;
        }

    private:
        // The sink that appends one column's value to rows kept by column.
        struct AppendTo {
            ColumnRows& rows;
            std::size_t column;
            void operator()(std::monostate) const { rows.AppendNull(column); }
            void operator()(double number) const { rows.AppendFloat(column, number); }
            void operator()(QString&& text) const { rows.AppendText(column, std::move(text)); }
        };

        // Whether row next_ of the batch is there to be read, after fetching the next batch when
        // the last one has been read. A batch that fails at one of its rows still delivers the
        // rows before it; the error comes at the fetch after them.
        bool nextRow()
        {
            if (next_ == fetched_) {
                if (pending_) {
                    const QString message = std::exchange(pending_, std::nullopt)->message;
                    throw Error(message);
                }
                if (finished_)
                    return false;
                const OracleConnection& connection = connection_;
                freeTemporaryLobs();
                for (ColumnBuffer& buffer : buffers_)
                    for (PieceRow& piece : buffer.pieces)
                        piece.Forget();
                ++connection.serverCalls_;
                const sword status =
                    connection.api_.OCIStmtFetch2(stmt_, connection.err_, kFetchBatchRows, FETCH_NEXT, 0, DEFAULT_MODE);
                std::optional<ClientError> error;
                if (status != NO_DATA && status != SUCCESS && status != SUCCESS_WITH_INFO)
                    error = connection.errorOf(status); // before another call replaces it
                next_ = fetched_ = 0;
                connection.check(connection.api_.OCIAttrGet(stmt_, HTYPE_STMT, &fetched_, nullptr, ATTR_ROWS_FETCHED,
                                                            connection.err_));
                // The last batch may arrive together with NO_DATA.
                finished_ = status == NO_DATA || fetched_ == 0 || error.has_value();
                if (error) {
                    if (fetched_ == 0)
                        throw Error(error->message);
                    pending_ = std::move(error);
                }
                if (fetched_ == 0)
                    return false;
            }
            return true;
        }

        // A LOB the statement made, rather than one of a table, is temporary: it holds space on
        // the server until freed, which its locator, filled again by the next fetch, could no
        // longer do. An ended session took them with it.
        void freeTemporaryLobs() noexcept
        {
            const OracleConnection& connection = connection_;
            if (connection.ended_)
                return;
            for (ColumnBuffer& buffer : buffers_) {
                if (buffer.read != ColumnRead::ByLocator)
                    continue;
                for (ub4 row = 0; row < fetched_; ++row) {
                    int temporary = 0;
                    void* locator = buffer.locators.At(row);
                    if (buffer.indicators[row] != IND_NULL &&
                        connection.api_.OCILobIsTemporary(connection.env_, connection.err_, locator, &temporary) ==
                            SUCCESS &&
                        temporary) {
                        ++connection.serverCalls_;
                        connection.api_.OCILobFreeTemporary(connection.svc_, connection.err_, locator);
                    }
                }
            }
        }

        struct BoundValue {
            QByteArray placeholder;
            std::int64_t integer = 0;
            double number = 0;
            QByteArray text;
            sb2 indicator = 0;
        };

        const OracleConnection& connection_;
        void* stmt_;
        std::vector<BoundValue> bound_;
        std::vector<ColumnBuffer> buffers_;
        std::vector<ResultColumn> columns_;
        ub4 fetched_ = 0;
        ub4 next_ = 0;
        bool finished_ = false;
        std::optional<ClientError> pending_; // the error after the rows of the last batch
    };

    static const text* bytes(const QByteArray& data) { return reinterpret_cast<const text*>(data.constData()); }
    static ub4 length(const QByteArray& data) { return static_cast<ub4>(data.size()); }

    // The client's error after a call that failed. One that ends the session, or after which the
    // server handle no longer reads as connected, leaves this connection closed.
    ClientError errorOf(sword status) const
    {
        ClientError error;
        error.message = clientMessage(api_, err_, HTYPE_ERROR, status, &error.code);
        if (endsTheSession(error.code) || timedOut(error.code))
            ended_ = true;
        if (!ended_ && server_) {
            ub4 serverStatus = SERVER_NORMAL;
            if (api_.OCIAttrGet(server_, HTYPE_SERVER, &serverStatus, nullptr, ATTR_SERVER_STATUS, err_) != SUCCESS ||
                serverStatus != SERVER_NORMAL)
                ended_ = true;
        }
        if (timedOut(error.code) && callTimeoutSeconds_ > 0)
            error.message = QStringLiteral("a consulta excedeu o tempo limite de %1 s").arg(callTimeoutSeconds_);
        return error;
    }

    // Throws the client's error.
    void check(sword status) const
    {
        if (status == SUCCESS || status == SUCCESS_WITH_INFO)
            return;
        throw Error(errorOf(status).message);
    }

    std::vector<ColumnBuffer> describe(void* stmt) const
    {
        ub4 count = 0;
        check(api_.OCIAttrGet(stmt, HTYPE_STMT, &count, nullptr, ATTR_PARAM_COUNT, err_));
        std::vector<ColumnBuffer> buffers(count);
        for (ub4 position = 1; position <= count; ++position) {
            void* param = nullptr;
            check(api_.OCIParamGet(stmt, HTYPE_STMT, err_, &param, position));
            struct ParamGuard {
                const Api& api;
                void* param;
                ~ParamGuard() { api.OCIDescriptorFree(param, DTYPE_PARAM); }
            } paramGuard{api_, param};

            ub2 type = 0;
            ub2 dataSize = 0;
            ub2 charSize = 0;
            text* name = nullptr;
            ub4 nameLength = 0;
            check(api_.OCIAttrGet(param, DTYPE_PARAM, &type, nullptr, ATTR_DATA_TYPE, err_));
            check(api_.OCIAttrGet(param, DTYPE_PARAM, &dataSize, nullptr, ATTR_DATA_SIZE, err_));
            if (type == SQLT_CHR || type == SQLT_AFC) // a size in characters only text columns have
                check(api_.OCIAttrGet(param, DTYPE_PARAM, &charSize, nullptr, ATTR_CHAR_SIZE, err_));
            check(api_.OCIAttrGet(param, DTYPE_PARAM, &name, &nameLength, ATTR_NAME, err_));

            ColumnBuffer& buffer = buffers[position - 1];
            buffer.column.name = QString::fromUtf8(reinterpret_cast<const char*>(name), nameLength);
            buffer.column.typeName = typeNameOf(type);
            switch (type) {
            case SQLT_NUM:
                // In Oracle's own format: the client's conversion to a double may miss the
                // nearest one by a step, which NumberBytesToDouble never does.
                buffer.column.type = ColumnType::Number;
                buffer.defineType = SQLT_VNU;
                buffer.width = NUMBER_SIZE;
                break;
            case SQLT_IBFLOAT:
            case SQLT_IBDOUBLE:
                buffer.column.type = ColumnType::Number;
                buffer.defineType = SQLT_BDOUBLE;
                buffer.width = sizeof(double);
                break;
            case SQLT_CHR:
            case SQLT_AFC: {
                buffer.column.type = ColumnType::Text;
                buffer.blankPadded = type == SQLT_AFC;
                // The describe gives the length in characters and in the database's bytes; a value
                // has no more characters than either. Up to 4 bytes per character in UTF-8, and the
                // terminating NUL.
                const sb4 characters = charSize > 0 && dataSize > 0 ? std::min<sb4>(charSize, dataSize)
                                                                    : std::max<sb4>(charSize, dataSize);
                buffer.width = std::min<sb4>(characters * 4 + 1, kLargestDefineBytes);
                break;
            }
            case SQLT_CLOB:
                check(api_.OCIAttrGet(param, DTYPE_PARAM, &buffer.charsetForm, nullptr, ATTR_CHARSET_FORM, err_));
                [[fallthrough]];
            case SQLT_BLOB:
                buffer.column.type = ColumnType::Other;
                buffer.read = ColumnRead::ByLocator;
                buffer.defineType = type;
                buffer.binary = type == SQLT_BLOB;
                break;
            case SQLT_LNG:
            case SQLT_LBI:
                // The client hands these out only in pieces, as long as they are.
                buffer.column.type = ColumnType::Other;
                buffer.read = ColumnRead::InPieces;
                buffer.defineType = type == SQLT_LNG ? SQLT_CHR : SQLT_BIN;
                buffer.binary = type == SQLT_LBI;
                break;
            default:
                buffer.column.type = ColumnType::Other;
                buffer.width = std::min<sb4>(std::max<sb4>(kOtherColumnBytes, dataSize * 4 + 1), kLargestDefineBytes);
                break;
            }
        }
        return buffers;
    }

    void define(void* stmt, ub4 position, ColumnBuffer& buffer) const
    {
        buffer.indicators.assign(kFetchBatchRows, 0);
        buffer.returnCodes.assign(kFetchBatchRows, 0);
        void* define = nullptr; // freed with the statement
        switch (buffer.read) {
        case ColumnRead::ByLocator:
            buffer.locators.Allocate(api_, env_, kFetchBatchRows);
            check(api_.OCIDefineByPos(stmt, &define, err_, position, buffer.locators.Data(), sizeof(void*),
                                      buffer.defineType, buffer.indicators.data(), nullptr, buffer.returnCodes.data(),
                                      DEFAULT_MODE));
            return;
        case ColumnRead::InPieces:
            buffer.pieces.assign(kFetchBatchRows, PieceRow{});
            check(api_.OCIDefineByPos(stmt, &define, err_, position, nullptr, std::numeric_limits<sb4>::max(),
                                      buffer.defineType, nullptr, nullptr, nullptr, DYNAMIC_FETCH_MODE));
            check(api_.OCIDefineDynamic(define, err_, &buffer, &roomForNextPiece));
            return;
        case ColumnRead::InBuffer:
            buffer.data.assign(static_cast<std::size_t>(buffer.width) * kFetchBatchRows, 0);
            check(api_.OCIDefineByPos(stmt, &define, err_, position, buffer.data.data(), buffer.width,
                                      buffer.defineType, buffer.indicators.data(), nullptr, buffer.returnCodes.data(),
                                      DEFAULT_MODE));
            return;
        }
    }

    // A LOB's whole value, read a piece at a time from its start: a CLOB's in UTF-8, the client's
    // character set for either charset form, as many characters as its length says.
    QString readLob(const ColumnBuffer& buffer, void* locator) const
    {
        ub8 length = 0; // characters of a CLOB (UTF-16 units), bytes of a BLOB
        ++serverCalls_;
        check(api_.OCILobGetLength2(svc_, err_, locator, &length));
        if (length > kLargestLobLength)
            throw Error(QStringLiteral("Um valor da coluna %1 (%2) tem %3 %4; o programa lê até %5 de um valor.")
                            .arg(buffer.column.name, buffer.column.typeName)
                            .arg(length)
                            .arg(buffer.binary ? QStringLiteral("bytes") : QStringLiteral("caracteres"))
                            .arg(kLargestLobLength));
        if (length == 0)
            return {};
        QByteArray bytes;
        bytes.reserve(static_cast<qsizetype>(length)); // a CLOB takes one byte a character or more
        std::vector<char> piece(kPieceBytes);
        ub8 byteAmount = buffer.binary ? length : 0;
        ub8 charAmount = buffer.binary ? 0 : length;
        for (ub1 which = FIRST_PIECE;; which = NEXT_PIECE) {
            ++serverCalls_;
            const sword status =
                api_.OCILobRead2(svc_, err_, locator, &byteAmount, &charAmount, 1, piece.data(), kPieceBytes, which,
                                 nullptr, nullptr, CHARSET_AL32UTF8, buffer.charsetForm);
            if (status != SUCCESS && status != NEED_DATA)
                throw Error(errorOf(status).message);
            bytes.append(piece.data(), static_cast<qsizetype>(std::min<ub8>(byteAmount, kPieceBytes)));
            if (status == SUCCESS)
                break;
        }
        return wholeText(buffer, bytes, length);
    }

    // A LOB or LONG value read whole, as the text a shorter one gives. Bytes that are no UTF-8 text
    // are refused by name: no field holds bytes, and text made of them would not be the same bytes.
    // The value must be as long as the client said, never a part of it.
    static QString wholeText(const ColumnBuffer& buffer, const QByteArray& bytes, std::optional<ub8> length)
    {
        QString text;
        if (buffer.binary) {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            text = utf8(bytes);
            if (utf8.hasError() || bytes.contains('\0'))
                throw Error(QStringLiteral("Um valor da coluna %1 (%2) tem dados binários, não um texto; o programa "
                                           "não lê dados binários.")
                                .arg(buffer.column.name, buffer.column.typeName));
        } else {
            text = QString::fromUtf8(bytes);
        }
        const ub8 read = buffer.binary ? static_cast<ub8>(bytes.size()) : static_cast<ub8>(text.size());
        if (length && read != *length)
            throw Error(QStringLiteral("Um valor da coluna %1 (%2) veio com %3 de %4 %5.")
                            .arg(buffer.column.name, buffer.column.typeName)
                            .arg(read)
                            .arg(*length)
                            .arg(buffer.binary ? QStringLiteral("bytes") : QStringLiteral("caracteres")));
        return text;
    }

    // One column's value of a fetched row, handed to sink as std::monostate for a NULL, a double or
    // a QString: the one conversion both the rows as values and the rows kept by column go through.
    // Throws Error for a value the program does not read, before sink is called.
    template <typename Sink> void readValue(const ColumnBuffer& buffer, ub4 row, Sink&& sink) const
    {
        const sb2 indicator = buffer.indicators[row];
        const char* slot = buffer.data.data() + static_cast<std::size_t>(buffer.width) * row;
        if (indicator == IND_NULL) {
            sink(std::monostate{});
        } else if (buffer.defineType == SQLT_VNU) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(slot);
            const std::size_t length = std::min<std::size_t>(bytes[0], NUMBER_SIZE - 1);
            const std::optional<double> number = NumberBytesToDouble(bytes + 1, length);
            if (!number)
                throw Error(
                    QStringLiteral("Um valor da coluna %1 não é um número do Oracle válido.").arg(buffer.column.name));
            sink(*number);
        } else if (buffer.defineType == SQLT_BDOUBLE) {
            double number = 0;
            std::memcpy(&number, slot, sizeof number);
            sink(number);
        } else if (buffer.read == ColumnRead::ByLocator) {
            sink(readLob(buffer, buffer.locators.At(row)));
        } else if (buffer.read == ColumnRead::InPieces) {
            sink(wholeText(buffer, buffer.pieces[row].Value(), std::nullopt));
        } else {
            // The client cut the value to its buffer: a shorter text would pass for the value.
            if (indicator != 0 && buffer.column.type == ColumnType::Text)
                throw Error(QStringLiteral("Um valor da coluna %1 é mais longo que o tamanho descrito da coluna.")
                                .arg(buffer.column.name));
            if (indicator != 0)
                throw Error(QStringLiteral("Um valor da coluna %1 (%2) passa dos %3 bytes que se leem de um valor; "
                                           "o programa não lê valores maiores.")
                                .arg(buffer.column.name, buffer.column.typeName)
                                .arg(buffer.width - 1));
            auto size = static_cast<qsizetype>(strnlen(slot, static_cast<std::size_t>(buffer.width)));
            // A CHAR value without the blanks that fill it to the column's length: the record
            // sets' fixed-width text fields hold what was written.
            while (buffer.blankPadded && size > 0 && slot[size - 1] == ' ')
                --size;
            sink(QString::fromUtf8(slot, size));
        }
    }

    // Ends the session and detaches from the server, then frees every handle of the logon: nothing
    // of the session is left. An ended session is released all the same.
    void release()
    {
        if (sessionBegun_)
            api_.OCISessionEnd(svc_, err_, session_, DEFAULT_MODE);
        if (attached_)
            api_.OCIServerDetach(server_, err_, DEFAULT_MODE);
        for (auto [handle, type] : {std::pair{session_, HTYPE_SESSION}, std::pair{svc_, HTYPE_SVCCTX},
                                    std::pair{server_, HTYPE_SERVER}, std::pair{err_, HTYPE_ERROR}})
            if (handle)
                api_.OCIHandleFree(handle, type);
        if (env_)
            api_.OCIHandleFree(env_, HTYPE_ENV);
        session_ = svc_ = server_ = err_ = env_ = nullptr;
        sessionBegun_ = attached_ = false;
    }

    // A handle of the logon from the environment; the client's error, everything freed, otherwise.
    void* allocateHandle(ub4 type)
    {
        void* handle = nullptr;
        const sword status = api_.OCIHandleAlloc(env_, &handle, type, 0, nullptr);
        if (status != SUCCESS) {
            const QString message = clientMessage(api_, env_, HTYPE_ENV, status);
            release();
            throw Error(message);
        }
        return handle;
    }

    // The network send and receive time-outs of the server handle, in milliseconds (0 for none);
    // whether the client took both.
    bool setNetTimeouts(ub4 milliseconds)
    {
        bool taken = true;
        for (const ub4 attribute : {ATTR_SEND_TIMEOUT, ATTR_RECEIVE_TIMEOUT})
            taken &=
                api_.OCIAttrSet(server_, HTYPE_SERVER, &milliseconds, sizeof milliseconds, attribute, err_) == SUCCESS;
        return taken;
    }

    void logonStep(sword status)
    {
        if (status != SUCCESS && status != SUCCESS_WITH_INFO)
            failLogon(status, 0);
    }

    // Throws the client's error after a step of the logon failed, everything freed. A logon the
    // time-out ended says so first, in the user's words.
    [[noreturn]] void failLogon(sword status, int seconds)
    {
        sb4 code = 0;
        QString message = clientMessage(api_, err_, HTYPE_ERROR, status, &code);
        if (seconds > 0 && (timedOut(code) || code == 12170 || code == 12608 || code == 12609))
            message = QStringLiteral("a conexão ao banco de dados excedeu o tempo limite de %1 s (%2)")
                          .arg(seconds)
                          .arg(message);
        release();
        throw Error(message);
    }

    const Api& api_;
    void* env_ = nullptr;
    void* err_ = nullptr;
    void* svc_ = nullptr;
    void* server_ = nullptr;
    void* session_ = nullptr; // the user session
    bool attached_ = false;
    bool sessionBegun_ = false;
    QString logonWarning_;
    int callTimeoutSeconds_ = 0;
    mutable bool ended_ = false;            // the database ended the session, or a call timed out
    bool readsAtOneMoment_ = false;         // in flashback mode (DBMS_FLASHBACK), at one SCN
    mutable std::uint64_t serverCalls_ = 0; // executes, fetches and version requests
};

} // namespace

OracleLogonTimeout::OracleLogonTimeout(int seconds) : before_(std::exchange(logonTimeoutSeconds, seconds)) {}

OracleLogonTimeout::~OracleLogonTimeout()
{
    logonTimeoutSeconds = before_;
}

QString ConnectIdentifierWithTimeout(const QString& identifier, int seconds, int clientMajor)
{
    const QString trimmed = identifier.trimmed();
    if (seconds <= 0 || trimmed.contains(QLatin1String("CONNECT_TIMEOUT"), Qt::CaseInsensitive))
        return identifier;
    if (trimmed.startsWith(QLatin1Char('('))) {
        // A connect descriptor: every DESCRIPTION takes its own time-out.
        QString text = trimmed;
        static const QRegularExpression description(QStringLiteral("\\(\\s*DESCRIPTION\\s*=\\s*"),
                                                    QRegularExpression::CaseInsensitiveOption);
        QString bounded;
        qsizetype from = 0;
        for (QRegularExpressionMatchIterator it = description.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            bounded += text.mid(from, match.capturedEnd() - from);
            bounded += QStringLiteral("(CONNECT_TIMEOUT=%1)").arg(seconds);
            from = match.capturedEnd();
        }
        return from == 0 ? identifier : bounded + text.mid(from);
    }
    // Easy Connect (host[:port][/service]) takes its parameters after "?" from client 19 on; a
    // name from tnsnames.ora keeps the time-out its entry gives.
    if (clientMajor < 19 || !(trimmed.contains(QLatin1Char('/')) || trimmed.contains(QLatin1Char(':'))))
        return identifier;
    return trimmed + (trimmed.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) +
           QStringLiteral("connect_timeout=%1").arg(seconds);
}

std::unique_ptr<DbConnection> OpenOracleWithLibrary(const QString& libraryPath, const QString& server,
                                                    const QString& user, const GuardedSecret& password)
{
    auto connection = std::make_unique<OracleConnection>(oci::LoadClientFrom(libraryPath));
    connection->Logon(server, user, password);
    return connection;
}

std::unique_ptr<DbConnection> OpenOracle(const QString& server, const QString& user, const GuardedSecret& password)
{
    auto connection = std::make_unique<OracleConnection>(oci::LoadClient());
    connection->Logon(server, user, password);
    return connection;
}

} // namespace nuvexo
