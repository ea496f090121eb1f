#pragma once

#include "Models/MicrophoneMode/PriorityList.h"

#include <QAbstractListModel>

namespace SettingsSections {
class General;
}

// The stored microphone priority list as rows in shown order, each with
// whether a connected device stands for it, whether it is the microphone
// the current mode records from, and how its device is connected. Rows are
// positions; edits go straight into the settings, and the rows follow what
// is stored. Main thread.
class PriorityListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // Qt::DisplayRole is the stored name.
        IdRole = Qt::UserRole + 1,
        AvailableRole,
        ActiveRole,
        // `Devices::TransportType` as an int: of the matched device, else of
        // the stored id while the system still knows that device.
        TransportRole,
    };

    // `devices` answers transport types and the default device.
    PriorityListModel(SettingsSections::General& settings, const Devices& devices, QObject* parent = nullptr);

    // The snapshot of connected devices the rows are matched against.
    void setConnected(const PriorityList::DeviceList& devices);
    const PriorityList::DeviceList& connected() const { return m_connected; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool isAvailable(int row) const;
    // The id of the microphone the current mode selects, as the page sees it.
    QString currentMicrophoneId() const;

    // Stores the list with `from` put at `to`; false when nothing moved.
    bool move(int from, int to);
    // Stores the list without that row; false when there is no such row.
    bool remove(int row);

Q_SIGNALS:
    // The rows were built again (after a store or a device change).
    void rowsRebuilt();

private:
    void rebuild();

    struct Row {
        PrioritizedMicrophone entry;
        std::optional<Devices::Device> device;
        bool active = false;
        Devices::TransportType transport = Devices::TransportType::unknown;
    };

    SettingsSections::General& m_settings;
    const Devices& m_devices;
    PriorityList::DeviceList m_connected;
    QList<Row> m_rows;
};
