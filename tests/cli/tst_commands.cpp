#include "commandline.h"
#include "toolcommands.h"

#include <QtTest>

#include <QFile>
#include <QRegularExpression>

namespace {

QString manPage()
{
    QFile file(QStringLiteral(TAVIK_CLI_MAN_PAGE));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The lines of a section of the manual page, from its .SH to the next.
QStringList section(const QString &page, const QString &title)
{
    const QStringList lines = page.split(QLatin1Char('\n'));
    const int start = lines.indexOf(QStringLiteral(".SH ") + title);
    if (start < 0)
        return {};
    QStringList body;
    for (int line = start + 1; line < lines.size() && !lines[line].startsWith(QLatin1String(".SH ")); ++line)
        body << lines[line];
    return body;
}

// "set\-level" as the page writes it: "set-level".
QString unescaped(QString word)
{
    return word.replace(QLatin1String("\\-"), QLatin1String("-"));
}

// The first word after the macro of a line such as ".B discover" or
// ".BI set\-level " channel mv"".
QString commandWord(const QString &line)
{
    static const QRegularExpression word(QStringLiteral("^\\.BI? +([^ \"]+)"));
    const QRegularExpressionMatch match = word.match(line);
    return match.hasMatch() ? unescaped(match.captured(1)) : QString();
}

QStringList tableNames()
{
    QStringList names;
    for (const ToolCommand &command : ToolCommands::all())
        names << command.name;
    return names;
}

} // namespace

class CommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void manPageListsTheCommands();
    void runLengthAskedOnlyOfCommandsWithBoth();
};

// The manual page names the commands of the table, in its order, in its
// synopsis and under COMMANDS, and gives --address to those that talk to a unit.
void CommandsTest::manPageListsTheCommands()
{
    const QString page = manPage();
    QVERIFY2(!page.isEmpty(), TAVIK_CLI_MAN_PAGE);

    QStringList described;
    const QStringList commands = section(page, QStringLiteral("COMMANDS"));
    for (int line = 0; line + 1 < commands.size(); ++line) {
        if (commands[line] == QLatin1String(".TP"))
            described << commandWord(commands[line + 1]);
    }
    QCOMPARE(described, tableNames());

    QStringList synopsis;
    QStringList withAddress;
    bool addressGiven = false;
    bool commandNext = false;
    for (const QString &line : section(page, QStringLiteral("SYNOPSIS"))) {
        if (line.startsWith(QLatin1String(".SY"))) {
            addressGiven = false;
            commandNext = true;
        } else if (commandNext && line.startsWith(QLatin1String(".OP"))) {
            addressGiven = addressGiven || line.contains(QLatin1String("address"));
        } else if (commandNext) {
            synopsis << commandWord(line);
            if (addressGiven)
                withAddress << synopsis.last();
            commandNext = false;
        }
    }
    QCOMPARE(synopsis, tableNames());
    QStringList onUnit;
    for (const ToolCommand &command : ToolCommands::all()) {
        if (command.onUnit)
            onUnit << command.name;
    }
    QCOMPARE(withAddress, onUnit);
}

// A command is told to give --duration or --readings only when it takes both;
// one that takes neither is told what it lacks of its own.
void CommandsTest::runLengthAskedOnlyOfCommandsWithBoth()
{
    for (const ToolCommand &command : ToolCommands::all()) {
        QStringList arguments { QStringLiteral("tavik-cli"), command.name };
        for (const ToolArgument &argument : command.arguments)
            arguments << QString::number(argument.minimum);
        if (command.takes(QStringLiteral("time-constant")))
            arguments << QStringLiteral("--time-constant") << QStringLiteral("0.1");
        if (command.takes(QStringLiteral("start")))
            arguments << QStringLiteral("--start") << QStringLiteral("0") << QStringLiteral("--stop")
                      << QStringLiteral("10") << QStringLiteral("--step") << QStringLiteral("10");
        if (command.onUnit)
            arguments << QStringLiteral("--address") << QStringLiteral("127.0.0.1");
        CommandLine commandLine;
        const bool parsed = commandLine.parse(arguments);
        const bool timed = command.takes(QStringLiteral("duration")) && command.takes(QStringLiteral("readings"));
        QVERIFY2(parsed != timed, qPrintable(command.name + QLatin1Char(' ') + commandLine.errorText()));
        if (timed)
            QCOMPARE(commandLine.errorText(), QStringLiteral("give either --duration or --readings"));
        else
            QVERIFY2(!commandLine.errorText().contains(QLatin1String("--duration")), qPrintable(command.name));
    }
}

QTEST_GUILESS_MAIN(CommandsTest)
#include "tst_commands.moc"
