#pragma once

#include "Models/ShownJob/JobScreen.h"

namespace History {
class Model;
}

namespace Recording {

class Manager;

// The job screen as recording needs it: besides the job on screen, the one
// recorder the screen shows and the history that lists the jobs made from
// its recordings. Both are installed by the shell; none until then.
class Screen : public Model::JobScreen {
    Q_OBJECT

public:
    using Model::JobScreen::JobScreen;

    virtual Manager* recordingManager() const = 0;
    virtual History::Model* history() const = 0;
};

} // namespace Recording
