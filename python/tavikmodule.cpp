// The Python module tavik: the control unit's counter from Python, through the
// library the window and the tool use, so that it sends the same commands at
// the same pace, judges the readings by the same rules and writes the same
// files. The library's objects live in a thread of their own per unit (see
// EventThread); the calls here hand work over and wait with the GIL released.

// Python's headers first: they name a member "slots", which Qt's headers
// make a keyword.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "addresstext.h"
#include "arguments.h"
#include "atomicfile.h"
#include "controlunitdiscovery.h"
#include "eventthread.h"
#include "filenametext.h"
#include "filetarget.h"
#include "plateau.h"
#include "results.h"
#include "tavikversion.h"
#include "unit.h"

#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace py = pybind11;

namespace {

// --- exceptions --------------------------------------------------------------

struct Exceptions
{
    // Filled once when the module is imported, by newException. error is the base of the five
    // other types.
    py::object error;
    py::object unreachable;
    py::object refused;
    py::object reading;
    py::object value;
    py::object file;
};

Exceptions &exceptions()
{
    // Allocated once and never freed, so the py::object members are never released during static
    // destruction, when the interpreter may already be gone.
    static Exceptions *all = new Exceptions;
    return *all;
}

[[noreturn]] void raise(const py::object &type, const QString &message)
{
    // Sets Python's error indicator to the given type. The message is passed as UTF-8 bytes.
    PyErr_SetString(type.ptr(), message.toStdString().c_str());
    // error_already_set carries the indicator up to pybind11, which hands that same exception to
    // Python at the call's boundary.
    throw py::error_already_set();
}

// Creates the type tavik.<name> with the given doc and bases, stores it on the module under name,
// and returns it so the Exceptions fields can hold it.
py::object newException(py::module_ &module, const char *name, const char *doc, py::tuple bases)
{
    const std::string qualified = std::string("tavik.") + name;
    PyObject *type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), nullptr);
    // A null return means Python has already set an error; rethrowing it makes the import fail
    // with that error.
    if (!type)
        throw py::error_already_set();
    // reinterpret_steal takes over the new reference that PyErr_NewExceptionWithDoc returned, so
    // no extra reference is added or leaked.
    py::object object = py::reinterpret_steal<py::object>(type);
    module.attr(name) = object;
    return object;
}

QString text(const std::string &string)
{
    // Python strings reach here as UTF-8 std::string, and fromStdString decodes them as UTF-8.
    return QString::fromStdString(string);
}

// SweepResult.plateaus(): Plateau::toJson() of each channel, with its number.
py::list sweepPlateaus(const Result &result, const py::object &triggers)
{
    // By default, the trigger levels the sweep began with, as its record has them.
    std::array<int, Channels::count> levels = result.end.record.triggerLevels;
    // These defaults apply only when triggers is None.
    std::array<bool, Channels::count> known = result.end.record.triggerLevelsKnown;
    if (!triggers.is_none()) {
        // With triggers given, every channel starts unknown. Only channels given a number count as
        // known; the record's levels are not used to fill the gaps.
        known = {};
        // Any Python sequence pybind11 can cast to a list is accepted. A length other than
        // Channels::count raises ValueError.
        const auto given = triggers.cast<std::vector<py::object>>();
        if (given.size() != size_t(Channels::count))
            throw py::value_error("triggers: four trigger levels in mV (None for one not known)");
        for (int channel = 0; channel < Channels::count; ++channel) {
            // A None entry keeps the record's level in levels but leaves the channel unknown, so
            // Plateau gets no trigger for it.
            if (given[size_t(channel)].is_none())
                continue;
            levels[size_t(channel)] = given[size_t(channel)].cast<int>();
            known[size_t(channel)] = true;
        }
    }
    // Each plateau crosses into Python as compact JSON text parsed by json.loads. The result is
    // plain dicts, lists and numbers.
    const py::object loads = py::module_::import("json").attr("loads");
    py::list plateaus;
    for (const Plateau &plateau : Plateau::ofSweep(result.levelReadings(), levels, known)) {
        QJsonObject object = plateau.toJson();
        object.insert(QStringLiteral("channel"), plateau.channel);
        // The dicts keep the order in which Plateau::ofSweep gives the plateaus.
        plateaus.append(loads(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString()));
    }
    return plateaus;
}

std::string str(const QString &string)
{
    // pybind11 makes a Python str from the UTF-8 bytes of the returned std::string.
    return string.toStdString();
}

// --- logging -----------------------------------------------------------------

// The library logs its exchanges under "tavik.*" categories; in a Python
// process they would land on standard error unasked. They show only after
// tavik.log_exchanges(True), as with the tool's --verbose; every other
// category is left to the filter that was there (a Qt program's own).
QLoggingCategory::CategoryFilter previousFilter = nullptr;
// Read by tavikFilter each time Qt asks it about a category. Only log_exchanges sets it.
bool exchangesLogged = false;

void tavikFilter(QLoggingCategory *category)
{
    // The earlier filter decides first for every category. The lines below then override only the
    // tavik categories, and leave other categories exactly as it set them.
    if (previousFilter)
        previousFilter(category);
    // Compares the first six characters with "tavik.": a category named "tavik.link" is handled
    // here, while "tavikx" or "qt.network" returns untouched.
    if (qstrncmp(category->categoryName(), "tavik.", 6) != 0)
        return;
    // Debug, info and warning follow exchangesLogged. Critical messages keep whatever the earlier
    // filter or Qt's default gave them.
    category->setEnabled(QtDebugMsg, exchangesLogged);
    category->setEnabled(QtInfoMsg, exchangesLogged);
    category->setEnabled(QtWarningMsg, exchangesLogged);
}

// --- arrays ------------------------------------------------------------------

py::array_t<double> vectorArray(const std::vector<double> &values)
{
    // A one-dimensional array of the vector's length. The values are copied, so the numpy array
    // owns its data and later changes to the vector never reach it.
    py::array_t<double> array(py::ssize_t(values.size()));
    std::copy(values.begin(), values.end(), array.mutable_data());
    return array;
}

py::array_t<double> channelArray(const std::vector<ChannelValues> &rows)
{
    // A row-major array of rows by Channels::count. Three rows fill 3 × Channels::count doubles,
    // each row's channels side by side.
    py::array_t<double> array({ py::ssize_t(rows.size()), py::ssize_t(Channels::count) });
    double *data = array.mutable_data();
    for (const ChannelValues &row : rows)
        data = std::copy(row.begin(), row.end(), data);
    return array;
}

py::array_t<double> rowArray(const ChannelValues &row)
{
    // One reading's channels as a one-dimensional array of Channels::count values.
    py::array_t<double> array(py::ssize_t(Channels::count));
    std::copy(row.begin(), row.end(), array.mutable_data());
    return array;
}

py::list strings(const QStringList &texts)
{
    py::list list;
    for (const QString &text : texts)
        list.append(str(text));
    return list;
}

py::object optionalText(const QString &string)
{
    // An empty text is taken to mean none, so Python gets None rather than an empty string.
    return string.isEmpty() ? py::object(py::none()) : py::object(py::str(str(string)));
}

// --- the unit as Python holds it ----------------------------------------------

class Handle;
// Guards openHandles. Handles insert and erase themselves in it, and closeAll() copies it at exit.
std::mutex openHandlesMutex;
// Raw pointers: each Handle inserts itself in its constructor and is erased in close(), which its
// destructor also calls. A pointer is therefore removed before its handle is destroyed.
std::set<Handle *> openHandles;

