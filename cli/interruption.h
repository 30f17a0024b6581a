#ifndef INTERRUPTION_H
#define INTERRUPTION_H

// Ctrl-C (SIGINT), SIGTERM and a hangup (SIGHUP: the terminal closed, the ssh
// connection dropped) as a request to end a command after the exchange under
// way, so that the rows done are kept. A second Ctrl-C or SIGTERM ends the
// process at once.
namespace Interruption {

void install();
bool isRequested();
// Becomes readable when an interruption comes, so that an event loop that
// waits for the next poll wakes for it at once.
int wakeDescriptor();

} // namespace Interruption

#endif // INTERRUPTION_H
