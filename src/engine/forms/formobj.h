#pragma once

#include "engine/changes/upgrademap.h"
#include "engine/disk/fileaccess.h"
#include "engine/forms/binaryform.h"
#include "engine/forms/textform.h"
#include "engine/text/linelist.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

class TFormObj;

// Where TFormObj::LoadFiles takes a form's two files from: the disk, or the
// files a run has read once for all its steps.
class SourceReader {
public:
    virtual ~SourceReader() = default;
    // The bytes of path and, when given, its stamp; raises FileFailure as
    // readWholeFile does.
    virtual QByteArray read(const QString& path, FileStamp* stamp) = 0;
    // The same, but a name that holds no regular file is no failure: false,
    // with bytes and stamp untouched (readFileIfRegular).
    virtual bool readIfRegular(const QString& path, QByteArray* bytes, FileStamp* stamp) = 0;
    // The file of path's folder whose name is path's but for the letter
    // case (FolderListings::findFileIgnoringCase); empty when none.
    virtual QString findIgnoringCase(const QString& path) = 0;
};

// One upgradable component of a form.
class TCompObj {
public:
    TFormObj* Form = nullptr;  // the form whose Components holds this record; not owned
    QByteArray ComponentName;  // as written in the form file
    QByteArray ComponentClass; // as written in the form file, in its own letter case
    QByteArray TargetClass;    // the class it becomes
    QByteArray TargetUnit;     // the unit that declares TargetClass
    qsizetype LineIndex = 0;   // 0-based index of its object's line in FormLines
    // The index of its object in the form's Text->objects, or, in a binary
    // form file, which has no lines, in its Binary->objects (LineIndex is
    // then -1).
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
    // A text form file's tree as the form reader read it, while it is held;
    // null for a binary form file. LoadFiles leaves it to FindComponents,
    // and a scan lets it go once the components are found (ReleaseTextTree):
    // the trees of thousands of forms would hold more memory than their
    // bytes. A step that needs a form's objects asks TextTree.
    std::unique_ptr<TextForm> Text;
    // Why the form file is not understood, naming where reading stopped;
    // empty when it is, or when its tree is not read. Such a form has no
    // components and is never written.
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
    // A binary form file's class is its form object's, unless it is inline;
    // a text form file's is read from its header, and its tree (Text,
    // FormProblem) is left to FindComponents.
    // A unit that is not found under the form's own name is looked for in
    // another letter case in the folder's listing, kept in listings when
    // given (a scan of many forms lists each folder once), else read anew.
    void LoadFiles(FolderListings* listings = nullptr);
    // The same, the files taken from files.
    void LoadFiles(SourceReader& files);
    // Takes bytes as the form file's: its lines, or, for a binary form file,
    // its stream. A text form file's tree is read too, unless readTextTree
    // is false (then FindComponents or TextTree reads it when asked).
    void SetFormBytes(const QByteArray& bytes, bool readTextTree = true);
    // A text form file's tree, read from FormLines when it is not held, and
    // held until ReleaseTextTree. The objects' order is the same in every
    // reading of the form, so a component's ObjectIndex stays valid when
    // the tree is read anew, from the bytes written by an upgrade too.
    const TextForm& TextTree();
    void ReleaseTextTree() { Text.reset(); }
    // Builds Components; true when at least one was found. Every object
    // after the form's own that is neither inherited nor inline, has a name
    // and an upgradable class is a component, in a text form file as in a
    // binary one. A form file with a problem has none. A text form file
    // whose tree is not read yet is read here, unless it names no class of
    // the map anywhere (engine::namesAClassOf): it has no components then,
    // and Text and FormProblem stay unset.
    bool FindComponents(const TUpgradeMap& map);
    // Takes the pair that holds this very record out of the Components of its
    // Form and hands the record to the caller; null when no pair holds it.
    static std::unique_ptr<TCompObj> RemoveComponent(TCompObj* component);

private:
    void setFormClass();
    bool findBinaryComponents(const TUpgradeMap& map);
    bool findTextComponents(const TUpgradeMap& map);
};

} // namespace engine
