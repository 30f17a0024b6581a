/*
 * Runs the module's arguments through the tool's own command-line parser and rewrites its messages
 * with the module's keyword names.
 */
#include "arguments.h"
#include "commandline.h"
#include "tabletext.h"

#include <QRegularExpression>

namespace Arguments {

bool check(const QString &command, const QStringList &arguments, Invocation *invocation, QString *error)
{
    CommandLine commandLine;
    // The parser is given a program name and the command before the arguments, as the tool's
    // command line has them.
    if (!commandLine.parse(QStringList { QStringLiteral("tavik"), command } + arguments)) {
        *error = asKeywords(commandLine.errorText());
        return false;
    }
    *invocation = commandLine.invocation();
    return true;
}

QString numberText(double value)
{
    return TableText::exactNumberText(value);
}

QString asKeywords(QString message)
{
    static const QRegularExpression option(QStringLiteral("--([a-z]+)"));
    // Replaced before the general pattern, which stops at the hyphen and would leave
    // "time-constant".
    message.replace(QStringLiteral("--time-constant"), QStringLiteral("time_constant"));
    message.replace(option, QStringLiteral("\\1"));
    message.replace(QStringLiteral("CHANNEL must"), QStringLiteral("channel must"));
    message.replace(QStringLiteral("MV must"), QStringLiteral("mv must"));
    return message;
}

} // namespace Arguments
