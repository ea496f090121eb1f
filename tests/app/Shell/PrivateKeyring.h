#pragma once

#include "TestSupport/Keyring.h"
#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>

// A Secret Service of the test's own on the application's private bus, its
// login keyring unlocked and kept under "keyring" in the application's
// home; it stops with the object.
class PrivateKeyring {
public:
    explicit PrivateKeyring(TestSupport::RealApplication& app)
        : m_app(app)
    {
    }
    ~PrivateKeyring()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }

    // Starts the bus when needed, then the daemon; fails the test when it
    // does not come up.
    void start()
    {
        QString error;
        ASSERT_TRUE(m_app.startBus(&error)) << error.toStdString();
        QProcessEnvironment environment = m_app.environment();
        environment.insert("HOME", folder());
        environment.insert("XDG_DATA_HOME", m_app.filePath("keyring/data"));
        m_daemon.setProcessEnvironment(environment);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        ASSERT_TRUE(m_daemon.waitForStarted());
        m_daemon.write("keyring-password");
        m_daemon.closeWriteChannel();
        const bool ready = TestSupport::waitUntil(
            [&] { return TestSupport::hasDefaultKeyring(m_app.busAddress()); }, std::chrono::seconds(30));
        ASSERT_TRUE(ready) << m_daemon.readAll().toStdString();
    }

    QString folder() const { return m_app.filePath("keyring"); }

    // Files under the application's home, the keyring's aside, holding
    // `text`.
    QStringList filesHolding(const QByteArray& text) const
    {
        QStringList found;
        QDirIterator files(m_app.home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.startsWith(folder()))
                continue;
            QFile file(path);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                found.append(path);
        }
        return found;
    }

private:
    TestSupport::RealApplication& m_app;
    QProcess m_daemon;
};
