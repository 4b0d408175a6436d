#pragma once

// The scan report, as text and as JSON.

#include <QByteArray>
#include <QString>

#include "project/props.h"
#include "project/scan.h"

namespace cli {

// The bytes of a path as the file system holds them.
QByteArray pathBytes(const QString& path);

// One line per component, in the order of the window's "所有" list: form file
// (relative to folder), form class, component name, component class, target
// class and the 1-based line of the object line, separated by tabs. Names are
// written as the form file holds them, byte for byte.
QByteArray scanReportText(const project::FormRecords& records, const QString& folder);

// The same as one JSON document, the forms in the order of the forms list and
// each form's components in list order:
// {"forms":[{"file":…,"formClass":…,"components":[{"name":…,"class":…,
// "target":…,"line":…}]}],"passedOver":[{"file":…,"reason":…}]}. A name
// that is not valid UTF-8 is given as the window shows it: each of its bytes
// as the character of that code (Latin-1).
QByteArray scanReportJson(const project::FormRecords& records, const QString& folder,
                          const project::PassedOverList& passedOver = {});

// One line per property of each class of the map, the classes in the map's
// order, each one's properties most used first: the class (as the map names
// it), the property, the number of its components that set it, and the first
// form file (relative to the folder) and 1-based line that sets it, separated
// by tabs.
QByteArray propsReportText(const project::PropertySurvey& survey, const engine::TUpgradeMap& map);

// The same as one JSON document on one line, every class of the map
// included: {"classes":[{"class":…,"target":…,"components":…,"properties":[
// {"name":…,"components":…,"file":…,"line":…}]}],"passedOver":[…]}.
QByteArray propsReportJson(const project::PropertySurvey& survey, const engine::TUpgradeMap& map);

// A JSON string literal for text: '"', '\' and control characters escaped,
// everything else as UTF-8.
QByteArray jsonString(const QString& text);

} // namespace cli
