#include "controlunitlink.h"
#include "logging.h"
#include "replyreader.h"
#include "wire.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <algorithm>
#include <utility>


namespace {

// Bytes left unread from earlier exchanges are read and dropped for at most this
// long before a command goes out, so a unit that never stops sending cannot hold
// the program up.
constexpr int staleInputBudgetMs = 50;
// Bounds what the socket buffers between exchanges, however much a unit sends.
constexpr qint64 socketReadBufferBytes = 256 * 1024;
// A unit may acknowledge a command with a blank line alone, or start its
// answer with one ("\r\n" then "ERR\r\n"): once this long has passed with
// nothing after the blanks, they are the whole answer.
constexpr int blankAcknowledgementSettleMs = 20;
// The rest of an acknowledgement that was judged at its first letters is
// awaited this long after each of its bytes, before the next command that is
// acknowledged goes out; a unit that ends no line ("OK" alone) costs the next
// such command this much.
constexpr int openAcknowledgementSettleMs = 50;
// Acknowledged commands awaiting their answer at most; beyond, the oldest is
// given up.
constexpr int maxUnansweredCommands = 8;
const QString afterItsWait = QStringLiteral(" after its wait");

} // namespace

ControlUnitLink::ControlUnitLink(QObject *parent)
    : QObject(parent),
      m_socket(new QTcpSocket(this))
{
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->setReadBufferSize(socketReadBufferBytes);
}

void ControlUnitLink::setAddress(const QHostAddress &address)
{
    m_address = address;
    if (m_socket->isOpen())
        m_socket->close();
}

bool ControlUnitLink::isSocketReady() const
{
    if (!m_socket->isOpen())
        return false;
    return (int(m_socket->state()) & 0x3) != 0;
}

bool ControlUnitLink::initialize()
{
    if (!isSocketReady()) {
        // No answer still owed on the last connection comes on a new one.
        m_unanswered.clear();
        m_leavesUnanswered = false;
        m_socket->connectToHost(m_address, Wire::commandPort, QIODevice::ReadWrite);
        m_connectionCounted = false;
    }
    m_socket->waitForConnected(Wire::connectWaitMs);
    const bool connected = m_socket->state() == QAbstractSocket::ConnectedState;
    if (connected && !std::exchange(m_connectionCounted, true))
        ++m_connectionSerial;
    if (connected)
        m_downReason.clear();
    else
        takeSocketError();
    return connected;
}

// Connects when need be and writes command; false, with the reason kept,
// when the link is down.
bool ControlUnitLink::writeCommand(const QString &command)
{
    if (!initialize())
        return false;
    if (m_socket->write(command.toLatin1()) >= 0)
        return true;
    takeSocketError();
    return false;
}

// A connection that did not come within its wait has no reason from the
// system but the wait itself.
void ControlUnitLink::takeSocketError()
{
    if (m_socket->error() == QAbstractSocket::SocketTimeoutError)
        m_downReason = QStringLiteral("no connection within %1 ms").arg(Wire::connectWaitMs);
    else if (m_socket->error() != QAbstractSocket::UnknownSocketError)
        m_downReason = m_socket->errorString();
    else
        m_downReason.clear();
}

bool ControlUnitLink::isWithheld(const QString &command) const
{
    if (!m_stopping || !m_stopping())
        return false;
    qCDebug(lcLink).noquote() << QStringLiteral("\"%1\" not written: stopping")
                                     .arg(QString::fromLatin1(Logging::bytesText(command.toLatin1())));
    return true;
}

quint64 ControlUnitLink::send(const QString &command)
{
    if (isWithheld(command))
        return 0;
    prepareToWrite(Wire::isAlwaysAnswered(command));
    if (!writeCommand(command)) {
        qCDebug(lcLink) << "Something wrong";
        reportLateRefusals();
        return 0;
    }
    m_socket->flush();
    qCDebug(lcExchange).noquote() << QStringLiteral("\"%1\" written without waiting for a reply")
                                         .arg(QString::fromLatin1(Logging::bytesText(command.toLatin1())));
    const quint64 id = ++m_lastCommandId;
    if (!Wire::isAlwaysAnswered(command))
        rememberUnanswered(id, command);
    reportLateRefusals();
    return id;
}

