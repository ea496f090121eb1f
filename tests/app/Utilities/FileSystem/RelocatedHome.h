/*
 * Points ORVANTA_HOME and TMPDIR at two throwaway folders before the test body runs, so code that
 * reads them then works on empty disk space.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Gives each test a fresh ORVANTA_HOME (and temporary folder), and puts the
// process's own back afterwards.
class RelocatedHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_temp.isValid());
        m_savedHome = qgetenv("ORVANTA_HOME");
        m_savedTemp = qgetenv("TMPDIR");
        qputenv("ORVANTA_HOME", QFile::encodeName(home()));
        qputenv("TMPDIR", QFile::encodeName(temp()));
    }

    void TearDown() override
    {
        qputenv("ORVANTA_HOME", m_savedHome);
        qputenv("TMPDIR", m_savedTemp);
    }

    // Canonical, with symbolic links resolved, so a test can compare these paths with ones the
    // code has resolved itself.
    QString home() const { return QDir(m_home.path()).canonicalPath(); }
    QString temp() const { return QDir(m_temp.path()).canonicalPath(); }

    // Makes the missing parent folders first, as opening a file does not create them.
    static void writeFile(const QString& path, const QByteArray& bytes = "x")
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private:
    QTemporaryDir m_home;
    QTemporaryDir m_temp;
    QByteArray m_savedHome;
    QByteArray m_savedTemp;
};
