#include "eventthread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

// Qt's private header: the flag set below has no public setter.
#include <private/qobject_p.h>
#include <private/qthread_p.h>

namespace {

// Without a QCoreApplication, Qt delivers no event (no timer, no socket
// notification, no queued call) in a thread that "requires" one, and by
// default every thread does. A process of Python's may have no application
// at all, and the module must not make one: a program that makes its own
// later (PyQt5's QApplication) would find one already there and fail. This
// thread serves the module alone and needs nothing of an application, so it
// is told not to require one. When the process does have an application,
// the flag changes nothing.
void deliverEventsWithoutApplication(QObject *objectOfThisThread)
{
    QObjectPrivate::get(objectOfThisThread)->threadData.loadRelaxed()->requiresCoreApplication = false;
}

} // namespace

EventThread::EventThread()
{
    setObjectName(QStringLiteral("tavik"));
    start();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready.wait(lock, [this] { return m_context != nullptr; });
}

EventThread::~EventThread()
{
    quit();
    wait();
}

void EventThread::run()
{
    QObject context;
    deliverEventsWithoutApplication(&context);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_context = &context;
    }
    m_ready.notify_all();
    exec();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_context = nullptr;
    }
    // Work queued before the loop ended still runs, so that whatever it
    // deletes is deleted in this thread.
    QCoreApplication::sendPostedEvents(&context);
}

bool EventThread::post(std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_context)
        return false;
    QMetaObject::invokeMethod(m_context, std::move(task), Qt::QueuedConnection);
    return true;
}

bool EventThread::call(const std::function<void()> &task)
{
    if (QThread::currentThread() == this) {
        task();
        return true;
    }
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    const bool posted = post([&] {
        task();
        std::lock_guard<std::mutex> lock(doneMutex);
        done = true;
        doneChanged.notify_all();
    });
    if (!posted)
        return false;
    std::unique_lock<std::mutex> lock(doneMutex);
    doneChanged.wait(lock, [&] { return done; });
    return true;
}
