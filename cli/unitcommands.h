#ifndef UNITCOMMANDS_H
#define UNITCOMMANDS_H

#include "exitstatus.h"

class Counter;
class ProgressLine;
class RowOutput;
struct Invocation;

// The commands that take one exchange or one discovery run.
namespace UnitCommands {

// The addresses of the units that answer, one a line.
ExitStatus discover(RowOutput *output, ProgressLine *messages);
// The time constant and the four trigger levels.
ExitStatus params(Counter *counter, RowOutput *output, ProgressLine *messages);
// Writes the trigger level of the invocation's channel and says "OK", or why not.
ExitStatus setLevel(Counter *counter, const Invocation &invocation, ProgressLine *messages);
// Writes the reference level the sweep steps, as the sweep sets it (its DAC,
// its wait, a refusal not taken), and says "OK", or why not.
ExitStatus setReference(Counter *counter, const Invocation &invocation, ProgressLine *messages);

} // namespace UnitCommands

#endif // UNITCOMMANDS_H
