#pragma once

#include <QByteArray>
#include <QString>

namespace Downloading {

// The check of a release file's detached OpenPGP signature against the one
// key its publisher signs releases with. Debian's `gpgv` does the
// cryptography, run with an argument list in a private home folder whose
// keyring holds that key alone, so no key the user trusts elsewhere can
// stand in for it.
class ReleaseSignature {
public:
    // `verifier` is the gpgv program; `armoredKey` the publisher's public
    // key as an ASCII-armoured block.
    ReleaseSignature(QString verifier, QByteArray armoredKey);

    // Throws `Core::Error` unless `signature` is a good signature of `data`
    // by the key. The bytes checked are the ones given, never a file that
    // could change after the check.
    void verify(const QByteArray& data, const QByteArray& signature) const;

    // The binary key of an ASCII-armoured public key block, its checksum
    // checked when it has one. Throws `Core::Error` when `armored` is empty
    // or no such block.
    static QByteArray dearmor(const QByteArray& armored);

private:
    QString m_verifier;
    QByteArray m_key; // binary
};

} // namespace Downloading