// The reply is read until the command is answered (see ReplyReader) or the
// wait, counted from the write, runs out; what comes for earlier commands
// still unanswered is theirs first. What follows a query's reply in the same
// read makes it more than one JSON text, a reply no reading can trust (a unit
// that sends its last answer ahead of the current one, or more than it is
// asked for); after an acknowledgement it is dropped.
Exchange ControlUnitLink::exchange(const QString &command, int waitMs)
{
    Exchange result;
    if (isWithheld(command)) {
        result.status = Exchange::Withheld;
        return result;
    }
    prepareToWrite(Wire::isAlwaysAnswered(command));
    if (!writeCommand(command)) {
        qCDebug(lcLink) << "Something wrong";
        reportLateRefusals();
        return result;
    }
    result.commandId = ++m_lastCommandId;

    ReplyReader reader(command);
    QByteArray unread;
    bool waiting = true;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        unread.remove(0, takeLateAnswers(unread));
        unread.remove(0, reader.append(unread));
        const int remaining = waitMs - int(clock.elapsed());
        if (reader.isAnswered() || reader.isFull() || !waiting || remaining <= 0)
            break;
        if (m_socket->bytesAvailable() == 0) {
            const bool lateAnswerEnding = isOldestAnswerEnding();
            const bool settling = lateAnswerEnding || reader.holdsBlankAcknowledgement();
            waiting = m_socket->waitForReadyRead(settling ? std::min(remaining, blankAcknowledgementSettleMs) : remaining);
            if (!waiting && lateAnswerEnding) {
                finishOldestAnswer();
                waiting = true;
                continue;
            }
        }
        unread += m_socket->read(reader.room());
    }
    if (reader.holdsReply() && reader.droppedCount() > 0)
        qCDebug(lcLink) << "Dropped" << reader.droppedCount()
                        << "bytes ahead of the reply:" << Logging::bytesText(reader.dropped()).constData();
    result.text = reader.text();
    const bool glued = reader.isQuery() && reader.isAnswered() && !reader.isNothingFurther(unread);
    if (glued) {
        qCDebug(lcLink) << unread.size() << "bytes came with the reply after its end:"
                        << Logging::bytesText(unread).constData();
        // All of them, zero bytes left out: a unit that ends each answer with
        // one must not have its glued answers cut back to the first.
        result.text += QString::fromUtf8(QByteArray(unread).replace('\0', QByteArray()));
    } else if (!unread.isEmpty()) {
        qCDebug(lcLink) << "Dropped" << unread.size() << "bytes after the reply:" << Logging::bytesText(unread).constData();
    }

    m_acknowledgementOpen = reader.isLineOpen() && !unread.contains('\n') && !unread.contains('\0');
    result.status = outcome(reader);
    qCDebug(lcExchange).noquote() << exchangeLogLine(command, result, waitMs, clock.elapsed());
    if (result.status == Exchange::NoReply && !reader.isQuery())
        rememberUnanswered(result.commandId, command);
    if (!reader.isAnswered() && !reader.isAnsweredAtWaitEnd())
        abandonUnfinishedReply(command, result.status);
    else if (glued)
        catchUp();
    reportLateRefusals();
    return result;
}

// "DATA?" -> "{...}" after 3 ms, with the failure words of an exchange that failed.
QString ControlUnitLink::exchangeLogLine(const QString &command, const Exchange &exchange, int waitMs,
                                         qint64 elapsedMs) const
{
    QString line = QStringLiteral("\"%1\" -> \"%2\" after %3 ms")
                       .arg(QString::fromLatin1(Logging::bytesText(command.toLatin1())),
                            QString::fromLatin1(Logging::bytesText(exchange.text.toUtf8())))
                       .arg(elapsedMs);
    const QString failure = this->failure(exchange, waitMs);
    if (!failure.isEmpty())
        line += QStringLiteral(": ") + failure;
    return line;
}

Exchange::Status ControlUnitLink::outcome(const ReplyReader &reader) const
{
    const bool connected = m_socket->state() == QAbstractSocket::ConnectedState;
    if (reader.isAnswered() || reader.isAnsweredAtWaitEnd())
        return Exchange::Replied;
    if (reader.isFull())
        return Exchange::Overlong;
    if (reader.holdsReply())
        return connected ? Exchange::Incomplete : Exchange::ClosedPartway;
    if (!connected)
        return Exchange::ConnectionLost;
    // A query that got bytes but no JSON text within its wait: they are its
    // reply, to be read (and refused) as such.
    return reader.isSilent() ? Exchange::NoReply : Exchange::Replied;
}

QString ControlUnitLink::failure(const Exchange &exchange, int waitMs) const
{
    const QString failure = exchange.failure(addressText(), waitMs);
    if (exchange.status != Exchange::LinkDown || m_downReason.isEmpty())
        return failure;
    return QStringLiteral("%1: %2").arg(failure, m_downReason);
}

