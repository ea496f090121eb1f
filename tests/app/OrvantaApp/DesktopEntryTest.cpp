#include "OrvantaApp/DesktopEntry.h"

#include <QFile>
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

} // namespace
