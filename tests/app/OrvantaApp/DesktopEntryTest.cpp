#include "OrvantaApp/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Group name to key to value, as the desktop reads an entry.
QMap<QString, QMap<QString, QString>> groups(const QString& text)
{
    QMap<QString, QMap<QString, QString>> result;
    QString group;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
            group = line.mid(1, line.size() - 2);
        else if (line.contains(QLatin1Char('=')))
            result[group][line.section(QLatin1Char('='), 0, 0)] = line.section(QLatin1Char('='), 1);
    }
    return result;
}

class DesktopEntryTest : public ::testing::Test {
protected:
    DesktopEntry entry() const
    {
        return DesktopEntry(m_dir.filePath("applications"), m_dir.path(), "/opt/Orvanta 1/orvanta");
    }
    QTemporaryDir m_dir;
};

TEST_F(DesktopEntryTest, TheEntryStartsThisExecutableWithAddresses)
{
    ASSERT_TRUE(entry().install());
    const QString text = read(entry().entryPath());
    EXPECT_TRUE(text.contains("\nExec=\"/opt/Orvanta 1/orvanta\" %U\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("MimeType=x-scheme-handler/orvanta;audio/")) << text.toStdString();
    EXPECT_TRUE(text.contains("video/mp4;"));
    EXPECT_EQ(read(entry().mimeAppsPath()),
        QStringLiteral("[Default Applications]\nx-scheme-handler/orvanta=ltd.tamsel.orvanta.desktop;\n"));
}

TEST_F(DesktopEntryTest, TheUsersChoicesStay)
{
    const QList<std::tuple<const char*, QByteArray, QByteArray>> cases{
        {"another handler",
            "[Default Applications]\ntext/plain=gedit.desktop;\nx-scheme-handler/orvanta=other.desktop;\n",
            "[Default Applications]\ntext/plain=gedit.desktop;\nx-scheme-handler/orvanta=other.desktop;\n"},
        {"other groups kept",
            "[Added Associations]\nx-scheme-handler/orvanta=other.desktop;\n\n[Default "
            "Applications]\ntext/plain=gedit.desktop;\n",
            "[Added Associations]\nx-scheme-handler/orvanta=other.desktop;\n\n[Default Applications]\n"
            "x-scheme-handler/orvanta=ltd.tamsel.orvanta.desktop;\ntext/plain=gedit.desktop;\n"},
        {"no defaults group", "[Added Associations]\ntext/plain=gedit.desktop;\n",
            "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
            "x-scheme-handler/orvanta=ltd.tamsel.orvanta.desktop;\n"},
    };
    for (const auto& [name, before, after] : cases) {
        write(entry().mimeAppsPath(), before);
        ASSERT_TRUE(entry().install()) << name;
        EXPECT_EQ(read(entry().mimeAppsPath()), QString::fromUtf8(after)) << name;
    }
}

// An installed program is listed from its prefix; only a program run from
// its build folder writes an entry (and claims the scheme) for the user.
TEST_F(DesktopEntryTest, OnlyAProgramThatIsNotInstalledWritesItsEntry)
{
    struct Case {
        const char* name;
        const char* executable;
        const char* installedEntry; // relative to the scratch folder; none when empty
        bool written;
    };
    const Case cases[] = {
        {"installed under a prefix", "usr/bin/orvanta", "usr/share/applications/ltd.tamsel.orvanta.desktop", false},
        {"run from the build folder", "build/app/orvanta", "", true},
        {"another prefix has the entry", "opt/orvanta/bin/orvanta", "usr/share/applications/ltd.tamsel.orvanta.desktop",
            true},
        {"another application's entry beside it", "usr/bin/orvanta", "usr/share/applications/other.desktop", true},
    };
    for (const Case& c : cases) {
        QTemporaryDir root;
        const QString user = root.filePath("home");
        if (*c.installedEntry) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(root.filePath(c.installedEntry)).absolutePath()));
            write(root.filePath(c.installedEntry), "[Desktop Entry]\n");
        }
        const DesktopEntry entry(QDir(user).filePath("applications"), user, root.filePath(c.executable));
        EXPECT_EQ(entry.isInstalled(), !c.written) << c.name;
        ASSERT_TRUE(entry.install()) << c.name;
        EXPECT_EQ(QFile::exists(entry.entryPath()), c.written) << c.name;
        EXPECT_EQ(QFile::exists(entry.mimeAppsPath()), c.written) << c.name;
    }
}

// Launchers offer an installed Orvanta what they offer one that runs from
// its build folder: the same types, the same link scheme, the same actions.
TEST_F(DesktopEntryTest, TheInstalledEntryOffersWhatTheWrittenOneDoes)
{
    const auto installed = groups(read(QStringLiteral(ORVANTA_INSTALLED_DESKTOP_ENTRY)));
    const auto written = groups(entry().contents());
    ASSERT_TRUE(installed.contains("Desktop Entry"));
    for (const char* key : {"Type", "Name", "Comment", "Categories", "StartupWMClass", "MimeType", "Actions"})
        EXPECT_EQ(installed["Desktop Entry"].value(key), written["Desktop Entry"].value(key)) << key;
    EXPECT_EQ(installed["Desktop Entry"].value("Exec"), QStringLiteral("orvanta %U"));
    for (auto group = written.cbegin(); group != written.cend(); ++group) {
        if (!group.key().startsWith(QStringLiteral("Desktop Action ")))
            continue;
        ASSERT_TRUE(installed.contains(group.key())) << group.key().toStdString();
        EXPECT_EQ(installed[group.key()].value("Name"), group->value("Name")) << group.key().toStdString();
        const QString option = group->value("Exec").section(QLatin1Char(' '), -1);
        EXPECT_EQ(installed[group.key()].value("Exec"), QStringLiteral("orvanta ") + option) << group.key().toStdString();
    }
}

} // namespace
