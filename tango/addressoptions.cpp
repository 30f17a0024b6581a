/*
 * Keeps the --address DEVICE=ADDRESS pairs of the command line in one process-wide map keyed by
 * device name in lower case. take strips them from argv before Tango parses it, and addressOf
 * looks a device up later.
 */
#include "addressoptions.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace {

std::map<std::string, std::string> &addresses()
{
    static std::map<std::string, std::string> map;
    return map;
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool add(const std::string &option, std::string *error)
{
    const std::size_t equals = option.find('=');
    // Refused: no '=' at all, '=' first (no device) or '=' last (no address), so "a/b/c=" fails
    // here.
    if (equals == std::string::npos || equals == 0 || equals + 1 == option.size()) {
        *error = "--address takes DEVICE=ADDRESS, as in a/b/c=192.168.1.20, not \"" + option + "\"";
        return false;
    }
    // A device named twice keeps the last address given.
    addresses()[lowered(option.substr(0, equals))] = option.substr(equals + 1);
    return true;
}

} // namespace

namespace AddressOptions {

bool take(int &argc, char **argv, std::string *error)
{
    // Index 0, the program name, always stays; kept is where the next argument not taken goes.
    int kept = 1;
    for (int index = 1; index < argc; ++index) {
        const char *argument = argv[index];
        if (std::strncmp(argument, "--address=", 10) == 0) {
            if (!add(argument + 10, error))
                return false;
        } else if (std::strcmp(argument, "--address") == 0) {
            if (index + 1 >= argc) {
                *error = "--address takes DEVICE=ADDRESS";
                return false;
            }
            if (!add(argv[++index], error))
                return false;
        } else {
            argv[kept++] = argv[index];
        }
    }
    // argv keeps its null entry after the last argument: "prog --address d=h inst" leaves "prog
    // inst" and an argc of 2.
    argv[kept] = nullptr;
    argc = kept;
    return true;
}

std::string addressOf(const std::string &device)
{
    const auto found = addresses().find(lowered(device));
    return found == addresses().end() ? std::string() : found->second;
}

} // namespace AddressOptions
