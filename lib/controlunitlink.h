#ifndef CONTROLUNITLINK_H
#define CONTROLUNITLINK_H

#include "exchange.h"
#include "replyreader.h"

#include <QHostAddress>
#include <QObject>
#include <QVector>

#include <deque>
#include <functional>

class QTcpSocket;

// The one TCP connection to a control unit's command port. It connects on
// demand, and every command goes out through one blocking exchange with bounded
// waits: input left over from earlier exchanges is dropped first, a reply is
// read until it is whole, and a command that was not answered is given up
// together with the connection. An acknowledged command (DAC, START) whose
// answer did not come within its wait is remembered until the answer comes,
// since the unit answers in order: what it sends later is its answer first.
class ControlUnitLink : public QObject
{
    Q_OBJECT

public:
    explicit ControlUnitLink(QObject *parent = nullptr);

    // Later exchanges go to address; an open connection to another one is closed.
    void setAddress(const QHostAddress &address);
    QHostAddress address() const { return m_address; }
    QString addressText() const { return m_address.toString(); }

    // Open, and connected or on the way there.
    bool isSocketReady() const;
    // Connects when needed, waiting at most the connection wait; true when connected.
    bool initialize();
    // How many connections the link has made so far. A unit reached on a
    // connection made anew may have lost what it was told on the one before
    // (it was restarted, or another unit answers at the address).
    quint64 connectionSerial() const { return m_connectionSerial; }

    // Once stopping says so, no command goes out any more: exchange() and
    // send() return at once without writing it (Exchange::Withheld), so that
    // a program asked to stop sends nothing after the exchange under way,
    // however many commands the step it is in still holds.
    void setStopCheck(const std::function<bool()> &stopping) { m_stopping = stopping; }

    // One command and its reply, waiting at most waitMs from the write.
    Exchange exchange(const QString &command, int waitMs);
    // Writes command without waiting for its reply, which is read later as
    // that of a command not answered in its wait. Its command id; 0 when the
    // link is down.
    quint64 send(const QString &command);
    // Reads, without waiting, what has come for acknowledged commands not yet
    // answered; anything else stays for the next exchange.
    void readLateAnswers();

    // What went wrong in exchange, in words for the operator; empty when it
    // replied. A link that is down says why, in the system's words, when the
    // last connection or write failed with a reason ("the control unit at
    // 192.168.1.21 cannot be reached: Connection refused").
    QString failure(const Exchange &exchange, int waitMs) const;

signals:
    // The unit refused command ("ERR", or the start of it and no more) after
    // its exchange had stopped waiting; commandId is the Exchange's.
    void lateRefusal(quint64 commandId, const QString &command, const QString &failure);

private:
    struct UnansweredCommand
    {
        quint64 id;
        QString command;
        ReplyReader reader;
    };

    struct LateRefusal
    {
        quint64 id;
        QString command;
        QString failure;
    };

    bool isWithheld(const QString &command) const;
    void prepareToWrite(bool query);
    void finishOpenLine(bool query);
    int takeLateAnswers(const QByteArray &bytes);
    bool isOldestAnswerEnding() const;
    void finishOldestAnswer();
    void settleUnansweredCommands();
    void finishBegunAnswer();
    void rememberUnanswered(quint64 id, const QString &command);
    void reportLateRefusals();

    QString exchangeLogLine(const QString &command, const Exchange &exchange, int waitMs,
                            qint64 elapsedMs) const;
    Exchange::Status outcome(const ReplyReader &reader) const;
    void abandonUnfinishedReply(const QString &command, Exchange::Status status);
    void catchUp();
    void discardStaleInput();
    void finishOpenAcknowledgement();
    bool writeCommand(const QString &command);
    void takeSocketError();

    QTcpSocket *m_socket;
    QHostAddress m_address;
    std::function<bool()> m_stopping;
    // The last exchange took an acknowledgement before its line ended.
    bool m_acknowledgementOpen = false;
    quint64 m_lastCommandId = 0;
    // Acknowledged commands of this connection whose answer has not come, oldest first.
    std::deque<UnansweredCommand> m_unanswered;
    // This connection's unit has left an acknowledged command unanswered (a
    // later query was answered first): its silence is how it accepts.
    bool m_leavesUnanswered = false;
    // Read in the exchange under way, told when it ends.
    QVector<LateRefusal> m_refusedLate;
    quint64 m_connectionSerial = 0;
    // The connection under way has been counted in the serial.
    bool m_connectionCounted = false;
    // Why the last connection or write failed, in the system's words; empty
    // once one succeeds.
    QString m_downReason;
};

#endif // CONTROLUNITLINK_H
