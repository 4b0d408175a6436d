#pragma once

// The references to the map's classes that a form file holds beyond its
// components, its "inherited" and "inline" objects, and the edits that
// rewrite them: read from the form reader's tree (textform.h) or from a
// binary stream (binaryform.h).

#include "engine/changes/changeset.h"
#include "engine/changes/rules.h"
#include "engine/changes/upgrademap.h"
#include "engine/pascal/references.h"

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

namespace engine {

// The objects of a form file of one of the map's classes that the component
// upgrade leaves alone: "inherited Name: Class" and "inline Name: Class",
// each perhaps with a creation-order index such as "[3]", as the form reader
// (textform.h) reads them. offset and length are the class name's bytes. In
// a binary form file (binaryform.h), the inherited and inline objects of
// those classes, each with line 0 and the 1-based place of its class name's
// first byte in the file as its column. Nothing when the form file has a
// problem; with problem given, it gets the reason (empty when none) of a
// form file that holds such objects or names a class of the map.
std::vector<Reference> findFormReferences(QByteArrayView bytes, const TUpgradeMap& map,
                                          QByteArray* problem = nullptr);

// Whether bytes hold the name of a class of the map anywhere, in any letter
// case.
bool namesAClassOf(QByteArrayView bytes, const TUpgradeMap& map);

// The edits that rewrite the objects references (findFormReferences of
// bytes, the form file's inherited and inline objects of the map's classes)
// name to their target classes (in a binary form file each such object's
// class with its length byte, and the file's entry must be marked as a
// binary form, FileChange::binaryForm), with the property rules of their
// classes applied to them. What is rewritten is what findFormReferences
// found; the form is read again only for the objects whose class has rules.
// With planned given, each object rewritten is added to it, for the check
// that reads the new bytes back.
std::vector<TextEdit> formReferenceEdits(QByteArrayView bytes,
                                         const std::vector<Reference>& references,
                                         const TUpgradeMap& map, const Rules& rules,
                                         std::vector<PlannedObject>* planned = nullptr);
// The same, finding the references first.
std::vector<TextEdit> formReferenceEdits(QByteArrayView bytes, const TUpgradeMap& map,
                                         const Rules& rules,
                                         std::vector<PlannedObject>* planned = nullptr);

} // namespace engine
