#include "Views/Components/LanguagePickerView.h"

#include "Models/Settings/General.h"
#include "Utilities/Persistence/SettingsStore.h"

#include "../../Models/Settings/UsageRecorder.h"

#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

using Sonari::VoiceLanguage;

namespace {

const QString pickerSignal = QStringLiteral("App_Settings_InputLanguage_changed");

class LanguagePickerViewTest : public ::testing::Test {
protected:
    int pickerSignals() const
    {
        int count = 0;
        for (const UsageReport& report : usage.reports())
            count += report.name == pickerSignal;
        return count;
    }

    QStringList shownItems(const LanguagePickerView& picker) const
    {
        QStringList out;
        for (const QAction* action : picker.itemActions())
            out << (action->isSeparator() ? QStringLiteral("—") : action->text());
        return out;
    }

    QAction* item(const LanguagePickerView& picker, const QString& text) const
    {
        for (QAction* action : picker.itemActions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    SettingsSections::General general{*store};
    UsageRecorder usage;
    QList<VoiceLanguage> supported{VoiceLanguage::en};
    LanguagePickerView::SupportedLanguages model = [this] { return supported; };
};

TEST_F(LanguagePickerViewTest, ShowingFallsBackToAutoWithOneSignal)
{
    QMenu menu;
    menu.addAction(QStringLiteral("Before"));
    LanguagePickerView picker(general, model, LanguagePicker::Style::inline_, &menu);
    menu.addAction(QStringLiteral("After"));
    general.setInputLanguage(VoiceLanguage::fr);
    usage.clear();

    Q_EMIT menu.aboutToShow();
    EXPECT_EQ(general.inputLanguage(), VoiceLanguage::auto_);
    EXPECT_EQ(pickerSignals(), 1);
    EXPECT_EQ(shownItems(picker), (QStringList{"Auto", "—", "English"}));
    EXPECT_TRUE(item(picker, QStringLiteral("Auto"))->isChecked());
    EXPECT_EQ(menu.actions().first()->text(), QStringLiteral("Before"));
    EXPECT_EQ(menu.actions().last()->text(), QStringLiteral("After")) << "inline items keep their place";

    usage.clear();
    Q_EMIT menu.aboutToShow();
    EXPECT_EQ(pickerSignals(), 0) << "storing Auto again is no change";
}

TEST_F(LanguagePickerViewTest, OneSignalPerChangeHoweverManyPickersShowIt)
{
    supported = {VoiceLanguage::various};
    QMenu mainMenu;
    QMenu trayMenu;
    LanguagePickerView inlinePicker(general, model, LanguagePicker::Style::inline_, &mainMenu);
    LanguagePickerView submenuPicker(general, model, LanguagePicker::Style::menu, &trayMenu);
    ASSERT_NE(submenuPicker.submenu(), nullptr);
    EXPECT_EQ(trayMenu.actions().size(), 1) << "the menu style adds one submenu";

    Q_EMIT submenuPicker.submenu()->aboutToShow();
    item(submenuPicker, QStringLiteral("French"))->trigger();
    EXPECT_EQ(general.inputLanguage(), VoiceLanguage::fr);
    EXPECT_EQ(pickerSignals(), 1);

    Q_EMIT mainMenu.aboutToShow();
    EXPECT_TRUE(item(inlinePicker, QStringLiteral("French"))->isChecked())
        << "the choice is still selected when a menu opens again";
    EXPECT_EQ(shownItems(inlinePicker).mid(0, 4), (QStringList{"French", "—", "Auto", "—"}));
}

TEST_F(LanguagePickerViewTest, ChoosingTheCurrentItemSendsNothing)
{
    QMenu menu;
    LanguagePickerView picker(general, model, LanguagePicker::Style::inline_, &menu);
    Q_EMIT menu.aboutToShow();
    usage.clear();

    item(picker, QStringLiteral("Auto"))->trigger();
    EXPECT_TRUE(usage.reports().isEmpty());

    item(picker, QStringLiteral("English"))->trigger();
    EXPECT_EQ(general.inputLanguage(), VoiceLanguage::en);
    EXPECT_EQ(pickerSignals(), 1);
    item(picker, QStringLiteral("English"))->trigger();
    EXPECT_EQ(pickerSignals(), 1);
}

} // namespace
