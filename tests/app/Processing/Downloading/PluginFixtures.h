#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "ArchiveMaker.h"

// Plug-in material a test makes for itself: signing keys, signed archives
// built by the project's own packaging script, hand-made archives of any
// shape, and scripted stand-ins for the download program.
namespace PluginFixtures {

// A fresh Ed25519 private key written to `path` (PEM).
bool makeKey(const QString& path);
// The base64 body of the public key of the private key at `path`.
QByteArray publicKeyOf(const QString& privateKey);
// A signed plug-in archive at `out` holding `program` at version `stamp`,
// made by scripts/make-video-plugin.
bool makeArchive(const QString& program, qint64 stamp, const QString& privateKey, const QString& out);

using Entry = ArchiveEntry;

// A Python program at `path` with `body` after a prelude that reads the
// options the adapter passes: `marker` (the progress marker), `folder` (the
// download folder), `selector`, `address` and `argv`; `emit(kind, value)`
// prints a marked line ("progress", "title" or "file").
bool writeFakeProgram(const QString& path, const QString& body);

} // namespace PluginFixtures
