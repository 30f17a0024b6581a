#ifndef TAVIKCOUNTER_H
#define TAVIKCOUNTER_H

#include "channels.h"
#include "unitworker.h"

#include <tango.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

// The Tango device of one control unit. Every request answers from the
// snapshot of the unit's worker and every command and write is queued to it,
// so a slow or dead unit holds up neither this device's answers nor any
// other device: what came of a command shows in State, Status and the
// attributes. Readings of a counts run are pushed as change and archive
// events of CountRates, each with the reading's own time.
class TavikCounter : public TANGO_BASE_CLASS, private UnitListener
{
public:
    TavikCounter(Tango::DeviceClass *deviceClass, const std::string &name);
    ~TavikCounter() override;

    void init_device() override;
    void delete_device() override;
    Tango::DevState dev_state() override;
    Tango::ConstDevString dev_status() override;

    void readTimeConstant(Tango::Attribute &attribute);
    void writeTimeConstant(Tango::WAttribute &attribute);
    void readTriggerLevels(Tango::Attribute &attribute);
    void writeTriggerLevels(Tango::WAttribute &attribute);
    void readReference(Tango::Attribute &attribute);
    void writeReference(Tango::WAttribute &attribute);
    void readCountRates(Tango::Attribute &attribute);
    void readGate(Tango::Attribute &attribute);
    void readSweepLevels(Tango::Attribute &attribute);
    void readSweepRates(Tango::Attribute &attribute);
    void readHistogramBins(Tango::Attribute &attribute);

    void startCounts(double timeConstant);
    void startHistogram(double timeConstant);
    void startSweep(const std::vector<double> &arguments);
    void stop();
    void readParameters();

private:
    void threadStarted() override;
    void threadEnding() override;
    void countsTaken(const RatesValue &value) override;
    void sweepChanged(const UnitSnapshot &snapshot) override;
    void histogramChanged(const UnitSnapshot &snapshot) override;

    UnitSnapshot snapshot() const;
    std::string addressProperty();

    std::unique_ptr<UnitWorker> m_worker;
    // Pushing from the unit's thread stops before the worker is deleted.
    std::atomic<bool> m_closing { false };
    std::string m_status;

    // What the last read handed to Tango, which sends it after the read returns.
    Tango::DevDouble m_timeConstant = 0;
    std::array<Tango::DevLong, Channels::count> m_triggerLevels {};
    Tango::DevLong m_reference = 0;
    std::array<Tango::DevDouble, Channels::count> m_countRates {};
    Tango::DevDouble m_gate = 0;
    std::vector<Tango::DevLong> m_sweepLevels;
    std::vector<Tango::DevDouble> m_sweepRates;
    std::array<Tango::DevDouble, Channels::count> m_bins {};
};

#endif // TAVIKCOUNTER_H
