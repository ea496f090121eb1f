// A process that saves ever longer summaries of one job into the
// summarization store at the path given as its argument, without end, so
// that a test can kill it at any point of a save. Says "saved N" on its
// output after each save. The summary of save N is N thousand times the
// letter 'a' + N % 26, its prompt the number N and both token counts N, so a
// reader can tell a whole value from a torn one.
#include "Features/Summarization/Services/Storage.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fputs("usage: summary_writer_helper STORE_FILE\n", stderr);
        return 2;
    }
    Summarization::Storage storage(arguments.at(1));
    for (qint64 n = 1;; ++n) {
        const QString summary(n * 1000, QChar(char16_t(u'a' + n % 26)));
        storage.save(summary, QString::number(n), n, n, QStringLiteral("job"));
        std::printf("saved %lld\n", static_cast<long long>(n));
        std::fflush(stdout);
    }
}
