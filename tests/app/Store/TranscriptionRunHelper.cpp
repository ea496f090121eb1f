// A process that takes the job in the directory given as its first argument
// as far as the stage given as its second ("none", "begun", "finished" or
// "failed") through the store calls a transcription run makes, says "ready"
// on its output and waits there, so that a test can kill it at that point.
#include "Store/Files/FilesJobStore.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QStringList stages{
        QStringLiteral("none"), QStringLiteral("begun"), QStringLiteral("finished"), QStringLiteral("failed")};
    if (arguments.size() != 3 || !stages.contains(arguments.at(2))) {
        std::fputs("usage: transcription_run_helper JOB_DIRECTORY none|begun|finished|failed\n", stderr);
        return 2;
    }
    const QString stage = arguments.at(2);
    const auto store = Store::FilesJobStore::open(arguments.at(1));
    if (stage != QStringLiteral("none"))
        store->beginTranscribing().waitForFinished();
    if (stage == QStringLiteral("finished"))
        store->finishTranscribing().waitForFinished();
    if (stage == QStringLiteral("failed"))
        store->failTranscribing().waitForFinished();
    std::puts("ready");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
