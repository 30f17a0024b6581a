#ifndef SETTINGLIMITS_H
#define SETTINGLIMITS_H

// The ranges the program works in: what the window's boxes hold, what the
// tool accepts and what the runs pace themselves by. The unit itself may
// report values outside them; these are the program's own.
namespace Limits {

// Trigger levels and the reference, in millivolts.
constexpr int minimumLevelMv = 0;
constexpr int maximumLevelMv = 1200;
// The time constant asked of the counter, in seconds.
constexpr double minimumTimeConstant = 0.01;
constexpr double maximumTimeConstant = 10;

} // namespace Limits

#endif // SETTINGLIMITS_H
