#ifndef ARGUMENTS_H
#define ARGUMENTS_H

#include "invocation.h"

#include <QString>
#include <QStringList>

// The arguments of a module call checked by the tool's own command line, so
// that the module takes what the tool takes, with the same ranges and the
// same messages, its option names written as the module's keywords
// ("time_constant must be a number of seconds from 0.01 to 10, not "20"").
namespace Arguments {

// The tool's invocation of command with its arguments and options
// ("--time-constant", "0.1"); false with error set when the tool refuses them.
bool check(const QString &command, const QStringList &arguments, Invocation *invocation, QString *error);

// A number as the tool reads its own text of it.
QString numberText(double value);

// The tool's message with its option names as the module's keywords.
QString asKeywords(QString message);

} // namespace Arguments

#endif // ARGUMENTS_H
