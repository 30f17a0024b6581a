/*
 * Implements the TavikCounter device on a UnitWorker. Tango's request threads copy the worker's
 * snapshot into the device's members for reads, and queue commands and writes to it once their
 * arguments pass the checks here. The unit's thread calls back through UnitListener to push change
 * and archive events. init_device and delete_device make and drop the worker, and m_closing stops
 * pushes before it goes. A value not known is handed to Tango as invalid, with no value.
 */
#include "tavikcounter.h"
#include "addressoptions.h"
#include "settinglimits.h"

#include <omnithread.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <type_traits>

namespace {

// Splits seconds into whole seconds and rounded microseconds; rounding can reach a full second, so
// 12.9999996 gives 12 s and 1000000 µs, carried to 13 s and 0 µs.
timeval timeOf(double seconds)
{
    timeval time {};
    // Floor rather than truncation keeps the microseconds from going negative: -1.5 s gives -2 s
    // and 500000 µs.
    const double whole = std::floor(seconds);
    time.tv_sec = static_cast<time_t>(whole);
    time.tv_usec = static_cast<suseconds_t>(std::lround((seconds - whole) * 1e6));
    if (time.tv_usec >= 1000000) {
        ++time.tv_sec;
        time.tv_usec -= 1000000;
    }
    return time;
}


[[noreturn]] void refuse(const std::string &reason, const std::string &origin)
{
    // Throws Tango's DevFailed, which reaches the client as the reason its request was refused.
    Tango::Except::throw_exception("TavikCounter_BadArgument", reason, origin);
}

void checkTimeConstant(double timeConstant, const char *origin)
{
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(timeConstant >= Limits::minimumTimeConstant && timeConstant <= Limits::maximumTimeConstant)) {
        refuse(QStringLiteral("the time constant goes from %1 to %2 s, not %3")
                   .arg(Wire::numberText(Limits::minimumTimeConstant), Wire::numberText(Limits::maximumTimeConstant),
                        Wire::numberText(timeConstant))
                   .toStdString(),
               origin);
    }
}

// A level of the sweep: whole millivolts within the levels' range.
int sweepLevel(double value, const char *name)
{
    // 12.5 fails the floor test and NaN fails the range test; a value passing both converts to int
    // exactly.
    if (!(value >= Limits::minimumLevelMv && value <= Limits::maximumLevelMv) || value != std::floor(value)) {
        refuse(QStringLiteral("the sweep's %1 is a whole number of millivolts from %2 to %3, not %4")
                   .arg(QLatin1String(name))
                   .arg(Limits::minimumLevelMv)
                   .arg(Limits::maximumLevelMv)
                   .arg(Wire::numberText(value))
                   .toStdString(),
               "TavikCounter::StartSweep");
    }
    return int(value);
}

Tango::DevState tangoState(UnitSnapshot::State state)
{
    // Init, and any value other than the three named, gives INIT.
    switch (state) {
    case UnitSnapshot::State::On:
        return Tango::ON;
    case UnitSnapshot::State::Running:
        return Tango::RUNNING;
    case UnitSnapshot::State::Fault:
        return Tango::FAULT;
    case UnitSnapshot::State::Init:
        break;
    }
    return Tango::INIT;
}

// The values of an event in a buffer of their own, which Tango frees once
// the event has gone out: it may send it after the push returns, and the
// next reading must not overwrite it meanwhile.
template <typename Values>
auto *eventCopy(const Values &values)
{
    using Value = std::conditional_t<std::is_integral_v<typename Values::value_type>, Tango::DevLong, Tango::DevDouble>;
    // At least one element, so an empty sweep still hands Tango a buffer it can free.
    Value *copy = new Value[std::max<std::size_t>(values.size(), 1)];
    std::copy(values.cbegin(), values.cend(), copy);
    return copy;
}

// The server's events all leave through one publishing socket of Tango's,
// which takes one push at a time: the units' threads take turns.
std::mutex &pushMutex()
{
    // A function-local static, made on first use by whichever thread pushes first.
    static std::mutex mutex;
    return mutex;
}

} // namespace

TavikCounter::TavikCounter(Tango::DeviceClass *deviceClass, const std::string &name)
    : TANGO_BASE_CLASS(deviceClass, name.c_str())
{
    init_device();
}

TavikCounter::~TavikCounter()
{
    delete_device();
}

