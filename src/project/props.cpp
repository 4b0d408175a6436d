#include "project/props.h"

#include "engine/disk/fileaccess.h"
#include "engine/forms/binaryform.h"
#include "engine/forms/formobj.h"
#include "engine/forms/formproperties.h"
#include "engine/text/textrules.h"
#include "project/displaytext.h"
#include "project/formsearch.h"
#include "project/sources.h"
#include "project/threadpool.h"

#include <QDir>
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>

namespace project {

namespace {

// What one thread found of a property of a class: how many components set
// it, and the first of them in path order (threads take forms in that order).
struct Found {
    qsizetype components = 0;
    qsizetype form = -1;
    qsizetype line = 0;
    std::string name; // as first written
};
// Per class of the map, by the name in lower case (short names stay inside
// the string, so most lookups allocate nothing).
using FoundByName = std::unordered_map<std::string, Found>;

struct ThreadFindings {
    std::vector<FoundByName> byClass;
    std::vector<qsizetype> components; // per class
    // Room for the names of one component, reused.
    std::vector<std::string> seen;
    std::string key;
};

// Counts the properties of one component of class k, each name once.
void countProperties(const std::vector<engine::FormProperty>& properties, int k, qsizetype index,
                     ThreadFindings& into) {
    std::vector<std::string>& seen = into.seen;
    std::string& key = into.key;
    ++into.components[size_t(k)];
    seen.clear();
    for (const engine::FormProperty& p : properties) {
        key.assign(p.name.constData(), size_t(p.name.size()));
        for (char& ch : key)
            ch = engine::asciiLower(ch);
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            continue;
        seen.push_back(key);
        Found& f = into.byClass[size_t(k)][key];
        ++f.components;
        if (f.form < 0) {
            f.form = index;
            f.line = p.line + 1;
            f.name.assign(p.name.constData(), size_t(p.name.size()));
        }
    }
}

// Surveys one form; a form naming classes of the map that is not understood
// gives its problem.
void surveyForm(SourceStore& files, qsizetype file, qsizetype index, const engine::TUpgradeMap& map,
                ThreadFindings& into, QByteArray* problem) {
    engine::TFormObj form;
    const QByteArray bytes = files.read(file).bytes;
    form.SetFormBytes(bytes);
    if (formNotUnderstood(bytes, form.FormProblem, map)) {
        *problem = form.FormProblem;
        return;
    }
    if (!form.FindComponents(map))
        return;
    std::vector<engine::FormProperty> properties;
    for (const auto& pair : form.Components) {
        const engine::TCompObj& c = *pair.second;
        if (form.Binary) {
            // A binary form has no lines: its example's line is 0, as the
            // scan reports its components.
            properties.clear();
            for (const engine::BinaryProperty& p :
                 form.Binary->objects.at(size_t(c.ObjectIndex)).properties)
                properties.push_back({p.name, -1});
        } else {
            properties =
                engine::componentProperties(form.FormLines.bytes(), form.TextTree(), c.ObjectIndex);
        }
        countProperties(properties, map.IndexOfUpgradeClass(c.ComponentClass), index, into);
    }
}

// What the threads found of the components of class k, joined: each
// property's count summed, its example the first in path order, the most
// used first.
ClassProperties classProperties(std::vector<ThreadFindings>& findings, size_t k,
                                const QStringList& paths) {
    ClassProperties joined;
    FoundByName all;
    for (ThreadFindings& f : findings) {
        joined.components += f.components[k];
        for (auto& [key, found] : f.byClass[k]) {
            Found& into = all[key];
            into.components += found.components;
            if (into.form < 0 || found.form < into.form) {
                into.form = found.form;
                into.line = found.line;
                into.name = std::move(found.name);
            }
        }
    }
    std::vector<PropertyUse>& uses = joined.properties;
    for (const auto& [key, found] : all)
        uses.push_back({QByteArray(found.name.data(), qsizetype(found.name.size())),
                        found.components, QDir::fromNativeSeparators(paths[found.form]),
                        found.line});
    std::sort(uses.begin(), uses.end(), [](const PropertyUse& a, const PropertyUse& b) {
        if (a.components != b.components)
            return a.components > b.components;
        const QByteArray x = engine::lowerCased(a.name);
        const QByteArray y = engine::lowerCased(b.name);
        return x != y ? x < y : a.name < b.name;
    });
    return joined;
}

constexpr qsizetype kFormsPerThread = 64;

} // namespace

PropertySurvey SurveyProperties(const QString& folder, const engine::TUpgradeMap& map) {
    SourceStore files(folder);
    return SurveyProperties(files, map);
}

PropertySurvey SurveyProperties(SourceStore& files, const engine::TUpgradeMap& map) {
    PropertySurvey survey;
    const QString& folder = files.folder();
    files.walk({}, &survey.passedOver);
    const std::vector<qsizetype> forms = files.files(SourceStore::Files::Forms);
    QStringList paths;
    for (const qsizetype file : forms)
        paths.append(files.path(file));
    const qsizetype total = paths.size();

    // The forms are shared out among a few threads, each taking the next one
    // in path order, each counting into findings of its own.
    const int threads = threadsFor(total, kFormsPerThread);
    std::vector<ThreadFindings> findings(static_cast<size_t>(threads));
    for (ThreadFindings& f : findings) {
        f.byClass.resize(size_t(map.count()));
        f.components.resize(size_t(map.count()));
    }
    std::vector<std::unique_ptr<PassedOver>> passedOver{size_t(total)};
    runOnThreads(total, threads, [&](qsizetype i, int worker) {
        try {
            QByteArray problem;
            surveyForm(files, forms[size_t(i)], i, map, findings[size_t(worker)], &problem);
            if (!problem.isEmpty())
                passedOver[size_t(i)] = std::make_unique<PassedOver>(
                    PassedOver{PassedOver::FormNotUnderstood, QDir::fromNativeSeparators(paths[i]),
                               engine::FailureReason::System, QString::fromLatin1(problem)});
        } catch (const engine::FileFailure& e) {
            passedOver[size_t(i)] = std::make_unique<PassedOver>(fileNotRead(folder, e));
        }
        return true;
    });

    for (const std::unique_ptr<PassedOver>& item : passedOver) {
        if (item)
            addPassedOver(survey.passedOver, *item);
    }
    survey.forms = total;
    survey.classes.resize(size_t(map.count()));
    for (size_t k = 0; k < size_t(map.count()); ++k)
        survey.classes[k] = classProperties(findings, k, paths);
    return survey;
}

} // namespace project
