/*
 * Turns the tool's command line into an Invocation, or into one error text. The constructor
 * registers help, version, the shared option list and the command argument. parse() first protects
 * negative numbers, runs the parser, answers help or version, looks the command up and refuses
 * options it does not take. It then reads flags, positional numbers, output, metadata, time
 * constant, run length, sweep plan and address in that order, stopping at the first fault. Each
 * fault goes through fail(), which keeps its message. readMetadata needs the output file that
 * readOutput has read, and readRunLength needs the time constant that readTimeConstant has read.
 */
#include "commandline.h"
#include "addresstext.h"
#include "filetarget.h"
#include "runpace.h"
#include "settinglimits.h"
#include "storedaddress.h"
#include "toolcommands.h"

#include <QRegularExpression>

#include <climits>
#include <cmath>
#include <utility>

namespace {

// --help: what the tool is, its commands, then this.
const char descriptionStart[] =
    "Reads and measures with the counter of a Tavik control unit, for scripts.\n"
    "\n"
    "A channel counts the pulses above its trigger level plus the reference level.\n"
    "A sweep leaves the reference at its last level, and counts and histograms are\n"
    "then measured there: set-reference 0 puts it back.\n"
    "\n"
    "Commands:\n";
// The help text is descriptionStart, then the commands' help from ToolCommands, then this.
const char descriptionEnd[] =
    "\n"
    "Rows are tab-separated under a header line, with CR LF line ends, or JSON\n"
    "objects one a line with --json. A reading that fails gives no row; its reason\n"
    "goes to standard error. --readings N asks for N rows: a failed reading is read\n"
    "again, until N have failed.\n"
    "\n"
    "Every --output FILE of counts, sweep and histogram gets FILE-metadata.json\n"
    "beside it (CSV on the Web): the columns with their units, and the run's record:\n"
    "program, unit, start and end, time constants, trigger levels, reference, plan,\n"
    "readings taken, failed and read again. --metadata FILE writes it there too,\n"
    "for any output, standard output too; a pipe or device gets none unless asked.\n"
    "With --raw the rows hold the counts of each gate and, in the column Gate, its\n"
    "length in seconds, as Poisson statistics need (the histogram, whose bins are\n"
    "counts: the seconds of gate they add up).\n"
    "\n"
    "Exit status:\n"
    "  0    success\n"
    "  1    a reading or a command failed, or a run took no reading of its own,\n"
    "       or a sweep ended before its last level; the rows of the others are kept\n"
    "  2    bad usage; nothing was sent\n"
    "  3    the control unit cannot be reached (discover: no unit answered, or the\n"
    "       answer port is held or cannot be listened on)\n"
    "  4    the output file, its metadata file, or standard output, could not be\n"
    "       written; an existing file is kept\n"
    "  130  interrupted by Ctrl-C, SIGTERM or SIGHUP (the terminal closed); the rows\n"
    "       done are kept";

// Far beyond any run, and well within the tool's count of milliseconds.
constexpr double maxDurationSeconds = 1e9;

// Built once on first use and shared by the constructor and takesValue, so both see the same
// option names and value names.
const QList<QCommandLineOption> &toolOptions()
{
    static const QList<QCommandLineOption> options {
        { QStringLiteral("address"),
          QStringLiteral("The control unit's address, dotted decimal (default: the address stored by the window, "
                         "else 127.0.0.1)."),
          QStringLiteral("A") },
        { QStringLiteral("output"),
          QStringLiteral("Writes the rows to FILE, complete or not at all, instead of standard output "
                         "(a named pipe or a device is written into)."),
          QStringLiteral("FILE") },
        { QStringLiteral("json"), QStringLiteral("One JSON object per row and line.") },
        { QStringLiteral("metadata"),
          QStringLiteral("Writes the metadata of the rows to FILE too (a plain --output file always gets it "
                         "beside it, named as it with -metadata.json added)."),
          QStringLiteral("FILE") },
        { QStringLiteral("raw"),
          QStringLiteral("Counts of each gate and the gate's length in seconds (column Gate) instead of counts "
                         "per second.") },
        { QStringLiteral("quiet"), QStringLiteral("No progress line.") },
        { QStringLiteral("verbose"), QStringLiteral("Shows the log of the exchanges with the unit.") },
        { QStringLiteral("time-constant"), QStringLiteral("Time constant in seconds, %1 to %2.")
              .arg(Limits::minimumTimeConstant)
              .arg(Limits::maximumTimeConstant),
          QStringLiteral("S") },
        { QStringLiteral("duration"), QStringLiteral("Length of a timed run in seconds."), QStringLiteral("S") },
        { QStringLiteral("readings"),
          QStringLiteral("Number of readings of a timed run that do not fail, its rows; a failed reading is read "
                         "again, until N have failed."),
          QStringLiteral("N") },
        { QStringLiteral("start"), QStringLiteral("First reference level of the sweep in mV."),
          QStringLiteral("MV") },
        { QStringLiteral("stop"), QStringLiteral("The sweep measures the levels below this one, in mV."),
          QStringLiteral("MV") },
        { QStringLiteral("step"), QStringLiteral("Step between the levels of the sweep in mV."),
          QStringLiteral("MV") },
        { QStringLiteral("replace"), QStringLiteral("Histogram: each reading replaces the bins instead of adding.") },
        { QStringLiteral("plateau"),
          QStringLiteral("Sweep: after the rows, the plateau of each channel and the trigger level it suggests "
                         "(standard error).") },
    };
    return options;
}

// Error messages quote what the user gave, so that an empty text reads as "" rather than
// vanishing.
QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A negative number that stands where an argument goes ("set-level 0 -1") is
// that argument, not a cluster of one-letter options: it is handed to the
// parser with a minus sign the parser does not take for an option's dash,
// and given back its own afterwards.
const QChar protectedMinus(0x2212);
// Matches a dash followed by a digit or a point: "-1", "-.5" and "-0.2", but not "-q" or "--json".
const QRegularExpression negativeNumber(QStringLiteral("^-[0-9.]"));

// True only for the "--name" form without "=", whose name is a tool option with a value name. So
// in "--time-constant -1" the "-1" is left as the option's value. In "--time-constant=-1" the
// value is already inside, and short options always give false.
bool takesValue(const QString &argument)
{
    if (!argument.startsWith(QLatin1String("--")) || argument.contains(QLatin1Char('=')))
        return false;
    const QString name = argument.mid(2);
    for (const QCommandLineOption &option : toolOptions()) {
        if (option.names().contains(name))
            return !option.valueName().isEmpty();
    }
    return false;
}

QStringList withNegativeArgumentsProtected(QStringList arguments)
{
    // Index 0 is the program and index 1 has nothing before it to test. In ["tool", "set-level",
    // "0", "-1"], "-1" at index 3 follows "0", which takes no value, so it is protected.
    for (int i = 2; i < arguments.size(); ++i) {
        if (arguments[i].contains(negativeNumber) && !takesValue(arguments[i - 1]))
            arguments[i][0] = protectedMinus;
    }
    return arguments;
}

QStringList withNegativeArgumentsRestored(QStringList arguments)
{
    // Only positional arguments are restored: option values were never protected, since their
    // option takes a value.
    for (QString &argument : arguments) {
        if (argument.startsWith(protectedMinus))
            argument[0] = QLatin1Char('-');
    }
    return arguments;
}

bool readPositiveNumber(const QString &text, double *value)
{
    bool isNumber = false;
    *value = text.toDouble(&isNumber);
    return isNumber && std::isfinite(*value) && *value > 0;
}

} // namespace

