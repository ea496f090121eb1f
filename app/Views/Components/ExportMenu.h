#pragma once

#include "Models/Export/ExportMenuModel.h"

#include <QMenu>
#include <QPointer>

// The export menu of one job: rebuilt from its model each time it is about to
// show, so the audio entries follow the job's audio map as it stands.
class ExportMenu : public QMenu {
    Q_OBJECT

public:
    // Does not take `model`; the menu empties itself when the model goes.
    explicit ExportMenu(ExportMenuModel* model, QWidget* parent = nullptr);

    ExportMenuModel* model() const { return m_model; }

    // Fills the menu from the model now.
    void rebuild();

private:
    void add(QMenu* menu, const ExportMenuModel::Entry& entry);

    QPointer<ExportMenuModel> m_model;
};
