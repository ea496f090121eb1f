#include "Features/Recording/Models/Health.h"

#include "Core/Error.h"

namespace Recording {

namespace {

    template <class... F> struct Overloaded : F... {
        using F::operator()...;
    };
    template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

Health Health::applying(const Event& event) const
{
    Health next = *this;
    std::visit(Overloaded {
                   [&](const StreamDied&) { next.systemStatus = Status::makeFailed(QStringLiteral("Stream stopped unexpectedly")); },
                   [&](const WriterFailed&) {
                       next.voiceStatus = Status::makeFailed(QStringLiteral("File writer failed"));
                       next.systemStatus = next.voiceStatus;
                   },
                   [&](const RuntimeError& e) {
                       next.voiceStatus = Status::makeFailed(QStringLiteral("Runtime error: ") + Core::messageOf(e.error));
                   },
                   [&](const DeviceDisconnected&) { next.voiceStatus = Status::makeFailed(QStringLiteral("Device disconnected")); },
                   [&](const TapDied&) { next.systemStatus = Status::makeFailed(QStringLiteral("Audio tap died")); },
                   [&](const BufferOverflow& e) {
                       // The microphone feeds a ring too, so the overflow
                       // degrades whichever track it names.
                       Status& status = e.track == QLatin1String("voice") ? next.voiceStatus : next.systemStatus;
                       status = Status::makeDegraded(QStringLiteral("Buffer overflow \u2014 audio may be dropped"));
                   },
                   [&](const Interrupted&) { next.voiceStatus = Status::makeDegraded(QStringLiteral("Recording interrupted")); },
                   [&](const InterruptionEnded&) {
                       if (next.voiceStatus.kind == Status::degraded)
                           next.voiceStatus = Status::makeOk();
                   },
                   [&](const DiskFull& e) {
                       next.voiceStatus = Status::makeFailed(e.status);
                       next.systemStatus = next.voiceStatus;
                   },
               },
        event);
    return next;
}

} // namespace Recording