CommandLine::CommandLine()
    : m_helpOption(m_parser.addHelpOption()),
      m_versionOption(m_parser.addVersionOption())
{
    // The commands' help and names come from ToolCommands, so a command added there shows up in
    // --help without changes here.
    m_parser.setApplicationDescription(QString::fromLatin1(descriptionStart) + ToolCommands::helpText()
                                       + QString::fromLatin1(descriptionEnd));
    m_parser.addOptions(toolOptions());
    m_parser.addPositionalArgument(QStringLiteral("command"), ToolCommands::namesText() + QLatin1Char('.'),
                                   QStringLiteral("command [arguments]"));
}

// The command's options and arguments are read in a fixed order, so that of
// several faults the same one is named.
bool CommandLine::parse(const QStringList &arguments)
{
    // parse(), not process(), so that a bad option becomes this object's error text instead of
    // ending the program.
    if (!m_parser.parse(withNegativeArgumentsProtected(arguments)))
        return fail(m_parser.errorText());
    // Help and version win over anything else on the line, even a missing or unknown command.
    if (m_parser.isSet(m_helpOption)) {
        m_action = Action::ShowHelp;
        return true;
    }
    if (m_parser.isSet(m_versionOption)) {
        m_action = Action::ShowVersion;
        return true;
    }
    // The minus signs are given back before the command name and its numbers are read.
    QStringList positional = withNegativeArgumentsRestored(m_parser.positionalArguments());
    if (positional.isEmpty())
        return fail(QStringLiteral("no command given"));
    const QString name = positional.takeFirst();
    const ToolCommand *command = ToolCommands::find(name);
    if (!command)
        return fail(QStringLiteral("unknown command %1").arg(quoted(name)));
    // One option the command does not list fails the whole line, before anything else about it is
    // read.
    if (!checkOptionsBelong(*command))
        return false;

    Invocation &invocation = m_invocation;
    invocation.command = command;
    // These flags are read without asking the command, since checkOptionsBelong has already
    // refused any it does not take.
    invocation.json = m_parser.isSet(QStringLiteral("json"));
    invocation.quiet = m_parser.isSet(QStringLiteral("quiet"));
    invocation.verbose = m_parser.isSet(QStringLiteral("verbose"));
    invocation.replace = m_parser.isSet(QStringLiteral("replace"));
    invocation.raw = m_parser.isSet(QStringLiteral("raw"));
    invocation.plateau = m_parser.isSet(QStringLiteral("plateau"));
    // readOutput must come before readMetadata, which compares the metadata file with the output
    // file.
    if (!readArguments(*command, positional) || !readOutput() || !readMetadata())
        return false;
    if (command->takes(QStringLiteral("time-constant")) && !readTimeConstant())
        return false;
    // Only a command that has both options is told to give one of them.
    if (command->takes(QStringLiteral("duration")) && command->takes(QStringLiteral("readings")) && !readRunLength())
        return false;
    if (command->takes(QStringLiteral("start")) && !readSweepPlan())
        return false;
    // Only a command marked onUnit reads an address; any other command succeeds here without one.
    return !command->onUnit || readAddress();
}

