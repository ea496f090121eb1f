#pragma once

#include "Models/Settings/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Processing/Export/Exporter.h"
#include "Utilities/FileSystem/FilePanels.h"
#include "Utilities/LaunchAtLogin/FakeLoginItemService.h"
#include "Utilities/LaunchAtLogin/LaunchAtLoginManager.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// A save panel that answers with a file the test chose (nothing: the user
// cancelled) and keeps what it was asked.
class FakePanels : public FilePanels {
public:
    std::optional<QUrl> answer;
    QList<SaveOptions> asked;

    std::optional<QUrl> runSavePanel(const SaveOptions& options) override
    {
        asked.append(options);
        return answer;
    }
    std::optional<QUrl> runOpenPanel(const OpenOptions&) override { return std::nullopt; }
};

// Installs a fake save panel for the lifetime of the fixture, and a root
// settings object over an empty in-memory store.
class ExportFixture : public ::testing::Test {
protected:
    ExportFixture()
        : panels(std::make_shared<FakePanels>())
    {
        FilePanels::setShared(panels);
        m_previousLoginItem = LaunchAtLoginManager::replaceService(std::make_unique<FakeLoginItemService>());
        settings = std::make_unique<Settings>(SettingsSection::general, *store);
    }
    ~ExportFixture() override
    {
        settings.reset();
        LaunchAtLoginManager::replaceService(std::move(m_previousLoginItem));
        FilePanels::setShared(nullptr);
    }

    static Exporter::ExportableSegment segment(qint64 start, qint64 end, QString text, QString tag = {})
    {
        Exporter::ExportableSegment s;
        s.startTimeMillis = start;
        s.endTimeMillis = end;
        s.text = std::move(text);
        s.tag = tag.isEmpty() ? QStringLiteral("Unknown") : std::move(tag);
        return s;
    }

    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    std::unique_ptr<Settings> settings;
    std::shared_ptr<FakePanels> panels;

private:
    std::unique_ptr<LoginItemService> m_previousLoginItem;
};
