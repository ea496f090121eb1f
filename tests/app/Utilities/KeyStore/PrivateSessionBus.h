#pragma once

#include "GLibSessionBus.h"
#include "TestSupport/Keyring.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

// A private session bus on which only what the test starts offers
// services: nothing is started on demand.
class PrivateSessionBus {
public:
    bool start()
    {
        using namespace std::chrono_literals;
        const QString config = m_folder.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                   "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        m_bus.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted() || !TestSupport::waitUntil([&] { return m_bus.canReadLine(); }, 10s))
            return false;
        m_address = QString::fromUtf8(m_bus.readLine().trimmed());
        // Everything in this process that reaches the session bus from now
        // on reaches this one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        TestSupport::keepProcessWhenSessionBusCloses();
        return true;
    }

    // GNOME's keyring on this bus with an unlocked login keyring of its own.
    bool startKeyring()
    {
        using namespace std::chrono_literals;
        if (!QDir(m_folder.path()).mkpath(QStringLiteral("home/data")))
            return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        environment.insert(QStringLiteral("HOME"), m_folder.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_folder.filePath(QStringLiteral("home/data")));
        m_keyring.setProcessEnvironment(environment);
        m_keyring.setProcessChannelMode(QProcess::MergedChannels);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted())
            return false;
        m_keyring.write("keyring-password");
        m_keyring.closeWriteChannel();
        return TestSupport::waitUntil([&] { return TestSupport::hasDefaultKeyring(m_address); }, 30s);
    }

    // Stops the keyring where it is, as a daemon that hangs, or lets it go
    // on.
    void holdKeyring(bool held) { ::kill(pid_t(m_keyring.processId()), held ? SIGSTOP : SIGCONT); }

    QString keyringOutput() { return QString::fromUtf8(m_keyring.readAll()); }

    ~PrivateSessionBus()
    {
        m_keyring.kill();
        m_keyring.waitForFinished();
        m_bus.kill();
        m_bus.waitForFinished();
    }

private:
    QTemporaryDir m_folder;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
};
