// The benchmark of the project scan and the upgrade run against the raw I/O
// floor: generates a synthetic project, then measures, on that project,
//   floor_read   walking the folder and reading every .dfm and .pas byte;
//   floor_read_pascal  the same for the Pascal files alone (.pas, .dpr, .dpk,
//                .inc, in any letter case);
//   refs         the reference search of `ado2bexarinth-cli refs`: every
//                Pascal file and the form files' inherited and inline lines;
//   refs_pascal  the same over the Pascal files alone, as counted after an
//                upgrade;
//   scan         the project scan with a no-op yield (search, load, detect);
//   upgrade      the upgrade run over every component of the scan;
//   rescan       the scan again after the upgrade, when no form names a class
//                of the map any more (as most forms of a real project);
//   floor_write  writing the upgraded bytes to the same files the same safe
//                way the upgrade does (temporary file, data synced, rename);
// and the peak memory of the scan and the upgrade.
//
//   ado2b_bench [--forms N] [--repeat R] [--seed S] [--dir PATH] [--keep] [--scan-only]
//               [--batch FILES] [--refs-only] [--extra-classes] [--flat] [--no-floor-write]
//
// --flat puts every form in one folder, a third of the units named in
// capitals and one form in ten without a unit (Layout::FlatMixedCase): each
// such form has its unit looked up in another letter case.
// --scan-only stops each repetition after the scan, for profiling it;
// --refs-only after the reference search, before the scan.
// --no-floor-write after the upgrade, without the floor's writes (for the
// peak memory of a large project, which those writes do not change).
// --extra-classes adds ten classes to the class map, as a rule file does
// (TParameter, TCustomADODataSet, ...): the names then share only "t".
// Each repetition works on a freshly generated project; the figures are the
// median over the repetitions.

#include "floorread.h"
#include "projectgen.h"

#include "engine/forms/formobj.h"
#include "project/pipeline.h"
#include "project/referencesearch.h"
#include "project/scan.h"
#include "project/upgrade.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/perf_event.h>
#include <stdexcept>
#include <string>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

using bench::floorRead;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of the process, user and system, in seconds: unlike the
// wall clock, not stretched when other work shares the processors.
double cpuSeconds() {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    auto sec = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return sec(ru.ru_utime) + sec(ru.ru_stime);
}

// Wall and processor time of one phase.
class Stopwatch {
public:
    Stopwatch() : m_wall(Clock::now()), m_cpu(cpuSeconds()) {}
    void stop(double* wall, double* cpu) const {
        *wall = secondsSince(m_wall);
        *cpu = cpuSeconds() - m_cpu;
    }

private:
    Clock::time_point m_wall;
    double m_cpu;
};

