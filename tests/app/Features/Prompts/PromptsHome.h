#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

// A fresh ORVANTA_HOME for each test, so the stores' own default paths are
// the ones tested; the process's own comes back afterwards.
class PromptsHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_savedHome = qgetenv("ORVANTA_HOME");
        qputenv("ORVANTA_HOME", QFile::encodeName(m_home.path()));
    }

    void TearDown() override { qputenv("ORVANTA_HOME", m_savedHome); }

    QString home() const { return m_home.path(); }
    QString promptsFolder() const { return m_home.path() + "/data/Prompts"; }
    QString promptsFile() const { return promptsFolder() + "/PromptsStore.sqlite"; }

    // The permission bits of `path`, as `ls -l` shows them in octal.
    static unsigned mode(const QString& path)
    {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private:
    QTemporaryDir m_home;
    QByteArray m_savedHome;
};
