// Writes the seeds of the plug-in archive fuzz target: a well-formed archive
// and archives of each refused shape, so the fuzzer starts from both sides.
#include "../ArchiveMaker.h"

#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    const QString top = QStringLiteral("VideoDownloadPlugin.bundle/");
    using PluginFixtures::ArchiveEntry;
    const QList<QPair<QString, QList<ArchiveEntry>>> seeds{
        {"good", {{top, {}}, {top + "yt-dlp", "print(1)\n"}, {top + "manifest.json", "{}"}, {top + "manifest.sig", "s"}}},
        {"climbing", {{top, {}}, {top + "../evil", "x"}}},
        {"absolute", {{"/tmp/evil", "x"}}},
        {"link", {{top, {}}, {top + "yt-dlp", "/etc/passwd", true}}},
        {"nested", {{top + "a/b/c", "deep"}, {top + "a/", {}}}},
    };
    for (const auto& [name, entries] : seeds) {
        QFile out(folder + u'/' + name);
        if (!out.open(QIODevice::WriteOnly) || out.write(PluginFixtures::zipOf(entries)) < 0)
            return 1;
    }
    return 0;
}
