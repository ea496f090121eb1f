#include "Store/Model/VoiceModelCatalogue.h"

#include "Sonari/VoiceModels.h"

#include <mutex>

namespace Store {

namespace {

class EmptyCatalogue final : public VoiceModelCatalogue {
public:
    QStringList available() const override { return {}; }
    // The catalogue's shipped row: the tiny multilingual whisper model.
    QString bundled() const override { return QStringLiteral("tiny-ggml"); }
};

class SpeechCatalogue final : public VoiceModelCatalogue {
public:
    QStringList available() const override
    {
        QStringList ids;
        for (const Sonari::AnyVoiceModel& model : Sonari::VoiceModels::available())
            ids.append(model.id());
        return ids;
    }
    QString bundled() const override { return Sonari::VoiceModels::bundled().id(); }
    bool isDownloaded(const QString& id) const override
    {
        const auto model = Sonari::VoiceModels::find(id);
        return model && model->isDownloaded();
    }
};

struct Shared {
    std::mutex mutex;
    std::shared_ptr<const VoiceModelCatalogue> catalogue = std::make_shared<EmptyCatalogue>();
};

Shared& shared()
{
    static Shared instance;
    return instance;
}

} // namespace

QString VoiceModelCatalogue::resolve(const QString& id) const
{
    if (available().contains(id))
        return id;
    return bundled();
}

std::shared_ptr<const VoiceModelCatalogue> VoiceModelCatalogue::shared()
{
    auto& state = Store::shared();
    const std::lock_guard lock(state.mutex);
    return state.catalogue;
}

std::shared_ptr<const VoiceModelCatalogue> VoiceModelCatalogue::replaceShared(
    std::shared_ptr<const VoiceModelCatalogue> replacement)
{
    auto& state = Store::shared();
    const std::lock_guard lock(state.mutex);
    std::swap(state.catalogue, replacement);
    return replacement;
}

std::shared_ptr<const VoiceModelCatalogue> VoiceModelCatalogue::overVoiceModels()
{
    return std::make_shared<SpeechCatalogue>();
}

} // namespace Store