// Replies carry nothing that ties them to their command, so a command that was
// not answered within its wait is given up together with the connection: its
// late reply could otherwise be read as the reply to a later command. The next
// exchange connects again. Silence after a command whose acknowledgement is
// optional is how some units always answer it, and a late answer to it is
// dropped ahead of the next query's reply, so that connection is kept.
void ControlUnitLink::abandonUnfinishedReply(const QString &command, Exchange::Status status)
{
    if (status == Exchange::NoReply && !Wire::isAlwaysAnswered(command))
        return;
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->abort();
}

// A reply glued to more (the answers of a unit that has fallen behind, or
// counts it sends unasked) shows that this connection holds more than the
// answers asked for, and every later reply on it would come glued too. The
// connection is given up with all it holds, so the next exchange starts on a
// quiet one.
void ControlUnitLink::catchUp()
{
    qCDebug(lcLink) << "Connecting anew: more came than was asked for";
    m_socket->abort();
}

// Before a command goes out, the input is made to hold nothing of earlier
// ones: the rest of an open acknowledgement, answers that came late (taken by
// their commands), and stale bytes (dropped).
void ControlUnitLink::prepareToWrite(bool query)
{
    finishOpenLine(query);
    discardStaleInput();
    if (!query)
        finishBegunAnswer();
    finishOpenLine(query);
}

// The rest of an acknowledgement's line is awaited before a command that is
// acknowledged, or whose answer comes behind those of commands still
// unanswered: either would take it for theirs. A query drops whatever comes
// ahead of its reply anyway.
void ControlUnitLink::finishOpenLine(bool query)
{
    if (std::exchange(m_acknowledgementOpen, false) && (!query || !m_unanswered.empty()))
        finishOpenAcknowledgement();
}

// Bytes for commands still unanswered, oldest first, each up to the end of
// its answer; returns how many of bytes they took. An opening bracket starts
// the reply to a later query: the unit answers in order, so a command still
// unanswered then never will be.
int ControlUnitLink::takeLateAnswers(const QByteArray &bytes)
{
    int taken = 0;
    while (!m_unanswered.empty() && taken < bytes.size()) {
        if (bytes[taken] == '{' || bytes[taken] == '[') {
            settleUnansweredCommands();
            break;
        }
        ReplyReader &reader = m_unanswered.front().reader;
        const int took = reader.appendLate(bytes.mid(taken));
        taken += took;
        if (reader.isAnswered() || took == 0)
            finishOldestAnswer();
    }
    return taken;
}

// The oldest unanswered command holds what answers it once no more comes:
// blanks, or a whole "ERR" without its line end.
bool ControlUnitLink::isOldestAnswerEnding() const
{
    return !m_unanswered.empty() && m_unanswered.front().reader.holdsReply()
           && m_unanswered.front().reader.isAnsweredAtWaitEnd();
}

// The oldest unanswered command's answer, taken as it stands.
void ControlUnitLink::finishOldestAnswer()
{
    const UnansweredCommand oldest = m_unanswered.front();
    m_unanswered.pop_front();
    const QString answer = oldest.reader.text();
    qCDebug(lcLink).noquote() << QStringLiteral("\"%1\" answered after its wait: \"%2\"")
                                     .arg(QString::fromLatin1(Logging::bytesText(oldest.command.toLatin1())),
                                          QString::fromLatin1(Logging::bytesText(answer.toUtf8())));
    if (oldest.reader.isLineOpen())
        m_acknowledgementOpen = true;
    const QString refusal = Exchange::refusal(addressText(), oldest.command, answer, afterItsWait);
    if (!refusal.isEmpty())
        m_refusedLate.append({ oldest.id, oldest.command, refusal });
}

// A later query's reply has begun: an answer begun ahead of it is taken as it
// stands, and a command with none got none from this unit, which accepts
// without a word. Its silence then means acceptance on this connection.
void ControlUnitLink::settleUnansweredCommands()
{
    while (!m_unanswered.empty()) {
        if (m_unanswered.front().reader.holdsReply()) {
            finishOldestAnswer();
            continue;
        }
        qCDebug(lcLink).noquote() << QStringLiteral("\"%1\" was not answered before a later reply")
                                         .arg(QString::fromLatin1(Logging::bytesText(m_unanswered.front().command.toLatin1())));
        m_leavesUnanswered = true;
        m_unanswered.pop_front();
    }
}

