#pragma once

// The properties that the components of the map's classes set in a project's
// text form files: what a user reads before writing the property rules.

#include "engine/changes/upgrademap.h"
#include "project/passedover.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace project {

class SourceStore;

// One property, and how many components of a class set it.
struct PropertyUse {
    QByteArray name; // as first met, dotted names whole ("Font.Name")
    qsizetype components = 0;
    QString exampleFile;       // the first form that sets it, relative to the folder
    qsizetype exampleLine = 0; // 1-based line of the property there
};

struct ClassProperties {
    qsizetype components = 0; // components of the class in the form files
    // Most used first; equal counts by name, letter case aside.
    std::vector<PropertyUse> properties;
};

struct PropertySurvey {
    // One per entry of the map, in its order.
    std::vector<ClassProperties> classes;
    qsizetype forms = 0; // form files read
    // The folders that could not be listed, then the form files that could
    // not be read or that name a class of the map and are not understood,
    // each in path order: their components are not counted.
    PassedOverList passedOver;
};

// Reads every form file below folder (FindFormFiles) and, for each component
// the scan would list, the properties it sets itself
// (engine::componentProperties); names are told apart without regard to
// letter case, and a component setting one twice counts once. The example is
// the first in the search's order. A form that cannot be read is passed
// over, and the survey goes on.
PropertySurvey SurveyProperties(const QString& folder, const engine::TUpgradeMap& map);
// The same over the files of a run: the form files its walk listed, each
// read through it.
PropertySurvey SurveyProperties(SourceStore& files, const engine::TUpgradeMap& map);

} // namespace project