bool CommandLine::fail(const QString &error)
{
    // Keeps the message and returns false, so a caller can return fail(...) directly.
    m_error = error;
    return false;
}

bool CommandLine::checkOptionsBelong(const ToolCommand &command)
{
    const QStringList allowed = command.options();
    const QStringList given = m_parser.optionNames();
    for (const QString &option : given) {
        if (!allowed.contains(option))
            return fail(QStringLiteral("--%1 is not an option of %2").arg(option, command.name));
    }
    return true;
}

bool CommandLine::readAddress()
{
    const bool given = m_parser.isSet(QStringLiteral("address"));
    // A given --address wins over the stored one; the message then names which of the two failed.
    const QString text = given ? m_parser.value(QStringLiteral("address")) : StoredAddress::text();
    m_invocation.address = AddressText::hostAddress(text);
    if (!m_invocation.address.isNull())
        return true;
    if (given)
        return fail(QStringLiteral("--address %1 is not an IPv4 address in dotted decimal, such as 192.168.1.20")
                        .arg(quoted(text)));
    return fail(QStringLiteral("the stored address %1 is not usable; give one with --address").arg(quoted(text)));
}

bool CommandLine::readOutput()
{
    // Without --output, outputFile stays empty, which readMetadata takes to mean standard output.
    if (!m_parser.isSet(QStringLiteral("output")))
        return true;
    m_invocation.outputFile = m_parser.value(QStringLiteral("output"));
    // "--output=" is set but empty, and is refused here.
    if (m_invocation.outputFile.isEmpty())
        return fail(QStringLiteral("--output needs a file name"));
    return true;
}

bool CommandLine::readMetadata()
{
    if (!m_parser.isSet(QStringLiteral("metadata")))
        return true;
    m_invocation.metadataFile = m_parser.value(QStringLiteral("metadata"));
    if (m_invocation.metadataFile.isEmpty())
        return fail(QStringLiteral("--metadata needs a file name"));
    // The rows go to --output, or to standard output; the metadata written
    // there would replace them or break them as a table.
    const QString rows = m_invocation.outputFile.isEmpty() ? QStringLiteral("/dev/stdout") : m_invocation.outputFile;
    if (m_invocation.metadataFile == m_invocation.outputFile || FileTarget::isSameFile(m_invocation.metadataFile, rows))
        return fail(m_invocation.outputFile.isEmpty()
                        ? QStringLiteral("--metadata must name another file than standard output, where the rows go")
                        : QStringLiteral("--metadata must name another file than --output"));
    return true;
}

bool CommandLine::readTimeConstant()
{
    const QString name = QStringLiteral("time-constant");
    // Only commands that take --time-constant come here, and for them it is required.
    if (!m_parser.isSet(name))
        return fail(QStringLiteral("--time-constant is needed"));
    const QString text = m_parser.value(name);
    double &value = m_invocation.timeConstant;
    // readPositiveNumber runs first, so "abc", "nan" and "0" fail with the same range message as
    // an out-of-range number.
    if (!readPositiveNumber(text, &value) || value < Limits::minimumTimeConstant
        || value > Limits::maximumTimeConstant)
        return fail(QStringLiteral("--time-constant must be a number of seconds from %1 to %2, not %3")
                        .arg(Limits::minimumTimeConstant)
                        .arg(Limits::maximumTimeConstant)
                        .arg(quoted(text)));
    return true;
}

