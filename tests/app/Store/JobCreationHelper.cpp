// A process that makes a job in the jobs folder given as its argument and
// stops inside the write of the job's first record, so that a test can kill
// it in the middle of a job creation. Says "writing" on its output once it
// is there.
#include "Store/Files/FilesJobStore.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fputs("usage: job_creation_helper JOBS_FOLDER\n", stderr);
        return 2;
    }
    const auto hang = [](const QString&, const QByteArray&) {
        std::puts("writing");
        std::fflush(stdout);
        for (;;)
            ::pause();
    };
    Store::FilesJobStore::create(Store::JobCategory::standard, {}, arguments.at(1), std::nullopt,
        Store::InputVoiceModel{QStringLiteral("base-ggml"), Sonari::VoiceLanguage::en},
        Store::InputLangauge{Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en}, QStringLiteral("Killed"), hang);
    return 1;
}
