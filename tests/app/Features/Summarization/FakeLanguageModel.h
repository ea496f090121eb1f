#pragma once

#include "TestSupport/FakeLanguageModelClient.h"

#include <QString>

#include <memory>
#include <optional>

// The client error the fake model fails with.
inline Karvex::Error unreachableModel()
{
    return Karvex::Error(Karvex::Error::Case::unreachable,
        QStringLiteral("Cannot reach Ollama. Make sure the server is running at the configured URL."));
}

// A model answering `answer`, or failing as an unreachable server without one.
inline std::shared_ptr<TestSupport::FakeLanguageModelClient> fakeModel(const std::optional<QString>& answer)
{
    if (answer)
        return std::make_shared<TestSupport::FakeLanguageModelClient>(*answer);
    return std::make_shared<TestSupport::FakeLanguageModelClient>(unreachableModel());
}
