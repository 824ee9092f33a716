#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// Our own declarations of the part of the Oracle Call Interface the driver uses, written from
// the documented API. The client library is loaded at run time; nothing here links against it.
namespace nuvexo::oci {

using sword = int;
using ub4 = std::uint32_t;
using sb4 = std::int32_t;
using ub2 = std::uint16_t;
using sb2 = std::int16_t;
using ub1 = std::uint8_t;
using sb1 = std::int8_t;
using text = unsigned char;
using ub8 = std::uint64_t;

// Return codes
constexpr sword SUCCESS = 0;
constexpr sword SUCCESS_WITH_INFO = 1;
constexpr sword NO_DATA = 100;
constexpr sword ERROR = -1;
constexpr sword INVALID_HANDLE = -2;

// Handle and descriptor types
constexpr ub4 HTYPE_ENV = 1;
constexpr ub4 HTYPE_ERROR = 2;
constexpr ub4 HTYPE_SVCCTX = 3;
constexpr ub4 HTYPE_STMT = 4;
constexpr ub4 HTYPE_SERVER = 8;
constexpr ub4 DTYPE_PARAM = 53;

constexpr ub4 DEFAULT_MODE = 0;
constexpr ub4 THREADED_MODE = 0x1; // the environment may be used from several threads
constexpr ub4 NTV_SYNTAX = 1;
constexpr ub2 FETCH_NEXT = 2;
constexpr ub2 CHARSET_AL32UTF8 = 873;

// Attributes; the same number means different things on different handle types.
constexpr ub4 ATTR_DATA_SIZE = 1;       // param, ub2
constexpr ub4 ATTR_DATA_TYPE = 2;       // param, ub2
constexpr ub4 ATTR_NAME = 4;            // param, text* + byte length
constexpr ub4 ATTR_PRECISION = 5;       // param, sb2
constexpr ub4 ATTR_SCALE = 6;           // param, sb1
constexpr ub4 ATTR_CHAR_SIZE = 286;     // param, ub2, characters
constexpr ub4 ATTR_PREFETCH_ROWS = 11;  // statement, ub4
constexpr ub4 ATTR_PARAM_COUNT = 18;    // statement, ub4
constexpr ub4 ATTR_STMT_TYPE = 24;      // statement, ub2: STMT_CALL, ...
constexpr ub4 ATTR_ROWS_FETCHED = 197;  // statement, ub4
constexpr ub4 ATTR_SERVER = 6;          // service context, the server handle
constexpr ub4 ATTR_SERVER_STATUS = 143; // server, ub4
constexpr ub4 ATTR_CALL_TIMEOUT = 531;  // service context, ub4 milliseconds, clients 18 and later
constexpr ub4 SERVER_NORMAL = 1;        // the value of ATTR_SERVER_STATUS while connected
constexpr ub2 STMT_CALL = 10;
constexpr int kFirstClientWithCallTimeout = 18;

// The logon in its steps: a server handle attached, then a user session begun on a service context
// that holds both, so that the service context's call time-out bounds the authentication too.
constexpr ub4 HTYPE_SESSION = 9;
constexpr ub4 CRED_RDBMS = 1;             // a user name and password
constexpr ub4 ATTR_SESSION = 7;           // service context, the user session handle
constexpr ub4 ATTR_USERNAME = 22;         // user session, text + byte length
constexpr ub4 ATTR_PASSWORD = 23;         // user session, text + byte length
constexpr ub4 ATTR_SEND_TIMEOUT = 435;    // server, ub4 milliseconds per network send
constexpr ub4 ATTR_RECEIVE_TIMEOUT = 436; // server, ub4 milliseconds per network receive
// The network send and receive time-outs on the server handle are documented from client 12.2 on.
constexpr int kFirstClientWithNetTimeouts = 12;
constexpr int kFirstMinorWithNetTimeouts = 2;

// Type codes, as the describe reports them and as defines ask for them
constexpr ub2 SQLT_CHR = 1; // VARCHAR2
constexpr ub2 SQLT_NUM = 2; // NUMBER and FLOAT
constexpr ub2 SQLT_INT = 3; // signed integer of the bound size, for binds
constexpr ub2 SQLT_STR = 5; // NUL-terminated text
constexpr ub2 SQLT_LNG = 8; // LONG
constexpr ub2 SQLT_VNU = 6; // NUMBER in Oracle's own format, after a length byte
constexpr ub2 SQLT_DAT = 12;
constexpr ub2 SQLT_BDOUBLE = 22;
constexpr ub2 SQLT_LBI = 24; // LONG RAW
constexpr ub2 SQLT_AFC = 96; // CHAR
constexpr ub2 SQLT_IBFLOAT = 100;
constexpr ub2 SQLT_IBDOUBLE = 101;
constexpr ub2 SQLT_CLOB = 112;
constexpr ub2 SQLT_BLOB = 113;
constexpr ub2 SQLT_TIMESTAMP = 187;

constexpr sb2 IND_NULL = -1;
constexpr sb2 IND_TOO_LONG_TO_SAY = -2; // cut, and longer than an indicator can say
constexpr sb4 NUMBER_SIZE = 22;         // the length byte and the largest NUMBER

// Values read whole: LOBs through locators, LONG and LONG RAW in pieces handed out by a callback.
constexpr sword NEED_DATA = 99;       // a LOB read in pieces has more to give
constexpr sb4 CONTINUE = -24200;      // what a define callback returns to go on
constexpr ub4 DTYPE_LOB = 50;         // a LOB locator
constexpr ub4 DYNAMIC_FETCH_MODE = 2; // a define whose buffers a callback hands out while fetching
constexpr ub4 ATTR_CHARSET_FORM = 32; // param, ub1: SQLCS_IMPLICIT or SQLCS_NCHAR
constexpr ub1 SQLCS_IMPLICIT = 1;     // the database character set (CLOB)
constexpr ub1 SQLCS_NCHAR = 2;        // the national character set (NCLOB)
constexpr ub1 FIRST_PIECE = 1;
constexpr ub1 NEXT_PIECE = 2;
constexpr ub2 SQLT_BIN = 23; // raw bytes, without a terminator

// Called by the client while it fetches, once for each piece of a row's value; the client writes
// at most **length bytes into *buffer and leaves there how many it wrote.
using DefineCallback = sb4 (*)(void* context, void* define, ub4 row, void** buffer, ub4** length, ub1* piece,
                               void** indicator, ub2** returnCode);

// Entry points, resolved by name from the loaded library.
struct Api {
    sword (*OCIEnvNlsCreate)(void** env, ub4 mode, void* ctx, void* mallocFn, void* reallocFn, void* freeFn,
                             std::size_t extraMem, void** userMem, ub2 charset, ub2 ncharset);
    sword (*OCIHandleAlloc)(const void* parent, void** handle, ub4 type, std::size_t extraMem, void** userMem);
    sword (*OCIHandleFree)(void* handle, ub4 type);
    sword (*OCIDescriptorFree)(void* descriptor, ub4 type);
    sword (*OCIErrorGet)(void* handle, ub4 record, text* sqlState, sb4* code, text* buffer, ub4 size, ub4 type);
    sword (*OCIStmtPrepare2)(void* svc, void** stmt, void* err, const text* sql, ub4 sqlLen, const text* key,
                             ub4 keyLen, ub4 language, ub4 mode);
    sword (*OCIStmtRelease)(void* stmt, void* err, const text* key, ub4 keyLen, ub4 mode);
    sword (*OCIStmtExecute)(void* svc, void* stmt, void* err, ub4 iters, ub4 rowOffset, const void* snapIn,
                            void* snapOut, ub4 mode);
    sword (*OCIParamGet)(const void* handle, ub4 type, void* err, void** param, ub4 position);
    sword (*OCIAttrGet)(const void* handle, ub4 type, void* value, ub4* size, ub4 attribute, void* err);
    sword (*OCIAttrSet)(void* handle, ub4 type, void* value, ub4 size, ub4 attribute, void* err);
    sword (*OCIDefineByPos)(void* stmt, void** define, void* err, ub4 position, void* buffer, sb4 size, ub2 type,
                            void* indicator, ub2* returnedLength, ub2* returnCode, ub4 mode);
    sword (*OCIStmtFetch2)(void* stmt, void* err, ub4 rows, ub2 orientation, sb4 offset, ub4 mode);
    // LOB locators and pieces
    sword (*OCIDescriptorAlloc)(const void* parent, void** descriptor, ub4 type, std::size_t extraMem, void** userMem);
    sword (*OCIDefineDynamic)(void* define, void* err, void* context, DefineCallback callback);
    sword (*OCILobGetLength2)(void* svc, void* err, void* locator, ub8* length);
    sword (*OCILobRead2)(void* svc, void* err, void* locator, ub8* byteAmount, ub8* charAmount, ub8 offset,
                         void* buffer, ub8 bufferLength, ub1 piece, void* context, void* callback, ub2 charset,
                         ub1 charsetForm);
    sword (*OCILobIsTemporary)(void* env, void* err, void* locator, int* isTemporary);
    sword (*OCILobFreeTemporary)(void* svc, void* err, void* locator);
    sword (*OCIBindByName)(void* stmt, void** bind, void* err, const text* placeholder, sb4 placeholderLen, void* value,
                           sb4 valueSize, ub2 type, void* indicator, ub2* actualLength, ub2* returnCode,
                           ub4 maxArrayLength, ub4* currentArrayLength, ub4 mode);
    void (*OCIClientVersion)(int* major, int* minor, int* update, int* patch, int* portUpdate);
    sword (*OCITransRollback)(void* svc, void* err, ub4 flags);
    sword (*OCIServerVersion)(void* handle, void* err, text* buffer, ub4 size, ub1 handleType);

    // The logon's steps.
    sword (*OCIServerAttach)(void* server, void* err, const text* identifier, sb4 identifierLen, ub4 mode);
    sword (*OCIServerDetach)(void* server, void* err, ub4 mode);
    sword (*OCISessionBegin)(void* svc, void* err, void* session, ub4 credentials, ub4 mode);
    sword (*OCISessionEnd)(void* svc, void* err, void* session, ub4 mode);
};

// The client library found on the usual places: libclntsh.so, its versioned names (23.1 down to
// 11.1), then $ORACLE_HOME/lib. Loaded once and kept. Throws Error naming the library, the loader's
// reason and how to install the client.
const Api& LoadClient();

// The same for one given library file.
const Api& LoadClientFrom(const QString& libraryPath);

} // namespace nuvexo::oci
