#ifndef ADDRESSOPTIONS_H
#define ADDRESSOPTIONS_H

#include <string>
#include <vector>

// The units' addresses given on the command line (--address DEVICE=ADDRESS),
// for a server without a database (-nodb), whose devices have no properties.
// A device's Address property, where there is one, comes first.
namespace AddressOptions {

// Takes the --address options out of argv, which then holds Tango's alone.
// False, with why, for an option that names no device or no address.
bool take(int &argc, char **argv, std::string *error);
// The address given for device (names compared as Tango does, in any case);
// empty when none was.
std::string addressOf(const std::string &device);

} // namespace AddressOptions

#endif // ADDRESSOPTIONS_H