std::string TavikCounter::addressProperty()
{
    // The Address property is asked of the database only when the server has one; otherwise the
    // datum stays empty.
    Tango::DbData properties;
    properties.push_back(Tango::DbDatum("Address"));
    if (Tango::Util::instance()->_UseDb)
        get_db_device()->get_property(properties);
    std::string address;
    if (!properties[0].is_empty())
        properties[0] >> address;
    // An Address property that is set wins; without one the command line decides, and the result
    // is empty when neither names the device.
    return address.empty() ? AddressOptions::addressOf(get_name()) : address;
}

void TavikCounter::init_device()
{
    // The state stays INIT until dev_state answers from the worker's snapshot.
    set_state(Tango::INIT);
    for (const char *name : { "CountRates", "SweepLevels", "SweepRates", "HistogramBins" }) {
        // Declared as pushed by this code, with Tango checking no change criteria, so every push
        // goes out as given.
        set_change_event(name, true, false);
        set_archive_event(name, true, false);
    }
    // Cleared before the new worker exists: an Init of the device runs delete_device, which set
    // it, and then init_device.
    m_closing = false;
    // The device is the worker's listener, so the worker's callbacks land in countsTaken,
    // sweepChanged and histogramChanged below.
    m_worker.reset(new UnitWorker(QString::fromStdString(addressProperty()), this));
}

// The unit's thread ends after the exchange under way; it pushes nothing
// from then on.
void TavikCounter::delete_device()
{
    // Set before the worker is deleted, so that a callback arriving while its thread winds down
    // returns without pushing.
    m_closing = true;
    m_worker.reset();
}

UnitSnapshot TavikCounter::snapshot() const
{
    // Without a worker, between delete_device and init_device, the answer is a default snapshot.
    return m_worker ? m_worker->snapshot() : UnitSnapshot();
}

Tango::DevState TavikCounter::dev_state()
{
    const Tango::DevState state = tangoState(snapshot().state);
    // Stored as well, so that Tango's own state matches what was answered.
    set_state(state);
    return state;
}

Tango::ConstDevString TavikCounter::dev_status()
{
    // Held in a member because the returned pointer must outlive this call.
    m_status = snapshot().status.toStdString();
    set_status(m_status);
    return m_status.c_str();
}

// The unit's thread calls into Tango (pushing events), which wants an omni
// thread of its own there.
void TavikCounter::threadStarted()
{
    // Each create_dummy here has its release_dummy in threadEnding, on the same thread.
    omni_thread::create_dummy();
}

void TavikCounter::threadEnding()
{
    omni_thread::release_dummy();
}

void TavikCounter::readTimeConstant(Tango::Attribute &attribute)
{
    const UnitSnapshot unit = snapshot();
    // Not known yet: the client gets INVALID quality and no number rather than a zero.
    if (!unit.timeConstantKnown) {
        attribute.set_quality(Tango::ATTR_INVALID);
        return;
    }
    m_timeConstant = unit.timeConstant;
    // The time is the unit's, when it last stated its parameters, not the time of this read.
    timeval time = timeOf(unit.parametersTime);
    attribute.set_value_date_quality(&m_timeConstant, time, Tango::ATTR_VALID);
}

void TavikCounter::writeTimeConstant(Tango::WAttribute &attribute)
{
    Tango::DevDouble timeConstant = 0;
    attribute.get_write_value(timeConstant);
    // A value out of range is refused to the client before anything is queued, so the unit is not
    // touched.
    checkTimeConstant(timeConstant, "TavikCounter::write_TimeConstant");
    m_worker->writeTimeConstant(timeConstant);
}

// A level not known has no value, so neither have the four as a whole.
void TavikCounter::readTriggerLevels(Tango::Attribute &attribute)
{
    const UnitSnapshot unit = snapshot();
    for (int channel = 0; channel < Channels::count; ++channel) {
        // One unknown channel invalidates the whole spectrum, even after earlier channels were
        // copied.
        if (!unit.triggerLevelsKnown[channel]) {
            attribute.set_quality(Tango::ATTR_INVALID);
            return;
        }
        m_triggerLevels[channel] = unit.triggerLevels[channel];
    }
    timeval time = timeOf(unit.parametersTime);
    attribute.set_value_date_quality(m_triggerLevels.data(), time, Tango::ATTR_VALID, Channels::count);
}

void TavikCounter::writeTriggerLevels(Tango::WAttribute &attribute)
{
    const Tango::DevLong *values = nullptr;
    attribute.get_write_value(values);
    // Only the first Channels::count values are taken; a write of two values passes two levels,
    // for channels 0 and 1, to the worker.
    const long count = attribute.get_write_value_length();
    std::vector<int> levels;
    for (long channel = 0; channel < count && channel < Channels::count; ++channel)
        levels.push_back(int(values[channel]));
    m_worker->writeTriggerLevels(levels);
}

