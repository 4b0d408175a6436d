#pragma once

// The project scan without a window: every form file below a folder read into
// a form record, the forms with upgradable components kept.

#include "engine/forms/formobj.h"
#include "project/passedover.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace project {

class SourceStore;

// The form records kept by a scan, in scan order.
using FormRecords = std::vector<std::unique_ptr<engine::TFormObj>>;

struct ScanProgress {
    qsizetype entries = 0; // folder entries listed
    qsizetype forms = 0;   // form files read
    qsizetype kept = 0;    // forms with upgradable components
};

struct ScanCallbacks {
    // Called for every folder entry and every form read, so that a caller
    // can show progress and keep its windows painted; answering false stops
    // the scan where it is.
    std::function<bool(const ScanProgress&)> progress;
    // Called for each form kept, once it is in the records.
    std::function<void(engine::TFormObj& form)> kept;
    // Where the scan names what it passes over, in the search's order: the
    // folders it cannot list, the form files (or their units) it cannot
    // read, and the form files naming classes of the map that it does not
    // understand. Without it, a form that cannot be read raises its failure.
    PassedOverList* passedOver = nullptr;
};

// Finds every form file in and below folder, reads each with its unit, and
// appends to records, in the order the search found them, those holding at
// least one upgradable component. A form whose files cannot be read is
// passed over (see ScanCallbacks::passedOver) and the scan goes on. False
// when the progress callback stopped the scan.
bool ScanFolder(const QString& folder, const engine::TUpgradeMap& map, FormRecords& records,
                const ScanCallbacks& callbacks = {});
// The same over the files of a run: the form files its walk listed, each
// form and unit read through it (the walk is made here unless made before).
bool ScanFolder(SourceStore& files, const engine::TUpgradeMap& map, FormRecords& records,
                const ScanCallbacks& callbacks = {});

// The components of form, or, when form is null, those of every record in
// order; each form's in the order of its Components. This is the order of
// the window's components list and of the reports.
std::vector<engine::TCompObj*> componentsToShow(const FormRecords& records,
                                                const engine::TFormObj* form = nullptr);

} // namespace project
