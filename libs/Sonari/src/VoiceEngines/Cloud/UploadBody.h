#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

#include <memory>
#include <variant>
#include <vector>

namespace Sonari::VoiceEngines::Cloud {

// A file opened for reading, closed with its last holder.
class OpenFile {
public:
    // Opens `path` when it is a regular file (a FIFO or device is never
    // opened); throws `Errors::internalEngineError` otherwise. `size` is the
    // size of what was opened.
    explicit OpenFile(const QString& path);
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int descriptor() const { return m_fd; }
    qint64 size() const { return m_size; }

private:
    int m_fd = -1;
    qint64 m_size = 0;
};

// The body of an upload: byte pieces, ranges of open files and samples
// turned into 16-bit PCM as they are read, one after another. It is
// random-access with a known size, so the HTTP stack streams it and can
// rewind it; at most `maxFileRead` bytes of a file are read per call, and
// nothing is held beyond the pieces themselves.
class UploadBody final : public QIODevice {
public:
    static constexpr qint64 maxFileRead = 256 * 1024;

    struct FileRange {
        std::shared_ptr<const OpenFile> file;
        qint64 offset = 0;
        qint64 length = 0;
    };
    struct Samples {
        std::shared_ptr<const std::vector<float>> samples;
    };
    using Piece = std::variant<QByteArray, FileRange, Samples>;

    static qint64 sizeOf(const Piece& piece);

    UploadBody() = default;
    explicit UploadBody(QList<Piece> pieces);

    void append(Piece piece);
    void append(const QList<Piece>& pieces);

    // Opens the device for reading; pieces cannot be added afterwards.
    bool open(OpenMode mode = ReadOnly) override;
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    bool seek(qint64 position) override;
    bool atEnd() const override { return m_position >= m_size; }
    // A piece could not be read; `errorString` says why.
    bool hasFailed() const { return m_failed; }

protected:
    qint64 readData(char* data, qint64 maxLength) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 readPiece(const Piece& piece, qint64 offset, char* data, qint64 maxLength);

    QList<Piece> m_pieces;
    qint64 m_size = 0;
    qint64 m_position = 0;
    bool m_failed = false;
};

} // namespace Sonari::VoiceEngines::Cloud
