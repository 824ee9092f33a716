// The Oracle client library, loaded at run time, and the part of its call interface that the driver uses.
#include "platform/oracle/OciClient.h"

#include "platform/system/Error.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <dlfcn.h>
#include <map>
#include <memory>

namespace nuvexo::oci {
namespace {

const QString kInstallHint =
    QStringLiteral("Instale o Oracle Instant Client Basic (o Basic Light não serve: recusa muitos conjuntos de "
                   "caracteres do servidor, como WE8PC850, e dá as mensagens só em inglês) e torne-o localizável com "
                   "ldconfig ou LD_LIBRARY_PATH.");

// The client is never unloaded: its own threads and exit handlers may still refer to it.
std::map<QString, std::unique_ptr<Api>>& loadedClients()
{
    // Entries go in only at the end of resolveAll and are not erased, so a reference returned by
    // either load function stays valid for the run; the unique_ptr keeps each Api at one address.
    static std::map<QString, std::unique_ptr<Api>> clients;
    return clients;
}

QString lastLoaderError()
{
    // dlerror clears the message as it returns it. Call this once for each failure and before
    // another loader call, or the reason is lost.
    const char* reason = dlerror();
    return reason ? QString::fromLocal8Bit(reason) : QStringLiteral("sem motivo informado");
}

template <typename Fn> void resolve(void* library, const QString& libraryName, const char* name, Fn& target)
{
    // Drops any older message, so that the reason reported below belongs to this dlsym call.
    dlerror();
    void* symbol = dlsym(library, name);
    if (!symbol)
        throw Error(QStringLiteral("A biblioteca do cliente Oracle %1 não tem a função %2 (%3). %4")
                        .arg(libraryName, QString::fromLatin1(name), lastLoaderError(), kInstallHint));
    // The cast checks nothing: the signature declared in Api must match the function of that name,
    // or calls through it are undefined.
    target = reinterpret_cast<Fn>(symbol);
}

// Every function is required: the first one missing throws and the client is rejected. A pointer
// added to Api needs its line here, otherwise it stays null.
void resolveEach(void* library, const QString& libraryName, Api& api)
{
    resolve(library, libraryName, "OCIEnvNlsCreate", api.OCIEnvNlsCreate);
    resolve(library, libraryName, "OCIHandleAlloc", api.OCIHandleAlloc);
    resolve(library, libraryName, "OCIHandleFree", api.OCIHandleFree);
    resolve(library, libraryName, "OCIDescriptorFree", api.OCIDescriptorFree);
    resolve(library, libraryName, "OCIErrorGet", api.OCIErrorGet);
    resolve(library, libraryName, "OCIStmtPrepare2", api.OCIStmtPrepare2);
    resolve(library, libraryName, "OCIStmtRelease", api.OCIStmtRelease);
    resolve(library, libraryName, "OCIStmtExecute", api.OCIStmtExecute);
    resolve(library, libraryName, "OCIParamGet", api.OCIParamGet);
    resolve(library, libraryName, "OCIAttrGet", api.OCIAttrGet);
    resolve(library, libraryName, "OCIAttrSet", api.OCIAttrSet);
    resolve(library, libraryName, "OCIDefineByPos", api.OCIDefineByPos);
    resolve(library, libraryName, "OCIStmtFetch2", api.OCIStmtFetch2);
    resolve(library, libraryName, "OCIDescriptorAlloc", api.OCIDescriptorAlloc);
    resolve(library, libraryName, "OCIDefineDynamic", api.OCIDefineDynamic);
    resolve(library, libraryName, "OCILobGetLength2", api.OCILobGetLength2);
    resolve(library, libraryName, "OCILobRead2", api.OCILobRead2);
    resolve(library, libraryName, "OCILobIsTemporary", api.OCILobIsTemporary);
    resolve(library, libraryName, "OCILobFreeTemporary", api.OCILobFreeTemporary);
    resolve(library, libraryName, "OCIBindByName", api.OCIBindByName);
    resolve(library, libraryName, "OCIClientVersion", api.OCIClientVersion);
    resolve(library, libraryName, "OCITransRollback", api.OCITransRollback);
    resolve(library, libraryName, "OCIServerVersion", api.OCIServerVersion);

    resolve(library, libraryName, "OCIServerAttach", api.OCIServerAttach);
    resolve(library, libraryName, "OCIServerDetach", api.OCIServerDetach);
    resolve(library, libraryName, "OCISessionBegin", api.OCISessionBegin);
    resolve(library, libraryName, "OCISessionEnd", api.OCISessionEnd);
}

// Takes over the open library: it is closed again if a function is missing, and otherwise stays
// open with its table cached under libraryName.
const Api& resolveAll(void* library, const QString& libraryName)
{
    auto api = std::make_unique<Api>();
    try {
        resolveEach(library, libraryName, *api);
    } catch (const Error&) {
        dlclose(library);
        throw;
    }
    // The map gains its entry only after every function resolved, so a failed load leaves no null
    // entry for the lookups, which dereference what they find unchecked.
    return *(loadedClients()[libraryName] = std::move(api));
}

// What the loader says after a library's name when it finds no such file, in the loader's own
// language: learnt once from a name that cannot exist, so that no wording is assumed.
const QString& notFoundTail()
{
    static const QString tail = [] {
        const char* probe = "libnuvexo-nenhuma-biblioteca.so";
        if (void* library = dlopen(probe, RTLD_NOW | RTLD_LOCAL)) {
            dlclose(library);
            return QString();
        }
        const QString reason = lastLoaderError();
        const QString name = QString::fromLatin1(probe);
        // For "libx.so: cannot open shared object file" the tail is everything from the colon on.
        // A message that does not begin with the name gives an empty tail, and isNotFound then
        // answers false for every candidate.
        return reason.startsWith(name) ? reason.mid(name.size()) : QString();
    }();
    return tail;
}

// A file the loader did not find says less than a file it found but could not load (a missing
// libaio, a wrong architecture): prefer the latter when reporting. A missing dependency also begins
// with the candidate's name, so only the loader's exact not-found wording counts.
bool isNotFound(const QString& reason, const QString& candidate)
{
    return !notFoundTail().isEmpty() && reason == candidate + notFoundTail();
}

} // namespace

const Api& LoadClientFrom(const QString& libraryPath)
{
    // The key is the path exactly as given: another spelling of the same file gets its own entry.
    if (auto known = loadedClients().find(libraryPath); known != loadedClients().end())
        return *known->second;
    // RTLD_NOW makes unresolved symbols fail here rather than in a later call; RTLD_LOCAL keeps
    // the client's symbols from resolving those of libraries loaded afterwards.
    void* library = dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw Error(QStringLiteral("Não foi possível carregar a biblioteca do cliente Oracle %1 (%2). %3")
                        .arg(libraryPath, lastLoaderError(), kInstallHint));
    return resolveAll(library, libraryPath);
}

const Api& LoadClient()
{
    QStringList candidates{QStringLiteral("libclntsh.so")};
    for (const char* version : {"23.1", "21.1", "19.1", "18.1", "12.1", "11.1"})
        candidates << QStringLiteral("libclntsh.so.") + QLatin1String(version);
    const QString oracleHome = qEnvironmentVariable("ORACLE_HOME");
    // An empty value would give a path relative to the current directory, so it adds no candidate.
    if (!oracleHome.isEmpty())
        candidates << QDir(oracleHome).filePath(QStringLiteral("lib/libclntsh.so"));

    // All candidates are looked up before any is opened, so later calls return the client already
    // in use without repeating the failed attempts.
    for (const QString& candidate : candidates)
        if (auto known = loadedClients().find(candidate); known != loadedClients().end())
            return *known->second;

    QString reason;
    bool reasonIsNotFound = true;
    for (const QString& candidate : candidates) {
        void* library = dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_LOCAL);
        // The first library that opens ends the search: if it lacks a function, that error goes to
        // the caller and later candidates are not tried.
        if (library)
            return resolveAll(library, candidate);
        // Read before isNotFound, whose first call probes the loader and would replace this
        // message.
        const QString failure = lastLoaderError();
        const bool notFound = isNotFound(failure, candidate);
        // Keeps the first failure until a more telling one comes. If libclntsh.so is not found but
        // libclntsh.so.19.1 lacks libaio, the second reason replaces the first, and later failures
        // leave it alone.
        if (reason.isEmpty() || (reasonIsNotFound && !notFound)) {
            reason = failure;
            reasonIsNotFound = notFound;
        }
    }
    throw Error(QStringLiteral("Não foi possível carregar a biblioteca do cliente Oracle libclntsh.so (%1). %2")
                    .arg(reason, kInstallHint));
}

} // namespace nuvexo::oci
