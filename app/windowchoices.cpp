/*
 * Reads and writes the window's kept choices through QSettings. Every read passes its key's value
 * through a checker that gives an unset optional, or an empty folder, when the stored value has
 * the wrong type, lies out of range or names no usable folder. Writing goes through writeIfSet, so
 * only set values are stored. The overloads without arguments open the program's user settings and
 * hand them to the QSettings overloads, which can be given any other settings object.
 */
#include "windowchoices.h"
#include "filenametext.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace {

const QString organisation = QStringLiteral("Morvida");
const QString application = QStringLiteral("Kestrava_Calibration");

QString channelKey(const QString &plot, int channel)
{
    // read and write both build the per-channel keys here, so they agree: channelKey("Counts", 2)
    // gives "Counts/Channel2Shown".
    return QStringLiteral("%1/Channel%2Shown").arg(plot).arg(channel);
}

// An integer stored as a number or as the whole of a text ("500", not "500 mV"
// or "5e2").
std::optional<qint64> integerOf(const QVariant &value)
{
    // Only these integer types and text are taken; a stored double or an unsigned 64-bit value
    // gives no integer.
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::QString: {
        bool ok = false;
        // Base 10 after trimming: " 500 " gives 500, while "0x1F4" and "500 mV" fail.
        const qint64 number = value.toString().trimmed().toLongLong(&ok, 10);
        if (ok)
            return number;
        break;
    }
    default:
        break;
    }
    return std::nullopt;
}

// The range is tested on the 64-bit value before it is narrowed, so a stored 5000000000 is refused
// rather than cut down to some int that might pass.
std::optional<int> integerIn(const QVariant &value, int lowest, int highest)
{
    const std::optional<qint64> number = integerOf(value);
    if (number && *number >= lowest && *number <= highest)
        return int(*number);
    return std::nullopt;
}

// A text reads as a truth value only when it is "true" or "false", as the
// settings write them; any other text is not one.
std::optional<bool> truthOf(const QVariant &value)
{
    if (value.userType() == QMetaType::Bool)
        return value.toBool();
    if (value.userType() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        // The comparison is exact and case-sensitive: "True", "1" and "yes" give no truth value.
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

std::optional<QSize> sizeOf(const QVariant &value)
{
    if (value.userType() != QMetaType::QSize)
        return std::nullopt;
    const QSize size = value.toSize();
    // Each side must lie from 1 to maxPixels: a 0x600 or negative size is unset.
    if (size.width() < 1 || size.height() < 1 || size.width() > WindowChoices::maxPixels
        || size.height() > WindowChoices::maxPixels)
        return std::nullopt;
    return size;
}

std::optional<QList<int>> splitterSizesOf(const QVariant &value)
{
    QVariantList items;
    // A stored list may come back as texts or as variants; both are taken, and each entry then
    // passes integerIn.
    if (value.userType() == QMetaType::QStringList) {
        for (const QString &text : value.toStringList())
            items << text;
    } else if (value.userType() == QMetaType::QVariantList) {
        items = value.toList();
    } else {
        return std::nullopt;
    }
    // Exactly two widths: a list of one or of three is unset, and so is ["200", "wide"].
    if (items.size() != 2)
        return std::nullopt;
    QList<int> sizes;
    for (const QVariant &item : items) {
        // Zero is allowed here, unlike in a window size.
        const std::optional<int> size = integerIn(item, 0, WindowChoices::maxPixels);
        if (!size)
            return std::nullopt;
        sizes << *size;
    }
    return sizes;
}

// A folder whose name is not exactly what it stands for (a name there held
// bytes that are no text) would show another folder, or none.
QString folderOf(const QVariant &value)
{
    if (value.userType() != QMetaType::QString)
        return QString();
    const QString folder = value.toString();
    // The folder is checked on reading, so one deleted since the last run reads as empty.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !FileNameText::isExact(folder)
        || !QFileInfo(folder).isDir())
        return QString();
    return folder;
}

template<typename T>
void writeIfSet(QSettings &settings, const QString &key, const std::optional<T> &value)
{
    // An unset value writes nothing, so whatever the settings hold for that key stays.
    if (value)
        settings.setValue(key, QVariant::fromValue(*value));
}

} // namespace

WindowChoices WindowChoices::read()
{
    const QSettings settings(organisation, application);
    return read(settings);
}

void WindowChoices::write() const
{
    QSettings settings(organisation, application);
    write(settings);
}

WindowChoices WindowChoices::read(const QSettings &settings)
{
    WindowChoices choices;
    // Each level is checked only against 0 to maxLevelMv; whether start, stop and step make a
    // sweep is not checked here.
    choices.sweepStart = integerIn(settings.value(QStringLiteral("Sweep/Start")), 0, maxLevelMv);
    choices.sweepStop = integerIn(settings.value(QStringLiteral("Sweep/Stop")), 0, maxLevelMv);
    choices.sweepStep = integerIn(settings.value(QStringLiteral("Sweep/Step")), 0, maxLevelMv);
    choices.windowSize = sizeOf(settings.value(QStringLiteral("Window/Size")));
    choices.splitterSizes = splitterSizesOf(settings.value(QStringLiteral("Window/SplitterSizes")));
    for (int channel = 0; channel < Channels::count; ++channel) {
        choices.countsChannelsShown[channel] = truthOf(settings.value(channelKey(QStringLiteral("Counts"), channel)));
        choices.sweepChannelsShown[channel] = truthOf(settings.value(channelKey(QStringLiteral("Sweep"), channel)));
    }
    choices.countsLogScale = truthOf(settings.value(QStringLiteral("Counts/LogScale")));
    choices.histogramLogScale = truthOf(settings.value(QStringLiteral("Histogram/LogScale")));
    choices.sweepErrorBars = truthOf(settings.value(QStringLiteral("Sweep/ErrorBars")));
    choices.sweepPulseHeights = truthOf(settings.value(QStringLiteral("Sweep/PulseHeights")));
    choices.saveFolder = folderOf(settings.value(QStringLiteral("Files/LastFolder")));
    return choices;
}

void WindowChoices::write(QSettings &settings) const
{
    writeIfSet(settings, QStringLiteral("Sweep/Start"), sweepStart);
    writeIfSet(settings, QStringLiteral("Sweep/Stop"), sweepStop);
    writeIfSet(settings, QStringLiteral("Sweep/Step"), sweepStep);
    writeIfSet(settings, QStringLiteral("Window/Size"), windowSize);
    // QList::value gives 0 for a missing entry, so exactly two widths are always written, the
    // shape splitterSizesOf reads back.
    if (splitterSizes)
        settings.setValue(QStringLiteral("Window/SplitterSizes"), QVariantList { splitterSizes->value(0),
                                                                                 splitterSizes->value(1) });
    for (int channel = 0; channel < Channels::count; ++channel) {
        writeIfSet(settings, channelKey(QStringLiteral("Counts"), channel), countsChannelsShown[channel]);
        writeIfSet(settings, channelKey(QStringLiteral("Sweep"), channel), sweepChannelsShown[channel]);
    }
    writeIfSet(settings, QStringLiteral("Counts/LogScale"), countsLogScale);
    writeIfSet(settings, QStringLiteral("Histogram/LogScale"), histogramLogScale);
    writeIfSet(settings, QStringLiteral("Sweep/ErrorBars"), sweepErrorBars);
    writeIfSet(settings, QStringLiteral("Sweep/PulseHeights"), sweepPulseHeights);
    // An empty folder writes nothing and keeps the stored one.
    if (!saveFolder.isEmpty())
        settings.setValue(QStringLiteral("Files/LastFolder"), saveFolder);
}
