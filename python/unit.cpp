#include "unit.h"
#include "controlunitlink.h"
#include "runfeed.h"

Unit::Unit(const QHostAddress &address)
    : m_address(address),
      m_thread(new EventThread)
{
    m_thread->call([this] {
        m_link = new ControlUnitLink;
        m_link->setAddress(m_address);
        m_counter = new Counter(m_link);
    });
}

Unit::~Unit()
{
    m_thread->call([this] {
        if (m_driver)
            m_driver->stop();
        delete m_driver;
        m_driver = nullptr;
        delete m_counter;
        m_counter = nullptr;
        delete m_link;
        m_link = nullptr;
    });
    m_thread.reset();
}

QString Unit::connect()
{
    QString failure;
    m_thread->call([&] {
        if (!m_link->initialize())
            failure = m_link->failure(Exchange(), Wire::connectWaitMs);
    });
    return failure;
}

CounterParameters Unit::readParameters(bool *linkUp)
{
    CounterParameters parameters;
    m_thread->call([&] {
        Exchange exchange;
        parameters = m_counter->readParameters(&exchange);
        *linkUp = exchange.linkUp();
    });
    return parameters;
}

// The unit need not answer a level, so only a link that went down, a
// connection closed instead of an answer, or the unit's "ERR" say it was not
// set; the trigger level waits as long as the reference does, as the tool's.
QString Unit::setLevel(int channel, int millivolts, bool *linkUp)
{
    QString failure;
    m_thread->call([&] {
        const LevelWrite write
            = m_counter->setLevel(channel, Wire::voltsFromMillivolts(millivolts), Wire::longReplyWaitMs);
        failure = m_counter->commandFailure(write.command, write.exchange, Wire::longReplyWaitMs);
        *linkUp = write.exchange.linkUp();
    });
    return failure;
}

QString Unit::setReference(int millivolts, bool *linkUp)
{
    QString failure;
    m_thread->call([&] {
        const LevelWrite write = m_counter->setReference(millivolts);
        failure = write.failure;
        *linkUp = write.exchange.linkUp();
    });
    return failure;
}

void Unit::startRun(const RunRequest &request, const std::shared_ptr<RunFeed> &feed)
{
    m_thread->post([this, request, feed] {
        delete m_driver;
        m_driver = new RunDriver(m_counter, request, feed);
        m_driver->start();
    });
}

void Unit::stopRun()
{
    m_thread->post([this] {
        if (m_driver)
            m_driver->stop();
    });
}