// The system calls this process makes, its threads included, counted by
// the kernel (the raw_syscalls:sys_enter tracepoint through
// perf_event_open); -1 where the kernel does not let it (tracing not
// mounted, or perf_event_paranoid against it).
class SyscallCounter {
public:
    SyscallCounter() {
        std::uint64_t id = 0;
        for (const char* file : {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                                 "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
            std::ifstream in(file);
            if (in >> id)
                break;
        }
        if (id == 0)
            return;
        perf_event_attr attr{};
        attr.type = PERF_TYPE_TRACEPOINT;
        attr.size = sizeof attr;
        attr.config = id;
        attr.inherit = 1;
        attr.exclude_kernel = 0;
        m_fd = int(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~SyscallCounter() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    long long now() const {
        std::uint64_t value = 0;
        if (m_fd < 0 || ::read(m_fd, &value, sizeof value) != ssize_t(sizeof value))
            return -1;
        return (long long)value;
    }

private:
    int m_fd = -1;
};

const SyscallCounter& syscalls() {
    static const SyscallCounter counter;
    return counter;
}

// The calls made since start, or -1 when they are not counted.
long long callsSince(long long start) {
    const long long now = syscalls().now();
    return now < 0 || start < 0 ? -1 : now - start;
}

// A Pascal source file, the extension in any letter case.
bool isPascal(const char* name) {
    const size_t n = std::strlen(name);
    if (n < 5)
        return false;
    const char* ext = name + n - 4;
    return strcasecmp(ext, ".pas") == 0 || strcasecmp(ext, ".dpr") == 0 ||
           strcasecmp(ext, ".dpk") == 0 || strcasecmp(ext, ".inc") == 0;
}

struct PendingFile {
    std::string path;
    QByteArray bytes;
};

// The raw write floor: each file's bytes go to a new temporary file beside
// it, the data is synced when sync is set, and the temporary file replaces
// the file.
void floorWrite(const std::vector<PendingFile>& files, bool sync) {
    for (const PendingFile& f : files) {
        const std::string tmp = f.path + ".bench-tmp";
        const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot create " + tmp);
        const ssize_t wrote = write(fd, f.bytes.constData(), size_t(f.bytes.size()));
        if (wrote != ssize_t(f.bytes.size()))
            throw std::runtime_error("cannot write " + tmp);
        if (sync)
            fdatasync(fd);
        close(fd);
        if (rename(tmp.c_str(), f.path.c_str()) != 0)
            throw std::runtime_error("cannot replace " + f.path);
    }
}

// A figure of /proc/self/status, in bytes; 0 when it cannot be read.
std::uint64_t procStatus(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::strtoull(line.c_str() + n + 1, nullptr, 10) * 1024;
    }
    return 0;
}

// Resets the peak resident size to the current one; false when the kernel
// does not allow it, and the peak is then the process's lifetime peak.
bool resetPeakMemory() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

struct Run {
    double generate = 0;
    double floorRead = 0;
    double floorReadPascal = 0;
    double refs = 0;
    double refsPascal = 0;
    double floorReadPascalCpu = 0;
    double refsCpu = 0;
    double refsPascalCpu = 0;
    std::uint64_t pascalBytes = 0;
    qsizetype refsFound = 0;
    qsizetype refsFiles = 0;
    qsizetype refsRunTime = 0;
    qsizetype refsUncertain = 0;
    double scan = 0;
    double upgrade = 0;
    double floorWrite = 0;
    double floorWriteNoSync = 0;
    double floorReadCpu = 0;
    double scanCpu = 0;
    double upgradeCpu = 0;
    double rescan = 0;
    double rescanCpu = 0;
    double readBack = 0; // the read-back check, inside the upgrade's time
    double readBackCpu = 0;
    double floorWriteCpu = 0;
    double floorWriteNoSyncCpu = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t keptBytes = 0;
    std::uint64_t bytesWritten = 0;
    std::uint64_t rssBefore = 0;
    std::uint64_t peakScan = 0;
    std::uint64_t peak = 0;
    bool peakReset = false;
    std::size_t keptForms = 0;
    std::size_t components = 0;
    std::size_t filesWritten = 0;
    long long floorReadCalls = -1; // system calls of each, -1 when not counted
    long long scanCalls = -1;
    long long upgradeCalls = -1;
    std::size_t filesRenamed = 0; // files the upgrade replaced
    bench::GeneratedProject project;
};

// The class map with ten more classes, as a rule file would add them.
engine::TUpgradeMap extendedMap() {
    engine::TUpgradeMap map;
    const char* const names[] = {
        "TParameter",     "TParameters",   "TCustomADODataSet", "TADOCommand",  "TADOBlobStream",
        "TRDSConnection", "TADODataSetEx", "TCustomADOQuery",   "TADOMemTable", "TADOConnectionX"};
    for (const char* name : names) {
        const QByteArray ado(name);
        map.setEntry(ado, "TBexarinth" + ado.mid(1), "BexarinthExtra");
    }
    return map;
}

Run runOnce(const QString& folder, std::uint64_t forms, std::uint64_t seed, bool scanOnly,
            qsizetype batch, bool refsOnly, const engine::TUpgradeMap& map, bench::Layout layout,
            bool floorWrites) {
    Run run;
    QDir(folder).removeRecursively();
    auto t = Clock::now();
    run.project = bench::generateProject(folder.toStdString(), forms, seed, layout);
    ::sync(); // no write-back of the generated files during the measurements
    run.generate = secondsSince(t);

    const std::string top = folder.toStdString();
    floorRead(top); // the page cache now holds every file, for all that follows
    long long calls = syscalls().now();
    Stopwatch watch;
    run.bytesRead = floorRead(top);
    watch.stop(&run.floorRead, &run.floorReadCpu);
    run.floorReadCalls = callsSince(calls);

    watch = Stopwatch();
    run.pascalBytes = floorRead(top, isPascal);
    watch.stop(&run.floorReadPascal, &run.floorReadPascalCpu);
    watch = Stopwatch();
    const project::ReferenceSearch found = project::FindReferences(folder, map);
    watch.stop(&run.refs, &run.refsCpu);
    run.refsFound = found.references;
    run.refsFiles = found.filesWithReferences;
    run.refsRunTime = found.runTime;
    run.refsUncertain = found.uncertain;
    watch = Stopwatch();
    const project::ReferenceSearch pascalOnly =
        project::FindReferences(folder, map, {false, false});
    watch.stop(&run.refsPascal, &run.refsPascalCpu);
    if (pascalOnly.files.empty())
        throw std::runtime_error("the reference search found nothing");
    if (refsOnly)
        return run;

    project::FormRecords records;
    {
        run.peakReset = resetPeakMemory();
        run.rssBefore = procStatus("VmRSS");

        calls = syscalls().now();
        watch = Stopwatch();
        project::ScanFolder(folder, map, records);
        watch.stop(&run.scan, &run.scanCpu);
        run.scanCalls = callsSince(calls);
        run.peakScan = procStatus("VmHWM");

        run.keptForms = records.size();
        std::vector<engine::TCompObj*> all = project::componentsToShow(records);
        run.components = all.size();
        for (const auto& form : records) {
            run.keptBytes += std::uint64_t(QFileInfo(form->FormFile).size());
            if (!form->UnitLines.isEmpty())
                run.keptBytes += std::uint64_t(QFileInfo(form->UnitFile).size());
        }

        if (scanOnly)
            return run;
        // Every component, in the window's run order.
        std::reverse(all.begin(), all.end());
        calls = syscalls().now();
        watch = Stopwatch();
        // The upgrade as the command line runs it, the read-back step timed
        // on its own.
        const engine::Rules noRules;
        project::UpgradeInputs inputs(all, folder, map, noRules);
        Stopwatch check;
        inputs.stepDone = [&](project::UpgradeStep done) {
            if (done == project::UpgradeStep::UsesClauses)
                check = Stopwatch();
            else if (done == project::UpgradeStep::ReadBack)
                check.stop(&run.readBack, &run.readBackCpu);
            return true;
        };
        project::UpgradePlan plan;
        project::PlanUpgradeRun(plan, inputs);
        if (!plan.unclear.empty())
            throw std::runtime_error("the read-back check refused a file");
        project::WriteUpgradeRun(plan, {}, batch);
        watch.stop(&run.upgrade, &run.upgradeCpu);
        run.upgradeCalls = callsSince(calls);
        for (const auto& group : plan.changes.groups())
            run.filesRenamed += group.size();
        run.peak = procStatus("VmHWM");
        if (!project::componentsToShow(records).empty())
            throw std::runtime_error("upgrade left components");
    }
    {
        project::FormRecords again;
        watch = Stopwatch();
        project::ScanFolder(folder, map, again);
        watch.stop(&run.rescan, &run.rescanCpu);
        if (!again.empty())
            throw std::runtime_error("the scan after the upgrade found components");
    }
    if (!floorWrites)
        return run;

    // The same bytes to the same files: what the upgrade wrote.
    std::vector<PendingFile> files;
    for (const auto& form : records) {
        files.push_back({form->FormFile.toStdString(), form->FormLines.toBytes()});
        if (!form->UnitLines.isEmpty())
            files.push_back({form->UnitFile.toStdString(), form->UnitLines.toBytes()});
    }
    records.clear();
    for (const PendingFile& f : files)
        run.bytesWritten += std::uint64_t(f.bytes.size());
    run.filesWritten = files.size();
    ::sync();
    watch = Stopwatch();
    floorWrite(files, true);
    watch.stop(&run.floorWrite, &run.floorWriteCpu);
    ::sync();
    watch = Stopwatch();
    floorWrite(files, false);
    watch.stop(&run.floorWriteNoSync, &run.floorWriteNoSyncCpu);
    ::sync();
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double mib(std::uint64_t bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

int usage() {
    std::fprintf(stderr, "usage: ado2b_bench [--forms N] [--repeat R] [--seed S] [--dir PATH] "
                         "[--batch FILES] [--keep] [--scan-only] [--refs-only] "
                         "[--extra-classes] [--flat] [--no-floor-write]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::uint64_t forms = 1000;
    int repeat = 3;
    std::uint64_t seed = 1;
    QString dir;
    bool keep = false;
    bool scanOnly = false;
    qsizetype batch = engine::kBatchFiles;
    bool refsOnly = false;
    engine::TUpgradeMap map;
    bench::Layout layout = bench::Layout::Nested;
    bool floorWrites = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--forms" && hasValue)
            forms = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--batch" && hasValue)
            batch = qsizetype(std::max(1ull, std::strtoull(argv[++i], nullptr, 10)));
        else if (arg == "--repeat" && hasValue)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--seed" && hasValue)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--dir" && hasValue)
            dir = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--keep")
            keep = true;
        else if (arg == "--scan-only")
            scanOnly = true;
        else if (arg == "--refs-only")
            refsOnly = true;
        else if (arg == "--extra-classes")
            map = extendedMap();
        else if (arg == "--flat")
            layout = bench::Layout::FlatMixedCase;
        else if (arg == "--no-floor-write")
            floorWrites = false;
        else
            return usage();
    }
    if (forms == 0)
        return usage();

    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/ado2b-bench-XXXXXX"));
    if (dir.isEmpty()) {
        if (!temp.isValid())
            return usage();
        temp.setAutoRemove(!keep);
        dir = temp.path();
    }
    const QString folder = QDir(dir).absoluteFilePath(QStringLiteral("project"));

    std::vector<Run> runs;
    try {
        for (int r = 0; r < repeat; ++r)
            runs.push_back(
                runOnce(folder, forms, seed, scanOnly, batch, refsOnly, map, layout, floorWrites));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ado2b_bench: %s\n", e.what());
        return 1;
    }
    if (!keep)
        QDir(folder).removeRecursively();

    auto med = [&runs](double Run::*field) {
        std::vector<double> v;
        for (const Run& r : runs)
            v.push_back(r.*field);
        return median(v);
    };
    const Run& first = runs.front();
    std::uint64_t peak = 0;
    std::uint64_t peakScan = 0;
    for (const Run& r : runs) {
        peak = std::max(peak, r.peak);
        peakScan = std::max(peakScan, r.peakScan);
    }
    const double floorRd = med(&Run::floorRead);
    const double scan = med(&Run::scan);
    const double upgrade = med(&Run::upgrade);
    const double floorWr = med(&Run::floorWrite);
    const double floorWrNoSync = med(&Run::floorWriteNoSync);
    const double n = double(forms);
    const std::uint64_t bound = 2 * first.keptBytes + 50ull * 1000 * 1000;

    std::printf(
        "project      %llu forms (%llu with ADO, %llu ADO components), %llu folders, "
        ".dfm %llu-%llu lines\n",
        (unsigned long long)first.project.forms, (unsigned long long)first.project.formsWithAdo,
        (unsigned long long)first.project.adoComponents, (unsigned long long)first.project.folders,
        (unsigned long long)first.project.minFormLines,
        (unsigned long long)first.project.maxFormLines);
    if (layout == bench::Layout::FlatMixedCase)
        std::printf("layout       one flat folder: %llu units named in capitals, %llu forms "
                    "without a unit\n",
                    (unsigned long long)first.project.unitsInCapitals,
                    (unsigned long long)first.project.unitsMissing);
    std::printf("bytes        read %.1f MiB, kept by the scan %.1f MiB, written %.1f MiB in %zu "
                "files\n",
                mib(first.bytesRead), mib(first.keptBytes), mib(first.bytesWritten),
                first.filesWritten);
    std::printf("scan found   %zu forms, %zu components\n", first.keptForms, first.components);
    std::printf("repetitions  %d (median; generation %.2f s each)\n", repeat, med(&Run::generate));
    const double floorRdCpu = med(&Run::floorReadCpu);
    const double scanCpu = med(&Run::scanCpu);
    const double upgradeCpu = med(&Run::upgradeCpu);
    const double floorWrCpu = med(&Run::floorWriteCpu);
    std::printf("%-20s %10s %14s %10s %14s\n", "", "wall s", "wall us/form", "cpu s",
                "cpu us/form");
    auto row = [n](const char* name, double s, double c) {
        std::printf("%-20s %10.3f %14.1f %10.3f %14.1f\n", name, s, s / n * 1e6, c, c / n * 1e6);
    };
    const double floorRdPas = med(&Run::floorReadPascal);
    const double refs = med(&Run::refs);
    const double refsPas = med(&Run::refsPascal);
    const double floorRdPasCpu = med(&Run::floorReadPascalCpu);
    const double refsCpu = med(&Run::refsCpu);
    const double refsPasCpu = med(&Run::refsPascalCpu);
    row("floor_read", floorRd, floorRdCpu);
    row("floor_read_pascal", floorRdPas, floorRdPasCpu);
    row("refs", refs, refsCpu);
    row("refs_pascal", refsPas, refsPasCpu);
    std::printf("refs found            %lld reference(s) in %lld file(s), %lld run-time, %lld "
                "uncertain; Pascal files %.1f MiB\n",
                (long long)first.refsFound, (long long)first.refsFiles,
                (long long)first.refsRunTime, (long long)first.refsUncertain,
                mib(first.pascalBytes));
    std::printf("refs/floor_read_pascal        %.2f wall, %.2f cpu\n", refs / floorRdPas,
                refsCpu / floorRdPasCpu);
    std::printf("refs_pascal/floor_read_pascal %.2f wall, %.2f cpu\n", refsPas / floorRdPas,
                refsPasCpu / floorRdPasCpu);
    // refs reads the form files too: its floor is floor_read.
    std::printf("refs/floor_read               %.2f wall, %.2f cpu  (goal <= 3)\n", refs / floorRd,
                refsCpu / floorRdCpu);
    if (refsOnly) {
        std::printf("RESULT forms=%llu floor_read=%.4f floor_read_pascal=%.4f refs=%.4f "
                    "refs_pascal=%.4f floor_read_cpu=%.4f floor_read_pascal_cpu=%.4f "
                    "refs_cpu=%.4f refs_pascal_cpu=%.4f\n",
                    (unsigned long long)forms, floorRd, floorRdPas, refs, refsPas, floorRdCpu,
                    floorRdPasCpu, refsCpu, refsPasCpu);
        return 0;
    }
    row("scan", scan, scanCpu);
    row("upgrade", upgrade, upgradeCpu);
    row("rescan", med(&Run::rescan), med(&Run::rescanCpu));
    if (floorWrites) {
        row("floor_write", floorWr, floorWrCpu);
        row("floor_write_nosync", floorWrNoSync, med(&Run::floorWriteNoSyncCpu));
    }
    std::printf("scan/floor_read       %.2f wall, %.2f cpu  (goal <= 1.5)\n", scan / floorRd,
                scanCpu / floorRdCpu);
    if (!scanOnly)
        std::printf("rescan/floor_read     %.2f wall, %.2f cpu  (the upgraded project)\n",
                    med(&Run::rescan) / floorRd, med(&Run::rescanCpu) / floorRdCpu);
    if (floorWrites)
        std::printf("upgrade/floor_write   %.2f wall, %.2f cpu  (goal <= 1.3)\n", upgrade / floorWr,
                    upgradeCpu / floorWrCpu);
    // The check is part of the upgrade: its cost beside the upgrade without it.
    const double readBack = med(&Run::readBack);
    const double readBackCpu = med(&Run::readBackCpu);
    std::printf("read_back/(upgrade-read_back) %.3f wall, %.3f cpu  (goal <= 0.1)\n",
                readBack / (upgrade - readBack), readBackCpu / (upgradeCpu - readBackCpu));
    // Counted in the last repetition: the same project gives the same calls.
    const Run& last = runs.back();
    const double readFiles = double(2 * first.project.forms - first.project.unitsMissing);
    auto perFile = [](long long calls, double files) {
        return calls < 0 || files <= 0 ? -1.0 : double(calls) / files;
    };
    const double upgradeCallsPerFile = perFile(last.upgradeCalls, double(last.filesRenamed));
    if (last.scanCalls < 0) {
        std::printf("system calls          not counted (the kernel's tracepoint is not open to "
                    "this process)\n");
    } else {
        std::printf("system calls          floor_read %.2f and scan %.2f per file read (%.0f "
                    "files)",
                    perFile(last.floorReadCalls, readFiles), perFile(last.scanCalls, readFiles),
                    readFiles);
        if (last.filesRenamed > 0)
            std::printf("; upgrade %.2f per file written (%zu files; goal <= 8)",
                        upgradeCallsPerFile, last.filesRenamed);
        std::printf("\n");
    }
    std::printf("peak memory           %.1f MiB (%s; at the end of the scan %.1f MiB, before it "
                "%.1f MiB); bound 2 x kept + 50 MB = %.1f MiB\n",
                mib(peak), first.peakReset ? "scan and upgrade" : "whole process", mib(peakScan),
                mib(first.rssBefore), mib(bound));
    // One line for scripts.
    std::printf("RESULT forms=%llu flat=%d floor_read=%.4f scan=%.4f upgrade=%.4f floor_write=%.4f "
                "floor_write_nosync=%.4f peak=%llu peak_scan=%llu kept=%llu scan_per_form_us=%.2f "
                "upgrade_per_form_us=%.2f floor_read_cpu=%.4f scan_cpu=%.4f upgrade_cpu=%.4f "
                "floor_write_cpu=%.4f floor_read_pascal=%.4f refs=%.4f refs_pascal=%.4f "
                "upgrade_calls_per_file=%.2f refs_cpu=%.4f rescan=%.4f rescan_cpu=%.4f\n",
                (unsigned long long)forms, layout == bench::Layout::FlatMixedCase ? 1 : 0, floorRd,
                scan, upgrade, floorWr, floorWrNoSync, (unsigned long long)peak,
                (unsigned long long)peakScan, (unsigned long long)first.keptBytes, scan / n * 1e6,
                upgrade / n * 1e6, floorRdCpu, scanCpu, upgradeCpu, floorWrCpu, floorRdPas, refs,
                refsPas, upgradeCallsPerFile, refsCpu, med(&Run::rescan), med(&Run::rescanCpu));
    return 0;
}
