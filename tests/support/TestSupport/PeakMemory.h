#pragma once

#include <QByteArray>
#include <QFile>

namespace TestSupport {

// Peak resident memory, reset to the current size by /proc/self/clear_refs,
// for tests that bound what a mechanism holds.
struct PeakMemory {
    static bool reset()
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    }
    // A size field of /proc/self/status, such as "VmHWM:" or "VmRSS:".
    static qint64 kibibytes(const char* field)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(field))
                return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
        }
        return -1;
    }
};

} // namespace TestSupport
