#include "Models/Settings/Dictation/Settings.h"
#include "Models/Settings/Summarization/Settings.h"

#include <gtest/gtest.h>

namespace {

// Both settings objects keep the chosen prompt as text under their own key.
template <typename S> void checkSelectedPrompt(const QString& key)
{
    auto store = SettingsStore::inMemory();
    S settings(*store);
    const QUuid id("{6ce9e6c9-7abc-4870-9cd9-acdc5a0fb6f5}");
    const QList<std::pair<QString, std::optional<QUuid>>> table{
        {"", std::nullopt},
        {"not an id", std::nullopt},
        {"6CE9E6C9-7ABC-4870-9CD9", std::nullopt},
        {"6ce9e6c9-7abc-4870-9cd9-acdc5a0fb6f5", id},
        {"6CE9E6C9-7ABC-4870-9CD9-ACDC5A0FB6F5", id},
    };
    for (const auto& [stored, expected] : table) {
        store->setString(key, stored);
        EXPECT_EQ(settings.selectedPromptId(), expected) << key.toStdString() << " = " << stored.toStdString();
    }
    settings.setSelectedPromptId(id);
    EXPECT_EQ(store->stringValue(key), "6CE9E6C9-7ABC-4870-9CD9-ACDC5A0FB6F5");
    settings.setSelectedPromptId(std::nullopt);
    EXPECT_EQ(store->stringValue(key), "");
}

TEST(SelectedPrompt, ReadsEmptyOrUnparsableAsNoneAndWritesUpperCase)
{
    checkSelectedPrompt<Dictation::Models::Settings>("dictation.selected_prompt_id");
    checkSelectedPrompt<Summarization::Settings>("summarization.selected_prompt_id");
}

} // namespace
