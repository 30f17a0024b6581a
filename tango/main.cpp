#include "addressoptions.h"
#include "tavikcounterclass.h"
#include "tavikversion.h"

#include <QCoreApplication>

#include <tango.h>

#include <cstdio>
#include <cstring>

void Tango::DServer::class_factory()
{
    add_class(TavikCounterClass::init("TavikCounter"));
}

namespace {

const char usage[] =
    "Usage: tavik-tango INSTANCE [-v[LEVEL]] [-file=FILE | -nodb -dlist DEVICE[,DEVICE...]]\n"
    "                   [--address DEVICE=ADDRESS]... [-ORBendPoint giop:tcp:HOST:PORT]\n"
    "\n"
    "Tango device server of the Tavik counter: a device of class TavikCounter for each\n"
    "control unit, whose device property Address names the unit (dotted decimal).\n"
    "\n"
    "  --address DEVICE=ADDRESS   the unit of DEVICE, for a device without an Address\n"
    "                             property (with -nodb no device has properties)\n"
    "  --help, -h                 print this and exit\n"
    "  --version                  print the version and exit\n"
    "\n"
    "The other options are Tango's: with a database (TANGO_HOST) the devices and their\n"
    "properties are the database's; -file=FILE takes both from a file instead, and\n"
    "-nodb -dlist names the devices on the command line.\n"
    "See tavik-tango(1).\n";

} // namespace

// Threads. Tango takes the main thread: Util::init sets up the signal
// thread that ends the server cleanly on SIGTERM and SIGINT, and blocks
// those signals in the thread calling it, so it must come before any other
// thread exists, which then inherit that mask; server_run then serves
// requests from the ORB's own threads and never returns until the server
// ends. Qt needs no event loop in the main thread: each device works its
// unit on a QThread of its own with its own event loop (UnitWorker), and
// those need only the application object to exist, made here before the
// devices are.
int main(int argc, char *argv[])
{
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tavik-tango %s\n", TAVIK_VERSION);
        return 0;
    }
    std::string error;
    if (!AddressOptions::take(argc, argv, &error)) {
        std::fprintf(stderr, "tavik-tango: %s\n", error.c_str());
        return 2;
    }
    try {
        Tango::Util *tango = Tango::Util::init(argc, argv);
        QCoreApplication application(argc, argv);
        tango->server_init();
        std::printf("Ready to accept request\n");
        std::fflush(stdout);
        tango->server_run();
        tango->server_cleanup();
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "tavik-tango: out of memory\n");
        return 1;
    } catch (const CORBA::Exception &failure) {
        Tango::Except::print_exception(failure);
        return 1;
    }
    return 0;
}
