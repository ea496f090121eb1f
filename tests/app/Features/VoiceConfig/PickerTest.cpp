#include "Models/VoiceConfig/Picker.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Utilities/KeyStore/KeyStore.h"

#include "Sonari/VoiceModels.h"

#include "Brelin/ModelStorage.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A catalogue with three downloaded local models (multilingual, English-only
// and German), one that is not downloaded, and two Deepgram models and one
// OpenAI model set up; the offline recogniser is absent.
class PickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        Brelin::ModelStorage::setApplicationSupportDirectory(m_dir.filePath(QStringLiteral("support")));
        Sonari::AppleTranscriptionVoiceModel::setModelDirectory(m_dir.filePath(QStringLiteral("missing")));
        m_previousKeys = KeyStore::replaceShared(std::make_unique<InMemoryKeyStore>());
        for (const Sonari::GgmlVoiceModel& model : {Sonari::VoiceModels::baseMultilingual(),
                 Sonari::VoiceModels::baseEnglish(), Sonari::VoiceModels::largeV3TurboGerman()}) {
            QFile file(Brelin::ModelStorage::path(model.filename()));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        m_store = SettingsStore::inMemory();
        m_store->setString(QStringLiteral("models.cloud.configured"),
            QStringLiteral("[\"%1\",\"%2\",\"%3\"]")
                .arg(Sonari::VoiceModels::openAIWhisper1().id(), Sonari::VoiceModels::deepgramNova3().id(),
                    Sonari::VoiceModels::deepgramNova2().id()));
        m_store->setString(QStringLiteral("models.active"), Sonari::VoiceModels::baseEnglish().id());
        m_settings = std::make_unique<Settings>(SettingsSection::general, *m_store);
    }
    void TearDown() override
    {
        KeyStore::replaceShared(std::move(m_previousKeys));
        Sonari::AppleTranscriptionVoiceModel::setModelDirectory(
            Sonari::AppleTranscriptionVoiceModel::defaultModelDirectory());
    }

    VoiceConfig::ModelSettingsPtr entry(const QString& id) const
    {
        const QList<VoiceConfig::ModelSettingsPtr> all = m_settings->voiceConfig()->allModels();
        const auto found = std::find_if(all.cbegin(), all.cend(), [&](const auto& e) { return e->id() == id; });
        return found == all.cend() ? nullptr : *found;
    }

    // "title: name*, name" per section, the active one starred.
    QStringList describe(const QList<VoiceConfig::Picker::MenuSection>& sections) const
    {
        QStringList lines;
        for (const auto& section : sections) {
            QStringList names;
            for (const auto& toggle : section.toggles)
                names << toggle.title + (toggle.isOn ? QStringLiteral("*") : QString());
            lines << section.title + QStringLiteral(": ") + names.join(QStringLiteral(", "));
        }
        return lines;
    }

    static QString name(const Sonari::VoiceModel& model) { return model.name(); }

    QTemporaryDir m_dir;
    std::unique_ptr<KeyStore> m_previousKeys;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<Settings> m_settings;
};

TEST_F(PickerTest, TheMenuListsCloudProvidersByTitleThenLocalGroupsWithTheActiveModelOn)
{
    const VoiceConfig::Picker picker(*m_settings, VoiceConfig::PickerStyle::menu);
    QStringList deepgram{name(Sonari::VoiceModels::deepgramNova3()), name(Sonari::VoiceModels::deepgramNova2())};
    std::sort(deepgram.begin(), deepgram.end());

    EXPECT_EQ(describe(picker.modelMenuItems()),
        (QStringList{
            QStringLiteral("Deepgram: ") + deepgram.join(QStringLiteral(", ")),
            QStringLiteral("OpenAI: ") + name(Sonari::VoiceModels::openAIWhisper1()),
            QStringLiteral("Multi-Language: ") + name(Sonari::VoiceModels::baseMultilingual()),
            QStringLiteral("English-only: ") + name(Sonari::VoiceModels::baseEnglish()) + QStringLiteral("*"),
            QStringLiteral("Other Languages: ") + name(Sonari::VoiceModels::largeV3TurboGerman()),
        }))
        << "models whose files are absent (small, the shipped tiny) are not offered";

    // The inline order puts the local groups first.
    QStringList inlineTitles;
    for (const auto& section : VoiceConfig::Picker(*m_settings, VoiceConfig::PickerStyle::inline_).sections())
        inlineTitles << section.title;
    EXPECT_EQ(inlineTitles,
        (QStringList{QStringLiteral("Multi-Language"), QStringLiteral("English-only"),
            QStringLiteral("Other Languages"), QStringLiteral("Deepgram"), QStringLiteral("OpenAI")}));
}

TEST_F(PickerTest, TurningAToggleOnActivatesItsModelAndTurningItOffChangesNothing)
{
    const VoiceConfig::Picker picker(*m_settings, VoiceConfig::PickerStyle::menu);
    VoiceConfig::Settings& catalogue = *m_settings->voiceConfig();
    QSignalSpy activeChanged(&catalogue, &VoiceConfig::Settings::activeChanged);

    picker.setToggle(entry(Sonari::VoiceModels::baseEnglish().id()), false);
    EXPECT_EQ(catalogue.active()->id(), Sonari::VoiceModels::baseEnglish().id());
    EXPECT_EQ(activeChanged.count(), 0);

    const QString german = Sonari::VoiceModels::largeV3TurboGerman().id();
    picker.setToggle(entry(german), true);
    EXPECT_EQ(catalogue.active()->id(), german);
    EXPECT_EQ(m_store->stringValue(QStringLiteral("models.active")), german);
    EXPECT_EQ(activeChanged.count(), 1) << "observers of the catalogue hear of the new model";
    EXPECT_TRUE(describe(picker.modelMenuItems()).last().endsWith(QStringLiteral("*")));

    // An active model that is not offered marks nothing.
    catalogue.activate(catalogue.bundledModel());
    EXPECT_FALSE(describe(picker.modelMenuItems()).join(QString()).contains(QStringLiteral("*")));
}

TEST_F(PickerTest, ManageModelsAsksForTheVoiceModelsPage)
{
    m_settings->setSection(SettingsSection::dictation);
    VoiceConfig::Picker(*m_settings, VoiceConfig::PickerStyle::menu).manageModels();
    EXPECT_EQ(m_settings->section(), SettingsSection::voiceModels);
}

} // namespace