// An answer that came in part after its wait ("E" of "ERR\r\n") is awaited
// to its end, as the rest of an open acknowledgement is, and then taken as it
// stands; it must not become the answer to the command about to go out.
void ControlUnitLink::finishBegunAnswer()
{
    QElapsedTimer clock;
    clock.start();
    while (!m_unanswered.empty() && m_unanswered.front().reader.holdsReply() && clock.elapsed() < Wire::longReplyWaitMs
           && m_socket->state() == QAbstractSocket::ConnectedState
           && (m_socket->bytesAvailable() > 0 || m_socket->waitForReadyRead(openAcknowledgementSettleMs))) {
        const QByteArray bytes = m_socket->readAll();
        const int taken = takeLateAnswers(bytes);
        if (taken < bytes.size())
            qCDebug(lcLink) << "Discarded" << bytes.size() - taken
                            << "stale bytes:" << Logging::bytesText(bytes.mid(taken, 200)).constData();
    }
    if (!m_unanswered.empty() && m_unanswered.front().reader.holdsReply())
        finishOldestAnswer();
}

// A command whose acknowledgement did not come within its wait awaits it,
// unless this connection's unit accepts without one.
void ControlUnitLink::rememberUnanswered(quint64 id, const QString &command)
{
    if (m_leavesUnanswered || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (int(m_unanswered.size()) >= maxUnansweredCommands) {
        qCDebug(lcLink).noquote() << QStringLiteral("No longer awaiting the answer to \"%1\"")
                                         .arg(QString::fromLatin1(Logging::bytesText(m_unanswered.front().command.toLatin1())));
        m_unanswered.pop_front();
    }
    m_unanswered.push_back({ id, command, ReplyReader(command) });
}

void ControlUnitLink::reportLateRefusals()
{
    const QVector<LateRefusal> refusals = std::exchange(m_refusedLate, {});
    for (const LateRefusal &refusal : refusals) {
        qCDebug(lcLink).noquote() << refusal.failure;
        emit lateRefusal(refusal.id, refusal.command, refusal.failure);
    }
}

void ControlUnitLink::readLateAnswers()
{
    if (m_unanswered.empty() || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_socket->waitForReadyRead(0);
    // Whatever does not answer them stays for the next exchange to judge.
    m_socket->skip(takeLateAnswers(m_socket->peek(m_socket->bytesAvailable())));
    if (isOldestAnswerEnding() && !m_socket->waitForReadyRead(blankAcknowledgementSettleMs))
        finishOldestAnswer();
    else
        m_socket->skip(takeLateAnswers(m_socket->peek(m_socket->bytesAvailable())));
    reportLateRefusals();
}

// The rest of the last acknowledgement's line ("K\r\n" of an "OK\r\n" sent a
// byte at a time) must not be read as the answer to the next command: it is
// awaited up to its line end, and dropped.
void ControlUnitLink::finishOpenAcknowledgement()
{
    QByteArray rest;
    QElapsedTimer clock;
    clock.start();
    while (!rest.contains('\n') && !rest.contains('\0') && clock.elapsed() < Wire::longReplyWaitMs
           && m_socket->state() == QAbstractSocket::ConnectedState
           && (m_socket->bytesAvailable() > 0 || m_socket->waitForReadyRead(openAcknowledgementSettleMs)))
        rest += m_socket->read(1);
    if (!rest.isEmpty())
        qCDebug(lcLink) << "Dropped the rest of the last acknowledgement:" << Logging::bytesText(rest).constData();
}

// Whatever the unit sent outside an exchange belongs to no command once the
// commands still unanswered have taken their answers (a reply that came after
// its wait was given up with its connection): it is logged and dropped, never
// read as the front of the next reply.
void ControlUnitLink::discardStaleInput()
{
    if (!m_socket->isOpen())
        return;
    QByteArray head;
    qint64 discarded = 0;
    QElapsedTimer clock;
    clock.start();
    do {
        QByteArray bytes = m_socket->readAll();
        bytes.remove(0, takeLateAnswers(bytes));
        discarded += bytes.size();
        if (head.size() < 200)
            head += bytes.left(200 - head.size());
    } while (clock.elapsed() < staleInputBudgetMs && m_socket->state() == QAbstractSocket::ConnectedState
             && m_socket->waitForReadyRead(0));
    if (discarded > 0)
        qCDebug(lcLink) << "Discarded" << discarded << "stale bytes:" << Logging::bytesText(head).constData();
    // More than any reply holds, or still coming when the time is up: the unit
    // may well go on sending, so the command goes out on a fresh connection.
    if (discarded > Wire::maxReplyBytes || clock.elapsed() >= staleInputBudgetMs)
        m_socket->abort();
}
