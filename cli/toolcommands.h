#ifndef TOOLCOMMANDS_H
#define TOOLCOMMANDS_H

#include "exitstatus.h"

#include <QString>
#include <QStringList>
#include <QVector>

class Counter;
class ProgressLine;
class RowOutput;
struct Invocation;

// A whole-number argument a command takes where it stands ("set-level 1 120").
struct ToolArgument
{
    QString name;
    int minimum;
    int maximum;
    // "millivolts"; empty for a plain number.
    QString unit;
    int Invocation::*value;
};

// What a command runs with: the counter of the unit at --address (none for a
// command that talks to no single unit), where its rows and messages go.
struct ToolContext
{
    Counter *counter = nullptr;
    RowOutput *output = nullptr;
    ProgressLine *progress = nullptr;
};

// One of the tool's commands: everything the command line, --help and the
// usage errors know of it, and what runs it.
struct ToolCommand
{
    QString name;
    QVector<ToolArgument> arguments;
    // The options of its own as --help shows them: "--time-constant S
    // (--duration S | --readings N)"; the options it takes are those named here.
    QString optionSynopsis;
    // Talks to the one unit at --address.
    bool onUnit;
    // Gives rows: --output and --json.
    bool writesRows;
    // A measurement run, with a progress line.
    bool measures;
    // Its lines in --help.
    QStringList help;
    ExitStatus (*run)(const Invocation &invocation, const ToolContext &context);

    // "set-level CHANNEL MV", "counts --time-constant S (--duration S | --readings N)".
    QString synopsis() const;
    // Every option it takes besides --help and --version.
    QStringList options() const;
    bool takes(const QString &option) const { return options().contains(option); }
};

namespace ToolCommands {

const QVector<ToolCommand> &all();
// Null when there is no command of that name.
const ToolCommand *find(const QString &name);
// "discover, params, ... or histogram".
QString namesText();
// The commands' part of --help: a command a line or two, its help beside it.
QString helpText();

} // namespace ToolCommands

#endif // TOOLCOMMANDS_H