void TavikCounter::readReference(Tango::Attribute &attribute)
{
    const UnitSnapshot unit = snapshot();
    if (!unit.referenceKnown) {
        attribute.set_quality(Tango::ATTR_INVALID);
        return;
    }
    m_reference = unit.reference;
    timeval time = timeOf(unit.referenceTime);
    attribute.set_value_date_quality(&m_reference, time, Tango::ATTR_VALID);
}

void TavikCounter::writeReference(Tango::WAttribute &attribute)
{
    Tango::DevLong millivolts = 0;
    attribute.get_write_value(millivolts);
    m_worker->writeReference(int(millivolts));
}

// The last reading, with its time: a failed one, or none yet, has no value.
// A channel the unit sent no count for is NaN, and the reading a warning.
void TavikCounter::readCountRates(Tango::Attribute &attribute)
{
    const UnitSnapshot unit = snapshot();
    // A failed reading still carries its time, so the invalid value is dated; with no reading yet
    // there is no date either.
    if (!unit.counts.held || !unit.counts.valid) {
        if (unit.counts.held) {
            timeval time = timeOf(unit.counts.time);
            attribute.set_date(time);
        }
        attribute.set_quality(Tango::ATTR_INVALID);
        return;
    }
    bool complete = true;
    for (int channel = 0; channel < Channels::count; ++channel) {
        m_countRates[channel] = unit.counts.rates[channel];
        // complete ends false when any channel went unreported, which makes the reading a warning
        // rather than invalid.
        complete = complete && unit.counts.reported[channel];
    }
    timeval time = timeOf(unit.counts.time);
    attribute.set_value_date_quality(m_countRates.data(), time, complete ? Tango::ATTR_VALID : Tango::ATTR_WARNING,
                                     Channels::count);
}

void TavikCounter::readGate(Tango::Attribute &attribute)
{
    const UnitSnapshot unit = snapshot();
    if (!unit.gateKnown) {
        attribute.set_quality(Tango::ATTR_INVALID);
        return;
    }
    m_gate = unit.gate;
    timeval time = timeOf(unit.gateTime);
    attribute.set_value_date_quality(&m_gate, time, Tango::ATTR_VALID);
}

void TavikCounter::readSweepLevels(Tango::Attribute &attribute)
{
    const UnitSnapshot unit = snapshot();
    if (!unit.sweepHeld) {
        attribute.set_quality(Tango::ATTR_INVALID);
        return;
    }
    // The size follows the sweep's progress: only the levels measured so far are copied and sent.
    m_sweepLevels.assign(unit.sweepLevels.cbegin(), unit.sweepLevels.cend());
    timeval time = timeOf(unit.sweepTime);
    attribute.set_value_date_quality(m_sweepLevels.data(), time, Tango::ATTR_VALID, long(m_sweepLevels.size()));
}

// A row per level measured, a column per channel.
void TavikCounter::readSweepRates(Tango::Attribute &attribute)
{
    const UnitSnapshot unit = snapshot();
    if (!unit.sweepHeld) {
        attribute.set_quality(Tango::ATTR_INVALID);
        return;
    }
    m_sweepRates.assign(unit.sweepRates.cbegin(), unit.sweepRates.cend());
    timeval time = timeOf(unit.sweepTime);
    // x is Channels::count columns and y one row per level, so three levels measured send 3 rows
    // of Channels::count rates, row after row.
    attribute.set_value_date_quality(m_sweepRates.data(), time, Tango::ATTR_VALID, Channels::count,
                                     long(unit.sweepLevels.size()));
}

void TavikCounter::readHistogramBins(Tango::Attribute &attribute)
{
    const UnitSnapshot unit = snapshot();
    if (!unit.binsHeld) {
        attribute.set_quality(Tango::ATTR_INVALID);
        return;
    }
    // A whole-array copy, since m_bins holds one bin per channel.
    m_bins = unit.bins;
    timeval time = timeOf(unit.binsTime);
    attribute.set_value_date_quality(m_bins.data(), time, Tango::ATTR_VALID, Channels::count);
}

void TavikCounter::startCounts(double timeConstant)
{
    checkTimeConstant(timeConstant, "TavikCounter::StartCounts");
    m_worker->startCounts(timeConstant);
}

void TavikCounter::startHistogram(double timeConstant)
{
    checkTimeConstant(timeConstant, "TavikCounter::StartHistogram");
    m_worker->startHistogram(timeConstant);
}

