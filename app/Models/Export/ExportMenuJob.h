#pragma once

#include "Models/Export/ExportMenuModel.h"

#include <QFuture>

#include <memory>

namespace Model {
class TranscribeJob;
}

namespace ExportMenuJob {

// What the export menu needs of an open job. Holds the job weakly: a menu
// that outlives its job exports nothing more.
ExportMenuModel::Job of(const std::shared_ptr<Model::TranscribeJob>& job);

// Reads the stored job's sources, makes the job's document package, asks
// where to save it, writes and reveals it. Answers whether it wrote; fails
// with the error that stopped it.
QFuture<bool> savePackage(const std::shared_ptr<Model::TranscribeJob>& job);

} // namespace ExportMenuJob
