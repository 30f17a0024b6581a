/*
 * Builds the fixed table of the tool's commands and, from it, the texts for --help and usage
 * errors. Each entry holds a name, positional arguments, an option synopsis, the onUnit,
 * writesRows and measures flags, help lines and a function that runs the command. options() reads
 * a command's own option names back out of its synopsis, so the options accepted match the options
 * shown. The table is built once, on first use, and never changed, so pointers that find returns
 * stay valid for the life of the program.
 */
#include "toolcommands.h"
#include "channels.h"
#include "invocation.h"
#include "settinglimits.h"
#include "toolrun.h"
#include "unitcommands.h"

#include <QRegularExpression>

namespace {

// The help of a command starts in this column, beside its synopsis when that
// leaves room, else on the line below.
constexpr int helpColumn = 25;

// Used in two help lines, so the range shown is the same one levelArgument checks.
QString levelRange()
{
    return QStringLiteral("%1 to %2 mV").arg(Limits::minimumLevelMv).arg(Limits::maximumLevelMv);
}

ToolArgument channelArgument()
{
    // Channels run from 0 to count - 1; the member pointer names the Invocation field that the
    // parsed number is stored in.
    return { QStringLiteral("CHANNEL"), 0, Channels::count - 1, QString(), &Invocation::channel };
}

ToolArgument levelArgument()
{
    return { QStringLiteral("MV"), Limits::minimumLevelMv, Limits::maximumLevelMv, QStringLiteral("millivolts"),
             &Invocation::millivolts };
}

// Shared by counts and histogram; options() takes time-constant, duration and readings from this
// text.
const QString timedRun = QStringLiteral("--time-constant S (--duration S | --readings N)");

QVector<ToolCommand> makeCommands()
{
    // Each entry lists, in order: name, arguments, optionSynopsis, onUnit, writesRows, measures,
    // help, run. discover is the one entry with onUnit false, so it gets no counter. set-level and
    // set-reference write no rows, so they take no --output or --json.
    return {
        { QStringLiteral("discover"), {}, QString(), false, true, false,
          { QStringLiteral("the control units that answer on the local networks,"),
            QStringLiteral("one address a line") },
          [](const Invocation &, const ToolContext &context) {
              // context.counter is null here, since runCommand passes none when onUnit is false.
              return UnitCommands::discover(context.output, context.progress);
          } },
        { QStringLiteral("params"), {}, QString(), true, true, false,
          { QStringLiteral("the time constant (s) and the %1 trigger levels (mV)").arg(Channels::countText()) },
          [](const Invocation &, const ToolContext &context) {
              return UnitCommands::params(context.counter, context.output, context.progress);
          } },
        { QStringLiteral("set-level"), { channelArgument(), levelArgument() }, QString(), true, false, false,
          { QStringLiteral("writes the trigger level of %1 (%2)").arg(Channels::rangeText(), levelRange()) },
          [](const Invocation &invocation, const ToolContext &context) {
              return UnitCommands::setLevel(context.counter, invocation, context.progress);
          } },
        { QStringLiteral("set-reference"), { levelArgument() }, QString(), true, false, false,
          { QStringLiteral("writes the reference level the sweep steps (%1);").arg(levelRange()),
            QStringLiteral("the counts and the histogram are measured at it too") },
          [](const Invocation &invocation, const ToolContext &context) {
              return UnitCommands::setReference(context.counter, invocation, context.progress);
          } },
        { QStringLiteral("counts"), {}, timedRun, true, true, true,
          { QStringLiteral("counts per second of the %1 channels, a row per reading").arg(Channels::countText()),
            QStringLiteral("(--raw: counts of each gate and its length)") },
          [](const Invocation &invocation, const ToolContext &context) {
              return ToolRun(context.counter, context.output, context.progress).runCounts(invocation);
          } },
        { QStringLiteral("sweep"), {}, QStringLiteral("--start MV --stop MV --step MV --time-constant S [--plateau]"),
          true, true, true,
          { QStringLiteral("the reference sweep: counts per second, a row per level;"),
            QStringLiteral("it leaves the reference at its last level"),
            QStringLiteral("(--raw: counts of each gate and its length);"),
            QStringLiteral("--plateau: then each channel's plateau on standard error") },
          [](const Invocation &invocation, const ToolContext &context) {
              return ToolRun(context.counter, context.output, context.progress).runSweep(invocation);
          } },
        { QStringLiteral("histogram"), {}, timedRun + QStringLiteral(" [--replace]"), true, true, true,
          { QStringLiteral("the %1 bins (channel k minus channel k + 1, and").arg(Channels::countText()),
            QStringLiteral("channel %1), added up over the readings, a row per reading").arg(Channels::count - 1),
            QStringLiteral("(--raw: and the seconds of gate they hold)") },
          [](const Invocation &invocation, const ToolContext &context) {
              return ToolRun(context.counter, context.output, context.progress).runHistogram(invocation);
          } },
    };
}

} // namespace

QString ToolCommand::synopsis() const
{
    // set-level gives "set-level CHANNEL MV"; counts gives "counts" followed by the timedRun text.
    QStringList words { name };
    for (const ToolArgument &argument : arguments)
        words << argument.name;
    if (!optionSynopsis.isEmpty())
        words << optionSynopsis;
    return words.join(QLatin1Char(' '));
}

QStringList ToolCommand::options() const
{
    QStringList names;
    // The options common to a kind of command come from its flags; only those that talk to a unit
    // take --address.
    if (onUnit)
        names << QStringLiteral("address");
    names << QStringLiteral("quiet") << QStringLiteral("verbose");
    if (writesRows)
        names << QStringLiteral("output") << QStringLiteral("json");
    if (measures)
        names << QStringLiteral("metadata") << QStringLiteral("raw");
    // Every --name in the synopsis becomes an option name: the timedRun text adds time-constant,
    // duration and readings. A name must start with a lowercase letter and may hold hyphens.
    static const QRegularExpression optionName(QStringLiteral("--([a-z][a-z-]*)"));
    QRegularExpressionMatchIterator match = optionName.globalMatch(optionSynopsis);
    while (match.hasNext())
        names << match.next().captured(1);
    return names;
}

namespace ToolCommands {

const QVector<ToolCommand> &all()
{
    // A function-local static, built on the first call and shared by every later one.
    static const QVector<ToolCommand> commands = makeCommands();
    return commands;
}

const ToolCommand *find(const QString &name)
{
    for (const ToolCommand &command : all()) {
        // An exact, case-sensitive match; the pointer is to the element inside the static table.
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

QString namesText()
{
    QStringList names;
    for (const ToolCommand &command : all())
        names << command.name;
    // With the seven commands this gives "discover, params, set-level, set-reference, counts,
    // sweep or histogram".
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

QString helpText()
{
    const QString indent(helpColumn, QLatin1Char(' '));
    QString text;
    for (const ToolCommand &command : all()) {
        // Two spaces of indent come first. "  set-level CHANNEL MV" is 22 characters, so it is
        // padded to 25 and its help follows on the same line. The counts synopsis is longer, so
        // its help starts on the next line, 25 spaces in.
        const QString synopsis = QStringLiteral("  ") + command.synopsis();
        if (synopsis.size() < helpColumn)
            text += synopsis.leftJustified(helpColumn);
        else
            text += synopsis + QLatin1Char('\n') + indent;
        // Each help line after the first begins on a new line at the help column.
        text += command.help.join(QLatin1Char('\n') + indent) + QLatin1Char('\n');
    }
    return text;
}

} // namespace ToolCommands
