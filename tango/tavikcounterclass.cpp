/*
 * Describes the TavikCounter class to Tango: five commands, eight attributes with their units,
 * formats and ranges, and the devices made from the names Tango hands over. Tango calls the
 * factories on the one instance that init makes. Each attribute and command is a small adapter
 * that casts the device to TavikCounter and calls the member that does the work, and none refuses
 * a request by state, so the device's own checks decide.
 */
#include "tavikcounterclass.h"
#include "settinglimits.h"
#include "tavikcounter.h"

#include <functional>
#include <string>

// Null until init makes the one instance.
TavikCounterClass *TavikCounterClass::s_instance = nullptr;

namespace {

using Read = void (TavikCounter::*)(Tango::Attribute &);
using Write = void (TavikCounter::*)(Tango::WAttribute &);

// An attribute's read and write go to the device's members of the same name.
template <typename Base>
class DeviceAttribute : public Base
{
public:
    // The remaining arguments go unchanged to Tango's attribute base: name, type and access, then
    // a spectrum's maximum length or an image's two maximum dimensions.
    template <typename... Arguments>
    DeviceAttribute(Read read, Write write, Arguments... arguments)
        : Base(arguments...),
          m_read(read),
          m_write(write)
    {
    }

    void read(Tango::DeviceImpl *device, Tango::Attribute &attribute) override
    {
        (static_cast<TavikCounter *>(device)->*m_read)(attribute);
    }

    void write(Tango::DeviceImpl *device, Tango::WAttribute &attribute) override
    {
        // Read-only attributes pass nullptr as the write, so a write to them does nothing here.
        if (m_write)
            (static_cast<TavikCounter *>(device)->*m_write)(attribute);
    }

    // True in every state and for every request: the device answers from its snapshot and queues
    // the rest, so no state holds a request back.
    bool is_allowed(Tango::DeviceImpl *, Tango::AttReqType) override { return true; }

private:
    Read m_read;
    Write m_write;
};

using Scalar = DeviceAttribute<Tango::Attr>;
using Spectrum = DeviceAttribute<Tango::SpectrumAttr>;
using Image = DeviceAttribute<Tango::ImageAttr>;

class DeviceCommand : public Tango::Command
{
public:
    using Action = std::function<void(TavikCounter &, const CORBA::Any &)>;

    // Every command returns nothing (DEV_VOID); only the argument's type and description vary.
    DeviceCommand(const char *name, Tango::CmdArgType in, const char *inText, Action action)
        : Tango::Command(name, in, Tango::DEV_VOID, inText, ""),
          m_action(std::move(action))
    {
    }

    CORBA::Any *execute(Tango::DeviceImpl *device, const CORBA::Any &in) override
    {
        m_action(*static_cast<TavikCounter *>(device), in);
        // insert() with no value gives the empty Any that a void command returns.
        return insert();
    }

    // As for attributes, no state refuses a command.
    bool is_allowed(Tango::DeviceImpl *, const CORBA::Any &) override { return true; }

private:
    Action m_action;
};

// Options left null keep Tango's defaults, as for the read-only attributes, which give neither
// format nor range.
void describe(Tango::Attr *attribute, const char *unit, const char *description, const char *format = nullptr,
              const char *minimum = nullptr, const char *maximum = nullptr)
{
    Tango::UserDefaultAttrProp properties;
    properties.set_unit(unit);
    properties.set_description(description);
    if (format)
        properties.set_format(format);
    if (minimum)
        properties.set_min_value(minimum);
    if (maximum)
        properties.set_max_value(maximum);
    attribute->set_default_properties(properties);
}

// The most levels a sweep holds: every millivolt of the range.
constexpr long maximumSweepLevels = Limits::maximumLevelMv - Limits::minimumLevelMv + 1;

} // namespace

TavikCounterClass::TavikCounterClass(const std::string &name)
    : Tango::DeviceClass(const_cast<std::string &>(name))
{
}

TavikCounterClass *TavikCounterClass::init(const char *name)
{
    // Later calls return the instance already made, whatever name they pass.
    if (!s_instance)
        s_instance = new TavikCounterClass(name);
    return s_instance;
}

TavikCounterClass *TavikCounterClass::instance()
{
    // Null before init has run.
    return s_instance;
}

