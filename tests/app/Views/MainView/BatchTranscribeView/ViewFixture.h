#pragma once

#include "Screens/Main/Models/Main.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Utilities/LaunchAtLogin/FakeLoginItemService.h"
#include "Utilities/LaunchAtLogin/LaunchAtLoginManager.h"

#include "../../../Models/Main/BatchFakes.h"
#include "../../../Models/Main/MainFakes.h"

#include "TestSupport/WaitUntil.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

// A sheet's world: the interface model over a fake job factory, settings
// over an empty store, fake panels and a folder of files.
class SheetFixture : public ::testing::Test {
protected:
    SheetFixture()
    {
        m_previousLoginItem = LaunchAtLoginManager::replaceService(std::make_unique<FakeLoginItemService>());
        settings = std::make_unique<Settings>(SettingsSection::general, *store);
        FilePanels::setShared(panels);
    }
    ~SheetFixture() override
    {
        FilePanels::setShared(nullptr);
        settings.reset();
        LaunchAtLoginManager::replaceService(std::move(m_previousLoginItem));
    }

    // An (empty) file named `name` in the test's folder.
    QUrl file(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile created(path);
        EXPECT_TRUE(created.open(QIODevice::WriteOnly));
        return QUrl::fromLocalFile(path);
    }

    // Drags `urls` over `target` and drops them there.
    static void dragAndDrop(QWidget* target, const QList<QUrl>& urls, bool drop = true)
    {
        QMimeData data;
        data.setUrls(urls);
        const QPoint centre = target->rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!drop)
            return;
        QDropEvent dropped(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropped);
    }

    // Drops `urls` one by one, each once the one before is listed: the
    // loader answers the items of one drop in the order their loads end.
    template <typename Listed> static void dropInOrder(QWidget* target, const QList<QUrl>& urls, Listed listed)
    {
        for (qsizetype i = 0; i < urls.size(); ++i) {
            dragAndDrop(target, {urls.at(i)});
            ASSERT_TRUE(TestSupport::waitUntil([&] { return listed() == i + 1; }));
        }
    }

    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    std::unique_ptr<Settings> settings;
    std::shared_ptr<FakeBatchPanels> panels = std::make_shared<FakeBatchPanels>();
    std::shared_ptr<FakeJobFactory> jobs = std::make_shared<FakeJobFactory>();
    Model::Main main{nullptr, jobs};

private:
    std::unique_ptr<LoginItemService> m_previousLoginItem;
};
