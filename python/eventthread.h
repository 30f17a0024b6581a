#ifndef EVENTTHREAD_H
#define EVENTTHREAD_H

#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

class QObject;

// A thread with an event loop of its own, for the library's objects (the
// link, the runs and their timers, discovery's sockets) when the caller is
// Python: plain python3, IPython or Jupyter, or a program that has already
// made a Qt application (PyQt5). The module never makes a QCoreApplication,
// so the objects cannot live in the caller's thread; they live here, and the
// caller hands work over and waits for it.
class EventThread : public QThread
{
public:
    // Starts the thread and returns once its event loop takes work.
    EventThread();
    // Ends the event loop once the work queued has run, and waits for the thread.
    ~EventThread() override;

    // Runs task in this thread and waits until it has returned; false, with
    // task not run, once the thread is ending.
    bool call(const std::function<void()> &task);
    // Queues task to run in this thread, without waiting; false, with task
    // not run, once the thread is ending.
    bool post(std::function<void()> task);

protected:
    void run() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    QObject *m_context = nullptr;
};

#endif // EVENTTHREAD_H
