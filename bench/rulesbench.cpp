// The benchmark of the rule file's work: `props` against the raw read of the
// form files, and the upgrade run with a dozen property rules against the
// same run without them.
//
//   ado2b_rulesbench [--forms N] [--repeat R] [--seed S] [--props-only]
//
// --props-only measures the floor and props alone, each repetition on the
// same generated project (no upgrade changes it).
//
// Each repetition generates the project afresh for each upgrade, the two
// upgrades in turns (first without, then with the rules, then the other way
// round), and the figures are medians over the repetitions:
//   floor_read_forms  walking the folder and reading every .dfm whole;
//   props             project::SurveyProperties, what `props` lists;
//   upgrade           the scan's components upgraded (plan and write);
//   upgrade_rules     the same with the twelve property rules below.

#include "floorread.h"
#include "projectgen.h"

#include "engine/changes/rules.h"
#include "engine/forms/formobj.h"
#include "project/pipeline.h"
#include "project/props.h"
#include "project/scan.h"
#include "project/upgrade.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Wall and processor seconds since it was made.
struct Stopwatch {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();
    void stop(double* wallSeconds, double* cpuSeconds) const {
        *wallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        *cpuSeconds = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    }
};

// The floor of props: every .dfm read whole.
std::uint64_t floorReadForms(const std::string& dir) {
    return bench::floorRead(dir, bench::isForm);
}

// Twelve property rules over the properties the generated forms set.
engine::Rules dozenRules() {
    engine::Rules rules;
    auto add = [&rules](const char* cls, QList<QByteArray> remove,
                        std::vector<engine::PropertyRename> rename) {
        rules.classes.push_back({cls, std::move(remove), std::move(rename)});
    };
    add("TADOQuery", {"CursorType", "LockType", "CommandTimeout"}, {{"Parameters", "Params"}});
    add("TADOTable", {"CursorType", "LockType"}, {});
    add("TADOStoredProc", {}, {{"Parameters", "Params"}});
    add("TADODataSet", {"CursorType"}, {{"Parameters", "Params"}, {"CommandText", "SQL"}});
    add("TADOConnection", {"ConnectionString", "Provider"}, {});
    return rules;
}

// Scans folder and upgrades every component, in the window's run order;
// the wall and processor seconds of the plan and the write.
void upgrade(const QString& folder, const engine::Rules& rules, double* wall, double* cpu,
             std::size_t* components) {
    const engine::TUpgradeMap map;
    project::FormRecords records;
    project::ScanFolder(folder, map, records);
    std::vector<engine::TCompObj*> all = project::componentsToShow(records);
    std::reverse(all.begin(), all.end());
    *components = all.size();
    const Stopwatch watch;
    project::UpgradePlan plan;
    project::PlanUpgradeRun(plan, project::UpgradeInputs(all, folder, map, rules));
    project::WriteUpgradeRun(plan);
    watch.stop(wall, cpu);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::uint64_t forms = 1000;
    int repeat = 3;
    std::uint64_t seed = 1;
    bool propsOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--forms" && hasValue)
            forms = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--repeat" && hasValue)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--seed" && hasValue)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--props-only")
            propsOnly = true;
        else {
            std::fprintf(stderr, "usage: ado2b_rulesbench [--forms N] [--repeat R] [--seed S] "
                                 "[--props-only]\n");
            return 2;
        }
    }
    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/ado2b-rulesbench-XXXXXX"));
    const QString folder = QDir(temp.path()).absoluteFilePath(QStringLiteral("project"));
    const std::string top = folder.toStdString();
    const engine::Rules rules = dozenRules();

    enum Figure { Floor, Props, Upgrade, UpgradeRules, Figures };
    std::vector<double> wall[Figures];
    std::vector<double> cpu[Figures];
    std::size_t components = 0;
    qsizetype propertiesListed = 0;
    try {
        for (int r = 0; r < repeat; ++r) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool withRules = (turn == 1) == (r % 2 == 0);
                if (propsOnly && turn == 1)
                    break;
                if (!propsOnly || r == 0) {
                    QDir(folder).removeRecursively();
                    bench::generateProject(top, forms, seed);
                    ::sync();
                }
                double w = 0;
                double c = 0;
                if (turn == 0) {
                    floorReadForms(top); // the page cache holds every file now
                    Stopwatch floor;
                    floorReadForms(top);
                    floor.stop(&w, &c);
                    wall[Floor].push_back(w);
                    cpu[Floor].push_back(c);
                    const Stopwatch props;
                    const project::PropertySurvey survey =
                        project::SurveyProperties(folder, engine::TUpgradeMap());
                    props.stop(&w, &c);
                    wall[Props].push_back(w);
                    cpu[Props].push_back(c);
                    propertiesListed = 0;
                    for (const project::ClassProperties& p : survey.classes)
                        propertiesListed += qsizetype(p.properties.size());
                }
                if (propsOnly)
                    continue;
                upgrade(folder, withRules ? rules : engine::Rules(), &w, &c, &components);
                wall[withRules ? UpgradeRules : Upgrade].push_back(w);
                cpu[withRules ? UpgradeRules : Upgrade].push_back(c);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ado2b_rulesbench: %s\n", e.what());
        return 1;
    }
    QDir(folder).removeRecursively();

    const char* names[Figures] = {"floor_read_forms", "props", "upgrade", "upgrade_rules"};
    std::printf("project      %llu forms, %zu components, %lld properties listed, %d "
                "repetitions (median), %lld property rules\n",
                (unsigned long long)forms, components, (long long)propertiesListed, repeat,
                (long long)rules.propertyRuleCount());
    std::printf("%-18s %10s %10s\n", "", "wall s", "cpu s");
    double m[Figures][2];
    for (int f = 0; f < Figures; ++f) {
        if (wall[f].empty()) {
            m[f][0] = m[f][1] = 0;
            continue;
        }
        m[f][0] = median(wall[f]);
        m[f][1] = median(cpu[f]);
        std::printf("%-18s %10.3f %10.3f\n", names[f], m[f][0], m[f][1]);
    }
    std::printf("props/floor_read_forms  %.2f wall, %.2f cpu  (goal <= 2)\n",
                m[Props][0] / m[Floor][0], m[Props][1] / m[Floor][1]);
    std::printf("upgrade_rules/upgrade   %.2f wall, %.2f cpu  (goal <= 1.3)\n",
                m[UpgradeRules][0] / m[Upgrade][0], m[UpgradeRules][1] / m[Upgrade][1]);
    return 0;
}
