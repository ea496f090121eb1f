#include "Utilities/Media/MediaInput.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>

extern "C" {
#include <libavformat/avformat.h>
}

namespace Media {

namespace {

Q_LOGGING_CATEGORY(lcMediaInput, "orvanta.media")

using Clock = std::chrono::steady_clock;

// What the interrupt callback of one opening watches; it reaches it through
// the context's user data, which is cleared once the file is open, so the
// callback (which the context's I/O keeps) never stops a later read.
struct ProbeWatch {
    Clock::time_point deadline;
    qint64 maxReadBytes = 0;
    bool tooLong = false;
    bool tooMuch = false;
};

int interrupted(void* opaque)
{
    const auto* context = static_cast<const AVFormatContext*>(opaque);
    auto* watch = static_cast<ProbeWatch*>(context->opaque);
    if (!watch)
        return 0;
    if (Clock::now() >= watch->deadline)
        watch->tooLong = true;
    else if (context->pb && context->pb->bytes_read > watch->maxReadBytes)
        watch->tooMuch = true;
    return watch->tooLong || watch->tooMuch ? 1 : 0;
}

ProbeLimitError givenUp(const QString& path, const ProbeWatch& watch, const ProbeLimits& limits)
{
    return ProbeLimitError(QFileInfo(path).fileName(),
        watch.tooLong
            ? QStringLiteral("reading it took longer than %1 seconds").arg(double(limits.deadline.count()) / 1000.0)
            : QStringLiteral("%1 of it were read without finding its sound")
                  .arg(QLocale().formattedDataSize(limits.maxReadBytes)));
}

} // namespace

ProbeLimitError::ProbeLimitError(const QString& fileName, QString why)
    : Core::Error(QStringLiteral("“%1” cannot be opened as media: %2. The file may be damaged, or not be the kind "
                                 "of file its name says.")
                      .arg(fileName, why))
    , m_why(std::move(why))
{
}

void InputCloser::operator()(AVFormatContext* context) const
{
    avformat_close_input(&context);
}

Input openInputWithin(const QString& path, const ProbeLimits& limits)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return nullptr;
    const QByteArray location = "file:" + QFile::encodeName(info.absoluteFilePath());
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return nullptr;
    ProbeWatch watch{Clock::now() + limits.deadline, limits.maxReadBytes};
    raw->opaque = &watch;
    raw->interrupt_callback = {&interrupted, raw};
    // On failure the context is freed and `raw` cleared.
    if (avformat_open_input(&raw, location.constData(), nullptr, nullptr) < 0) {
        if (watch.tooLong || watch.tooMuch)
            throw givenUp(path, watch, limits);
        return nullptr;
    }
    Input input(raw);
    const int found = avformat_find_stream_info(input.get(), nullptr);
    input->opaque = nullptr;
    if (watch.tooLong || watch.tooMuch)
        throw givenUp(path, watch, limits);
    if (found < 0)
        return nullptr;
    return input;
}

Input openInput(const QString& path)
{
    try {
        return openInputWithin(path, {});
    } catch (const ProbeLimitError& error) {
        qCWarning(lcMediaInput).noquote() << error.userMessage();
        return nullptr;
    }
}

} // namespace Media