struct StreamState;

// A ControlUnit: the unit, the run under way, the last result. Only ever
// touched with the GIL held; the unit's own work runs in its thread.
class Handle
{
public:
    // The Unit is created at once. Its address text is kept separately so messages can still name
    // the unit after close() has reset it.
    explicit Handle(const QHostAddress &address)
        : unit(new Unit(address)),
          addressText(unit->addressText())
    {
        std::lock_guard<std::mutex> lock(openHandlesMutex);
        openHandles.insert(this);
    }

    ~Handle()
    {
        // Dropping the last shared reference closes the unit just as an explicit close() would.
        close();
    }

    void close();
    void requireOpen() const
    {
        // A reset unit is what marks the handle as closed.
        if (!unit)
            raise(exceptions().error, QStringLiteral("the connection to the control unit at %1 is closed").arg(addressText));
    }
    // One run at a time per unit: the library's runs share its link.
    void beginRun()
    {
        requireOpen();
        // busy is cleared only where a run ends: the Release guard in runToEnd or
        // StreamState::finishRun. requireIdle is the one exception, which clears it right after
        // setting it.
        if (busy)
            raise(exceptions().error,
                  QStringLiteral("a run is under way on the control unit at %1; end it (or close its stream) first")
                      .arg(addressText));
        busy = true;
    }

    // Null once closed. ControlUnit::closed() tests only this.
    std::unique_ptr<Unit> unit;
    QString addressText;
    bool busy = false;
    // Weak because StreamState holds the handle strongly, and a strong pointer back would keep
    // both alive. close() locks it to stop a stream still running.
    std::weak_ptr<StreamState> stream;
    // Also set by an interrupted run, so the rows taken before Ctrl-C stay reachable through
    // last_result.
    py::object lastResult = py::none();
};

// Waits for events of a run with the GIL released, a short while at a time,
// so that Ctrl-C (Python's signal handlers run only in its main thread, with
// the GIL) is seen within a twentieth of a second.
constexpr int signalCheckMs = 50;

std::deque<RunEvent> takeEvents(RunFeed &feed)
{
    // The GIL is taken back when released goes out of scope, after take() has returned the batch.
    py::gil_scoped_release released;
    return feed.take(signalCheckMs);
}

// After a stop: the events up to the run's end, which comes once the
// exchange under way is over. No signal is looked at meanwhile.
std::deque<RunEvent> drainToEnd(RunFeed &feed, bool releaseGil)
{
    // Collects every event up to the batch that holds Ended, including any that follow Ended in
    // that batch. There is no time limit.
    std::deque<RunEvent> all;
    for (;;) {
        std::deque<RunEvent> events;
        // With releaseGil false the GIL stays held through each wait. The unit's thread never
        // needs it, so the wait still ends.
        if (releaseGil) {
            py::gil_scoped_release released;
            events = feed.take(signalCheckMs);
        } else {
            events = feed.take(signalCheckMs);
        }
        bool ended = false;
        for (RunEvent &event : events) {
            ended = ended || event.kind == RunEvent::Kind::Ended;
            all.push_back(std::move(event));
        }
        if (ended)
            return all;
    }
}

[[noreturn]] void raiseNotStarted(MeasurementRun::Start start, const QString &failure)
{
    // Unreachable maps to UnreachableError and every other start outcome to RefusedError. Both
    // carry the run's failure text.
    raise(start == MeasurementRun::Start::Unreachable ? exceptions().unreachable : exceptions().refused,
          QStringLiteral("the counter was not started: %1").arg(failure));
}

// --- results -----------------------------------------------------------------

// The kinds of result add no members, only the names their rows go by in Python.
struct CountsResult : Result
{
};
struct SweepResult : Result
{
};
struct HistogramResult : Result
{
};

std::shared_ptr<Result> makeResult(RunRequest::Kind kind)
{
    // Picks the subclass so pybind11 shows the Python class whose extra properties fit the kind.
    // The kind field itself is set by the caller.
    switch (kind) {
    case RunRequest::Kind::Counts:
        return std::make_shared<CountsResult>();
    case RunRequest::Kind::Sweep:
        return std::make_shared<SweepResult>();
    case RunRequest::Kind::Histogram:
        break;
    }
    return std::make_shared<HistogramResult>();
}

// The Python object of a result made by makeResult, as its own kind.
py::object resultObject(const std::shared_ptr<Result> &result)
{
    // result->kind must name the type makeResult made for it: static_pointer_cast does no check.
    // runToEnd passes the same kind to both.
    switch (result->kind) {
    case RunRequest::Kind::Counts:
        return py::cast(std::static_pointer_cast<CountsResult>(result));
    case RunRequest::Kind::Sweep:
        return py::cast(std::static_pointer_cast<SweepResult>(result));
    case RunRequest::Kind::Histogram:
        break;
    }
    return py::cast(std::static_pointer_cast<HistogramResult>(result));
}

// Runs a whole measurement and gives its result; see the docstrings of
// counts, sweep and histogram for what happens on Ctrl-C.
py::object runToEnd(const std::shared_ptr<Handle> &handle, const RunRequest &request, bool raw)
{
    // Raises before anything is made if the unit is closed or already runs something.
    handle->beginRun();
    // A guard that clears busy however runToEnd leaves, by return or by any exception thrown
    // below, including the KeyboardInterrupt rethrown on Ctrl-C.
    struct Release
    {
        Handle *handle;
        ~Release() { handle->busy = false; }
    } release { handle.get() };

    // The subclass follows request.kind. Storing the same kind lets resultObject cast back to it.
    std::shared_ptr<Result> result = makeResult(request.kind);
    result->kind = request.kind;
    // raw changes only which values the result presents; the request sent to the unit does not
    // carry it.
    result->raw = raw;
    result->replace = request.replace;
    auto feed = std::make_shared<RunFeed>();
    // From here on the run's events reach this thread only through feed, which the unit's side
    // pushes into.
    handle->unit->startRun(request, feed);

    // Kept rather than raised at once, because RunDriver pushes Ended after NotStarted. Waiting
    // for it means the run is over before Python sees the error.
    std::optional<RunEvent> notStarted;
    RunEnd end;
    bool ended = false;
    // Sorts each event into the result. Started carries nothing the result keeps; Ended fills end
    // and stops the loop.
    const auto takeAll = [&](std::deque<RunEvent> &events) {
        for (RunEvent &event : events) {
            switch (event.kind) {
            case RunEvent::Kind::Started:
                break;
            case RunEvent::Kind::NotStarted:
                notStarted = event;
                break;
            case RunEvent::Kind::Reading:
                result->take(event);
                break;
            case RunEvent::Kind::Message:
                result->messages << event.text;
                break;
            case RunEvent::Kind::Ended:
                end = event.end;
                ended = true;
                break;
            }
        }
    };
    // Each pass waits at most signalCheckMs with the GIL released, then checks for signals only if
    // Ended did not come.
    while (!ended) {
        std::deque<RunEvent> events = takeEvents(*feed);
        takeAll(events);
        if (ended)
            break;
        // PyErr_CheckSignals runs Python's pending signal handlers. A non-zero return means one of
        // them raised, and that error is now set.
        if (PyErr_CheckSignals() != 0) {
            // Ctrl-C (or another signal's handler raised): the run stops after
            // the exchange under way, and its rows so far are the last result.
            py::error_already_set interruption;
            // A unit closed meanwhile (from another thread) has stopped the run itself.
            if (handle->unit)
                handle->unit->stopRun();
            // Waits for Ended with the GIL released, so the run is over before Release clears
            // busy. Readings that arrive meanwhile still go into the result.
            std::deque<RunEvent> rest = drainToEnd(*feed, true);
            takeAll(rest);
            // A run that never started leaves last_result as it was.
            if (!notStarted) {
                result->finish(true, end);
                handle->lastResult = resultObject(result);
            }
            // Rethrows the saved Python error, so the caller sees the KeyboardInterrupt or other
            // error the handler raised.
            throw interruption;
        }
    }
    // Reached only after Ended, so the run is finished and, once this throws, Release frees the
    // handle.
    if (notStarted)
        raiseNotStarted(notStarted->start, notStarted->text);
    // A START refused after its wait: nothing read since is the run's.
    if (end.startRefused)
        raise(exceptions().refused, QStringLiteral("the counter was not started: %1").arg(end.startFailure));
    // false here and true in the Ctrl-C path above is what the result's interrupted property
    // reports.
    result->finish(false, end);
    handle->lastResult = resultObject(result);
    return handle->lastResult;
}

