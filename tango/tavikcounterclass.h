#ifndef TAVIKCOUNTERCLASS_H
#define TAVIKCOUNTERCLASS_H

#include <tango.h>

// The Tango class TavikCounter: its attributes, its commands and the
// devices of the server's instance, one per control unit.
class TavikCounterClass : public Tango::DeviceClass
{
public:
    static TavikCounterClass *init(const char *name);
    static TavikCounterClass *instance();

protected:
    explicit TavikCounterClass(const std::string &name);

    void command_factory() override;
    void attribute_factory(std::vector<Tango::Attr *> &attributes) override;
    void device_factory(const Tango::DevVarStringArray *names) override;

private:
    static TavikCounterClass *s_instance;
};

#endif // TAVIKCOUNTERCLASS_H
