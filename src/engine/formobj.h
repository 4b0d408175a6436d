#pragma once

#include "engine/binaryform.h"
#include "engine/fileaccess.h"
#include "engine/linelist.h"
#include "engine/upgrademap.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

class TFormObj;

// The form's class as the first line of its form file names it: that line,
// past a UTF-8 byte-order mark at its very start and with its spaces removed,
// begins with "object" or "inherited", and the class is the text after its
// first ":" (all of it when there is none). Empty for any other line.
QByteArray formClassOf(QByteArrayView firstLine);

// An object line of a text form file that names a class of the map: its
// index, the component's name and class as written (spaces removed, the
// class before any "[index]") and the class's index in the map.
struct ComponentLine {
    qsizetype index = 0;
    QByteArray name;
    QByteArray className;
    int classIndex = -1;
};

// Reads on with reader to the next line that, with its spaces removed, reads
// "object" name ":" class with a class of the map (see classBeforeIndex):
// true with that line in *found, the reader just past it; false at the end.
// The component search of a text form and the survey of their properties
// both find components so.
bool nextComponentLine(TLineReader& reader, const TUpgradeMap& map, ComponentLine* found);

// One upgradable component of a form.
class TCompObj {
public:
    TFormObj* Form = nullptr;  // the form whose Components holds this record; not owned
    QByteArray ComponentName;  // as written in the form file
    QByteArray ComponentClass; // as written in the form file, in its own letter case
    QByteArray TargetClass;    // the class it becomes
    QByteArray TargetUnit;     // the unit that declares TargetClass
    qsizetype LineIndex = 0;   // 0-based index of its object line in FormLines
    // In a binary form file, which has no lines: the index of its object in
    // the form's Binary->objects; LineIndex is then -1. -1 in a text form.
    qsizetype ObjectIndex = -1;
};

// One form of the project: its two source files as line lists and its
// upgradable components.
class TFormObj {
public:
    using ComponentPair = std::pair<QByteArray, std::unique_ptr<TCompObj>>;

    QString FormFile; // full path of the form file
    QString UnitFile; // the unit file beside it (.pas)
    QByteArray FormClass;
    TLineList FormLines;
    TLineList UnitLines; // empty when there is no unit file
    // A form file in the binary form format: its stream as read (perhaps
    // with a problem, see BinaryForm), and FormLines is empty. Null for a
    // text form file.
    std::unique_ptr<BinaryForm> Binary;
    // Why the form file is not understood, naming where reading stopped;
    // empty when it is. Such a form has no components and is never written.
    QByteArray FormProblem;
    std::vector<ComponentPair> Components; // in the order of their lines; owned
    // What the two files held when read or last written; a file that has
    // changed on disk since is not overwritten.
    FileStamp FormStamp;
    FileStamp UnitStamp;

    TFormObj() = default;
    TFormObj(const TFormObj&) = delete;
    TFormObj& operator=(const TFormObj&) = delete;

    // Reads the form file and the unit file, and sets UnitFile and FormClass.
    // A binary form file's class is its form object's, unless it is inline.
    // A unit that is not found under the form's own name is looked for in
    // another letter case in the folder's listing, kept in listings when
    // given (a scan of many forms lists each folder once), else read anew.
    void LoadFiles(FolderListings* listings = nullptr);
    // Takes bytes as the form file's: its lines, or, for a binary form file,
    // its stream.
    void SetFormBytes(const QByteArray& bytes);
    // Builds Components from FormLines; true when at least one was found.
    // Every line after the first that, with its spaces removed, reads
    // "object" name ":" class, with an upgradable class (see
    // classBeforeIndex), is a component. In a binary form file, every
    // object after the form's own that is neither inherited nor inline and
    // has an upgradable class is one; a stream with a problem has none.
    bool FindComponents(const TUpgradeMap& map);
    // Takes the pair that holds this very record out of the Components of its
    // Form and hands the record to the caller; null when no pair holds it.
    static std::unique_ptr<TCompObj> RemoveComponent(TCompObj* component);

private:
    bool findBinaryComponents(const TUpgradeMap& map);
};

} // namespace engine
