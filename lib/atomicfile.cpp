#include "atomicfile.h"
#include "filetarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Unbuffered writes fail here, with their reason, when the disk refuses the data:
// commit() does not notice a failed flush of a buffer and would put the cut-off
// file in place of the old one.
bool writeAll(QFileDevice &file, const QByteArray &bytes)
{
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

bool writeIntoStream(const QString &fileName, const QByteArray &bytes, QString *error)
{
    const int fd = FileTarget::openWithoutWaiting(fileName, 0, error);
    if (fd < 0)
        return false;
    const bool written = FileTarget::writeAll(fd, bytes, error);
    ::close(fd);
    return written;
}

// Whatever this process wrote to its standard streams goes first.
bool writeOnDescriptor(int fd, const QByteArray &bytes, QString *error)
{
    std::fflush(nullptr);
    return FileTarget::writeAll(fd, bytes, error);
}

// QSaveFile opens a new file beside the old one; when that fails, its reason
// is about the new file ("No such file or directory" in /proc) and would
// mislead about the old one, which exists.
QString openFailure(const QString &fileName, const QSaveFile &file)
{
    const QFileInfo target(fileName);
    if (!target.exists() || target.isDir() || !target.dir().exists())
        return file.errorString();
    return QStringLiteral("cannot create a file in %1 to replace it whole (%2)")
        .arg(QDir::toNativeSeparators(target.absolutePath()), file.errorString());
}

// Whether the last part of fileName is no longer than its folder takes.
bool nameFits(const QString &fileName, QString *error)
{
    const QFileInfo info(fileName);
    const long longest = ::pathconf(QFile::encodeName(info.absolutePath()).constData(), _PC_NAME_MAX);
    if (longest <= 0 || QFile::encodeName(info.fileName()).size() <= longest)
        return true;
    *error = QString::fromLocal8Bit(std::strerror(ENAMETOOLONG));
    return false;
}

bool isOpenForWriting(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
}

} // namespace

namespace AtomicFile {

bool write(const QString &fileName, const QByteArray &bytes, QString *error)
{
    int descriptor = -1;
    switch (FileTarget::kindOf(fileName, &descriptor)) {
    case FileTarget::Kind::Descriptor:
        return writeOnDescriptor(descriptor, bytes, error);
    case FileTarget::Kind::Stream:
        return writeIntoStream(fileName, bytes, error);
    case FileTarget::Kind::PlainFile:
        break;
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = openFailure(fileName, file);
        return false;
    }
    if (writeAll(file, bytes) && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

bool writeWithMetadata(const QString &fileName, const QByteArray &bytes, const QString &metadataName,
                       const QByteArray &metadataBytes, QString *failedName, QString *error)
{
    const auto fail = [&](const QString &name, const QString &reason) {
        if (failedName)
            *failedName = name;
        if (error)
            *error = reason;
        return false;
    };
    QString reason;
    const bool bothPlain = !metadataName.isEmpty() && FileTarget::kindOf(fileName) == FileTarget::Kind::PlainFile
                           && FileTarget::kindOf(metadataName) == FileTarget::Kind::PlainFile;
    if (!bothPlain) {
        if (!write(fileName, bytes, &reason))
            return fail(fileName, reason);
        if (!metadataName.isEmpty() && !write(metadataName, metadataBytes, &reason))
            return fail(metadataName, reason);
        return true;
    }
    // A new file may be opened without a name and only named as it replaces
    // the old one: a name too long fails then, so both are judged first.
    for (const QString &name : { fileName, metadataName }) {
        if (!nameFits(name, &reason))
            return fail(name, reason);
    }
    QSaveFile data(fileName);
    QSaveFile metadata(metadataName);
    if (!data.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(fileName, openFailure(fileName, data));
    if (!writeAll(data, bytes))
        return fail(fileName, data.errorString());
    if (!metadata.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(metadataName, openFailure(metadataName, metadata));
    if (!writeAll(metadata, metadataBytes))
        return fail(metadataName, metadata.errorString());
    // The metadata first: should it fail, the old data file is kept; should
    // the data fail after it, no rows are lost.
    if (!metadata.commit())
        return fail(metadataName, metadata.errorString());
    if (!data.commit())
        return fail(fileName, data.errorString());
    return true;
}

bool canWrite(const QString &fileName, QString *error)
{
    int descriptor = -1;
    switch (FileTarget::kindOf(fileName, &descriptor)) {
    case FileTarget::Kind::Descriptor:
        if (isOpenForWriting(descriptor))
            return true;
        *error = QStringLiteral("it is not open for writing");
        return false;
    case FileTarget::Kind::Stream:
        if (::access(QFile::encodeName(fileName).constData(), W_OK) == 0)
            return true;
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    case FileTarget::Kind::PlainFile:
        break;
    }
    if (!nameFits(fileName, error))
        return false;
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly)) {
        file.cancelWriting();
        return true;
    }
    *error = openFailure(fileName, file);
    return false;
}

} // namespace AtomicFile
