#ifndef INVOCATION_H
#define INVOCATION_H

#include "measurementrun.h"
#include "sweepplan.h"

#include <QHostAddress>
#include <QString>

struct ToolCommand;

// What the command line asks for, checked and converted.
struct Invocation
{
    const ToolCommand *command = nullptr;
    QHostAddress address;
    // Empty: the rows go to standard output.
    QString outputFile;
    // Where the metadata goes when asked for (--metadata); else beside a
    // plain output file (see metadataFileName).
    QString metadataFile;
    // Rows of counts per gate with the gate's length, not counts per second.
    bool raw = false;
    bool json = false;
    bool quiet = false;
    bool verbose = false;

    double timeConstant = 0;
    // A timed run lasts either durationSeconds or the given number of readings.
    double durationSeconds = 0;
    int readings = 0;
    SweepPlan plan;
    bool replace = false;
    // sweep: the plateau of each channel after the rows.
    bool plateau = false;
    int channel = 0;
    int millivolts = 0;

    // The length of a timed run: the readings when given, else the duration.
    RunLength runLength() const
    {
        RunLength length;
        length.readings = readings;
        if (readings == 0)
            length.durationMs = qRound64(durationSeconds * 1000);
        return length;
    }
};

#endif // INVOCATION_H