void TavikCounterClass::command_factory()
{
    // Throws DevFailed back to the client when the Any holds no double, a string for instance.
    auto doubleArgument = [](const CORBA::Any &in) {
        Tango::DevDouble value = 0;
        if (!(in >>= value))
            Tango::Except::throw_exception("TavikCounter_BadArgument", "a number is needed", "TavikCounter");
        return value;
    };
    command_list.push_back(new DeviceCommand("StartCounts", Tango::DEV_DOUBLE, "time constant in s (0.01 to 10)",
                                             [doubleArgument](TavikCounter &device, const CORBA::Any &in) {
                                                 device.startCounts(doubleArgument(in));
                                             }));
    command_list.push_back(new DeviceCommand("StartHistogram", Tango::DEV_DOUBLE, "time constant in s (0.01 to 10)",
                                             [doubleArgument](TavikCounter &device, const CORBA::Any &in) {
                                                 device.startHistogram(doubleArgument(in));
                                             }));
    command_list.push_back(new DeviceCommand(
        "StartSweep", Tango::DEVVAR_DOUBLEARRAY, "[start mV, stop mV, step mV, time constant s]",
        [](TavikCounter &device, const CORBA::Any &in) {
            const Tango::DevVarDoubleArray *values = nullptr;
            // The extracted pointer refers to the array the Any holds; the vector copies all of
            // it, so StartSweep's own check for four values sees the whole argument.
            if (!(in >>= values))
                Tango::Except::throw_exception("TavikCounter_BadArgument", "four numbers are needed",
                                               "TavikCounter::StartSweep");
            device.startSweep(std::vector<double>(values->get_buffer(), values->get_buffer() + values->length()));
        }));
    command_list.push_back(new DeviceCommand("Stop", Tango::DEV_VOID, "",
                                             [](TavikCounter &device, const CORBA::Any &) { device.stop(); }));
    command_list.push_back(new DeviceCommand("ReadParameters", Tango::DEV_VOID, "",
                                             [](TavikCounter &device, const CORBA::Any &) { device.readParameters(); }));
}

void TavikCounterClass::attribute_factory(std::vector<Tango::Attr *> &attributes)
{
    // The level range as text, since Tango takes the minimum and maximum properties as strings.
    const std::string minimumLevel = std::to_string(Limits::minimumLevelMv);
    const std::string maximumLevel = std::to_string(Limits::maximumLevelMv);

    auto *timeConstant = new Scalar(&TavikCounter::readTimeConstant, &TavikCounter::writeTimeConstant,
                                    "TimeConstant", Tango::DEV_DOUBLE, Tango::READ_WRITE);
    // A written value goes to writeTimeConstant, which checks it against Limits before the worker
    // sees it.
    describe(timeConstant, "s",
             "The counter's time constant as the unit last stated it; written, the counter is started at it "
             "(START)", "%6.3f", "0.01", "10");
    attributes.push_back(timeConstant);

    // A spectrum of at most Channels::count values, one per channel.
    auto *triggerLevels = new Spectrum(&TavikCounter::readTriggerLevels, &TavikCounter::writeTriggerLevels,
                                       "TriggerLevels", Tango::DEV_LONG, Tango::READ_WRITE, long(Channels::count));
    describe(triggerLevels, "mV",
             "The trigger levels of channels 0 to 3; written, a DAC command for each channel written",
             "%4d", minimumLevel.c_str(), maximumLevel.c_str());
    attributes.push_back(triggerLevels);

    auto *reference = new Scalar(&TavikCounter::readReference, &TavikCounter::writeReference, "Reference",
                                 Tango::DEV_LONG, Tango::READ_WRITE);
    describe(reference, "mV", "The reference level (DAC 15) the sweep steps", "%4d", minimumLevel.c_str(),
             maximumLevel.c_str());
    attributes.push_back(reference);

    // No write member, so CountRates is read only; the same holds for every attribute below.
    auto *countRates = new Spectrum(&TavikCounter::readCountRates, nullptr, "CountRates", Tango::DEV_DOUBLE,
                                    Tango::READ, long(Channels::count));
    describe(countRates, "counts/s", "Counts per second of channels 0 to 3 in the last reading of a counts run");
    attributes.push_back(countRates);

    auto *gate = new Scalar(&TavikCounter::readGate, nullptr, "Gate", Tango::DEV_DOUBLE, Tango::READ);
    describe(gate, "s", "The gate the unit stated in its last reading");
    attributes.push_back(gate);

    // Sized for the longest sweep there can be, every millivolt of the range; a read sends only
    // the levels measured so far.
    auto *sweepLevels = new Spectrum(&TavikCounter::readSweepLevels, nullptr, "SweepLevels", Tango::DEV_LONG,
                                     Tango::READ, maximumSweepLevels);
    describe(sweepLevels, "mV", "The reference levels of the last sweep measured so far");
    attributes.push_back(sweepLevels);

    // An image of Channels::count columns by as many rows as SweepLevels may hold.
    auto *sweepRates = new Image(&TavikCounter::readSweepRates, nullptr, "SweepRates", Tango::DEV_DOUBLE, Tango::READ,
                                 long(Channels::count), maximumSweepLevels);
    describe(sweepRates, "counts/s", "A row per level of SweepLevels: the counts per second of channels 0 to 3");
    attributes.push_back(sweepRates);

    auto *bins = new Spectrum(&TavikCounter::readHistogramBins, nullptr, "HistogramBins", Tango::DEV_DOUBLE,
                              Tango::READ, long(Channels::count));
    describe(bins, "counts", "The histogram's bins: channel k minus channel k + 1, and channel 3");
    attributes.push_back(bins);
}

void TavikCounterClass::device_factory(const Tango::DevVarStringArray *names)
{
    // One device per name, each made and exported in the order Tango gives the names.
    for (CORBA::ULong index = 0; index < names->length(); ++index) {
        auto *device = new TavikCounter(this, std::string((*names)[index]));
        device_list.push_back(device);
        // With a database the device is exported as it is; without one, or with -file, its name is
        // passed explicitly.
        if (Tango::Util::_UseDb && !Tango::Util::_FileDb)
            export_device(device);
        else
            export_device(device, device->get_name().c_str());
    }
}
