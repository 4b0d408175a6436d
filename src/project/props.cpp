#include "project/props.h"

#include "engine/fileaccess.h"
#include "engine/formobj.h"
#include "engine/formproperties.h"
#include "engine/textrules.h"
#include "project/displaytext.h"
#include "project/formsearch.h"

#include <QDir>
#include <QHash>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

namespace project {

namespace {

// What one form's components set: per component its class's entry and the
// properties' names in lower case, with their lines.
struct FormFinding {
    struct Use {
        int classIndex = -1;
        QByteArray key;  // the name lower-cased
        QByteArray name; // as written
        qsizetype line = 0;
    };
    std::vector<Use> uses;       // each component's distinct names
    std::vector<int> components; // the class of each component
};

FormFinding surveyForm(const QString& path, const engine::TUpgradeMap& map) {
    FormFinding found;
    engine::TFormObj form;
    form.FormLines = engine::TLineList::fromBytes(engine::readWholeFile(path));
    if (!form.FindComponents(map))
        return found;
    for (const auto& pair : form.Components) {
        const engine::TCompObj& c = *pair.second;
        const int k = map.IndexOfUpgradeClass(c.ComponentClass);
        found.components.push_back(k);
        const size_t first = found.uses.size();
        for (const engine::FormProperty& p :
             engine::componentProperties(form.FormLines, c.LineIndex)) {
            const QByteArray key = engine::lowerCased(p.name);
            const bool again =
                std::any_of(found.uses.begin() + qsizetype(first), found.uses.end(),
                            [&key](const FormFinding::Use& u) { return u.key == key; });
            if (!again)
                found.uses.push_back({k, key, p.name, p.line + 1});
        }
    }
    return found;
}

constexpr qsizetype kFormsPerThread = 64;

} // namespace

PropertySurvey SurveyProperties(const QString& folder, const engine::TUpgradeMap& map) {
    QStringList paths;
    FindFormFiles(folder, paths);
    const QString root = joinPath(folder, QString());
    const qsizetype total = paths.size();

    // The forms are shared out among a few threads; the first failure in
    // path order is the one raised.
    std::vector<FormFinding> found{size_t(total)};
    std::atomic<qsizetype> next{0};
    std::mutex failureLock;
    qsizetype failedAt = total;
    std::exception_ptr failure;
    auto work = [&] {
        for (;;) {
            const qsizetype i = next++;
            if (i >= total)
                return;
            try {
                found[size_t(i)] = surveyForm(root + paths[i], map);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureLock);
                if (i < failedAt) {
                    failedAt = i;
                    failure = std::current_exception();
                }
            }
        }
    };
    const int threads = int(qBound(qsizetype(1), total / kFormsPerThread,
                                   qsizetype(qMin(QThread::idealThreadCount(), 4))));
    std::vector<std::unique_ptr<QThread>> helpers;
    for (int t = 1; t < threads; ++t) {
        helpers.emplace_back(QThread::create(work));
        helpers.back()->start();
    }
    work();
    for (const auto& helper : helpers)
        helper->wait();
    if (failure)
        std::rethrow_exception(failure);

    PropertySurvey survey;
    survey.forms = total;
    survey.classes.resize(size_t(map.count()));
    std::vector<QHash<QByteArray, size_t>> index(size_t(map.count()));
    for (qsizetype i = 0; i < total; ++i) {
        const FormFinding& form = found[size_t(i)];
        for (const int k : form.components)
            ++survey.classes[size_t(k)].components;
        for (const FormFinding::Use& u : form.uses) {
            ClassProperties& c = survey.classes[size_t(u.classIndex)];
            auto at = index[size_t(u.classIndex)].find(u.key);
            if (at == index[size_t(u.classIndex)].end()) {
                at = index[size_t(u.classIndex)].insert(u.key, c.properties.size());
                c.properties.push_back({u.name, 0, QDir::fromNativeSeparators(paths[i]), u.line});
            }
            ++c.properties[*at].components;
        }
    }
    for (ClassProperties& c : survey.classes) {
        std::stable_sort(c.properties.begin(), c.properties.end(),
                         [](const PropertyUse& a, const PropertyUse& b) {
                             if (a.components != b.components)
                                 return a.components > b.components;
                             return engine::lowerCased(a.name) < engine::lowerCased(b.name);
                         });
    }
    return survey;
}

} // namespace project
