// The binary form stream reader over arbitrary bytes: it stops with a
// problem or reads every byte; the objects and properties it gives lie
// inside the stream, in order; and a stream whose every plain object gets a
// longer class and loses its properties reads again with the same objects
// and a resource header whose size is right.

#include "fuzzcheck.h"

#include "engine/changes/changeset.h"
#include "engine/forms/binaryform.h"

using engine::BinaryForm;
using engine::BinaryObject;

static QByteArray shape(const BinaryForm& form) {
    QByteArray out;
    for (const BinaryObject& o : form.objects)
        out +=
            QByteArray::number(o.depth) + ' ' + QByteArray::number(o.flags) + ' ' + o.name + '\n';
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Most inputs begin as a binary form file does, so the reader gets past
    // the signature.
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!engine::isBinaryFormFile(bytes))
        bytes.prepend("TPF0");
    const BinaryForm form = engine::readBinaryForm(bytes);
    if (!form.readable()) {
        fuzz::check(form.problem.contains("at byte") || form.problem.contains("the file holds"),
                    "a problem that names no place", form.problem);
        return 0;
    }
    fuzz::check(!form.objects.empty() && form.objects.front().depth == 0, "no form object");
    qsizetype last = form.streamOffset;
    for (const BinaryObject& o : form.objects) {
        fuzz::check(o.classOffset > last && o.classOffset + 1 + o.className.size() <= bytes.size(),
                    "an object's class outside the stream or out of order");
        fuzz::check(bytes.mid(o.classOffset, 1 + o.className.size()) ==
                        char(uchar(o.className.size())) + o.className,
                    "an object's class is not its bytes");
        last = o.classOffset;
        for (const engine::BinaryProperty& p : o.properties) {
            fuzz::check(p.offset > last && p.offset + p.length <= bytes.size(),
                        "a property outside the stream or out of order");
            fuzz::check(bytes.mid(p.offset + 1, p.name.size()) == p.name,
                        "a property's name is not its bytes");
            last = p.offset + p.length - 1;
        }
    }

    // Every plain object after the form's own becomes a TBexarinthDataSet
    // and loses every property.
    engine::FileChange change;
    change.base = bytes;
    change.binaryForm = true;
    for (size_t i = 1; i < form.objects.size(); ++i) {
        const BinaryObject& o = form.objects[i];
        if (!o.isPlainObject())
            continue;
        change.edits.push_back(engine::binaryClassEdit(o, "TBexarinthDataSet"));
        engine::ClassRules rules;
        rules.className = o.className;
        for (const engine::BinaryProperty& p : o.properties)
            rules.remove.append(p.name);
        for (engine::TextEdit& edit : engine::binaryPropertyEdits(o, rules))
            change.edits.push_back(std::move(edit));
    }
    fuzz::check(engine::normalizeEdits(change.edits), "overlapping edits");
    const BinaryForm after = engine::readBinaryForm(engine::newBytes(change));
    fuzz::check(after.readable(), "the rewritten stream is not read", after.problem);
    fuzz::check(shape(after) == shape(form), "the rewrite changed the objects");
    for (size_t i = 1; i < after.objects.size(); ++i) {
        if (after.objects[i].isPlainObject()) {
            fuzz::check(after.objects[i].className == "TBexarinthDataSet", "a class not rewritten");
            fuzz::check(after.objects[i].properties.empty(), "a property not removed");
        }
    }
    return 0;
}
