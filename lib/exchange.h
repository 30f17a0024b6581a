#ifndef EXCHANGE_H
#define EXCHANGE_H

#include <QString>

// The outcome of one command/reply exchange over the link.
struct Exchange
{
    // Withheld: not written, as the program is stopping (see ControlUnitLink::setStopCheck).
    enum Status { Replied, NoReply, Incomplete, ClosedPartway, Overlong, ConnectionLost, LinkDown, Withheld };
    Status status = LinkDown;
    QString text;
    // The serial the link gave the command when it wrote it; 0 when it was not written.
    quint64 commandId = 0;

    bool linkUp() const { return status != LinkDown && status != Withheld; }
    // What went wrong, in words for the operator; empty when it replied.
    QString failure(const QString &address, int waitMs) const;
    // The unit's refusal ("ERR", or the start of it) of command in words for
    // the operator, when after it; empty when answer refuses nothing.
    static QString refusal(const QString &address, const QString &command, const QString &answer,
                           const QString &when = QString());
};


#endif // EXCHANGE_H
