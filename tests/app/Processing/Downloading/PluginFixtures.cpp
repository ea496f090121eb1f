#include "PluginFixtures.h"

#include "TestSupport/MediaFixtures.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

namespace PluginFixtures {

SigningKey::SigningKey()
{
    if (!m_home.isValid()) {
        ADD_FAILURE() << "no home folder for gpg";
        return;
    }
    const QString home = m_home.path();
    const auto made = TestSupport::runProgram(QStringLiteral("gpg"),
        {QStringLiteral("--homedir"), home, QStringLiteral("--batch"), QStringLiteral("--passphrase"), QString(),
            QStringLiteral("--quick-gen-key"), QStringLiteral("Release signer <releases@example.invalid>"),
            QStringLiteral("ed25519"), QStringLiteral("sign"), QStringLiteral("never")});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    const auto exported = TestSupport::runProgram(QStringLiteral("gpg"),
        {QStringLiteral("--homedir"), home, QStringLiteral("--armor"), QStringLiteral("--export")});
    EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    if (made.exitCode == 0 && exported.exitCode == 0)
        m_publicKey = exported.out;
}

SigningKey::~SigningKey()
{
    if (m_home.isValid())
        TestSupport::runProgram(QStringLiteral("gpgconf"),
            {QStringLiteral("--homedir"), m_home.path(), QStringLiteral("--kill"), QStringLiteral("gpg-agent")});
}

QByteArray SigningKey::sign(const QByteArray& data) const
{
    const QString input = m_home.filePath(QStringLiteral("signed"));
    const QString output = m_home.filePath(QStringLiteral("signed.sig"));
    QFile::remove(output);
    QFile file(input);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size());
    file.close();
    const auto signedData = TestSupport::runProgram(QStringLiteral("gpg"),
        {QStringLiteral("--homedir"), m_home.path(), QStringLiteral("--batch"), QStringLiteral("--detach-sign"),
            QStringLiteral("--output"), output, input});
    EXPECT_EQ(signedData.exitCode, 0) << signedData.err.toStdString();
    QFile signature(output);
    EXPECT_TRUE(signature.open(QIODevice::ReadOnly));
    return signature.readAll();
}

QByteArray programOf(const QString& version, const QByteArray& body)
{
    return "import sys\nif '--version' in sys.argv:\n    print('" + version.toUtf8() + "')\n    sys.exit(0)\n" + body;
}

Release releaseOf(const QString& version, const QByteArray& program, const SigningKey& key)
{
    Release release;
    release.version = version;
    release.program = program;
    const QByteArray hash = QCryptographicHash::hash(program, QCryptographicHash::Sha256).toHex();
    release.checksums
        = QByteArray(64, 'a') + "  yt-dlp.exe\n" + hash + "  yt-dlp\n" + QByteArray(64, 'b') + "  yt-dlp_linux\n";
    release.signature = key.sign(release.checksums);
    return release;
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
