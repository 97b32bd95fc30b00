// What the as-run log costs: the window's thread only hands a play over; the log's own thread writes the row and puts
// it on the disk (fsync), against a bare append and fsync of a row of the same size; and the report window opened on a
// day of 2,000 plays, against reading that day's file whole. Files are written in the working folder (the build
// folder's disk, not a tmpfs where fsync costs nothing).
#include "asrun/asrunlog.h"
#include "asrun/csv.h"
#include "report/treportform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QDate day(2026, 5, 16);

QString folderHere()
{
    return QDir::currentPath() + QStringLiteral("/asrun-bench-XXXXXX");
}

// The window's thread: a play's start and end handed over (the rows written meanwhile are not timed).
void BM_PlayHandedOverOnWindowThread(benchmark::State& state)
{
    QTemporaryDir dir(folderHere());
    AsRunLog log(dir.filePath(QStringLiteral("log")), dir.filePath(QStringLiteral("state/protokoll-offen.json")));
    for (auto _ : state) {
        log.playStarted(1, 1, QStringLiteral("/media/stick/Einlauf Heim.mp3"), 30, QStringLiteral("Saal"));
        log.playEnded(1, 1, asrun::EndReason::End);
        state.PauseTiming();
        log.waitForWrites();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlayHandedOverOnWindowThread)->Unit(benchmark::kMicrosecond);

// The log's thread: a play's start kept and its row written, each on the disk.
void BM_PlayWrittenByTheLogsThread(benchmark::State& state)
{
    QTemporaryDir dir(folderHere());
    AsRunLog log(dir.filePath(QStringLiteral("log")), dir.filePath(QStringLiteral("state/protokoll-offen.json")));
    for (auto _ : state) {
        log.playStarted(1, 1, QStringLiteral("/media/stick/Einlauf Heim.mp3"), 30, QStringLiteral("Saal"));
        log.playEnded(1, 1, asrun::EndReason::End);
        log.waitForWrites();
    }
}
BENCHMARK(BM_PlayWrittenByTheLogsThread)->Unit(benchmark::kMicrosecond);

// The reference: a row of the same size appended and put on the disk, nothing else.
void BM_ReferenceAppendAndFsync(benchmark::State& state)
{
    QTemporaryDir dir(folderHere());
    const QByteArray row(220, 'x');
    const int fd = ::open(QFile::encodeName(dir.filePath(QStringLiteral("rows.csv"))).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    for (auto _ : state) {
        benchmark::DoNotOptimize(::write(fd, row.constData(), std::size_t(row.size())));
        ::fsync(fd);
    }
    ::close(fd);
}
BENCHMARK(BM_ReferenceAppendAndFsync)->Unit(benchmark::kMicrosecond);

// A day of 2,000 plays, written by the log itself.
QString dayOf2000Plays(const QTemporaryDir& dir)
{
    AsRunLog log(dir.filePath(QStringLiteral("log")), dir.filePath(QStringLiteral("state/protokoll-offen.json")));
    QDateTime now(day, QTime(8, 0));
    log.setClock([&now] { return now; });
    for (int i = 0; i < 2000; ++i) {
        log.playStarted(1, i % 9 + 1, QStringLiteral("/media/stick/Jingle Nr. %1, \"Saal\".mp3").arg(i % 40), 30,
                        QStringLiteral("Focusrite Scarlett 2i2 USB Analog Stereo"));
        now = now.addSecs(20);
        log.playEnded(1, i % 9 + 1, asrun::EndReason::End);
    }
    log.waitForWrites();
    return log.folder();
}

void BM_ReportWindowOpenedOn2000Plays(benchmark::State& state)
{
    QTemporaryDir dir(folderHere());
    const QString folder = dayOf2000Plays(dir);
    TReportForm form(folder);
    form.setToday([] { return day; });
    for (auto _ : state) {
        form.refresh();
        form.waitForWork(60000);
    }
    state.counters["file_bytes"] = double(QFileInfo(folder + u'/' + asrun::dayFileName(day)).size());
}
BENCHMARK(BM_ReportWindowOpenedOn2000Plays)->Unit(benchmark::kMillisecond);

// The reference: the same day's file read whole.
void BM_ReferenceDayFileRead(benchmark::State& state)
{
    QTemporaryDir dir(folderHere());
    const QString path = dayOf2000Plays(dir) + u'/' + asrun::dayFileName(day);
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(file.readAll());
    }
}
BENCHMARK(BM_ReferenceDayFileRead)->Unit(benchmark::kMillisecond);

} // namespace