// --- streams -----------------------------------------------------------------

// One reading of a stream, as it came.
struct StreamReading
{
    // The bins property uses this to give the bars for histogram readings and None for counts.
    RunRequest::Kind kind = RunRequest::Kind::Counts;
    int number = 0;
    double seconds = 0;
    CountsReading reading;
    // Copied from the event for every kind, but only histogram runs fill it.
    ChannelValues bins {};
};

struct StreamState
{
    // Strong, so the unit stays open while the stream lives, even after the ControlUnit object
    // that made it is gone.
    std::shared_ptr<Handle> handle;
    RunRequest request;
    // Shared with the RunDriver, which pushes into it from the unit's side while next() takes from
    // it.
    std::shared_ptr<RunFeed> feed = std::make_shared<RunFeed>();
    // Events already taken from the feed but not yet handed to Python. next() appends to the back
    // and consumes from the front.
    std::deque<RunEvent> pending;
    bool ended = false;
    RunEnd end;
    // Counts failed readings that next() has returned, not those still pending.
    int failures = 0;
    QStringList messages;

    // Stops the run, if it goes on, and waits for its end; the readings
    // still on their way are dropped.
    void close(bool releaseGil)
    {
        // An ended stream has nothing to stop or wait for, so a second close, or one after the
        // last reading, does nothing.
        if (ended)
            return;
        // Ended may already be in pending. Stopping then would act on a finished run, and
        // drainToEnd would wait for an Ended the feed will never bring again.
        const bool endTaken = std::any_of(pending.begin(), pending.end(),
                                          [](const RunEvent &event) { return event.kind == RunEvent::Kind::Ended; });
        if (!endTaken)
            handle->unit->stopRun();
        // Readings among these events are dropped; only messages and the end are kept.
        std::deque<RunEvent> rest = endTaken ? std::move(pending) : drainToEnd(*feed, releaseGil);
        for (RunEvent &event : rest) {
            if (event.kind == RunEvent::Kind::Message)
                messages << event.text;
            else if (event.kind == RunEvent::Kind::Ended)
                end = event.end;
        }
        finishRun();
    }

    void finishRun()
    {
        // Clearing pending and busy lets a new run begin on the handle; ended makes later next()
        // calls raise StopIteration.
        ended = true;
        pending.clear();
        handle->busy = false;
    }
};

void Handle::close()
{
    // Closing an already closed handle does nothing.
    if (!unit)
        return;
    // A stream still running is stopped, and its end waited for, before the unit is destroyed.
    if (auto running = stream.lock())
        running->close(false);
    {
        std::lock_guard<std::mutex> lock(openHandlesMutex);
        openHandles.erase(this);
    }
    // Resetting the unit makes every later call on this handle raise through requireOpen, and
    // closed() return true.
    unit.reset();
}

class Stream
{
public:
    explicit Stream(std::shared_ptr<StreamState> state)
        : m_state(std::move(state))
    {
    }
    ~Stream()
    {
        // Left early (a break out of the loop, an exception): the run stops.
        // The unit's thread never needs the GIL, so it is kept while waiting.
        if (m_state)
            m_state->close(false);
    }

    // Hands back the next reading or ends the iteration. Events come from pending first, and from
    // the feed only when pending is empty.
    StreamReading next()
    {
        StreamState &state = *m_state;
        for (;;) {
            // Once ended, every later call raises StopIteration at once.
            if (state.ended)
                throw py::stop_iteration();
            while (!state.pending.empty()) {
                RunEvent event = std::move(state.pending.front());
                state.pending.pop_front();
                switch (event.kind) {
                case RunEvent::Kind::Started:
                    break;
                case RunEvent::Kind::NotStarted:
                    // Closing first clears busy and waits for Ended, so the handle is free for
                    // another run when the error reaches Python.
                    state.close(true);
                    raiseNotStarted(event.start, event.text);
                // raiseNotStarted never returns, so the NotStarted case does not fall into this
                // one.
                case RunEvent::Kind::Message:
                    state.messages << event.text;
                    break;
                case RunEvent::Kind::Ended:
                    // The run ended by itself, so finishRun frees the handle without stopping
                    // anything.
                    state.end = event.end;
                    state.finishRun();
                    // A START refused after its wait raises RefusedError instead of ending the
                    // iteration quietly.
                    if (state.end.startRefused)
                        raise(exceptions().refused,
                              QStringLiteral("the counter was not started: %1").arg(state.end.startFailure));
                    throw py::stop_iteration();
                case RunEvent::Kind::Reading:
                    // A failed reading is still yielded; only the failure count changes.
                    if (!event.reading.valid)
                        ++state.failures;
                    return { state.request.kind, event.number, event.seconds, event.reading, event.bins };
                }
            }
            // Waits at most signalCheckMs, with the GIL released, for new events.
            for (RunEvent &event : takeEvents(*state.feed))
                state.pending.push_back(std::move(event));
            // Signals are checked only after a wait that brought nothing, so a steady flow of
            // readings is yielded without checking in between.
            if (state.pending.empty() && PyErr_CheckSignals() != 0) {
                py::error_already_set interruption;
                // The run is stopped and its end awaited before the interrupt reaches Python.
                state.close(true);
                throw interruption;
            }
        }
    }

    // Called from Python's close() and __exit__, so it waits with the GIL released.
    void close() { m_state->close(true); }
    const StreamState &state() const { return *m_state; }

private:
    std::shared_ptr<StreamState> m_state;
};

std::unique_ptr<Stream> startStream(const std::shared_ptr<Handle> &handle, const RunRequest &request)
{
    // Raises if the unit is closed or busy; otherwise busy stays set until the stream ends.
    handle->beginRun();
    auto state = std::make_shared<StreamState>();
    state->handle = handle;
    state->request = request;
    // Recorded on the handle before the run starts, so Handle::close can find and stop the stream.
    handle->stream = state;
    handle->unit->startRun(request, state->feed);
    // The Stream and handle->stream share the one state. The weak pointer lapses once the Stream
    // is gone.
    return std::make_unique<Stream>(state);
}

