#pragma once

#include "Models/MicrophoneMode/PriorityList.h"

#include <QWidget>

#include <memory>

class PriorityListModel;
class PriorityListView;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;

namespace SettingsSections {
class General;
}

// The Microphone page of the settings window: how the microphone is chosen
// (System Default, Fixed Microphone or Priority List), the fixed microphone,
// and the priority list in the order the user drags it into. While it shows,
// it keeps the stored choice in step with the microphones that come and go.
// Everything it changes goes straight into the General section.
class AudioInputSettingsView : public QWidget {
    Q_OBJECT

public:
    AudioInputSettingsView(SettingsSections::General& settings, const Devices& devices, QWidget* parent = nullptr);
    ~AudioInputSettingsView() override;

    // Takes the connected devices anew and stores what follows from them:
    // a replacement for a fixed microphone that is gone, re-attached and
    // new entries of the priority list.
    void refreshDevices();
    // Fills an empty priority list with the connected devices.
    void initializePriorityListIfNeeded();
    void resetPriorityList();
    // Removes that row (of the shown order) from the stored list.
    void removeMicrophone(int row);
    QString getCurrentMicrophoneId() const;

    const PriorityList::DeviceList& allDevices() const;

    // The context menu of a row: "Remove" for an unavailable row, none for
    // the others.
    std::unique_ptr<QMenu> rowMenu(int row);

    QComboBox* modeBox() const { return m_mode; }
    QComboBox* fixedBox() const { return m_fixed; }
    PriorityListView* priorityList() const { return m_list; }
    QLabel* defaultDeviceLine() const { return m_defaultName; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeModeSection();
    QWidget* makeFixedSection();
    QWidget* makePrioritySection();
    void followMode();
    void fillFixedBox();
    void selectFixed();
    void attachRemoveButtons();

    SettingsSections::General& m_settings;
    const Devices& m_devices;
    PriorityListModel* m_model;
    QComboBox* m_mode = nullptr;
    QWidget* m_defaultLine = nullptr;
    QLabel* m_defaultName = nullptr;
    QWidget* m_fixedSection = nullptr;
    QComboBox* m_fixed = nullptr;
    QWidget* m_prioritySection = nullptr;
    PriorityListView* m_list = nullptr;
    int m_devicesToken = 0;
};
