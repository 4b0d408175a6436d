// The window's share of the work, measured on the real main window (run it
// with QT_QPA_PLATFORM=offscreen):
//   fill   100,000 rows into LV_Compments: selecting the "所有" row as the
//          scan does at its end, then painting the window;
//   yield  the project scan with the real yield (pending window messages
//          processed once per folder entry and once per form) against the
//          same scan with a yield that does nothing, and with the real yield
//          run at most once every 20 ms.
//
//   ado2b_windowbench [--rows R] [--forms N] [--repeat K] [--interval MS]

#include "projectgen.h"

#include "engine/forms/formobj.h"
#include "project/displaytext.h"
#include "project/pipeline.h"
#include "project/scan.h"
#include "project/upgrade.h"
#include "ui/FormStatusUnit.h"
#include "ui/MainUnit.h"
#include "ui/ProjectCommands.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The main window with a yield that processes nothing.
class NoYieldMainForm : public TMainForm {
public:
    void yield() override {}
};

// The main window with the real yield, run at most once per interval: the
// status window still repaints several times a second (--interval MS, 20 by
// default).
class ThrottledMainForm : public TMainForm {
public:
    std::chrono::milliseconds interval{20};
    void yield() override {
        const auto now = Clock::now();
        if (now - m_last < interval)
            return;
        m_last = now;
        TMainForm::yield();
    }

private:
    Clock::time_point m_last;
};

// Form records holding rows components in all, ten to a form, as a scan
// would leave them, each listed in LV_Forms.
void fillRecords(TMainForm& form, int rows) {
    form.clearProject();
    form.addFormRow(ui::texts::allForms, 0, nullptr);
    static const char* const classes[][2] = {{"TADOConnection", "TBexarinthConnection"},
                                             {"TADOQuery", "TBexarinthQuery"},
                                             {"TADOTable", "TBexarinthTable"},
                                             {"TADOStoredProc", "TBexarinthStoredProc"},
                                             {"TADODataSet", "TBexarinthDataSet"}};
    for (int made = 0, f = 0; made < rows; ++f) {
        auto record = std::make_unique<engine::TFormObj>();
        record->FormClass = "TfrmCustomer" + QByteArray::number(f);
        for (int c = 0; c < 10 && made < rows; ++c, ++made) {
            auto comp = std::make_unique<engine::TCompObj>();
            comp->Form = record.get();
            comp->ComponentName = "qryOrders" + QByteArray::number(c);
            comp->ComponentClass = classes[c % 5][0];
            comp->TargetClass = classes[c % 5][1];
            comp->LineIndex = 20 + c * 8;
            QByteArray name = comp->ComponentName;
            record->Components.emplace_back(std::move(name), std::move(comp));
        }
        form.addFormRow(project::displayText(record->FormClass), 1, record.get());
        form.FormRecords.push_back(std::move(record));
    }
}

// The upgrade of every component through the window (scan, 选择全部, 开始升级)
// against the same upgrade through the core, as the command-line program runs
// it, each on a fresh copy of the project; the seconds of the upgrade alone.
std::pair<double, double> upgradeSeconds(TMainForm& form, const QString& folder,
                                         std::uint64_t forms) {
    const QString viaWindow = folder + QStringLiteral("/window");
    const QString viaCore = folder + QStringLiteral("/core");
    bench::generateProject(viaWindow.toStdString(), forms);
    bench::generateProject(viaCore.toStdString(), forms);
    ::sync();
    form.FolderBrowser = [&viaWindow](const QString&) { return std::optional(viaWindow); };
    form.btnSelectProjectClick();
    form.btnSelectAllClick();
    auto t = Clock::now();
    form.btnDoUpgradeClick();
    const double window = secondsSince(t);
    if (form.LV_Compments->topLevelItemCount() != 0)
        std::fprintf(stderr, "the window left rows in the list\n");

    engine::TUpgradeMap map;
    project::FormRecords records;
    project::ScanFolder(viaCore, map, records);
    std::vector<engine::TCompObj*> all = project::componentsToShow(records);
    std::reverse(all.begin(), all.end());
    t = Clock::now();
    const engine::Rules noRules;
    project::UpgradePlan plan;
    project::PlanUpgradeRun(plan, project::UpgradeInputs(all, viaCore, map, noRules));
    project::WriteUpgradeRun(plan);
    const double core = secondsSince(t);
    QDir(viaWindow).removeRecursively();
    QDir(viaCore).removeRecursively();
    return {window, core};
}