// --- arguments ---------------------------------------------------------------

// The tool's invocation for these arguments, or tavik.ValueError with its message.
Invocation checked(const QString &command, const QStringList &arguments)
{
    Invocation invocation;
    QString error;
    // Uses the same argument checker as the command-line tool, on the strings built from the
    // Python arguments. A refusal becomes tavik.ValueError with the checker's message.
    if (!Arguments::check(command, arguments, &invocation, &error))
        raise(exceptions().value, error);
    return invocation;
}

// A whole-number argument as the tool gets it on its command line, whatever
// Python value it is (beyond 64 bits, a float, NaN), so that the tool's check
// and its message judge it rather than a failed conversion.
QString wholeNumberText(const py::handle &value)
{
    // The text Python's str() gives: 10**30 stays all its digits and 2.5 becomes "2.5". The
    // checker then refuses such a value with its own message instead of failing a conversion.
    return QString::fromStdString(std::string(py::str(value)));
}

QStringList timedArguments(double timeConstant, const std::optional<py::object> &readings,
                           const std::optional<double> &duration)
{
    // The time constant always goes in. Readings and duration go in only when given, so the
    // checker alone decides what neither or both mean.
    QStringList arguments { QStringLiteral("--time-constant"), Arguments::numberText(timeConstant) };
    if (readings)
        arguments << QStringLiteral("--readings") << wholeNumberText(*readings);
    if (duration)
        arguments << QStringLiteral("--duration") << Arguments::numberText(*duration);
    return arguments;
}

// A stream may go on until it is stopped: the time constant is checked as
// for a run of one reading, and the run has no length.
RunRequest streamRequest(RunRequest::Kind kind, double timeConstant, const std::optional<py::object> &readings,
                         const std::optional<double> &duration)
{
    // Only counts and histograms stream, so any kind other than Counts is checked as a histogram.
    const QString command = kind == RunRequest::Kind::Counts ? QStringLiteral("counts") : QStringLiteral("histogram");
    const bool endless = !readings && !duration;
    const Invocation invocation
        = checked(command, timedArguments(timeConstant, endless ? std::optional<py::object>(py::int_(1)) : readings, duration));
    RunRequest request;
    request.kind = kind;
    request.timeConstant = invocation.timeConstant;
    if (!endless)
        request.length = invocation.runLength();
    return request;
}

// --- the Python objects ------------------------------------------------------

class ControlUnit
{
public:
    explicit ControlUnit(const std::string &address)
    {
        // The address goes through the checker of the tool's params command, which takes
        // --address, so a malformed address raises ValueError with the tool's message.
        const Invocation invocation
            = checked(QStringLiteral("params"), { QStringLiteral("--address"), text(address) });
        m_handle = std::make_shared<Handle>(invocation.address);
        QString failure;
        {
            py::gil_scoped_release released;
            // Connecting waits on the unit with the GIL released; an empty text means it
            // connected.
            failure = m_handle->unit->connect();
        }
        if (!failure.isEmpty()) {
            // A failed connection closes the handle at once, so it does not stay listed in
            // openHandles or hold a unit.
            m_handle->close();
            raise(exceptions().unreachable, failure);
        }
    }

    std::string address() const { return str(m_handle->addressText); }
    bool closed() const { return !m_handle->unit; }
    void close() { m_handle->close(); }
    // None until a run on this unit has finished or been interrupted after it started.
    py::object lastResult() const { return m_handle->lastResult; }

    py::object params()
    {
        // Raises if the unit is closed or a run is under way. The unit is not reserved during the
        // read itself.
        requireIdle();
        // Stays true unless the read reports the link down, which then picks UnreachableError over
        // ReadingError.
        bool linkUp = true;
        CounterParameters parameters;
        {
            py::gil_scoped_release released;
            parameters = m_handle->unit->readParameters(&linkUp);
        }
        if (!parameters.valid)
            raise(linkUp ? exceptions().reading : exceptions().unreachable,
                  QStringLiteral("parameters not read: %1").arg(parameters.failure));
        py::module_ module = py::module_::import("tavik");
        py::list levels;
        for (int channel = 0; channel < Channels::count; ++channel) {
            // A channel whose level the reply lacked becomes None in the tuple.
            if (parameters.hasTriggerLevel[channel])
                levels.append(parameters.triggerLevels[channel]);
            else
                levels.append(py::none());
        }
        py::list problems;
        // Each problem found in the reply adds one message. A reply that held every number in
        // range leaves the list empty.
        if (!parameters.missingMembers().isEmpty())
            problems.append(str(QStringLiteral("the reply holds no number for %1").arg(parameters.missingMembers())));
        if (!parameters.outOfRangeMembers().isEmpty())
            problems.append(
                str(QStringLiteral("the reply holds levels out of range: %1").arg(parameters.outOfRangeMembers())));
        // Params is the namedtuple made at import, looked up through the imported module on each
        // call.
        return module.attr("Params")(parameters.hasTimeConstant ? py::object(py::float_(parameters.timeConstant))
                                                                : py::object(py::none()),
                                     py::tuple(levels), problems);
    }

    void setLevel(const py::object &channel, const py::object &millivolts)
    {
        // The arguments are checked before requireIdle, so a bad channel or level raises
        // ValueError even while a run is under way.
        const Invocation invocation = checked(QStringLiteral("set-level"),
                                              { wholeNumberText(channel), wholeNumberText(millivolts) });
        requireIdle();
        writeLevel([&](bool *linkUp) {
            return m_handle->unit->setLevel(invocation.channel, invocation.millivolts, linkUp);
        });
    }

    void setReference(const py::object &millivolts)
    {
        const Invocation invocation = checked(QStringLiteral("set-reference"), { wholeNumberText(millivolts) });
        requireIdle();
        // The same write path as setLevel: the GIL is released while waiting, and the link state
        // picks the error type.
        writeLevel([&](bool *linkUp) { return m_handle->unit->setReference(invocation.millivolts, linkUp); });
    }

    py::object counts(double timeConstant, std::optional<py::object> readings, std::optional<double> duration,
                      bool raw)
    {
        // The checker enforces the time constant's range and the readings or duration the run
        // needs, so nothing reaches the unit if they are wrong.
        const Invocation invocation = checked(QStringLiteral("counts"), timedArguments(timeConstant, readings, duration));
        RunRequest request;
        request.kind = RunRequest::Kind::Counts;
        request.timeConstant = invocation.timeConstant;
        request.length = invocation.runLength();
        // Blocks until the run ends, fails to start or is interrupted; see runToEnd.
        return runToEnd(m_handle, request, raw);
    }

    py::object sweep(const py::object &start, const py::object &stop, const py::object &step, double timeConstant)
    {
        // All four values go through the tool's sweep checker, whose plan decides the levels
        // swept.
        const Invocation invocation = checked(
            QStringLiteral("sweep"),
            { QStringLiteral("--start"), wholeNumberText(start), QStringLiteral("--stop"), wholeNumberText(stop),
              QStringLiteral("--step"), wholeNumberText(step), QStringLiteral("--time-constant"),
              Arguments::numberText(timeConstant) });
        RunRequest request;
        request.kind = RunRequest::Kind::Sweep;
        request.timeConstant = invocation.timeConstant;
        request.plan = invocation.plan;
        // A sweep's result never presents raw counts.
        return runToEnd(m_handle, request, false);
    }