void TavikCounter::startSweep(const std::vector<double> &arguments)
{
    // The count is checked first, so every index used below exists.
    if (arguments.size() != 4)
        refuse("StartSweep takes [start, stop, step, time constant]: levels in mV, the time constant in s",
               "TavikCounter::StartSweep");
    // A braced list evaluates left to right, so start, stop and step are checked in that order and
    // the first bad one is reported.
    const SweepPlan plan { sweepLevel(arguments[0], "start"), sweepLevel(arguments[1], "stop"),
                           sweepLevel(arguments[2], "step") };
    checkTimeConstant(arguments[3], "TavikCounter::StartSweep");
    // Checked on the whole plan, after each value has passed on its own.
    if (plan.isEndless()) {
        refuse(QStringLiteral("with a step of %1 mV the sweep never reaches the stop level of %2 mV")
                   .arg(plan.step)
                   .arg(plan.stop)
                   .toStdString(),
               "TavikCounter::StartSweep");
    }
    // Only a plan that passed every check reaches the worker.
    m_worker->startSweep(plan, arguments[3]);
}

void TavikCounter::stop()
{
    m_worker->stop();
}

void TavikCounter::readParameters()
{
    m_worker->readParameters();
}

// Events go out from the unit's thread with the device's monitor held, as
// a request of a client holds it; no request waits for the unit, so the
// monitor is never held long.
void TavikCounter::countsTaken(const RatesValue &value)
{
    // Checked first: once delete_device has begun, nothing more is pushed.
    if (m_closing)
        return;
    try {
        // The monitor, then the mutex: all three push methods take them in this order, so no
        // thread holds one while another holds the other and waits.
        Tango::AutoTangoMonitor sync(&get_dev_monitor());
        std::lock_guard<std::mutex> turn(pushMutex());
        timeval time = timeOf(value.time);
        bool complete = value.valid;
        for (int channel = 0; channel < Channels::count; ++channel)
            complete = complete && value.reported[channel];
        // An invalid reading is INVALID, a valid one missing any channel WARNING, and the rest
        // VALID.
        const Tango::AttrQuality quality = !value.valid ? Tango::ATTR_INVALID
                                           : complete   ? Tango::ATTR_VALID
                                                        : Tango::ATTR_WARNING;
        // Each push gets a copy of its own because the final true hands the buffer to Tango to
        // free; one buffer shared by both pushes would be freed twice.
        push_change_event("CountRates", eventCopy(value.rates), time, quality, Channels::count, 0, true);
        push_archive_event("CountRates", eventCopy(value.rates), time, quality, Channels::count, 0, true);
    } catch (const Tango::DevFailed &failure) {
        Tango::Except::print_exception(failure);
    }
}

void TavikCounter::sweepChanged(const UnitSnapshot &snapshot)
{
    if (m_closing)
        return;
    try {
        Tango::AutoTangoMonitor sync(&get_dev_monitor());
        std::lock_guard<std::mutex> turn(pushMutex());
        timeval time = timeOf(snapshot.sweepTime);
        // One count serves as the SweepLevels length and the SweepRates row count, both from one
        // snapshot, so the two attributes agree.
        const long levels = long(snapshot.sweepLevels.size());
        push_change_event("SweepLevels", eventCopy(snapshot.sweepLevels), time, Tango::ATTR_VALID, levels, 0, true);
        push_archive_event("SweepLevels", eventCopy(snapshot.sweepLevels), time, Tango::ATTR_VALID, levels, 0, true);
        push_change_event("SweepRates", eventCopy(snapshot.sweepRates), time, Tango::ATTR_VALID, Channels::count,
                          levels, true);
        push_archive_event("SweepRates", eventCopy(snapshot.sweepRates), time, Tango::ATTR_VALID, Channels::count,
                           levels, true);
    } catch (const Tango::DevFailed &failure) {
        Tango::Except::print_exception(failure);
    }
}

void TavikCounter::histogramChanged(const UnitSnapshot &snapshot)
{
    if (m_closing)
        return;
    try {
        Tango::AutoTangoMonitor sync(&get_dev_monitor());
        std::lock_guard<std::mutex> turn(pushMutex());
        timeval time = timeOf(snapshot.binsTime);
        // As for CountRates: separate copies for the change and the archive event.
        push_change_event("HistogramBins", eventCopy(snapshot.bins), time, Tango::ATTR_VALID, Channels::count, 0,
                          true);
        push_archive_event("HistogramBins", eventCopy(snapshot.bins), time, Tango::ATTR_VALID, Channels::count, 0,
                           true);
    } catch (const Tango::DevFailed &failure) {
        Tango::Except::print_exception(failure);
    }
}
