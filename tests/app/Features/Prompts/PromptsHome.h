#pragma once

#include "FileSystem/RelocatedHome.h"

#include "Core/Error.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>

// A fresh ORVANTA_HOME for each test, so the stores' own default paths are
// the ones tested.
class PromptsHome : public RelocatedHome {
protected:
    QString promptsFolder() const { return home() + "/data/Prompts"; }
    QString promptsFile() const { return promptsFolder() + "/PromptsStore.sqlite"; }

    // The permission bits of `path`, as `ls -l` shows them in octal.
    static unsigned mode(const QString& path)
    {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
};

// The user-facing text of what `f` throws, or "" when it throws nothing.
template <typename F> QString thrownBy(F&& f)
{
    try {
        f();
    } catch (const Core::Error& error) {
        return error.userMessage();
    }
    return {};
}
