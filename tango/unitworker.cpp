/*
 * Gives callers on any thread a handle on one control unit. The constructor starts a UnitThread
 * and blocks until its session exists. Each command is copied into a closure queued to that
 * thread's event loop, and snapshot() copies the shared snapshot under its lock. The destructor
 * ends the loop and waits, so the session is destroyed on its own thread first.
 */
#include "unitworker.h"
#include "unitsession.h"

#include <QSemaphore>
#include <QThread>

#include <utility>

struct UnitWorker::Shared : SharedSnapshot
{
};

// The unit's thread: its session lives on the thread's stack, so that every
// object of the link and the runs is made, used and destroyed there.
class UnitThread : public QThread
{
public:
    UnitThread(const QString &addressText, SharedSnapshot *shared, UnitListener *listener, int probeIntervalMs)
        : m_addressText(addressText),
          m_shared(shared),
          m_listener(listener),
          m_probeIntervalMs(probeIntervalMs)
    {
    }

    // Runs work on the session, on the unit's thread, after the work queued before.
    void post(std::function<void(UnitSession &)> work)
    {
        // The session is the context object, so the closure runs on the unit's thread in posting
        // order. It needs m_session set, which startAndWait ensures.
        QMetaObject::invokeMethod(m_session, [this, work = std::move(work)] { work(*m_session); },
                                  Qt::QueuedConnection);
    }

    void startAndWait()
    {
        start();
        // Blocks until run() has built the session; without it, post could read a null m_session.
        m_ready.acquire();
    }

protected:
    void run() override
    {
        if (m_listener)
            m_listener->threadStarted();
        {
            // The inner block destroys the session, stopping any run and deleting its objects,
            // after the loop ends and before threadEnding is called.
            UnitSession session(m_addressText, m_shared, m_listener, m_probeIntervalMs);
            m_session = &session;
            m_ready.release();
            exec();
        }
        if (m_listener)
            m_listener->threadEnding();
    }

private:
    QString m_addressText;
    SharedSnapshot *m_shared;
    UnitListener *m_listener;
    int m_probeIntervalMs;
    UnitSession *m_session = nullptr;
    QSemaphore m_ready;
};

UnitWorker::UnitWorker(const QString &addressText, UnitListener *listener, int probeIntervalMs)
    : m_shared(std::make_shared<Shared>()),
      m_thread(new UnitThread(addressText, m_shared.get(), listener, probeIntervalMs))
{
    m_thread->startAndWait();
}

UnitWorker::~UnitWorker()
{
    // quit only ends the event loop; wait then blocks until run() has destroyed the session.
    m_thread->quit();
    m_thread->wait();
}

UnitSnapshot UnitWorker::snapshot() const
{
    return m_shared->copy();
}

void UnitWorker::startCounts(double timeConstant)
{
    m_thread->post([timeConstant](UnitSession &session) { session.startCounts(timeConstant); });
}

void UnitWorker::startHistogram(double timeConstant)
{
    m_thread->post([timeConstant](UnitSession &session) { session.startHistogram(timeConstant); });
}

void UnitWorker::startSweep(const SweepPlan &plan, double timeConstant)
{
    m_thread->post([plan, timeConstant](UnitSession &session) { session.startSweep(plan, timeConstant); });
}

void UnitWorker::stop()
{
    m_thread->post([](UnitSession &session) { session.stop(); });
}

void UnitWorker::readParameters()
{
    m_thread->post([](UnitSession &session) { session.readParameters(false); });
}

void UnitWorker::writeTriggerLevels(const std::vector<int> &millivolts)
{
    // The vector is captured by copy, so the caller may change or free its own once this returns.
    m_thread->post([millivolts](UnitSession &session) { session.writeTriggerLevels(millivolts); });
}

void UnitWorker::writeReference(int millivolts)
{
    m_thread->post([millivolts](UnitSession &session) { session.writeReference(millivolts); });
}

void UnitWorker::writeTimeConstant(double timeConstant)
{
    m_thread->post([timeConstant](UnitSession &session) { session.writeTimeConstant(timeConstant); });
}
