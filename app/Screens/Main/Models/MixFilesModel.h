#pragma once

#include <QAbstractListModel>
#include <QPointer>

namespace Model {

class MixAndTranscribe;

// The mix sheet's file list as rows: each file with its kind, name,
// duration and size, and where it lies on the common timeline. Follows the
// list and the alignment. Main thread.
class MixFilesModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        UrlRole = Qt::UserRole + 1,
        IconRole, // the symbol name of the file's kind
        DurationTextRole,
        SizeTextRole,
        DelayFractionRole, // the share of the timeline before the file starts
        LengthFractionRole, // the share the file covers
    };

    explicit MixFilesModel(MixAndTranscribe& mix, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QPointer<MixAndTranscribe> m_mix;
};

} // namespace Model
