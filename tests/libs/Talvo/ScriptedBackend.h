#pragma once

#include "Talvo/Sortformer.h"

#include "Core/Error.h"

#include <QTemporaryDir>

#include <functional>
#include <mutex>

// A diarizer backend driven by the test: what loading does, the timeline it
// returns, and hooks at each step.
struct ScriptedBackend : Talvo::DiarizerBackend {
    std::function<void()> onLoad;
    std::function<void(const std::vector<float>&, const Progress&, std::stop_token)> onProcess;
    Timeline timeline;
    QTemporaryDir folder;
    bool supported = true;
    int loads = 0;
    bool processingStopped = false;
    std::optional<Talvo::SortformerStreamingSettings> loadedWith;
    std::optional<Talvo::SortformerPostProcessing> postProcessing;

    bool isSupported() const override { return supported; }
    QString modelPath(Talvo::SortformerVariant variant) const override
    {
        return folder.filePath(Talvo::variantModelFile(variant));
    }
    std::unique_ptr<Models> loadModels(const Talvo::SortformerStreamingSettings& settings) override
    {
        ++loads;
        loadedWith = settings;
        if (onLoad)
            onLoad();
        return std::make_unique<Models>();
    }
    struct ScriptedDiarizer : Diarizer {
        ScriptedBackend* backend;
        explicit ScriptedDiarizer(ScriptedBackend* b)
            : backend(b)
        {
        }
        void initialize(Models&) override { }
        Timeline process(const std::vector<float>& samples, const Progress& progress, std::stop_token stop) override
        {
            if (backend->onProcess)
                backend->onProcess(samples, progress, stop);
            if (stop.stop_requested()) {
                backend->processingStopped = true;
                throw Core::Error(QStringLiteral("stopped"));
            }
            return backend->timeline;
        }
    };
    std::unique_ptr<Diarizer> makeDiarizer(
        const Talvo::SortformerStreamingSettings&, const Talvo::SortformerPostProcessing& post) override
    {
        postProcessing = post;
        return std::make_unique<ScriptedDiarizer>(this);
    }
};
