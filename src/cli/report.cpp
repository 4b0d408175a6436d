/*
 * Builds the scan and property reports, each as tab-separated text and as single-line JSON, along
 * with the JSON string escaping and path encoding that the refs command also uses. The text forms
 * write names as raw bytes. The JSON forms pass names through displayText or fromLatin1 and then
 * jsonString, which emits UTF-8.
 */
#include "cli/report.h"

#include "cli/refscommand.h"

#include "engine/disk/fileaccess.h"
#include "engine/forms/formobj.h"
#include "project/displaytext.h"
#include "project/scan.h"

namespace cli {

// Wherever a path goes out as bytes rather than inside JSON, it passes through here.
QByteArray pathBytes(const QString& path) {
    return engine::encodePath(path);
}

QByteArray scanReportText(const project::FormRecords& records, const QString& folder) {
    QByteArray out;
    for (const engine::TCompObj* component : project::componentsToShow(records)) {
        const engine::TCompObj& c = *component;
        // LineIndex counts from zero, so adding one gives the 1-based line: index 0 prints as 1.
        out += pathBytes(project::relativePath(folder, c.Form->FormFile)) + '\t' +
               c.Form->FormClass + '\t' + c.ComponentName + '\t' + c.ComponentClass + '\t' +
               c.TargetClass + '\t' + QByteArray::number(c.LineIndex + 1) + '\n';
    }
    return out;
}

QByteArray jsonString(const QString& text) {
    static const char hex[] = "0123456789abcdef";
    // The literal is built as a QString and converted once at the end, so every character above
    // 0x7f becomes UTF-8 in that one step.
    QString out(u'"');
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        switch (u) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (u < 0x20) {
                out += QLatin1String("\\u00");
                out += QLatin1Char(hex[u >> 4]);
                out += QLatin1Char(hex[u & 15]);
            } else {
                out += ch;
            }
        }
    }
    out += u'"';
    return out.toUtf8();
}

QByteArray scanReportJson(const project::FormRecords& records, const QString& folder,
                          const project::PassedOverList& passedOver) {
    QByteArray out("{\"forms\":[");
    bool firstForm = true;
    for (const auto& record : records) {
        const engine::TFormObj& form = *record;
        if (!firstForm)
            out += ',';
        firstForm = false;
        out += "{\"file\":" +
               jsonString(engine::displayPath(project::relativePath(folder, form.FormFile))) +
               ",\"formClass\":" + jsonString(project::displayText(form.FormClass)) +
               ",\"components\":[";
        bool firstComponent = true;
        // Passing &form limits componentsToShow to this form, so each form object lists only its
        // own components.
        for (const engine::TCompObj* c : project::componentsToShow(records, &form)) {
            if (!firstComponent)
                out += ',';
            firstComponent = false;
            out += "{\"name\":" + jsonString(project::displayText(c->ComponentName)) +
                   ",\"class\":" + jsonString(project::displayText(c->ComponentClass)) +
                   ",\"target\":" + jsonString(project::displayText(c->TargetClass)) +
                   ",\"line\":" + QByteArray::number(c->LineIndex + 1) + '}';
        }
        out += "]}";
    }
    // With the default empty passedOver list the array comes out as [].
    return out + "],\"passedOver\":" + passedOverJson(passedOver) + "}\n";
}

QByteArray propsReportText(const project::PropertySurvey& survey, const engine::TUpgradeMap& map) {
    QByteArray out;
    // survey.classes is indexed by the map's class index, so it must hold at least map.count()
    // entries. A class with no properties adds no line here.
    for (qsizetype k = 0; k < map.count(); ++k) {
        for (const project::PropertyUse& u : survey.classes[size_t(k)].properties) {
            out += map.name(k) + '\t' + u.name + '\t' + QByteArray::number(u.components) + '\t' +
                   pathBytes(u.exampleFile) + '\t' + QByteArray::number(u.exampleLine) + '\n';
        }
    }
    return out;
}

QByteArray propsReportJson(const project::PropertySurvey& survey, const engine::TUpgradeMap& map) {
    QByteArray out("{\"classes\":[");
    // Unlike the text form, every class gets an object with its component count, even when its
    // properties array is empty.
    for (qsizetype k = 0; k < map.count(); ++k) {
        const project::ClassProperties& c = survey.classes[size_t(k)];
        if (k > 0)
            out += ',';
        out += "{\"class\":" + jsonString(QString::fromLatin1(map.name(k))) +
               ",\"target\":" + jsonString(QString::fromLatin1(map.value(k))) +
               ",\"components\":" + QByteArray::number(c.components) + ",\"properties\":[";
        bool first = true;
        for (const project::PropertyUse& u : c.properties) {
            if (!first)
                out += ',';
            first = false;
            // Property names are ASCII: the reader takes only ASCII names.
            out += "{\"name\":" + jsonString(QString::fromLatin1(u.name)) +
                   ",\"components\":" + QByteArray::number(u.components) +
                   ",\"file\":" + jsonString(engine::displayPath(u.exampleFile)) +
                   ",\"line\":" + QByteArray::number(u.exampleLine) + '}';
        }
        out += "]}";
    }
    return out + "],\"passedOver\":" + passedOverJson(survey.passedOver) + "}\n";
}

} // namespace cli
