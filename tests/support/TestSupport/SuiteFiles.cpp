#include "TestSupport/SuiteFiles.h"

#include "TestSupport/MediaFixtures.h"

#include <QFile>

#include <gtest/gtest.h>

namespace TestSupport {

SuiteFiles::Maker SuiteFiles::media(const QStringList& arguments)
{
    return [arguments](const QString& path) { makeMedia(arguments, path); };
}

SuiteFiles::Maker SuiteFiles::bytes(const QByteArray& contents)
{
    return [contents](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(contents);
    };
}

SuiteFiles::SuiteFiles(std::map<QString, Maker> makers)
    : m_makers(std::move(makers))
{
}

QString SuiteFiles::path(const QString& name)
{
    const QString path = m_dir.filePath(name);
    if (QFile::exists(path))
        return path;
    const auto maker = m_makers.find(name);
    if (maker == m_makers.end())
        ADD_FAILURE() << "no fixture " << name.toStdString();
    else
        maker->second(path);
    return path;
}

} // namespace TestSupport
