// The records file of a heavy user: 100,000 renders recorded over the years.

#include "library/RecordsFile.h"
#include "library/RenderFiles.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kRecords = 100'000;

// A folder holding renders.json with kRecords records; the newest dozen files exist.
const QString &heavyFolder()
{
    static QTemporaryDir dir;
    static const QString folder = [] {
        QList<RenderRecord> records;
        records.reserve(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            RenderRecord record;
            record.file = QStringLiteral("IMG_%1-Warm Cumulus-2K.png").arg(i, 5, 10, QLatin1Char('0'));
            record.sourcePath = QStringLiteral("/home/someone/Pictures/2024/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
            record.tool = QStringLiteral("skyReplace");
            record.label = QStringLiteral("Warm Cumulus");
            record.resolution = QStringLiteral("2K");
            record.createdAt = 700'000'000.0 + i * 3600.25;
            records.append(record);
        }
        QFile file(QDir(dir.path()).filePath(QStringLiteral("renders.json")));
        if (file.open(QIODevice::WriteOnly))
            file.write(encodeRecords(records));
        for (int i = kRecords - 12; i < kRecords; ++i) {
            QFile png(QDir(dir.path()).filePath(records[i].file));
            if (png.open(QIODevice::WriteOnly))
                png.write("png");
        }
        return dir.path();
    }();
    return folder;
}

RenderRecord newRecord(int i)
{
    RenderRecord record;
    record.file = QStringLiteral("new-%1.png").arg(i);
    record.tool = QStringLiteral("aiEdit");
    record.label = QStringLiteral("edit");
    record.resolution = QStringLiteral("1K");
    record.createdAt = 800'000'000.0 + i;
    return record;
}

} // namespace

// One record added as a process does it when another process wrote the file last:
// lock, read and parse the whole file, add, encode, write under a temporary name
// and rename. The file grows by one record per iteration.
static void BM_RecordInto100k(benchmark::State &state)
{
    const QString folder = heavyFolder();
    int i = 0;
    for (auto _ : state) {
        RecordsFile records(folder); // nothing cached: the file is read as if new
        std::optional<QList<RenderRecord>> written =
            records.update([&](QList<RenderRecord> &list) { list.append(newRecord(i++)); });
        benchmark::DoNotOptimize(written);
    }
    state.counters["records"] = double(kRecords + i);
}
BENCHMARK(BM_RecordInto100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: writing the same bytes atomically, with nothing read, parsed or encoded.
static void BM_RecordsRawWrite100kBaseline(benchmark::State &state)
{
    QFile in(QDir(heavyFolder()).filePath(QStringLiteral("renders.json")));
    const QByteArray bytes = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    QTemporaryDir out;
    for (auto _ : state) {
        QSaveFile file(QDir(out.path()).filePath(QStringLiteral("renders.json")));
        const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
        benchmark::DoNotOptimize(written);
    }
    state.counters["MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_RecordsRawWrite100kBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// The welcome screen's recent renders as the library lists them when it opens a
// folder: load the records, then walk back to the newest twelve that exist.
static void BM_RecentRendersOf100k(benchmark::State &state)
{
    const QString folder = heavyFolder();
    for (auto _ : state) {
        const QList<RenderRecord> records = RecordsFile(folder).load().records;
        const FolderMembership membership(folder);
        QList<RenderRecord> recent;
        for (auto it = records.crbegin(); it != records.crend() && recent.size() < 12; ++it) {
            if (membership.contains(it->file))
                recent.append(*it);
        }
        benchmark::DoNotOptimize(recent);
    }
}
BENCHMARK(BM_RecentRendersOf100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: only reading the file's bytes.
static void BM_RecordsFileRead100kBaseline(benchmark::State &state)
{
    const QString path = QDir(heavyFolder()).filePath(QStringLiteral("renders.json"));
    for (auto _ : state) {
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_RecordsFileRead100kBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