    py::object histogram(double timeConstant, std::optional<py::object> readings, std::optional<double> duration,
                         bool replace)
    {
        const Invocation invocation
            = checked(QStringLiteral("histogram"), timedArguments(timeConstant, readings, duration));
        RunRequest request;
        request.kind = RunRequest::Kind::Histogram;
        request.timeConstant = invocation.timeConstant;
        request.length = invocation.runLength();
        request.replace = replace;
        return runToEnd(m_handle, request, false);
    }

    std::unique_ptr<Stream> streamCounts(double timeConstant, std::optional<py::object> readings,
                                         std::optional<double> duration)
    {
        // Returns at once after starting the run; readings come through the Stream's next().
        return startStream(m_handle, streamRequest(RunRequest::Kind::Counts, timeConstant, readings, duration));
    }

    std::unique_ptr<Stream> streamHistogram(double timeConstant, std::optional<py::object> readings,
                                            std::optional<double> duration, bool replace)
    {
        // replace is set after the check, because the checker is given no argument for it.
        RunRequest request = streamRequest(RunRequest::Kind::Histogram, timeConstant, readings, duration);
        request.replace = replace;
        return startStream(m_handle, request);
    }

private:
    // Runs beginRun's checks without keeping the handle busy, for single exchanges that are not
    // runs.
    void requireIdle()
    {
        m_handle->beginRun();
        // Cleared at once, so a failed read or write never leaves the unit marked busy.
        m_handle->busy = false;
    }

    template <typename Write>
    void writeLevel(Write write)
    {
        bool linkUp = true;
        QString failure;
        {
            py::gil_scoped_release released;
            // The write runs with the GIL released. It returns an empty text on success and may
            // clear linkUp.
            failure = write(&linkUp);
        }
        // A failure with the link up means the unit answered but refused, which maps to
        // RefusedError; with the link down it maps to UnreachableError.
        if (!failure.isEmpty())
            raise(linkUp ? exceptions().refused : exceptions().unreachable,
                  QStringLiteral("level not set: %1").arg(failure));
    }

    std::shared_ptr<Handle> m_handle;
};

py::list discover(double timeout)
{
    // Written as !(timeout > 0) so that NaN is refused along with zero and negative values; 3600
    // itself is accepted.
    if (!(timeout > 0) || timeout > 3600)
        raise(exceptions().value,
              QStringLiteral("timeout must be a number of seconds above 0, at most 3600, not \"%1\"")
                  .arg(Arguments::numberText(timeout)));
    QStringList units;
    QString failure;
    {
        py::gil_scoped_release released;
        // A thread made for this call alone. units and failure are read only after the block, once
        // the thread object is gone.
        EventThread thread;
        thread.call([&] {
            ControlUnitDiscovery discovery;
            // Seconds become whole milliseconds, rounded: 0.5 gives 500 and 0.25 gives 250.
            discovery.setAnswerWindowMs(int(std::lround(timeout * 1000)));
            units = discovery.run();
            failure = discovery.failure();
        });
    }
    // A discovery failure raises the base tavik.Error, not one of its narrower types.
    if (!failure.isEmpty())
        raise(exceptions().error, failure);
    py::list addresses;
    for (const QString &unit : units)
        addresses.append(str(unit));
    return addresses;
}

void saveResult(const Result &result, const py::object &path)
{
    // A name is taken as the bytes the system would get for it; bytes that
    // are no text would be written back as other bytes, another file.
    const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
    const QByteArray bytes = QByteArray::fromStdString(std::string(encoded));
    if (!FileNameText::survivesDecoding(bytes))
        raise(exceptions().value, FileNameText::refusal(QStringLiteral("the file name"), bytes));
    // The bytes passed the check above, so decoding them gives a name that encodes back to the
    // same file.
    const QString fileName = QFile::decodeName(bytes);
    // An empty path is refused before any file is touched.
    if (fileName.isEmpty())
        raise(exceptions().value, QStringLiteral("save needs a file name"));
    // A result without a single row has nothing to keep: an existing file stays
    // as it was. A pipe or a device gets its header, as from the tool.
    if (result.rowCount() == 0 && FileTarget::kindOf(fileName) == FileTarget::Kind::PlainFile)
        raise(exceptions().file, QStringLiteral("%1 not written: the run has no row").arg(fileName));
    // The table is built with the GIL held; only the writing below runs without it.
    const QByteArray table = result.tableBytes();
    // A plain file gets its metadata beside it, as from the tool; a stream none.
    const bool plain = FileTarget::kindOf(fileName) == FileTarget::Kind::PlainFile;
    // Both the metadata name and its bytes stay empty for a pipe or a device.
    const QString metadataName = plain ? DataFileMetadata::fileNameFor(fileName) : QString();
    const QByteArray metadata = plain ? result.metadata().bytes(fileName) : QByteArray();
    QString error;
    QString failedName;
    bool written = false;
    {
        py::gil_scoped_release released;
        // Writes the table and, for a plain file, its metadata. failedName and error say which of
        // the two failed and why.
        written = AtomicFile::writeWithMetadata(fileName, table, metadataName, metadata, &failedName, &error);
    }
    if (!written)
        raise(exceptions().file, QStringLiteral("%1 not written: %2").arg(failedName, error));
}

py::object toPandas(const Result &result)
{
    // Importing pandas here makes a missing pandas raise ImportError only when to_pandas is
    // called.
    py::module_ pandas = py::module_::import("pandas");
    const QStringList columns = result.columns();
    // Sweeps are indexed by reference level, other kinds by seconds.
    const std::vector<double> &keys = result.kind == RunRequest::Kind::Sweep ? result.levels : result.seconds;
    // Histograms show their bins, counts with raw=True their raw counts, and every other case the
    // rates.
    const std::vector<ChannelValues> &rows = result.kind == RunRequest::Kind::Histogram ? result.bins
                                             : result.raw                                 ? result.counts
                                                                                          : result.rates;
    py::dict data;
    for (int channel = 0; channel < Channels::count; ++channel) {
        std::vector<double> column;
        for (const ChannelValues &row : rows)
            column.push_back(row[channel]);
        // columns[0] names the index, so channel k's column is columns[k + 1].
        data[py::str(str(columns[channel + 1]))] = vectorArray(column);
    }
    // The index carries the first column's name, so the frame keeps the file's header.
    py::object index = pandas.attr("Index")(vectorArray(keys), py::arg("name") = str(columns[0]));
    return pandas.attr("DataFrame")(data, py::arg("index") = index);
}

// Closes every unit still open when the interpreter ends, so that no run and
// no thread outlives it.
void closeAll()
{
    std::set<Handle *> handles;
    {
        std::lock_guard<std::mutex> lock(openHandlesMutex);
        // A copy, because close() erases from openHandles under the same mutex. Closing inside the
        // lock would deadlock and break the loop's iterator.
        handles = openHandles;
    }
    for (Handle *handle : handles)
        handle->close();
}

QString readingRepr(const StreamReading &reading)
{
    const QString key = QStringLiteral("seconds=%1").arg(Arguments::numberText(reading.seconds));
    // A failed reading shows its failure text in place of rates.
    if (!reading.reading.valid)
        return QStringLiteral("<tavik.Reading %1 number=%2 failed: %3>")
            .arg(key)
            .arg(reading.number)
            .arg(reading.reading.failure);
    return QStringLiteral("<tavik.Reading %1 number=%2 %3>").arg(key).arg(reading.number).arg(reading.reading.ratesText());
}

} // namespace

