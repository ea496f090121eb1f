#include "PluginFixtures.h"

#include "TestSupport/MediaFixtures.h"

#include <QFile>

#include <gtest/gtest.h>


namespace PluginFixtures {

bool makeKey(const QString& path)
{
    const auto result = TestSupport::runProgram(
        QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                                       QStringLiteral("-out"), path});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return result.exitCode == 0;
}

QByteArray publicKeyOf(const QString& privateKey)
{
    const auto result = TestSupport::runProgram(
        QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), privateKey, QStringLiteral("-pubout")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    QByteArray body;
    for (const QByteArray& line : result.out.split('\n')) {
        if (!line.startsWith("-----"))
            body += line.trimmed();
    }
    return body;
}

bool makeArchive(const QString& program, qint64 stamp, const QString& privateKey, const QString& out)
{
    const auto result = TestSupport::runProgram(QStringLiteral(ORVANTA_SCRIPTS_DIR "/make-video-plugin"),
        {program, QString::number(stamp), privateKey, out});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return result.exitCode == 0;
}

bool writeFakeProgram(const QString& path, const QString& body)
{
    static const char* prelude = R"(import json, os, sys, time, subprocess
argv = sys.argv[1:]
def option(name):
    return argv[argv.index(name) + 1] if name in argv else None
template = option("--progress-template") or ""
marker = template.split(":", 1)[1].rsplit("-progress", 1)[0] if ":" in template else ""
folder = option("--paths")
selector = option("-f")
address = argv[argv.index("--") + 1] if "--" in argv else None
def emit(kind, value):
    print(marker + "-" + kind + " " + json.dumps(value), flush=True)
)";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(prelude);
    file.write(body.toUtf8());
    return true;
}

} // namespace PluginFixtures