bool CommandLine::readRunLength()
{
    const QString duration = QStringLiteral("duration");
    const QString readings = QStringLiteral("readings");
    // Neither and both give the same message.
    if (m_parser.isSet(duration) == m_parser.isSet(readings))
        return fail(QStringLiteral("give either --duration or --readings"));
    if (m_parser.isSet(duration)) {
        const QString text = m_parser.value(duration);
        double &seconds = m_invocation.durationSeconds;
        if (!readPositiveNumber(text, &seconds))
            return fail(QStringLiteral("--duration must be a number of seconds above 0, not %1").arg(quoted(text)));
        // The cap keeps seconds * 1000 well within qRound64.
        if (seconds > maxDurationSeconds)
            return fail(QStringLiteral("--duration must be at most %1 seconds, not %2")
                            .arg(qint64(maxDurationSeconds))
                            .arg(quoted(text)));
        // A run that ends before its first poll would give no reading at all.
        const int firstReadingMs = RunPace::pollIntervalMs(m_invocation.timeConstant);
        // For example, "--duration 0.005" is 5 ms and fails whenever the first poll at this time
        // constant comes later than that.
        if (qRound64(seconds * 1000) < firstReadingMs)
            return fail(QStringLiteral("--duration %1 ends before the first reading, %2 s after the start at "
                                       "--time-constant %3")
                            .arg(text)
                            .arg(firstReadingMs / 1000.0)
                            .arg(m_invocation.timeConstant));
        return true;
    }
    // A count of rows from 1 up, with no unit; the message names it "--readings".
    return readInteger(readings, m_parser.value(readings), 1, INT_MAX, QString(), &m_invocation.readings);
}

bool CommandLine::readSweepPlan()
{
    SweepPlan &plan = m_invocation.plan;
    // start, stop and step are each required and checked in this order, so of several faults the
    // first of these is named.
    for (const auto &level : { std::make_pair(QStringLiteral("start"), &plan.start),
                               std::make_pair(QStringLiteral("stop"), &plan.stop),
                               std::make_pair(QStringLiteral("step"), &plan.step) }) {
        if (!m_parser.isSet(level.first))
            return fail(QStringLiteral("--%1 is needed").arg(level.first));
        if (!readInteger(level.first, m_parser.value(level.first), Limits::minimumLevelMv, Limits::maximumLevelMv,
                         QStringLiteral("millivolts"),
                         level.second))
            return false;
    }
    // The plan as a whole is judged only after all three numbers are in range.
    if (plan.isEndless())
        return fail(QStringLiteral("--step 0 never reaches --stop %1 from --start %2").arg(plan.stop).arg(plan.start));
    return true;
}

// The arguments where they stand, each a whole number in its range.
bool CommandLine::readArguments(const ToolCommand &command, const QStringList &arguments)
{
    // Too few or too many fails with the argument names joined by " and ", or "no arguments",
    // beside the text that was given.
    if (arguments.size() != command.arguments.size()) {
        QStringList names;
        for (const ToolArgument &argument : command.arguments)
            names << argument.name;
        const QString takes = names.isEmpty() ? QStringLiteral("no arguments") : names.join(QStringLiteral(" and "));
        return fail(QStringLiteral("%1 takes %2, %3 given").arg(command.name, takes, quoted(arguments.join(' '))));
    }
    for (int index = 0; index < arguments.size(); ++index) {
        const ToolArgument &argument = command.arguments[index];
        // The pointer to member argument.value chooses which int of the Invocation takes the
        // number, so this one loop fills each command's own fields.
        if (!readInteger(argument.name, arguments[index], argument.minimum, argument.maximum, argument.unit,
                         &(m_invocation.*argument.value)))
            return false;
    }
    return true;
}

bool CommandLine::readInteger(const QString &name, const QString &text, int minimum, int maximum,
                              const QString &unit, int *value)
{
    bool isNumber = false;
    *value = text.toInt(&isNumber, 10);
    if (isNumber && *value >= minimum && *value <= maximum)
        return true;
    // An argument name starting with a capital is shown bare; a lower-case one is an option and
    // gets "--", as in "--step must be a whole number of millivolts from … to …, not \"x\"".
    const QString label = name.at(0).isUpper() ? name : QStringLiteral("--") + name;
    const QString what = unit.isEmpty() ? QStringLiteral("a whole number") : QStringLiteral("a whole number of ") + unit;
    return fail(QStringLiteral("%1 must be %2 from %3 to %4, not %5")
                    .arg(label, what)
                    .arg(minimum)
                    .arg(maximum)
                    .arg(quoted(text)));
}
