#pragma once

#include "Models/Settings/SettingsSection.h"

#include <QList>
#include <QString>

// How the settings window's sidebar lists the pages: four groups without
// headers, and one icon per page.
namespace SettingsSidebar {

// The groups in sidebar order. The first, second and last are fixed; the
// third holds every other page in the pages' own order, so a page added to
// the enumeration shows up there without being listed here.
QList<QList<SettingsSection>> groups();

// The page's icon: a symbol name of the shared icon table, or, when it
// begins with "custom.", an image of the application's own.
QString iconName(SettingsSection section);

// Whether `iconName` names one of the application's own images.
bool isCustomIcon(const QString& iconName);

} // namespace SettingsSidebar
