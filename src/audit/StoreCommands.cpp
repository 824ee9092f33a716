// The stores file's commands of nuvexo-audit: --save-store, --remove-store and --list-stores.
#include "audit/StoreCommands.h"

#include "audit/AuditReport.h"
#include "platform/secrets/SecretInput.h"
#include "platform/settings/StoresFile.h"
#include "platform/system/Error.h"

namespace nuvexo {

namespace {

// A file that was ignored is an error here, not an empty list: the throw reaches RunStoreCommand,
// which prints the reason and returns AuditStoresFileFailed.
void listStores(const StoresFile& file, QTextStream& out)
{
    if (const std::optional<QString> reason = file.IgnoredBecause())
        throw Error(QStringLiteral("o arquivo de lojas %1 foi ignorado: %2").arg(file.Path(), *reason));
    for (const QString& name : file.Names()) {
        // The result is dereferenced unchecked because the name comes from Names() of the same
        // file object.
        const StoreEntry store = *file.Find(name, false);
        out << store.name << '\t' << store.connection.server << '\t' << store.connection.usuario << '\n';
    }
}

} // namespace

QString StoresFilePath(const AuditOptions& options)
{
    return options.storesFile.value_or(DefaultStoresFilePath());
}

int RunStoreCommand(const AuditOptions& options, QTextStream& in, QTextStream& out, QTextStream& err)
{
    StoresFile file(StoresFilePath(options));
    // An option that was not given becomes a null string, and senha stays empty unless
    // --password-stdin fills it. The fields are declared outside the try block so that the handler
    // can still reach the password.
    ConnectionFields connection{options.server.value_or(QString()), options.user.value_or(QString()), {}};
    try {
        if (options.saveStore) {
            if (options.passwordStdin)
                connection.senha = ReadSecretLine(in);
            file.Save(*options.saveStore, connection, options.jobs);
            WipeSecret(connection.senha);
        } else if (options.removeStore)
            file.Remove(*options.removeStore);
        else
            listStores(file, out);
    } catch (const std::exception& error) {
        // An exception from Save skips the wipe in the try block, so it is repeated here.
        WipeSecret(connection.senha);
        err << ErrorLines(kAuditProgram, OperatorMessage(error));
        err.flush();
        return AuditStoresFileFailed;
    }
    return AuditClean;
}

} // namespace nuvexo
