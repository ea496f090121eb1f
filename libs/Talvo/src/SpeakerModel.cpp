/*
 * Builds the list of speaker models: three built-in ones first, then those added through install,
 * which sit in one shared store behind a mutex. available keeps the models that can run here, in
 * the same order, and defaultModel takes the first of them, so built-in models win over installed
 * ones.
 */
#include "Talvo/SpeakerModel.h"
#include "Talvo/SpeakerModels.h"
#include "Talvo/Sortformer.h"

#include <QHash>

#include <mutex>

namespace Talvo {

std::size_t SpeakerModel::hashValue() const
{
    return qHash(id());
}

AnySpeakerModel::AnySpeakerModel(std::shared_ptr<const SpeakerModel> model)
    : m_model(std::move(model))
{
}

namespace {

struct Installed {
    std::mutex lock;
    std::vector<AnySpeakerModel> models;
};

Installed& installed()
{
    // Built on the first call, which C++ makes safe even when several threads arrive at once.
    static Installed shared;
    return shared;
}

} // namespace

std::vector<AnySpeakerModel> SpeakerModels::all()
{
    std::vector<AnySpeakerModel> models = {
        AnySpeakerModel(SpeakerModelValues::sortformerDefault()),
        AnySpeakerModel(SpeakerModelValues::sortformerLowLatency()),
        AnySpeakerModel(SpeakerModelValues::sortformerHighLatency()),
    };
    auto& extra = installed();
    std::lock_guard guard(extra.lock);
    models.insert(models.end(), extra.models.begin(), extra.models.end());
    return models;
}

std::vector<AnySpeakerModel> SpeakerModels::available()
{
    std::vector<AnySpeakerModel> models;
    for (auto& model : all())
        if (model.runsHere())
            models.push_back(std::move(model));
    return models;
}

std::optional<AnySpeakerModel> SpeakerModels::defaultModel()
{
    auto models = available();
    if (models.empty())
        return std::nullopt;
    return std::move(models.front());
}

void SpeakerModels::install(AnySpeakerModel model)
{
    auto& extra = installed();
    std::lock_guard guard(extra.lock);
    // An equal entry is replaced in place and keeps its position, so installing it again adds no
    // second entry.
    for (auto& m : extra.models)
        if (m == model) {
            m = std::move(model);
            return;
        }
    extra.models.push_back(std::move(model));
}

} // namespace Talvo
