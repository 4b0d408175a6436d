/*
 * Describes byte changes as sorted, non-overlapping edits and builds the edited bytes in one pass.
 * normalizeEdits must succeed before applyEdits is called.
 */
#include "engine/changes/textedit.h"

#include <algorithm>

namespace engine {

bool normalizeEdits(std::vector<TextEdit>& edits) {
    std::stable_sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) {
        // At one offset the shorter edit sorts first, so a zero-length insertion lands before a
        // replacement at that offset, which the loop below accepts.
        return a.offset != b.offset ? a.offset < b.offset : a.length < b.length;
    });
    // Equality ignores the step, so the same change planned by two steps is kept once.
    edits.erase(std::unique(edits.begin(), edits.end()), edits.end());
    for (size_t i = 1; i < edits.size(); ++i) {
        const TextEdit& a = edits[i - 1];
        const TextEdit& b = edits[i];
        // An insertion right before a replacement at the same offset is fine;
        // two insertions there, or overlapping ranges, are not.
        if (a.offset + a.length > b.offset || (a.offset == b.offset && a.length == b.length))
            return false;
    }
    return true;
}

QByteArray applyEdits(const QByteArray& bytes, const std::vector<TextEdit>& edits) {
    if (edits.empty())
        return bytes;
    // The final size is computed first so that out allocates once. For example, 10 bytes with one
    // edit replacing 3 bytes by 5 gives 12.
    qsizetype size = bytes.size();
    for (const TextEdit& e : edits)
        size += e.text.size() - e.length;
    QByteArray out;
    out.reserve(size);
    qsizetype at = 0;
    for (const TextEdit& e : edits) {
        // Copies the untouched bytes between the previous edit's end and this edit. This relies on
        // the edits being sorted and not overlapping.
        out.append(bytes.constData() + at, e.offset - at);
        out.append(e.text);
        at = e.offset + e.length;
    }
    out.append(bytes.constData() + at, bytes.size() - at);
    return out;
}

} // namespace engine