PYBIND11_MODULE(tavik, module)
{
    module.doc() = R"doc(The Tavik control unit's four-channel counter, from Python.

The module drives the counter through the same library as the window
``tavik-counter`` and the tool ``tavik-cli``: the same commands at the same
pace, the same rules for which readings count, the same messages and the same
files. Each unit is served by a thread of the module's own, with its own Qt
event loop; the module never makes a QCoreApplication, so it works in plain
python3, in IPython or Jupyter, and beside a Qt application a program has made
itself (PyQt5). The GIL is released while the module waits for the unit.

    import tavik
    with tavik.ControlUnit("127.0.0.1") as unit:
        print(unit.params())
        result = unit.sweep(0, 1000, 10, time_constant=0.1)
        result.save("sweep.txt")

Errors raise exceptions under :class:`tavik.Error`: :class:`UnreachableError`
(the unit cannot be reached), :class:`RefusedError` (the unit refused a
command, or closed the connection instead of answering),
:class:`ReadingError` (the parameters could not be read),
:class:`tavik.ValueError` (bad arguments, also a ``ValueError``; nothing was
sent) and :class:`FileError` (a file could not be written, also an
``OSError``). A run whose readings partly failed does not raise: its result
holds the rows that came and names the readings that failed.
)doc";
    // Every exception type below is made from the module's own base, so catching tavik.Error
    // catches all of them.
    module.attr("__version__") = TAVIK_VERSION;

    Exceptions &errors = exceptions();
    errors.error = newException(module, "Error", "Every error of the module is a tavik.Error.",
                                py::make_tuple(py::handle(PyExc_Exception)));
    errors.unreachable = newException(
        module, "UnreachableError",
        "The control unit cannot be reached: no connection, or the connection went down on the way.",
        py::make_tuple(errors.error));
    errors.refused = newException(module, "RefusedError",
                                  "The control unit refused a command (it answered \"ERR\"), or closed the "
                                  "connection instead of answering; a run whose START it refused reads nothing.",
                                  py::make_tuple(errors.error));
    errors.reading = newException(module, "ReadingError",
                                  "The control unit's answer could not be read (none came in time, or it was not "
                                  "the reply asked for).",
                                  py::make_tuple(errors.error));
    // Derives from both tavik.Error and the builtin ValueError, so either one catches it.
    errors.value = newException(module, "ValueError",
                                "An argument out of range or of the wrong kind, with the tool's message; nothing "
                                "was sent. Also a builtin ValueError.",
                                py::make_tuple(errors.error, py::handle(PyExc_ValueError)));
    // Also derives from the builtin OSError, so code catching OSError catches it too.
    errors.file = newException(module, "FileError",
                               "A file could not be written; an existing file stays as it was. Also an OSError.",
                               py::make_tuple(errors.error, py::handle(PyExc_OSError)));

    // Qt's earlier filter is kept, so tavikFilter can run it before its own override.
    previousFilter = QLoggingCategory::installFilter(tavikFilter);
    module.def(
        "log_exchanges",
        [](bool enabled) {
            // Read by tavikFilter when the filter is installed again on the next line.
            exchangesLogged = enabled;
            // Asks every category again.
            QLoggingCategory::installFilter(tavikFilter);
        },
        py::arg("enabled") = true,
        R"doc(Shows the log of the exchanges with the units on standard error (as
``tavik-cli --verbose`` does): every command with what came back and how long
it took, and the link's and discovery's own lines. Off by default.)doc");

    // Registered at import, so atexit runs closeAll before the interpreter shuts down.
    py::module_::import("atexit").attr("register")(py::cpp_function(&closeAll));

    // Params is a plain named tuple, made in Python.
    py::module_ collections = py::module_::import("collections");
    py::object params = collections.attr("namedtuple")("Params", py::make_tuple("time_constant", "levels", "problems"));
    // Makes the namedtuple present itself as tavik.Params rather than as coming from collections.
    params.attr("__module__") = "tavik";
    params.attr("__doc__") = R"doc(The counter's parameters, as ControlUnit.params() reads them.