double scanSeconds(TMainForm& form) {
    const auto t = Clock::now();
    form.btnSelectProjectClick();
    return secondsSince(t);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int rows = 100000;
    std::uint64_t forms = 2000;
    int repeat = 5;
    int interval = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--rows")
            rows = std::max(1, std::atoi(argv[i + 1]));
        else if (arg == "--forms")
            forms = std::strtoull(argv[i + 1], nullptr, 10);
        else if (arg == "--interval")
            interval = std::max(1, std::atoi(argv[i + 1]));
        else if (arg == "--repeat")
            repeat = std::max(1, std::atoi(argv[i + 1]));
    }

    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/ado2b-windowbench-XXXXXX"));
    const QString project = temp.filePath(QStringLiteral("project"));
    bench::generateProject(project.toStdString(), forms);

    auto* real = new TMainForm;
    auto* noYield = new NoYieldMainForm;
    auto* throttled = new ThrottledMainForm;
    throttled->interval = std::chrono::milliseconds(interval);
    MainForm = real;
    FormStatus = new TFormStatus(real);
    int errors = 0;
    for (TMainForm* w :
         {real, static_cast<TMainForm*>(noYield), static_cast<TMainForm*>(throttled)}) {
        w->FolderBrowser = [&project](const QString&) { return std::optional(project); };
        w->CriticalBox = [&errors](const QString& text, const QString&) {
            std::fprintf(stderr, "error: %s\n", qPrintable(text));
            ++errors;
        };
        w->InformationBox = [](const QString&, const QString&) {};
        w->QuestionBox = [](const QString&, const QString&) { return false; };
        w->show();
    }
    QApplication::processEvents();

    // 100,000 rows into the components list.
    std::vector<double> fill;
    std::vector<double> fillPaint;
    for (int k = 0; k < repeat; ++k) {
        fillRecords(*real, rows);
        QApplication::processEvents();
        auto t = Clock::now();
        real->selectAllFormsRow();
        fill.push_back(secondsSince(t));
        real->repaint();
        QApplication::processEvents();
        fillPaint.push_back(secondsSince(t));
        if (real->LV_Compments->topLevelItemCount() != rows) {
            std::fprintf(stderr, "the list holds %d rows, not %d\n",
                         real->LV_Compments->topLevelItemCount(), rows);
            return 1;
        }
    }
    real->clearProject();

    // The scan with and without the real yield, alternating.
    std::vector<double> withYield;
    std::vector<double> without;
    std::vector<double> withThrottled;
    scanSeconds(*noYield); // warms the page cache
    for (int k = 0; k < repeat; ++k) {
        without.push_back(scanSeconds(*noYield));
        withYield.push_back(scanSeconds(*real));
        withThrottled.push_back(scanSeconds(*throttled));
    }
    const int found = real->LV_Compments->topLevelItemCount();

    // The upgrade through the window against the core, alternating.
    std::vector<double> upgradeWindow;
    std::vector<double> upgradeCore;
    for (int k = 0; k < repeat; ++k) {
        const auto [window, core] = upgradeSeconds(*real, temp.path(), forms);
        upgradeWindow.push_back(window);
        upgradeCore.push_back(core);
    }
    delete throttled;
    delete noYield;
    delete real;
    delete FormStatus;
    if (errors > 0)
        return 1;

    const double scanReal = median(withYield);
    const double scanNoop = median(without);
    const double scanThrottled = median(withThrottled);
    std::printf(
        "fill LV_Compments    %d rows: %.3f s, with painting %.3f s  (goal < 1 s; median of "
        "%d)\n",
        rows, median(fill), median(fillPaint), repeat);
    std::printf("scan, no-op yield    %.3f s  (%llu forms, %d components listed)\n", scanNoop,
                (unsigned long long)forms, found);
    std::printf("scan, real yield     %.3f s  (+%.1f%%; goal < 10%%)\n", scanReal,
                (scanReal / scanNoop - 1) * 100);
    std::printf("scan, yield at most every %d ms  %.3f s  (+%.1f%%)\n", interval, scanThrottled,
                (scanThrottled / scanNoop - 1) * 100);
    std::printf("upgrade, window %.3f s, core %.3f s  (%.2f times; goal at most 1.2)\n",
                median(upgradeWindow), median(upgradeCore),
                median(upgradeWindow) / median(upgradeCore));
    std::printf("RESULT rows=%d fill=%.4f fill_paint=%.4f forms=%llu scan_noop=%.4f "
                "scan_yield=%.4f scan_throttled=%.4f upgrade_window=%.4f upgrade_core=%.4f\n",
                rows, median(fill), median(fillPaint), (unsigned long long)forms, scanNoop,
                scanReal, scanThrottled, median(upgradeWindow), median(upgradeCore));
    return 0;
}
