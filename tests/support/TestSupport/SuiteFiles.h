#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <map>

namespace TestSupport {

// The sample files of one test suite, each made the first time a test asks
// for it and kept until the suite ends, so that a slow one (minutes of
// encoded sound) is made once for all the tests that read it.
class SuiteFiles {
public:
    // Writes the file at the path it is given.
    using Maker = std::function<void(const QString& path)>;

    // Made by ffmpeg from `arguments` (its inputs and options).
    static Maker media(const QStringList& arguments);
    // Holding exactly `contents`.
    static Maker bytes(const QByteArray& contents);

    // `makers` names every file the suite may ask for.
    explicit SuiteFiles(std::map<QString, Maker> makers);

    // Where the file `name` is, made now when no test asked for it before; a
    // test failure when `makers` does not name it.
    QString path(const QString& name);

private:
    QTemporaryDir m_dir;
    std::map<QString, Maker> m_makers;
};

} // namespace TestSupport