time_constant: the time constant in seconds, or None when the reply held no
number for it. levels: the four trigger levels in mV (channels 0 to 3), None
for a level the reply held no number for or that no millivolt count holds.
problems: the tool's messages on what the reply lacked; empty when it held all.)doc";
    module.attr("Params") = params;

    module.def("discover", &discover, py::arg("timeout") = 0.5,
               R"doc(The control units that answer on the local IPv4 networks.

Sends a discovery request to the broadcast address of every network interface
that is up and can broadcast, and gives the addresses (dotted decimal strings)
of the units that answered within ``timeout`` seconds, in the order their
answers came; this machine is named "127.0.0.1". An empty list when none
answered. Raises :class:`tavik.Error` when the answer port is held by another
program (a window's dialog or a tool looking for units at the same moment).)doc");

    py::class_<Failure>(module, "Failure", "A reading of a run that failed, and why.")
        .def_property_readonly(
            "reading", [](const Failure &failure) { return failure.reading; },
            "The reading's number in its run, 1 for the first.")
        .def_property_readonly(
            "seconds", [](const Failure &failure) { return failure.seconds; }, "Seconds since the run started.")
        .def_property_readonly(
            "level",
            [](const Failure &failure) {
                // A negative level marks a failure outside a sweep and shows as None.
                return failure.level >= 0 ? py::object(py::int_(failure.level)) : py::object(py::none());
            },
            "The sweep's reference level in mV; None for counts and histograms.")
        .def_property_readonly(
            "reason", [](const Failure &failure) { return str(failure.reason); }, "Why it failed, in the tool's words.")
        .def("__str__",
             [](const Failure &failure) {
                 return str(QStringLiteral("%1 failed: %2").arg(failure.what(), failure.reason));
             })
        .def("__repr__", [](const Failure &failure) {
            return str(QStringLiteral("<tavik.Failure %1: %2>").arg(failure.what(), failure.reason));
        });

    py::class_<Result, std::shared_ptr<Result>>(module, "Result",
                                                R"doc(What a run gave; the base of CountsResult, SweepResult and
HistogramResult.

Each row is a reading that came; a reading that failed has no row and is in
``failures``. Arrays are numpy arrays, one row per reading, channels 0 to 3 in
columns; a channel the unit sent no count for is NaN.)doc")
        .def_property_readonly(
            "seconds", [](const Result &result) { return vectorArray(result.seconds); },
            "Seconds since the start of the run at which each row's reading was taken.")
        .def_property_readonly(
            "counts", [](const Result &result) { return channelArray(result.counts); },
            "The raw counts of each row's reading, as the unit sent them.")
        .def_property_readonly(
            "rates", [](const Result &result) { return channelArray(result.rates); },
            "Counts per second of each row's reading: its counts divided by the gate the unit stated.")
        .def_property_readonly(
            "gates", [](const Result &result) { return vectorArray(result.gates); },
            "The time constant (gate, in seconds) each row's counts were taken over, as the unit stated it.")
        .def_property_readonly(
            "time_constant", [](const Result &result) { return result.end.timeConstant; },
            "The time constant the unit last stated in the run (the one asked for if it stated none).")
        .def_property_readonly(
            "failures", [](const Result &result) { return result.failures; },
            "The readings that failed, as tavik.Failure objects (reading number, seconds or level, reason).")
        .def_property_readonly(
            "messages", [](const Result &result) { return strings(result.messages); },
            "The tool's messages on the run: the counter started again on a new connection, why the run "
            "ended early, how many readings failed.")
        .def_property_readonly(
            "end_reason", [](const Result &result) { return optionalText(result.end.endReason); },
            "Why the run ended before its length (a sweep whose trigger levels changed), else None.")
        .def_property_readonly(
            "interrupted", [](const Result &result) { return result.interrupted; },
            "True when the run was stopped by Ctrl-C; the rows are those taken until then.")
        .def_property_readonly(
            "readings", [](const Result &result) { return result.end.readings; },
            "How many readings the run took, failed ones included.")
        .def_property_readonly("ok", &Result::ok,
                               "True when no reading failed, the run took readings of its own and ran to its end "
                               "(the tool's exit status 0).")
        .def("__len__", &Result::rowCount, "The number of rows.")
        .def("__bool__", [](const Result &) { return true; })
        .def_property_readonly(
            "metadata",
            [](const Result &result) {
                // The record crosses into Python as compact JSON parsed by json.loads, giving
                // nested dicts and lists.
                const QByteArray record = QJsonDocument(result.end.record.toJson()).toJson(QJsonDocument::Compact);
                // py::str with an explicit size decodes exactly the record's UTF-8 bytes.
                return py::module_::import("json").attr("loads")(py::str(record.constData(), size_t(record.size())));
            },
            "The run's record, as the metadata file of save() holds it under \"tavik:run\": program and version, "
            "unit, start and end, time constants, trigger levels, reference, plan, readings taken, failed and read "
            "again.")
        .def(
            "save", [](const Result &result, const py::object &path) { saveResult(result, path); },
            py::arg("path"),
            R"doc(Writes the file tavik-cli writes with --output for the same run:
tab-separated, CR LF line ends, the same header, every number as exact. For
counts the rows hold counts per second even when the run was made with
raw=True. Its metadata goes beside it, as from the tool: path plus
"-metadata.json" (CSV on the Web: the columns with their units, and the run's
record); a pipe or device gets none. Both are written whole or not at all; a
result without rows writes none (an existing file stays). path is a str,
bytes or os.PathLike; a name whose bytes are not valid text in the system's
encoding raises tavik.ValueError, as the tool refuses it. Raises
tavik.FileError with the reason when the file cannot be written.)doc")
        .def(
            "to_pandas", [](const Result &result) { return toPandas(result); },
            R"doc(The rows as a pandas DataFrame, indexed by seconds (counts,
histogram) or the reference level (sweep), with the file's column names
(Channel0 to Channel3, Bin0 to Bin3). Needs pandas.)doc");

    py::class_<CountsResult, Result, std::shared_ptr<CountsResult>>(module, "CountsResult",
                                                                    "The result of ControlUnit.counts().")
        .def_property_readonly(
            "values", [](const Result &result) { return channelArray(result.raw ? result.counts : result.rates); },
            "The rates, or the raw counts when the run was made with raw=True.")
        .def_property_readonly(
            "raw", [](const Result &result) { return result.raw; }, "Whether values holds the raw counts.")
        .def("__repr__", [](const Result &result) {
            return str(QStringLiteral("<tavik.CountsResult %1 row(s), %2 failed%3>")
                           .arg(result.rowCount())
                           .arg(result.failures.size())
                           .arg(result.interrupted ? QStringLiteral(", interrupted") : QString()));
        });

    py::class_<SweepResult, Result, std::shared_ptr<SweepResult>>(module, "SweepResult",
                                                                  "The result of ControlUnit.sweep().")
        .def_property_readonly(
            "levels", [](const Result &result) { return vectorArray(result.levels); },
            "The reference level of each row, in mV.")
        .def("plateaus", &sweepPlateaus, py::arg("triggers") = py::none(),
             R"doc(The plateau of each channel, as ``tavik-cli sweep --plateau`` finds it:
a list of four dicts, channels 0 to 3, with the keys the sweep's metadata
uses. ``channel``; ``found``; when found, ``start``, ``stop`` and ``centre``
(reference levels in mV), ``slope`` and ``slopeError`` (of ln(counts) per mV),
``points``, and, when ``triggers`` gives the channel's trigger level (mV) as
the sweep ran, ``trigger`` and ``suggestedTrigger`` (trigger plus centre, in
whole mV within 0 to 1200); when not found, ``reason``. ``triggers``: four
levels in mV, or None for a level not known, e.g. ``unit.params().levels``;
by default those the sweep began with (the module reads them before it).
The plateau is the widest run of neighbouring levels whose slopes of
ln(counts) agree within three standard deviations (Poisson errors) with the
flattest; a failed level breaks a run.)doc")
        .def("__repr__", [](const Result &result) {
            return str(QStringLiteral("<tavik.SweepResult %1 level(s), %2 failed%3>")
                           .arg(result.rowCount())
                           .arg(result.failures.size())
                           .arg(result.interrupted ? QStringLiteral(", interrupted") : QString()));
        });

    py::class_<HistogramResult, Result, std::shared_ptr<HistogramResult>>(module, "HistogramResult",
                                                                          "The result of ControlUnit.histogram().")
        .def_property_readonly(
            "bins", [](const Result &result) { return channelArray(result.bins); },
            "The four bins after each row's reading (channel k minus channel k + 1, and channel 3), added up "
            "over the readings, or the reading's own with replace=True. The last row is the histogram.")
        .def_property_readonly(
            "replace", [](const Result &result) { return result.replace; },
            "Whether each reading replaced the bins instead of adding to them.")
        .def("__repr__", [](const Result &result) {
            return str(QStringLiteral("<tavik.HistogramResult %1 row(s), %2 failed%3>")
                           .arg(result.rowCount())
                           .arg(result.failures.size())
                           .arg(result.interrupted ? QStringLiteral(", interrupted") : QString()));
        });

    py::class_<StreamReading>(module, "Reading", "One reading of a stream, as it came.")
        .def_property_readonly(
            "number", [](const StreamReading &reading) { return reading.number; },
            "Its number in the run, 1 for the first.")
        .def_property_readonly(
            "seconds", [](const StreamReading &reading) { return reading.seconds; },
            "Seconds since the run started.")
        .def_property_readonly(
            "ok", [](const StreamReading &reading) { return reading.reading.valid; },
            "False when the reading failed; failure says why.")
        .def_property_readonly(
            "failure", [](const StreamReading &reading) { return optionalText(reading.reading.failure); },
            "Why the reading failed, in the tool's words; None when it came.")
        .def_property_readonly(
            "counts",
            [](const StreamReading &reading) {
                // A failed reading has no counts, so the property gives None rather than an array
                // of NaN.
                return reading.reading.valid ? py::object(rowArray(countsOf(reading.reading))) : py::object(py::none());
            },
            "The raw counts of channels 0 to 3 (NaN for a channel the unit sent none for); None when it failed.")
        .def_property_readonly(
            "rates",
            [](const StreamReading &reading) {
                return reading.reading.valid ? py::object(rowArray(ratesOf(reading.reading))) : py::object(py::none());
            },
            "Counts per second of channels 0 to 3 (NaN where missing); None when it failed.")
        .def_property_readonly(
            "gate", [](const StreamReading &reading) { return reading.reading.timeConstant; },
            "The time constant the counts were taken over, as the unit stated it.")
        .def_property_readonly(
            "bins",
            [](const StreamReading &reading) {
                // Only histogram readings carry bars; counts readings give None even though their
                // bins field exists.
                return reading.kind == RunRequest::Kind::Histogram ? py::object(rowArray(reading.bins))
                                                                   : py::object(py::none());
            },
            "Histogram streams: the four bins after this reading; None for counts.")
        .def("__repr__", [](const StreamReading &reading) { return str(readingRepr(reading)); });

    py::class_<Stream>(module, "Stream", R"doc(A run whose readings are yielded as they come.

Iterate over it; each item is a tavik.Reading, failed readings included (their
``failure`` says why). The run ends with its length, if it was given one, or
when the stream is left: breaking out of the loop (the stream is then no longer
referenced), close(), the end of a ``with`` block, or closing its unit all stop
the unit's run after the exchange under way. Ctrl-C while waiting for a reading
stops the run the same way and raises KeyboardInterrupt.)doc")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &Stream::next, "The next reading, waiting for it; StopIteration once the run has ended.")
        .def("close", &Stream::close, "Stops the run after the exchange under way; later readings are dropped.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](Stream &stream, py::args) {
            // Returning false lets an exception raised in the with block propagate after the
            // stream is closed.
            stream.close();
            return false;
        })
        .def_property_readonly(
            "failures", [](const Stream &stream) { return stream.state().failures; },
            "How many of the readings yielded so far failed.")
        .def_property_readonly(
            "messages", [](const Stream &stream) { return strings(stream.state().messages); },
            "The tool's messages on the run so far (the counter started again on a new connection).")
        .def_property_readonly(
            "running", [](const Stream &stream) { return !stream.state().ended; }, "Whether the run goes on.");

    py::class_<ControlUnit>(module, "ControlUnit", R"doc(One control unit, reached over TCP (port 9800).

ControlUnit(address) connects to the unit at ``address``, an IPv4 address in
dotted decimal ("192.168.1.20", or zero-padded as "127.000.000.001"); a text
that is none raises tavik.ValueError, a unit that cannot be reached
tavik.UnreachableError with the tool's message. Use it as a context manager,
or call close(). One measurement runs at a time per unit.)doc")
        .def(py::init<const std::string &>(), py::arg("address"))
        .def_property_readonly("address", &ControlUnit::address, "The unit's address, dotted decimal.")
        .def_property_readonly("closed", &ControlUnit::closed, "Whether close() was called.")
        .def_property_readonly("last_result", &ControlUnit::lastResult,
                               R"doc(The result of the last run on this unit, None before the first.
A run stopped by Ctrl-C raises KeyboardInterrupt; the rows it had taken are
here, in a result whose ``interrupted`` is True.)doc")
        .def("close", &ControlUnit::close,
             "Stops a stream still running on the unit and closes the connection; the unit's thread ends.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__",
             [](ControlUnit &unit, py::args) {
                 // Returning false lets an exception raised in the with block propagate after the
                 // unit is closed.
                 unit.close();
                 return false;
             })
        .def("params", &ControlUnit::params,
             R"doc(Reads the counter's parameters ("PARAMS?"): a tavik.Params with the
time constant in s and the four trigger levels in mV. Raises ReadingError when
the reply did not come in time or was not one, UnreachableError when the link
went down.)doc")
        .def("set_level", &ControlUnit::setLevel, py::arg("channel"), py::arg("mv"),
             R"doc(Writes the trigger level of channel 0 to 3, 0 to 1200 mV, waiting for
the unit's answer as ``tavik-cli set-level`` does. Raises RefusedError when the
unit answered "ERR" or closed the connection, UnreachableError when it cannot
be reached, tavik.ValueError for a channel or level out of range.)doc")
        .def("set_reference", &ControlUnit::setReference, py::arg("mv"),
             R"doc(Writes the reference level the sweep steps (DAC 15, 0 to 1200 mV), as a
sweep sets it; the counts and the histogram are measured at it too. Errors as
set_level().)doc")
        .def("counts", &ControlUnit::counts, py::arg("time_constant"), py::arg("readings") = py::none(),
             py::arg("duration") = py::none(), py::arg("raw") = false,
             R"doc(Counts against time, as ``tavik-cli counts``: the counter started at
``time_constant`` (0.01 to 10 s), then a reading every 1.2 time constants, for
``readings`` rows (a failed reading is read again, until ``readings`` have
failed) or as long as a poll starts within ``duration`` seconds (give one of
them). Returns a CountsResult: ``seconds``, ``rates`` (or the raw
counts in ``values`` with raw=True), ``gates``, ``failures``.

A reading that fails leaves no row and is named in ``failures``; the run goes
on. Raises UnreachableError or RefusedError when the counter could not be
started (nothing was read). Ctrl-C stops the run after the exchange under way
(within one poll) and raises KeyboardInterrupt; the rows so far are kept in
``unit.last_result``.)doc")
        .def("sweep", &ControlUnit::sweep, py::arg("start"), py::arg("stop"), py::arg("step"),
             py::arg("time_constant"),
             R"doc(The reference sweep, as ``tavik-cli sweep``: the start level, then one
``step`` further each time while the level stays below ``stop`` (all in mV, 0 to
1200), each level read a whole poll interval after its reference was set, at
the pace of the time constant the unit states. Returns a SweepResult:
``levels``, ``rates``, ``gates``, ``failures``. A sweep that finds other
trigger levels after the connection was made anew ends there (``end_reason``).
Errors and Ctrl-C as counts(); the levels measured before Ctrl-C are kept in
``unit.last_result``.)doc")
        .def("histogram", &ControlUnit::histogram, py::arg("time_constant"), py::arg("readings") = py::none(),
             py::arg("duration") = py::none(), py::arg("replace") = false,
             R"doc(The four-bin histogram, as ``tavik-cli histogram``: channel k minus
channel k + 1, and channel 3, added up over the readings (or each replacing the
last with replace=True), at the pace of the time constant the unit states.
Returns a HistogramResult: ``seconds``, ``bins`` (the bars after each reading;
the last row is the histogram), ``gates``, ``failures``. Length, errors and
Ctrl-C as counts(); the rows before Ctrl-C are kept in ``unit.last_result``.)doc")
        .def("stream_counts", &ControlUnit::streamCounts, py::arg("time_constant"), py::arg("readings") = py::none(),
             py::arg("duration") = py::none(),
             R"doc(Counts against time as they come: a Stream that yields a tavik.Reading
per reading, until it is left or closed (or for ``readings`` readings, or
``duration`` seconds, if given). Leaving the loop, close() or Ctrl-C stop the
unit's run after the exchange under way. Nothing is kept: a run of days costs
no more memory than a minute.)doc")
        .def("stream_histogram", &ControlUnit::streamHistogram, py::arg("time_constant"),
             py::arg("readings") = py::none(), py::arg("duration") = py::none(), py::arg("replace") = false,
             R"doc(The histogram as it grows: a Stream that yields a tavik.Reading per
reading, its ``bins`` the bars after it. Ends as stream_counts().)doc")
        .def("__repr__", [](const ControlUnit &unit) {
            // A closed unit still shows its address, since addressText outlives the unit.
            return "<tavik.ControlUnit " + unit.address() + (unit.closed() ? " closed>" : ">");
        });
}
