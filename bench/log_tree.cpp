// Writes logs for the benchmarks:
//
//   log_tree TREE [DAYS [MIB]]   a logs folder TREE of DAYS day folders (3650: ten years,
//                                the last of them today) with MIB MiB of logs (1024) in all,
//                                three to five logs a day of varying size
//   log_tree --log MIB           the realistic log of MIB MiB that the window and export
//                                benchmarks use, in the temporary folder (its path printed)
//
// The same arguments give the same files.

#include "LogCatalogue.h"
#include "LogGenerator.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>

#include <cstdio>
#include <random>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--log")) {
        const QString path = quvix::bench::cachedLog(args[1].toLongLong() << 20);
        std::printf("%s\n", qPrintable(path));
        return path.isEmpty() ? 1 : 0;
    }
    if (args.isEmpty() || args.size() > 3) {
        std::fprintf(stderr, "usage: log_tree TREE [DAYS [MIB]] | log_tree --log MIB\n");
        return 2;
    }
    const QString tree = args[0];
    const int days = args.size() > 1 ? args[1].toInt() : 3650;
    const qint64 total = (args.size() > 2 ? args[2].toLongLong() : 1024) << 20;
    const char* names[] = {"#quvix.log", "#help.log", "alice.log", "Status.log", "caf\xc3\xa9.log"};
    std::mt19937 rng(7);
    const qint64 perDay = total / days;
    const QDate last = QDate::currentDate();
    for (int d = 0; d < days; ++d) {
        const QDate day = last.addDays(d - days + 1);
        const QString folder = tree + QLatin1Char('/') + quvix::dayFolderName(day);
        if (!QDir().mkpath(folder))
            return 1;
        const int logs = 3 + int(rng() % 3);
        // Shares of the day's bytes: the channel log takes the most.
        std::vector<double> shares(static_cast<std::size_t>(logs));
        double sum = 0;
        for (int i = 0; i < logs; ++i)
            sum += shares[std::size_t(i)] = i == 0 ? 4.0 : 0.5 + double(rng() % 100) / 100.0;
        for (int i = 0; i < logs; ++i) {
            const qint64 bytes =
                std::max<qint64>(1, qint64(double(perDay) * shares[std::size_t(i)] / sum));
            const QString path = folder + QLatin1Char('/') + QString::fromUtf8(names[i]);
            if (!quvix::bench::writeLog(path, bytes, std::uint32_t(d * 8 + i)))
                return 1;
        }
    }
    return 0;
}
