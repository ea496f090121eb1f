/*
 * Fits the concrete file writer and the two capture bridges to the interfaces a session works
 * with. A writer is made first; the inputs for a bridge then carry that writer back, and the
 * bridge adapter reaches through it to the FileWriter that receives the captured chunks. Both
 * kinds of bridge share the one connection the factory refers to but does not own, so it has to
 * outlive them.
 */
#include "Features/Recording/Services/PulseSessionFactory.h"

#include "Features/Recording/Services/FileWriter.h"
#include "Features/Recording/Services/SystemBridge.h"
#include "Features/Recording/Services/VoiceBridge.h"
#include "Utilities/CoreAudio/Devices.h"

namespace Recording {

namespace {

class FileWriterAdapter final : public Session::Writer {
public:
    FileWriterAdapter(const QString& directory, const QString& prefix, Core::Channel<Health::Event> health)
        : writer(directory, prefix, std::move(health))
    {
    }
    QString outputPath() const override { return writer.outputPath(); }
    void addTrack(const TrackID& id, const TrackConfig& config) override
    {
        writer.addTrack(id, {config.channels, config.sampleRate, config.bitRate});
    }
    void pause(std::chrono::nanoseconds at) override { writer.pause(at); }
    void resume(std::chrono::nanoseconds at) override { writer.resume(at); }
    QString finish() override { return writer.finish(); }
    void cancel() override { writer.cancel(); }

    FileWriter writer;
};

template <typename Capture> class BridgeAdapter final : public Session::Bridge {
public:
    // The cast is unchecked, so `inputs.writer` has to be one that `makeWriter` returned. The
    // capture keeps references to that writer and to the pause flag, and both must outlive this
    // adapter. The level handler holds its own copy of `levels`, since it runs long after this
    // call.
    BridgeAdapter(PulseConnection& server, const Session::Factory::BridgeInputs& inputs)
        : capture(server, inputs.isPaused, static_cast<FileWriterAdapter&>(inputs.writer).writer,
              [levels = inputs.levels](float level) { levels->push(level); }, inputs.health)
    {
    }
    void start(const QString& what) override { capture.start(what); }
    void stop() override { capture.stop(); }

    Capture capture;
};

} // namespace

PulseSessionFactory::PulseSessionFactory(PulseConnection& server)
    : m_server(server)
{
}

std::unique_ptr<Session::Writer> PulseSessionFactory::makeWriter(
    const QString& directory, const QString& prefix, Core::Channel<Health::Event> health)
{
    return std::make_unique<FileWriterAdapter>(directory, prefix, std::move(health));
}

std::unique_ptr<Session::Bridge> PulseSessionFactory::makeVoiceBridge(const BridgeInputs& inputs)
{
    return std::make_unique<BridgeAdapter<VoiceBridge>>(m_server, inputs);
}

std::unique_ptr<Session::Bridge> PulseSessionFactory::makeSystemBridge(const BridgeInputs& inputs)
{
    return std::make_unique<BridgeAdapter<SystemBridge>>(m_server, inputs);
}

const Devices& PulseSessionFactory::devices() const { return Devices::shared(); }

} // namespace Recording
