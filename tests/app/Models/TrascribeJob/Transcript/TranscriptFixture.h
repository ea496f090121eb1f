#pragma once

#include "Models/TrascribeJob/Transcript/Transcript.h"

#include "Utilities/Persistence/SettingsStore.h"
#include "Models/Settings/Transcript.h"
#include "Store/Files/FilesJobStore.h"
#include "Store/Model/VoiceModelCatalogue.h"

#include "TestSupport/WaitUntil.h"

#include <QFuture>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// The value of a future that completes on the main thread, or what it failed
// with, rethrown; the event loop runs meanwhile.
template <typename T> T settle(QFuture<T> future)
{
    EXPECT_TRUE(TestSupport::waitUntil([&] { return future.isFinished(); }));
    return future.result();
}

inline void settle(QFuture<void> future)
{
    EXPECT_TRUE(TestSupport::waitUntil([&] { return future.isFinished(); }));
    future.waitForFinished();
}

// A real job store in a fresh folder, with one original audio file ("or_")
// as the source of every segment, and the transcript settings over an
// in-memory settings store.
class TranscriptTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Model::Transcript::Environment environment(
        std::shared_ptr<const TextProcessing::TextProcessor> processor = nullptr) const;
    Model::TranscriptPtr makeNew(
        bool filterOutDuplicates = false, std::shared_ptr<const TextProcessing::TextProcessor> processor = nullptr);
    Model::TranscriptPtr restore();

    // The audio placed `offset` seconds into the job's timeline.
    Store::LinkableArtefact audioAt(std::optional<double> offset) const;

    // Appends a recognised segment from the job's audio and waits for it.
    void append(Model::Transcript& transcript, std::int64_t start, std::int64_t end, const QString& text,
        std::optional<QString> speaker = std::nullopt);

    // Replaces the store's record with these segments and tags (stored in
    // the given order) and opens the job afresh, writing through `writer`
    // when one is given.
    void reopenWith(const QList<Store::StoredSegment>& segments, const QList<Store::StoredTag>& tags = {},
        Store::FilesJobStore::Saver::Writer writer = {});
    Store::StoredSegment stored(
        const QString& id, std::int64_t start, std::int64_t end, std::optional<QUuid> tag = std::nullopt) const;

    // Lets every queued write-back reach the store and its answer come back.
    void drain() const;
    Store::StoredJob record() const;
    QStringList storedIds() const;
    static QStringList shownIds(const Model::Transcript& transcript);
    static QStringList texts(const Model::Transcript& transcript);
    // Every segment stands in the index at its own position.
    static void expectIndexConsistent(const Model::Transcript& transcript);

    QTemporaryDir m_dir;
    std::shared_ptr<const Store::VoiceModelCatalogue> m_savedCatalogue;
    std::shared_ptr<Store::FilesJobStore> m_store;
    std::optional<Store::LinkableArtefact> m_audio;
    std::unique_ptr<SettingsStore> m_settingsStore;
    std::unique_ptr<SettingsSections::Transcript> m_settings;
};
