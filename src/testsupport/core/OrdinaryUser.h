#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace nuvexo::testing {

// Steps that need an ordinary user, whom permissions bind: when the tests run as the
// superuser they run as nobody, through setpriv; under any other user, as that user.

bool RunsAsSuperuser();

// The command, run as the ordinary user.
QStringList AsOrdinaryUser(const QStringList& command);

// Gives the file or folder (not what a link points to) to the ordinary user.
void GiveToOrdinaryUser(const QString& path);

// Runs the current test again, alone, in a new process as the ordinary user, with these
// values added to its environment; there InOrdinaryUserStep() is true. A failed expectation
// of that run fails the test, with its output.
void RunStepAsOrdinaryUser(const QMap<QString, QString>& environment);
bool InOrdinaryUserStep();

} // namespace nuvexo::testing
