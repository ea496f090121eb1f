#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <stop_token>

namespace Speakers {

// How close two voice embeddings must be to count as one speaker, for the
// whole-file detection and the chunker that finds speakers as it cuts.
inline constexpr float similarityThreshold = 0.5f;

// Where one speaker model comes from: an https address with the file's size
// in bytes and its SHA-256 (hexadecimal), and a second address tried when
// the first fails. An empty address means the file is not downloaded; the
// user puts it into the models folder.
struct ONNXSource {
    QUrl url;
    qint64 size = -1; // unchecked when negative
    QByteArray sha256; // unchecked when empty
    // Its file is checked as a model only: another host may serve another
    // build of it.
    QUrl fallback;
};

// The two models of speaker detection: speech regions and voice embeddings.
// Their files live directly in the models folder; a missing one is
// downloaded from its configured source (a build setting, with built-in
// addresses by default), checked against its size and SHA-256 and as a model
// (it loads, and runs with the input and output names detection uses), and
// only then put in place.
class ONNX {
public:
    enum Case { segmentation, embedding };

    ONNX(Case value)
        : m_case(value)
    {
    }
    static QList<ONNX> all() { return {segmentation, embedding}; }

    Case value() const { return m_case; }
    QString fileName() const;
    // The models folder plus the file name.
    QString localPath() const;
    bool isPresent() const;
    ONNXSource source() const;
    QUrl url() const { return source().url; }
    // Present, or to be had from an address.
    bool isObtainable() const;
    // "Speaker model missing: put <file> into <folder>".
    QString missingMessage() const;

    // Fetches the file and returns its local path. `progress` gets the
    // fraction received (0 while the server names no length), on the calling
    // thread. Only https is fetched (http only from this machine), only a 2xx
    // answer counts, and the file lands under a temporary name that is
    // renamed into place once its size and checksum match and it passes
    // `verify`; the second address is tried when the first fails. Every
    // failure leaves the folder as it was (an older file stays) and throws
    // `Core::Error`. Worker thread.
    QString download(const std::function<void(double)>& progress = {}, std::stop_token stop = {}) const;
    // The local path, downloading the file first when it is missing.
    QString ensure(const std::function<void(double)>& progress = {}, std::stop_token stop = {}) const;
    // Like `ensure`, then checks the file with `verify` (once per process
    // while it is unchanged, so also a file the user put there) and hands
    // the path to `load`. A file that fails is fetched once more when it has
    // an address, and replaced only by a download that passes.
    QString ensureLoadable(const std::function<void(const QString&)>& load,
        const std::function<void(double)>& progress = {}, std::stop_token stop = {}) const;
    // Deletes the local file; throws `Core::Error` when that fails.
    void remove() const;
    // Throws `Core::Error` naming the file and what is wrong unless the file
    // at `path` is a model of this kind our inference runs: it parses as
    // ONNX, loads, and a short silent input runs through it with the input
    // and output names detection uses.
    void verify(const QString& path) const;

    // Replaces the configured source of one model (start-up and tests).
    static void setSource(Case value, ONNXSource source);
    // The sources the build was configured with.
    static ONNXSource builtInSource(Case value);

    friend bool operator==(const ONNX& a, const ONNX& b) { return a.m_case == b.m_case; }

private:
    QString fetch(const QUrl& url, qint64 expectedSize, const QByteArray& expectedSha256,
        const std::function<void(double)>& progress, std::stop_token stop) const;

    Case m_case;
};

} // namespace Speakers
