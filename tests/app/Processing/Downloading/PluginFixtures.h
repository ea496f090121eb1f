#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Plug-in material a test makes for itself: an OpenPGP signing key, yt-dlp
// releases signed with it, and scripted stand-ins for the download program.
namespace PluginFixtures {

// An OpenPGP key made by gpg in a home folder of its own, without a
// passphrase; the agent gpg starts for it ends with it.
class SigningKey {
public:
    SigningKey();
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    bool isValid() const { return !m_publicKey.isEmpty(); }
    // The public key, ASCII-armoured, as a publisher hands it out.
    const QByteArray& publicKey() const { return m_publicKey; }
    // A detached binary signature of `data`.
    QByteArray sign(const QByteArray& data) const;

private:
    QTemporaryDir m_home;
    QByteArray m_publicKey;
};

// One release's files as the yt-dlp project publishes them.
struct Release {
    QString version;
    QByteArray program;
    QByteArray checksums; // SHA2-256SUMS
    QByteArray signature; // SHA2-256SUMS.sig
};

// A Python program that prints `version` when asked for it and otherwise
// runs `body`.
QByteArray programOf(const QString& version, const QByteArray& body = "print('ran')\n");
// The release `version` of `program`, its checksum list (which names other
// files too, as the real one does) signed with `key`.
Release releaseOf(const QString& version, const QByteArray& program, const SigningKey& key);

// A Python program at `path` with `body` after a prelude that reads the
// options the adapter passes: `marker` (the progress marker), `folder` (the
// download folder), `selector`, `address` and `argv`; `emit(kind, value)`
// prints a marked line ("progress", "title" or "file").
bool writeFakeProgram(const QString& path, const QString& body);

} // namespace PluginFixtures
