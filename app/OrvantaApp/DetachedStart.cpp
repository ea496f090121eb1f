#include "OrvantaApp/DetachedStart.h"

#include <QFile>
#include <QProcess>

#include <csignal>

#include <sys/types.h>

bool DetachedStart::start(const QString& program, const QStringList& arguments, QString* error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        if (error)
            *error = process.errorString();
        return false;
    }
    m_pid = pid;
    return true;
}

bool DetachedStart::isRunning() const
{
    if (m_pid <= 0 || ::kill(pid_t(m_pid), 0) != 0)
        return false;
    // An ended process stays until its parent (here whoever adopted it)
    // reaps it: the kernel marks it "Z" after its name.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype name = line.lastIndexOf(')');
    return name < 0 || line.mid(name + 2, 1) != "Z";
}
