/*
 * Turns the outcome of one exchange with the control unit into a sentence for the operator that
 * names the unit's address. failure returns empty for a reply; every other status gets its own
 * text, and LinkDown gets the closing "cannot be reached" text. refusal returns empty unless
 * Wire::isRefusal accepts the answer, and quotes the answer and the command otherwise.
 */
#include "exchange.h"
#include "wire.h"

QString Exchange::failure(const QString &address, int waitMs) const
{
    switch (status) {
    case Replied:
        return QString();
    case NoReply:
        // waitMs appears only in the two texts about time running out.
        return QStringLiteral("no reply from the control unit at %1 within %2 ms").arg(address).arg(waitMs);
    case Incomplete:
        return QStringLiteral("the reply of the control unit at %1 was incomplete after %2 ms")
            .arg(address)
            .arg(waitMs);
    case ClosedPartway:
        return QStringLiteral("the control unit at %1 closed the connection partway through its reply").arg(address);
    case Overlong:
        // This limit comes from Wire, not from waitMs.
        return QStringLiteral("the reply of the control unit at %1 was too long (over %2 bytes)")
            .arg(address)
            .arg(Wire::maxReplyBytes);
    case ConnectionLost:
        return QStringLiteral("the control unit at %1 closed the connection without a reply").arg(address);
    case Withheld:
        return QStringLiteral("not sent to the control unit at %1: the program is stopping").arg(address);
    case LinkDown:
        // Falls through to the text after the switch.
        break;
    }
    return QStringLiteral("the control unit at %1 cannot be reached").arg(address);
}

QString Exchange::refusal(const QString &address, const QString &command, const QString &answer, const QString &when)
{
    if (!Wire::isRefusal(answer))
        return QString();
    // Trimmed so that a line ending or spaces around the answer are not quoted.
    const QString words = answer.trimmed();
    // when is placed directly after the quoted command with no separator, so the caller supplies
    // any leading space or comma.
    const QString refused = QStringLiteral("the control unit at %1 answered \"%2\" to \"%3\"%4")
                                .arg(address, words, command, when);
    if (words == Wire::refusalText())
        return refused;
    return QStringLiteral("%1, the start of \"%2\", and no more").arg(refused, Wire::refusalText());
}
